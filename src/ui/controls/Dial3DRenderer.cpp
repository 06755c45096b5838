/*
 * Draws the tuner dial back to front in a 764 x 260 design space and works out which parts of the
 * component need repainting. The platter and hub come from images cached at the current pixel
 * scale, or from vector drawing if those cannot be had; the trail, in-tune arc, needle, readout
 * and badge are drawn anew over them. For each frame, step advances the animation state and
 * requests repaints, and paint later reads that state without changing it. Both use the same
 * camera and the same fit, so they must be given the same area, or the repaints would miss what is
 * drawn.
 */
#include "ui/controls/Dial3DRenderer.h"

#include "BinaryData.h"
#include "ui/controls/CircularAnalyser.h"
#include "ui/controls/ControlPainting.h"
#include "ui/controls/DialGeometry.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <array>
#include <cmath>
#include <utility>

namespace kelmora::ui
{
const juce::Colour Dial3DRenderer::deepBlue { 0xff268fff };
const juce::Colour Dial3DRenderer::cyan { 0xff4dd8ff };

namespace
{
const juce::Rectangle<float> kDesign (0.0f, 0.0f, 764.0f, 260.0f);

float centsAngle (float cents)
{
    // 2.4 degrees per cent: 10 cents is 24 degrees, and the ends at 50 cents are 120 degrees from
    // the front. Angle 0 points at the viewer, because callers use sin for x and cos for z.
    return juce::degreesToRadians (juce::jlimit (-50.0f, 50.0f, cents) * 2.4f);
}

// A point of the needle's blade: radius r along angle a, w to its side.
juce::Point<float> blade (float a, float r, float w)
{
    // The result is a position on the platter: its x is the dial's x and its y is the dial's z. At
    // angle 0, radius 58 and side 5 give (5, 58).
    return { r * std::sin (a) + w * std::cos (a), r * std::cos (a) - w * std::sin (a) };
}

void printFlat (juce::Graphics& g, const Dial3DCamera& cam, const juce::String& text, float x, float z, const juce::Font& font,
                juce::Colour colour)
{
    // One-unit steps along x and z at the anchor become the text's own axes, so the letters lie
    // flat on the platter with their feet toward the viewer. The perspective is taken at the
    // anchor only, which is close enough for short labels.
    const auto p0 = cam.project (x, 0.3f, z);
    const auto px = cam.project (x + 1.0f, 0.3f, z) - p0;
    const auto pz = cam.project (x, 0.3f, z + 1.0f) - p0;
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform (px.x, pz.x, p0.x, px.y, pz.y, p0.y));
    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, juce::Rectangle<float> (-40.0f, -10.0f, 80.0f, 20.0f), juce::Justification::centred, false);
}

void paintLabels (juce::Graphics& g, const Dial3DCamera& cam)
{
    printFlat (g, cam, "0", 0.0f, 273.0f, theme::mono (13.0f), theme::textDim);
    // These two sit at radius 252, about 131 degrees round, so they stand past the end marks at
    // 120 degrees and do not cover them.
    printFlat (g, cam, "-50", -190.76f, -164.66f, theme::mono (15.0f), theme::textDim);
    printFlat (g, cam, "+50", 190.76f, -164.66f, theme::mono (15.0f), theme::textDim);
    // Flat and Sharp are plain upright text, set 16 units outside the platter radius on either
    // side.
    const float reach = 284.0f * cam.scale;
    drawLine (g, "Flat", theme::sans (12.0f), theme::textDim, { cam.offset.x - reach - 76.0f, cam.offset.y - 8.0f, 60.0f, 16.0f },
              juce::Justification::right);
    drawLine (g, "Sharp", theme::sans (12.0f), theme::textDim, { cam.offset.x + reach + 16.0f, cam.offset.y - 8.0f, 60.0f, 16.0f },
              juce::Justification::left);
}

// Draws the image stretched over destination where that meets the clip (the
// renderer fills only the clipped pixels); nothing when they do not meet.
void drawLayerPart (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> destination)
{
    if (destination.getIntersection (g.getClipBounds().toFloat()).isEmpty())
        return;
    g.setOpacity (1.0f);
    g.drawImage (image, destination);
}

juce::Image decoded (const char* dark, int darkSize, const char* light, int lightSize)
{
    // If the light picture cannot be decoded, the dark one is used, so the result is invalid only
    // when the dark one fails as well.
    const auto image = theme::isLight() ? juce::ImageCache::getFromMemory (light, lightSize) : juce::Image();
    return image.isValid() ? image : juce::ImageCache::getFromMemory (dark, darkSize);
}

juce::Rectangle<float> square (juce::Point<float> centre, float side)
{
    return juce::Rectangle<float> (side, side).withCentre (centre);
}

float physicalScale (juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

// The fit of the design space into an area: scale and translation.
juce::AffineTransform fitOf (juce::Rectangle<int> area, float& s)
{
    // The smaller ratio keeps the whole design visible and the spare room is split evenly. A 764 x
    // 520 area gives s = 1 with 130 pixels above and below. An empty area gives s = 0, which
    // callers must test before they draw.
    s = std::min ((float) area.getHeight() / 260.0f, (float) area.getWidth() / 764.0f);
    return juce::AffineTransform::scale (s).translated ((float) area.getX() + ((float) area.getWidth() - 764.0f * s) / 2.0f,
                                                        (float) area.getY() + ((float) area.getHeight() - 260.0f * s) / 2.0f);
}
} // namespace

Dial3DRenderer::Dial3DRenderer()
{
    // 12 degrees is 5 cents at 2.4 degrees per cent, so the arc spans the same range that step
    // counts as in tune.
    inTuneArc = ringPath (camera, 226.0f, -2.8f, juce::degreesToRadians (-12.0f), juce::degreesToRadians (12.0f), 24, false);
    hubRing = ringPath (camera, 44.0f, 9.0f, 0.0f, juce::MathConstants<float>::twoPi, 48, true);
    // step stores at most three regions and empties the list with clearQuick, which keeps the
    // storage, so no later frame has to allocate.
    dirtyRegions.ensureStorageAllocated (3);
}

bool Dial3DRenderer::needleBehindHub (float cents)
{
    // The cosine turns negative past 90 degrees, which is beyond 37.5 cents either way. At 40
    // cents the needle stands at 96 degrees and has to go under the hub.
    return std::cos (centsAngle (cents)) < 0.0f;
}

juce::Rectangle<float> Dial3DRenderer::readoutPlate() const
{
    // The plate faces the viewer and stands on this point, its bottom edge level with it. It is
    // measured in design units, so only the camera scale applies, not the tilt.
    const auto hub = camera.project (0.0f, 17.0f, 0.0f);
    const float s = camera.scale;
    return { hub.x - 66.0f * s, hub.y - 100.0f * s, 132.0f * s, 100.0f * s };
}

void Dial3DRenderer::buildStaticLayers (float q)
{
    // Recorded with the layers, so that paint can tell when the palette has changed and build them
    // again.
    staticSerial = theme::paletteSerial();
    const int iw = (int) std::ceil (764.0f * q), ih = (int) std::ceil (260.0f * q);
    staticLayer = juce::Image (juce::Image::ARGB, iw, ih, true);
    const auto platter = decoded (BinaryData::dialplatter_png, BinaryData::dialplatter_pngSize,
                                  BinaryData::dialplatterlight_png, BinaryData::dialplatterlight_pngSize);
    const auto hubImage = decoded (BinaryData::dialhub_png, BinaryData::dialhub_pngSize,
                                   BinaryData::dialhublight_png, BinaryData::dialhublight_pngSize);
    if (staticLayer.isValid())
    {
        juce::Graphics layer (staticLayer);
        // The scale comes from the rounded-up pixel size rather than from q, so the design fills
        // the image to its last row and column.
        layer.addTransform (juce::AffineTransform::scale ((float) iw / 764.0f, (float) ih / 260.0f));
        layer.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        if (platter.isValid())
        {
            layer.drawImage (platter, kDesign);
            paintLabels (layer, camera);
        }
        else
        {
            // This drawing includes the labels already, which is why only the image branch adds
            // them.
            paintStaticLayer (layer);
        }
    }

    // Cleared first, so that a failed hub image or an empty area leaves it invalid; paint takes
    // that as the sign to call paintHub.
    hubLayer = {};
    if (! hubImage.isValid())
        return;
    const auto hub = camera.project (0.0f, 17.0f, 0.0f);
    const float s = camera.scale;
    const float bottom = camera.project (0.0f, -3.0f, 44.0f).y + 12.0f;
    // Only the part of the picture around the hub and plate is kept, which saves memory and
    // drawing. Sideways that is the plate's half width of about 60 units plus 56, so roughly 116
    // each way from the centre.
    hubLayerBounds = juce::Rectangle<float>::leftTopRightBottom (hub.x - 66.0f * s - 56.0f, hub.y - 100.0f * s - 12.0f,
                                                                 hub.x + 66.0f * s + 56.0f, bottom)
                         .getIntersection (kDesign);
    if (hubLayerBounds.isEmpty())
        return;
    const int hw = (int) std::ceil (hubLayerBounds.getWidth() * q), hh = (int) std::ceil (hubLayerBounds.getHeight() * q);
    hubLayer = juce::Image (juce::Image::ARGB, hw, hh, true);
    juce::Graphics layer (hubLayer);
    // The translation comes first, in design units, and the scaling to pixels second; the other
    // order would shift the crop by the wrong amount.
    layer.addTransform (juce::AffineTransform::translation (-hubLayerBounds.getX(), -hubLayerBounds.getY())
                            .scaled ((float) hw / hubLayerBounds.getWidth(), (float) hh / hubLayerBounds.getHeight()));
    layer.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    layer.drawImage (hubImage, kDesign);
}

void Dial3DRenderer::paint (juce::Graphics& g, juce::Rectangle<int> area, const theme::Live& live, float smoothedCents,
                            float smoothedLevel, const Dial3DState& state, const theme::Motion& motion)
{
    float s = 0.0f;
    const auto fit = fitOf (area, s);
    if (s <= 0.0f)
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (fit);
    // Read after the fit transform is added, so that the fit counts toward it. Rounding to 1/64
    // keeps tiny changes of scale from rebuilding the layers: 1.503 becomes 96/64 = 1.5, an image
    // 1146 pixels wide. The limits bound the image size.
    const float q = (float) juce::roundToInt (64.0f * juce::jlimit (0.25f, 8.0f, physicalScale (g))) / 64.0f;

    const int iw = (int) std::ceil (764.0f * q), ih = (int) std::ceil (260.0f * q);
    if (! staticLayer.isValid() || staticLayer.getWidth() != iw || staticLayer.getHeight() != ih || staticSerial != theme::paletteSerial())
        buildStaticLayers (q);
    if (staticLayer.isValid())
        drawLayerPart (g, staticLayer, kDesign);
    else
        paintStaticLayer (g);

    // Bypass fades the blues into neutral theme colours. At 0 the colours are pure, at 1 they are
    // fully the theme's.
    const float bb = motion.bypassBlend;
    const auto colourA = deepBlue.interpolatedWith (theme::strokeStrong, bb);
    const auto colourB = cyan.interpolatedWith (theme::text, bb);
    const auto readoutCyan = cyan.interpolatedWith (theme::displayText, bb);

    paintTrail (g, state, motion.time, colourA, colourB);

    // In-tune zone at the front edge.
    const float perspective = camera.scale * camera.distance / (camera.distance - 226.0f * camera.cosTilt);
    // The two ends of the arc on screen. The gradient runs between them with colourA at both ends
    // and colourB in the middle, so the zone is brightest at 0 cents.
    const auto arcStart = camera.project (226.0f * std::sin (juce::degreesToRadians (-12.0f)), -2.8f, 226.0f * std::cos (juce::degreesToRadians (12.0f)));
    const auto arcEnd = camera.project (226.0f * std::sin (juce::degreesToRadians (12.0f)), -2.8f, 226.0f * std::cos (juce::degreesToRadians (12.0f)));
    const auto strokeZone = [&] (float alpha, float width)
    {
        const auto c = colourA.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
        juce::ColourGradient gradient (c, arcStart, c, arcEnd, false);
        gradient.addColour (0.5, colourB.withAlpha (c.getFloatAlpha()));
        g.setGradientFill (gradient);
        g.strokePath (inTuneArc, juce::PathStrokeType (width * perspective, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    // Two wide, faint strokes go under the main one as a glow that grows with the lock. Below 0.01
    // they would not show, so they are skipped.
    if (state.locked > 0.01f)
    {
        strokeZone (0.1f * state.locked, 14.0f);
        strokeZone (0.18f * state.locked, 8.0f);
    }
    strokeZone (live.voiced ? 0.75f + 0.25f * state.locked : 0.45f, 3.6f);

    float alpha = state.presence;
    if (live.voiced)
    {
        const float c = live.clarity;
        // A doubtful pitch gives a faint needle: 0.35 below a clarity of 0.4, full above 0.8 and a
        // straight line between, so 0.6 gives 0.675. Without a voice only the fading presence
        // counts.
        alpha *= c < 0.4f ? 0.35f : c > 0.8f ? 1.0f : 0.35f + (c - 0.4f) * 0.65f / 0.4f;
    }
    const float needleCents = juce::jlimit (-50.0f, 50.0f, smoothedCents);
    const bool showNeedle = state.presence > 0.01f;
    // The needle is drawn once, either here under the hub and readout or after them, depending on
    // its angle.
    if (showNeedle && needleBehindHub (needleCents))
        paintNeedle (g, needleCents, alpha, colourA, colourB);

    if (hubLayer.isValid())
        drawLayerPart (g, hubLayer, hubLayerBounds);
    else
        paintHub (g);
    paintReadout (g, live, readoutCyan);

    if (showNeedle && ! needleBehindHub (needleCents))
        paintNeedle (g, needleCents, alpha, colourA, colourB);

    // The first match wins: bypass once its blend is past half, then a voice, then sound without a
    // pitch, and last the hint for silence.
    const juce::String status = bb > 0.5f ? "Bypassed" : live.voiced ? "Voice detected" : smoothedLevel > 0.0001f ? "Unvoiced" : "Play audio to see pitch";
    const auto font = theme::sans (11.5f);
    // The right edge stays at 748 and the badge grows to the left, with 12 units of padding at
    // each end of the text. It must stay inside the fixed badge rectangle that step repaints.
    const float w = font.getStringWidthFloat (status) + 24.0f, x = 748.0f - w;
    g.setColour (theme::raised);
    g.fillRoundedRectangle ({ x, 223.0f, w, 22.0f }, 11.0f);
    g.setColour (theme::stroke);
    g.drawRoundedRectangle ({ x + 0.5f, 223.5f, w - 1.0f, 21.0f }, 11.0f, 1.0f);
    // The light palette's badge is white: a deep cyan keeps the text readable there.
    const auto voicedInk = theme::isLight() ? juce::Colour (0xff00647e).interpolatedWith (theme::text, bb) : colourB;
    drawLine (g, status, font, live.voiced ? voicedInk : theme::textDim, { x, 223.0f, w, 22.0f }, juce::Justification::centred);
}

void Dial3DRenderer::paintTrail (juce::Graphics& g, const Dial3DState& state, double now, juce::Colour a, juce::Colour b)
{
    // The paths are members that are cleared and filled again, so their storage can be reused from
    // frame to frame.
    for (auto& p : trailPaths)
        p.clear();
    bool any = false;
    for (int i = 1; i < state.count; ++i)
    {
        const auto& sample = state.sample (i);
        // A sample that does not follow on from the one before it draws no sector, which leaves a
        // gap in the trail at a jump or a pause.
        if (! sample.joined)
            continue;
        const float a0 = centsAngle (state.sample (i - 1).cents), a1 = centsAngle (sample.cents);
        // Ordering the angles gives every sector the same winding. Sectors that overlap in one
        // path then merge; with mixed directions they could cancel out and leave holes.
        const float lo = std::min (a0, a1), hi = std::max (a0, a1);
        const auto at = [this] (float angle, float r) { return camera.project (r * std::sin (angle), -2.9f, r * std::cos (angle)); };
        // Four age groups of 0.15 s each, 0 the newest: an age of 0.2 s gives 1.33 and so group 1.
        // The limit keeps a sample older than 0.6 s in the last group.
        const int bucket = juce::jlimit (0, 3, (int) ((now - sample.time) / 0.6 * 4.0));
        auto& p = trailPaths[(size_t) bucket];
        p.startNewSubPath (at (lo, 120.0f));
        p.lineTo (at (lo, 214.0f));
        p.lineTo (at (hi, 214.0f));
        p.lineTo (at (hi, 120.0f));
        p.closeSubPath();
        any = true;
    }
    if (! any)
        return;

    const float pixelScale = std::max (0.25f, physicalScale (g));
    // The glow picture depends only on the pixel scale and the two colours, so it is kept until
    // one of them changes. During a bypass fade the colours move and it is built again for each
    // paint that has a trail.
    if (! glowLayer.isValid() || glowScale != pixelScale || glowColourLow != a || glowColourHigh != b)
    {
        glowScale = pixelScale;
        glowColourLow = a;
        glowColourHigh = b;
        const auto c = camera.project (0.0f, -2.9f, 0.0f);
        const float d = c.getDistanceFrom (camera.project (0.0f, -2.9f, 214.0f));
        glowBounds = square (c, 2.0f * d).getIntersection (kDesign);
        glowLayer = {};
        if (! glowBounds.isEmpty())
        {
            glowLayer = juce::Image (juce::Image::ARGB, (int) std::ceil (glowBounds.getWidth() * pixelScale),
                                     (int) std::ceil (glowBounds.getHeight() * pixelScale), true);
            juce::Graphics layer (glowLayer);
            layer.addTransform (juce::AffineTransform::translation (-glowBounds.getX(), -glowBounds.getY()).scaled (pixelScale));
            layer.setGradientFill (juce::ColourGradient (a.withAlpha ((juce::uint8) 0x99), c, b, c.translated (d, 0.0f), true));
            layer.fillRect (glowBounds);
        }
    }
    if (! glowLayer.isValid())
        return;
    // One opacity per age group, newest first, falling by a quarter of the first value each time.
    const float opacities[] = { 0.17f, 0.1275f, 0.085f, 0.0425f };
    for (size_t i = 0; i < trailPaths.size(); ++i)
    {
        if (trailPaths[i].isEmpty())
            continue;
        // The saved state ends with each pass. Without it the clip regions would intersect and
        // later groups would show only where they overlap earlier ones.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (trailPaths[i]);
        g.setOpacity (state.presence * opacities[i]);
        g.drawImage (glowLayer, glowBounds);
    }
}

void Dial3DRenderer::paintNeedle (juce::Graphics& g, float cents, float alpha, juce::Colour colourA, juce::Colour colourB) const
{
    const float a = centsAngle (cents);
    // Radius and half width of the five corners, in order round the blade: 10 units wide at the
    // hub end, 2.4 near the tip and a point at 219.
    const std::pair<float, float> outline[] = { { 58.0f, 5.0f }, { 214.0f, 1.2f }, { 219.0f, 0.0f }, { 214.0f, -1.2f }, { 58.0f, -5.0f } };
    const auto shape = [&] (float height, juce::Point<float> shift)
    {
        juce::Path p;
        for (const auto& [r, w] : outline)
        {
            const auto d = blade (a, r, w) + shift;
            const auto pt = camera.project (d.x, height, d.y);
            if (p.isEmpty())
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
        }
        p.closeSubPath();
        return p;
    };

    g.setColour (juce::Colours::black.withAlpha (0.5f * alpha));
    // The shadow lies just above the field at -3 and is shifted right and away from the viewer, so
    // the needle seems to float. motionRegion repeats this shift and must change with it.
    g.fillPath (shape (-2.9f, { 9.0f, -7.0f }));

    g.setColour (colourA.withMultipliedBrightness (0.42f).withMultipliedAlpha (alpha));
    // One wall per edge of the outline, from height -2 up to the top face at 5; the modulo joins
    // the last corner to the first. The walls come before the top face, which then covers what
    // lies behind it.
    for (size_t i = 0; i < 5; ++i)
    {
        const auto& [r0, w0] = outline[i];
        const auto& [r1, w1] = outline[(i + 1) % 5];
        const auto p0 = blade (a, r0, w0), p1 = blade (a, r1, w1);
        juce::Path side;
        side.startNewSubPath (camera.project (p0.x, -2.0f, p0.y));
        side.lineTo (camera.project (p1.x, -2.0f, p1.y));
        side.lineTo (camera.project (p1.x, 5.0f, p1.y));
        side.lineTo (camera.project (p0.x, 5.0f, p0.y));
        side.closeSubPath();
        g.fillPath (side);
    }

    const auto root = blade (a, 58.0f, 0.0f), end = blade (a, 219.0f, 0.0f);
    g.setGradientFill (juce::ColourGradient (colourA.withMultipliedAlpha (alpha), camera.project (root.x, 5.0f, root.y),
                                             colourB.withMultipliedAlpha (alpha), camera.project (end.x, 5.0f, end.y), false));
    g.fillPath (shape (5.0f, {}));

    const auto spineColour = colourB.interpolatedWith (juce::Colours::white, 0.375f);
    const auto s0 = blade (a, 64.0f, 0.0f), s1 = blade (a, 214.0f, 0.0f);
    g.setColour (spineColour.withAlpha (0.55f * alpha));
    g.drawLine ({ camera.project (s0.x, 5.0f, s0.y), camera.project (s1.x, 5.0f, s1.y) }, 0.8f * camera.scale);

    const auto tip = blade (a, 216.0f, 0.0f);
    const auto tipPoint = camera.project (tip.x, 4.0f, tip.y);
    // The tip's marks follow the perspective, so they shrink as the needle swings back: the
    // 16-unit halo is about 17.5 design units wide at 0 cents and about 13.4 at 50.
    const float k = camera.perspective (4.0f, tip.y);
    g.setColour (colourB.withAlpha (0.22f * alpha));
    g.fillEllipse (square (tipPoint, 16.0f * k));
    g.setColour (spineColour);
    g.fillEllipse (square (tipPoint, 4.8f * k));
}

void Dial3DRenderer::paintHub (juce::Graphics& g) const
{
    fillCylinderSide (g, camera, 44.0f, 9.0f, -3.0f, { { 0.0f, juce::Colour (0xff0a0b0d) }, { 0.3f, juce::Colour (0xff24272c) }, { 0.65f, juce::Colour (0xff15161a) }, { 1.0f, juce::Colour (0xff0a0b0d) } });
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2d33), camera.project (0.0f, 9.0f, -44.0f), juce::Colour (0xff141518),
                                             camera.project (0.0f, 9.0f, 44.0f), false));
    g.fillPath (hubRing);
    g.setColour (theme::capEdge);
    g.strokePath (hubRing, juce::PathStrokeType (1.0f));

    const auto hub = camera.project (0.0f, 17.0f, 0.0f);
    const float s = camera.scale;
    g.setColour (juce::Colour (0xff1a1c20));
    g.drawLine ({ camera.project (0.0f, 9.0f, 0.0f), hub }, 7.0f * s);
    const float shadowWidth = 0.84f * 132.0f * s;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
    // Drawn before the plate, which hides the upper part, so that only the part below the plate's
    // foot shows.
    g.fillEllipse (juce::Rectangle<float> (shadowWidth, 0.22f * shadowWidth).withCentre (hub.translated (0.0f, 2.0f * s)));

    const auto plate = readoutPlate();
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xf724272d), plate.getY(), juce::Colour (0xf7131417), plate.getBottom()));
    g.fillRoundedRectangle (plate, 10.0f * s);
    g.setColour (theme::capEdge);
    // Moved in by half a unit on each side, so the 1-unit outline stays within the plate.
    g.drawRoundedRectangle (plate.translated (0.5f, 0.5f).withSize (plate.getWidth() - 1.0f, plate.getHeight() - 1.0f), 10.0f * s, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.drawLine (plate.getX() + 10.0f * s, plate.getY() + 1.5f, plate.getRight() - 10.0f * s, plate.getY() + 1.5f, 1.0f);
}

void Dial3DRenderer::paintReadout (juce::Graphics& g, const theme::Live& live, juce::Colour readoutCyan) const
{
    const auto plate = readoutPlate();
    const float s = camera.scale, x = plate.getX(), top = plate.getY(), w = plate.getWidth();
    const bool voiced = live.voiced;
    // The target line appears only when a target is set and differs from the note being sung; -1
    // and other negative values mean no target.
    const bool showTarget = voiced && live.target >= 0 && live.target != live.note;
    // Matches the test for lockedTarget in step, so the cents turn cyan under the same condition
    // that makes the arc glow. It uses the raw cents, while the needle follows the smoothed ones.
    const bool inTune = voiced && ! showTarget && std::abs (live.cents) <= 5.0f;
    const auto noteColour = voiced ? theme::displayText : theme::displayFaint;

    drawLine (g, voiced ? CircularAnalyser::noteName (live.note) : CircularAnalyser::noReadingText(), theme::medium (32.0f * s),
              noteColour, { x, top + 25.0f * s, w, 40.0f * s }, juce::Justification::centred, true);
    drawLine (g, CircularAnalyser::classicCentsText (voiced, live.cents), theme::mono (12.5f * s), inTune ? readoutCyan : noteColour,
              { x, top + 63.0f * s, w, 16.0f * s }, juce::Justification::centred, true);
    if (showTarget)
        drawLine (g, juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 ")) + CircularAnalyser::noteName (live.target), theme::mono (11.5f * s),
                  readoutCyan, { x, top + 80.5f * s, w, 13.0f * s }, juce::Justification::centred, true);
    else
        drawLine (g, "VS NEAREST NOTE", theme::label (9.5f * s), theme::displayFaint, { x, top + 81.0f * s, w, 12.0f * s },
                  juce::Justification::centred, true);
}

void Dial3DRenderer::paintStaticLayer (juce::Graphics& g) const
{
    const auto centre = camera.project (0.0f, 0.0f, 0.0f);
    const float halfWidth = (camera.project (284.0f, 0.0f, 0.0f).x - camera.project (-284.0f, 0.0f, 0.0f).x) / 2.0f;
    const float halfHeight = (camera.project (0.0f, 0.0f, 284.0f).y - camera.project (0.0f, 0.0f, -284.0f).y) / 2.0f;
    {
        // An elliptical shadow: a circular gradient squeezed vertically.
        const float rx = halfWidth * 1.05f, ry = halfHeight * 1.12f;
        const auto c = centre.translated (0.0f, 5.0f * camera.scale);
        juce::Graphics::ScopedSaveState saved (g);
        // Squeezed about the shadow's own centre, so it flattens without moving. Both the gradient
        // and the ellipse are given as circles and pass through this transform.
        g.addTransform (juce::AffineTransform::scale (1.0f, ry / rx, c.x, c.y));
        juce::ColourGradient shadow (juce::Colours::black.withAlpha ((juce::uint8) 0x99), c, juce::Colours::transparentBlack, c.translated (rx, 0.0f), true);
        // Full strength is held out to 60 percent of the radius, so the fading happens toward the
        // edge.
        shadow.addColour (0.6, juce::Colours::black.withAlpha ((juce::uint8) 0x99));
        g.setGradientFill (shadow);
        g.fillEllipse (square (c, 2.0f * rx));
    }
    fillCylinderSide (g, camera, 284.0f, 0.0f, -16.0f, { { 0.0f, juce::Colour (0xff08090a) }, { 0.3f, juce::Colour (0xff1c1e22) }, { 0.62f, juce::Colour (0xff121316) }, { 1.0f, juce::Colour (0xff07080a) } });
    const auto top = ringPath (camera, 284.0f, 0.0f, 0.0f, juce::MathConstants<float>::twoPi, 120, true);
    fillVertical (g, top, juce::Colour (0xff1c1e23), juce::Colour (0xff101114));
    g.setColour (theme::capEdge);
    g.strokePath (top, juce::PathStrokeType (1.1f));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
    // Angle 0 is the front, so 1.2 radians either way lights only the edge facing the viewer,
    // about 69 degrees to each side.
    g.strokePath (ringPath (camera, 283.5f, 0.0f, -1.2f, 1.2f, 40, false), juce::PathStrokeType (1.0f));

    // The field lies 3 units below the platter top. The trail at -2.9 and the in-tune arc at -2.8
    // use heights just above it.
    const auto field = ringPath (camera, 236.0f, -3.0f, 0.0f, juce::MathConstants<float>::twoPi, 120, true);
    fillVertical (g, field, juce::Colour (0xff0c0d0f), juce::Colour (0xff131417));
    g.setColour (theme::panelEdge);
    g.strokePath (field, juce::PathStrokeType (1.0f));
    g.setColour (juce::Colour (0xff1c1e22));
    g.strokePath (ringPath (camera, 150.0f, -2.95f, 0.0f, juce::MathConstants<float>::twoPi, 120, true), juce::PathStrokeType (1.0f));
    g.setColour (juce::Colour (0xff22252a));
    g.drawLine ({ camera.project (0.0f, -2.95f, 50.0f), camera.project (0.0f, -2.95f, 218.0f) }, 1.0f);

    // One mark every 2 cents, 4.8 degrees apart. The remainder test works for negative values too:
    // -50 % 10 is 0, so both ends get a major mark.
    for (int c = -50; c <= 50; c += 2)
    {
        const float a = centsAngle ((float) c);
        const bool major = c % 10 == 0;
        // All marks end at radius 262, so a smaller inner radius means a longer mark: 25 units at
        // zero, 20 at the tens and 13 at the rest.
        const float inner = c == 0 ? 237.0f : major ? 242.0f : 249.0f;
        const auto p0 = blade (a, inner, 0.0f), p1 = blade (a, 262.0f, 0.0f);
        g.setColour (c == 0 ? theme::text : major ? theme::laneOff : theme::strokeStrong);
        // The y of a blade point is the dial's z, so marks at the back are drawn thinner than
        // those at the front.
        const float width = (c == 0 ? 2.2f : major ? 1.4f : 1.1f) * camera.perspective (0.3f, p1.y);
        g.drawLine ({ camera.project (p0.x, 0.3f, p0.y), camera.project (p1.x, 0.3f, p1.y) }, width);
    }
    paintLabels (g, camera);
}

juce::Rectangle<float> Dial3DRenderer::motionRegion (float clampedCents, const Dial3DState& state) const
{
    // Collects everything that moves on the platter into one box in design units. Its radii,
    // heights and shifts mirror those in paintNeedle, paintTrail and the arc, and a change there
    // needs the same change here or stale pixels remain.
    juce::Rectangle<float> region;
    const auto add = [&region] (juce::Rectangle<float> r) { region = region.isEmpty() ? r : region.getUnion (r); };
    const float a = centsAngle (clampedCents);
    for (float r : { 58.0f, 220.0f })
        for (float w : { -6.0f, 6.0f })
        {
            // The corners are taken slightly beyond the blade, 6 against 5 to the side and 220
            // against 219 at the tip. Each goes in twice, once for the top face and once for its
            // shadow.
            const auto d = blade (a, r, w);
            add (square (camera.project (d.x, 5.0f, d.y), 1.0f));
            add (square (camera.project (d.x + 9.0f, -2.9f, d.y - 7.0f), 1.0f));
        }
    const auto tip = blade (a, 216.0f, 0.0f), near = blade (a, 214.0f, 0.0f);
    add (square (camera.project (tip.x, 4.0f, tip.y), 16.0f * camera.perspective (4.0f, near.y) + 2.0f));
    // Trail sectors have straight edges between these same points, so a box round the points
    // covers the sectors as well.
    for (int i = 0; i < state.count; ++i)
    {
        const float sa = centsAngle (state.sample (i).cents);
        for (float r : { 120.0f, 214.0f })
            add (square (camera.project (r * std::sin (sa), -2.9f, r * std::cos (sa)), 1.0f));
    }
    const float p = camera.scale * camera.distance / (camera.distance - 226.0f * camera.cosTilt);
    // The widest glow stroke is 14 units, so half of it, 7, reaches beyond the arc's path on each
    // side; the extra 1 allows for soft edges.
    add (inTuneArc.getBounds().expanded (7.0f * p + 1.0f));
    return region;
}

int Dial3DRenderer::step (Dial3DState& state, const theme::Live& live, float smoothedCents,
                                                        float smoothedLevel, const theme::Motion& motion, bool visible,
                                                        juce::Component& component, juce::Rectangle<int> area)
{
    // Advances presence, lock and trail first, then compares what would be shown with what was
    // last requested, and repaints only on a difference. The return value is the number of repaint
    // calls made, 0 when nothing was needed.
    const double dt = motion.interval, now = motion.time;
    const bool voiced = live.voiced;
    const float presenceTarget = voiced ? 1.0f : 0.0f;
    const float lockedTarget = voiced && std::abs (live.cents) <= 5.0f && (live.target < 0 || live.target == live.note) ? 1.0f : 0.0f;

    // With reduced motion the values jump to their targets and the trail is emptied, so nothing
    // fades or lingers.
    if (motion.reduceMotion)
    {
        state.presence = presenceTarget;
        state.locked = lockedTarget;
        state.count = 0;
    }
    else
    {
        // The step depends on the time passed, not on the frame count: at 60 frames a second 35
        // percent of the gap closes per frame, and one frame at 30 closes 57.75 percent, the same
        // as two at 60.
        state.presence += (presenceTarget - state.presence) * (1.0f - std::pow (0.65f, 60.0f * (float) dt));
        state.locked += (lockedTarget - state.locked) * (1.0f - std::pow (0.75f, 60.0f * (float) dt));
        // Sample 0 is the oldest, so lowering the count drops it; head, the next slot to write,
        // stays where it is. This runs without a voice too, so the trail dies out within 0.6 s.
        while (state.count > 0 && now - state.sample (0).time > 0.6)
            --state.count;
        if (voiced)
        {
            bool joined = false;
            if (state.count > 0)
            {
                const auto& last = state.sample (state.count - 1);
                // A gap of 0.1 s or a leap of more than 20 cents starts a new stretch: going from
                // 10 to 35 cents leaves a break instead of one broad sector.
                joined = now - last.time < 0.1 && std::abs (smoothedCents - last.cents) <= 20.0f;
            }
            state.trail[(size_t) state.head] = { now, smoothedCents, joined };
            state.head = (state.head + 1) % Dial3DState::capacity;
            // Once the buffer is full the count stays at capacity and the write above has replaced
            // the oldest sample; below that it grows by one.
            state.count = std::min (state.count, Dial3DState::capacity - 1) + 1;
        }
    }
    // While hidden, the animation still moves on, but the record of what was painted is left
    // alone, so the next visible frame is compared with the last one shown.
    if (! visible)
        return 0;

    // A snapshot of the values that decide the picture. Without a voice, the note, target and
    // cents take fixed values, so leftover readings cannot cause repaints.
    PaintedDial next;
    next.valid = voiced;
    next.inTune = voiced && std::abs (live.cents) <= 5.0f;
    next.levelPresent = smoothedLevel > 0.0001f;
    next.note = voiced ? live.note : -1;
    next.target = voiced ? live.target : -1;
    // The text shows whole cents, so a change from 3.1 to 3.3 is no reason in itself to repaint.
    next.roundedCents = voiced ? juce::roundToInt (live.cents) : 0;
    next.clampedCents = juce::jlimit (-50.0f, 50.0f, smoothedCents);
    next.presence = state.presence;
    next.locked = state.locked;
    next.bypass = motion.bypassBlend;
    // paint gives the same opacity to every clarity below 0.4 or above 0.8, so the value is held
    // to that range: a move from 0.85 to 0.95 changes nothing on screen.
    next.needleAlpha = voiced ? juce::jlimit (0.4f, 0.8f, live.clarity) : 1.0f;

    // The comparison is with the last requested picture, not the last frame, so a slow drift of
    // tiny steps still adds up to a repaint.
    const auto near = [] (float x, float y) { return std::abs (x - y) < 0.001f; };
    const bool same = next.valid == painted.valid && next.inTune == painted.inTune && next.levelPresent == painted.levelPresent
                      && next.note == painted.note && next.target == painted.target && next.roundedCents == painted.roundedCents
                      && near (next.clampedCents, painted.clampedCents) && near (next.presence, painted.presence)
                      && near (next.locked, painted.locked) && near (next.bypass, painted.bypass)
                      && near (next.needleAlpha, painted.needleAlpha);
    // A trail ages even when the pitch holds still, so as long as it has samples the dial is
    // repainted each frame.
    if (state.count == 0 && same)
        return 0;
    painted = next;

    float s = 0.0f;
    const auto fit = fitOf (area, s);
    std::array<juce::Rectangle<int>, 3> regions;
    int regionCount = 0;
    // The moving parts, the readout plate and the badge. The badge rectangle is fixed, from 524 to
    // 752 across, to cover its different text widths as well as its outline.
    for (auto design : { motionRegion (next.clampedCents, state), readoutPlate(), juce::Rectangle<float> (524.0f, 220.0f, 228.0f, 28.0f) })
    {
        if (s <= 0.0f)
            break;
        // Rounded outward and widened by 2 pixels for soft edges, then cut to the area.
        const auto pixels = design.transformedBy (fit).getSmallestIntegerContainer().expanded (2).getIntersection (area);
        if (! pixels.isEmpty())
            regions[(size_t) regionCount++] = pixels;
    }

    int requested = 0;
    const auto request = [&component, &requested] (juce::Rectangle<int> r)
    {
        r = r.getIntersection (component.getLocalBounds());
        if (r.isEmpty())
            return;
        component.repaint (r);
        ++requested;
    };
    for (int i = 0; i < regionCount; ++i)
        request (regions[(size_t) i]);
    // The previous places must be repainted too, or the old needle and trail would stay on screen.
    // This has to happen before the list is replaced below.
    for (const auto& r : dirtyRegions) // where the needle and the trail were
        request (r);
    // Holds this frame's regions for the next repaint. A frame that returns early leaves the list
    // alone, so it still describes what was last drawn.
    dirtyRegions.clearQuick();
    for (int i = 0; i < regionCount; ++i)
        dirtyRegions.add (regions[(size_t) i]);
    return requested;
}
} // namespace kelmora::ui
