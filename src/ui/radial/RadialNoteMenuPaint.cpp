/*
 * Draws the menu from the state that pointer and key handling leave behind: the model, the open
 * arc, the hovered and focused items and the tip. paint dims the host area, then works from back
 * to front under a zoom about the centre: shadow, disc, arc, sectors, separators, centre and tip.
 * The two blurred shadows are kept as images and rendered again only when a value they depend on
 * changes. paintTip records where the tip was drawn, and repaintMenu needs that to clear it later.
 * Most sizes are written for a scale of 1 and multiplied by scale.
 */
#include "ui/radial/RadialNoteMenu.h"

#include "ui/radial/RadialGeometry.h"
#include "ui/radial/RadialIcon.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
using radial::easeOutCubic;
using radial::pi;
using radial::pointAt;
using radial::toolDirection;

/** The annular sector between radii inner and outer from angle `from` to `to`,
    shortened by gap pixels of arc length at each end. */
juce::Path sectorShape (juce::Point<float> centre, float outer, float inner, float from, float to, float gap)
{
    constexpr float quarter = juce::MathConstants<float>::halfPi; // addCentredArc counts from twelve o'clock
    // The gap is a length, so each radius needs its own angle: a gap of 1.5 is 0.0075 radians at
    // radius 200 but 0.01 at 150. The lower bound of 1 avoids dividing by zero.
    const float gapOuter = gap / juce::jmax (outer, 1.0f), gapInner = gap / juce::jmax (inner, 1.0f);
    juce::Path path;
    path.startNewSubPath (pointAt (centre, outer, from + gapOuter));
    path.addCentredArc (centre.x, centre.y, outer, outer, 0.0f, from + gapOuter + quarter, to - gapOuter + quarter, false);
    path.lineTo (pointAt (centre, inner, to - gapInner));
    // The inner arc runs backwards, from `to` to `from`, so that the outline is one closed loop.
    path.addCentredArc (centre.x, centre.y, inner, inner, 0.0f, to - gapInner + quarter, from + gapInner + quarter, false);
    path.closeSubPath();
    return path;
}

juce::PathStrokeType thinStroke (float width)
{
    return { width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
}

/** drawFittedText's box: each of x, y, width and height to its nearest integer. */
juce::Rectangle<int> nearestInts (float x, float y, float w, float h)
{
    // Width and height are rounded by themselves, not derived from rounded edges: x 0.4 and width
    // 10.4 give 0 and 10, although the right edge at 10.8 would round to 11.
    return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
}

juce::Rectangle<int> nearestInts (juce::Rectangle<float> r)
{
    return nearestInts (r.getX(), r.getY(), r.getWidth(), r.getHeight());
}

void fillCircle (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour top, juce::Colour bottom)
{
    g.setGradientFill (juce::ColourGradient (top, centre.x, centre.y - radius, bottom, centre.x, centre.y + radius, false));
    g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}
} // namespace

//==============================================================================
void RadialNoteMenu::repaintMenu()
{
    // The extra 30 units take in the blur round an open arc's band, which reaches past its outer
    // radius.
    const float half = (arcOuterRadius + 30.0f) * scale;
    const auto bounds = getLocalBounds();
    repaint (juce::Rectangle<float> (centre.x - half, centre.y - half, 2.0f * half, 2.0f * half)
                 .getSmallestIntegerContainer()
                 .getIntersection (bounds));
    // The tip lies outside the square above and may have moved or vanished, so both the box last
    // painted and the box it would take now are invalidated. The 2 extra pixels cover smoothed
    // edges.
    if (! lastTipBounds.isEmpty())
        repaint (lastTipBounds.expanded (2.0f).getSmallestIntegerContainer().getIntersection (bounds));
    if (tipVisible && tipText.isNotEmpty())
        repaint (getTipBounds().expanded (2.0f).getSmallestIntegerContainer().getIntersection (bounds));
}

juce::Rectangle<float> RadialNoteMenu::getTipBounds() const
{
    if (tipText.isEmpty())
        return {};

    const float s = scale;
    const auto font = theme::sans (11.5f * s);
    const float textWidth = font.getStringWidthFloat (tipText) + 2.0f * s;
    const float wrapWidth = 240.0f * s;
    // Estimates the line count without laying out the text. Text wider than one line is taken as
    // 12 percent longer, since wrapping at words leaves lines short: at scale 1, a width of 450
    // gives 504 / 240 and so 3 lines, where the bare width would give 2. The limit of 3 is also
    // the one paintTip draws with.
    const int lines = juce::jlimit (1, 3, (int) std::ceil (textWidth * (textWidth > wrapWidth ? 1.12f : 1.0f) / wrapWidth));
    const float lineHeight = font.getHeight() > 0.0f ? font.getHeight() : font.getAscent() + font.getDescent();
    const bool hasKey = tipKey.isNotEmpty();
    // These allowances must match paintTip: 22 is the 16 unit key badge plus a gap of 6, 18 is a
    // margin of 9 on either side, and the 12 in the height is 6 above and 6 below.
    const float width = juce::jmin (wrapWidth, textWidth) + (hasKey ? 22.0f * s : 0.0f) + 18.0f * s;
    const float height = juce::jmax (hasKey ? 16.0f * s : 0.0f, (float) lines * lineHeight * 1.1f) + 12.0f * s;

    const float clearance = 214.0f * s;
    // Measures from the menu's centre to the nearest point of the box, so a box that covers the
    // centre has distance 0.
    const auto distance = [this] (juce::Rectangle<float> box) { return box.getConstrainedPoint (centre).getDistanceFrom (centre); };
    // Hangs the box by the middle of the edge that faces the centre: its left or right edge when
    // the direction is mainly horizontal, otherwise its top or bottom edge. The box then extends
    // outwards from the anchor.
    const auto placeAt = [&] (float angle, float radius)
    {
        const float c = std::cos (angle), sn = std::sin (angle);
        const auto p = pointAt (centre, radius, angle);
        if (std::abs (c) >= std::abs (sn))
            return juce::Rectangle<float> (c > 0.0f ? p.x : p.x - width, p.y - height * 0.5f, width, height);
        return juce::Rectangle<float> (p.x - width * 0.5f, sn > 0.0f ? p.y : p.y - height, width, height);
    };

    const float menuWidth = (float) getWidth(), menuHeight = (float) getHeight();
    juce::Rectangle<float> best;
    float bestDistance = -1.0f;
    // Tries the wanted angle first, then turns away by eighths of a circle, alternating sides, and
    // comes to the opposite direction last.
    for (int k : { 0, 1, -1, 2, -2, 3, -3, 4 })
    {
        const float angle = tipAngle + (float) k * pi / 4.0f;
        float radius = 224.0f * s;
        auto box = placeAt (angle, radius);
        // In slanting directions a corner lies nearer the centre than the anchor does, so the box
        // moves outwards until it clears. At scale 1, at 40 degrees and with a height of 50, the
        // distance is about 209 at radius 224, 213 at 228 and 217 at 232, where it stops. The
        // bound on radius ends the loop in any case.
        while (distance (box) < clearance && radius <= 414.0f * s)
        {
            radius += 4.0f * s;
            box = placeAt (angle, radius);
        }

        const float w = juce::jlimit (0.0f, juce::jmax (menuWidth - 8.0f, 0.0f), box.getWidth());
        const float h = juce::jlimit (0.0f, juce::jmax (menuHeight - 8.0f, 0.0f), box.getHeight());
        // Keeps the box 4 pixels inside the component, which can push it back towards the ring.
        // That is why the distance is measured again on the placed box.
        const juce::Rectangle<float> placed (juce::jlimit (4.0f, juce::jmax (4.0f, menuWidth - 4.0f - w), box.getX()),
                                             juce::jlimit (4.0f, juce::jmax (4.0f, menuHeight - 4.0f - h), box.getY()), w, h);
        const float d = distance (placed);
        if (d >= clearance)
            return placed;
        // When no direction keeps the clearance, the box that came out farthest from the centre is
        // used. Starting from -1 makes sure that the first candidate is taken.
        if (d > bestDistance)
        {
            best = placed;
            bestDistance = d;
        }
    }
    return best;
}

//==============================================================================
void RadialNoteMenu::paint (juce::Graphics& g)
{
    const double time = now();
    const bool animate = ! motionReduced();
    const float o = getSurfaceOpacity();
    paintedOpacity = o;
    const float s = scale;
    // The display's own pixel scale, read before the zoom so that the opening
    // animation does not render the shadow again on every frame.
    const float pixelScale = juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);

    float zoom = 1.0f;
    if (closing)
    {
        // u falls from 1 to 0 over 100 ms, and its cube makes the shrinking quick at first:
        // halfway through, 0.125 * 0.04 leaves the zoom at 0.965, already close to the final 0.96.
        const float u = 1.0f - juce::jlimit (0.0f, 1.0f, (float) ((time - closeStartedAt) / 100.0));
        zoom = 0.96f + 0.04f * u * u * u;
    }
    else if (animate)
    {
        zoom = 0.92f + 0.08f * easeOutCubic ((float) ((time - openedAt) / 150.0));
    }

    // Filled before the zoom is added, so the dimming covers the host area exactly while the menu
    // grows or shrinks. It is weaker during a preview, to let more of the host show through.
    g.setColour (theme::gridBackground.withAlpha ((juce::uint8) (previewTool >= 0 ? 0x26 : 0x66)));
    g.fillRect (hostBounds);

    // The translation keeps the centre fixed: with centre.x 200 and zoom 0.92, the centre maps to
    // 184 + 16 = 200.
    g.addTransform (juce::AffineTransform (zoom, 0.0f, (1.0f - zoom) * centre.x, 0.0f, zoom, (1.0f - zoom) * centre.y));

    // The opacity is part of the key because it is baked into the shadow's pixels, unlike that of
    // the band's shadow, which is applied when drawn.
    if (shadowCache.image.isNull() || shadowCache.scale != s || shadowCache.opacity != o || shadowCache.pixelScale != pixelScale)
        renderShadow (o, pixelScale);
    const float side = 2.0f * (ringRadius + 30.0f) * s;
    // Images are drawn with the current fill's opacity, which the dimming above left translucent.
    g.setOpacity (1.0f);
    g.drawImage (shadowCache.image, { centre.x - side * 0.5f, centre.y - side * 0.5f, side, side });

    fillCircle (g, centre, ringRadius * s, theme::radialRaised.withAlpha (o), theme::radialBody.withAlpha (o));

    // Painted before the sectors, so that a highlighted sector and its outline stay on top where
    // the two meet at the rim.
    if (arc.has_value() && validTool (openTool))
        paintArc (g, o, animate, time);
    paintSectors (g);

    g.setColour (theme::radialSeparator);
    for (int j = 0; j < RadialModel::toolCount; ++j)
    {
        // Half a sector back from the tool's axis lies the border with its neighbour. The radii 47
        // and 133 are those of the sector shapes in paintSectors.
        const float boundary = toolDirection (j) - pi / 8.0f;
        g.drawLine ({ pointAt (centre, 47.0f * s, boundary), pointAt (centre, 133.0f * s, boundary) }, s);
    }
    const float ring = ringRadius * s;
    g.drawEllipse (centre.x - ring, centre.y - ring, 2.0f * ring, 2.0f * ring, s);

    paintCentre (g, o);
    paintTip (g);
}

void RadialNoteMenu::renderShadow (float opacity, float pixelScale)
{
    const float s = scale;
    int pixels = juce::roundToInt (2.0f * (ringRadius + 30.0f) * s * pixelScale);
    // An image needs at least one pixel, however small the scale.
    if (pixels < 2)
        pixels = 1;

    shadowCache.image = juce::Image (juce::Image::ARGB, pixels, pixels, true);
    juce::Graphics shadowGraphics (shadowCache.image);
    // Everything below is given in logical units, and this transform brings it to the display's
    // pixels.
    shadowGraphics.addTransform (juce::AffineTransform::scale (pixelScale));
    juce::Path body;
    // The circle must sit in the middle of an image 2 * (ringRadius + 30) units wide, so 30 and
    // 270 go with a ringRadius of 135 and have to change together with it.
    body.addEllipse (30.0f * s, 30.0f * s, 270.0f * s, 270.0f * s);
    juce::DropShadow (juce::Colours::black.withAlpha (0.55f * opacity), (int) (22.0f * s), { 0, (int) (5.0f * s) })
        .drawForPath (shadowGraphics, body);
    shadowCache.scale = s;
    shadowCache.opacity = opacity;
    shadowCache.pixelScale = pixelScale;
}

void RadialNoteMenu::paintArc (juce::Graphics& g, float o, bool animate, double time)
{
    const float s = scale;
    // e runs from 0 to 1 in 130 ms and drives both size and opacity. At 0 the chips have no
    // thickness and start at the ring; at 0.5 they start 4 units outside it and are 34.5 deep.
    const float e = animate ? easeOutCubic ((float) ((time - arcOpenedAt) / 130.0)) : 1.0f;
    const float inner = (ringRadius + 8.0f * e) * s;
    const float outer = inner + 69.0f * s * e;
    const auto& tool = model.tools[(size_t) openTool];
    // The arc's layout and the model's list can differ in length, so the smaller count keeps the
    // index valid in both. With an arcCount of 6 and 4 actions, 4 chips are drawn on a band still
    // 6 steps wide.
    const int n = juce::jmin (arc->arcCount, (int) tool.actions.size());
    const float start = arc->arcStart, step = arc->arcStep;

    const auto band = sectorShape (centre, outer, 134.0f * s, start, start + (float) arc->arcCount * step, 0.0f);
    paintBandShadow (g, band, outer, juce::Colours::black.withAlpha (0.35f * o * e));
    g.setColour (theme::radialBody.withAlpha (o * e));
    g.fillPath (band);

    const float axis = toolDirection (openTool);
    const float glowRadius = ringRadius * s - 1.0f;
    juce::Path glow;
    glow.addCentredArc (centre.x, centre.y, glowRadius, glowRadius, 0.0f, axis - pi / 8.0f + pi / 2.0f, axis + pi / 8.0f + pi / 2.0f, true);
    // Three strokes on the same line, from wide and faint to narrow and strong, add up to a soft
    // glow along the open tool's part of the rim.
    for (auto [alpha, width] : { std::pair { 0.10f, 6.0f }, { 0.28f, 3.0f }, { 0.90f, 1.4f } })
    {
        g.setColour (theme::radialAccent.withAlpha (alpha * e));
        g.strokePath (glow, thinStroke (width * s));
    }

    for (int i = 0; i < n; ++i)
    {
        const auto& action = tool.actions[(size_t) i];
        const float from = start + (float) i * step;
        const auto chip = sectorShape (centre, outer, inner, from, from + step, 1.5f * s);
        // A disabled chip never lights up, even under the pointer. Where a chip is both hot and
        // chosen, the hot look wins in the fill, the outline and the icon.
        const bool hot = action.enabled && i == hoveredAction;
        const bool chosen = i == tool.selected;

        g.setColour (hot ? theme::radialHover.withAlpha (e) : theme::radialRaised.withAlpha (o * e));
        g.fillPath (chip);
        if (chosen && action.enabled && ! hot)
        {
            g.setColour (theme::radialHover.withAlpha (0.55f * e));
            g.fillPath (chip);
        }

        if (hot)
            g.setColour (theme::radialAccent.withAlpha (0.9f * e));
        else if (chosen && action.enabled)
            g.setColour (theme::radialAccent.withAlpha (0.5f * e));
        else
            g.setColour (theme::radialSeparator.withAlpha (e));
        g.strokePath (chip, thinStroke (hot ? 1.4f * s : s));

        if (focusVisible && i == focusAction)
        {
            g.setColour (theme::radialAccent.withAlpha (e));
            // The focus outline is inset by 2 units and has wider gaps at its ends, so it runs
            // inside the chip's own outline instead of covering it.
            g.strokePath (sectorShape (centre, outer - 2.0f * s, inner + 2.0f * s, from, from + step, 4.0f * s), thinStroke (1.6f * s));
        }

        const auto text = (! action.enabled ? theme::radialDisabled : hot || chosen ? theme::radialText : theme::radialTextDim).withAlpha (e);
        const auto mid = pointAt (centre, (inner + outer) * 0.5f, from + step * 0.5f);
        drawRadialIcon (g, action.icon, { mid.x, mid.y - 11.0f * s }, 14.0f * s, hot ? theme::radialAccent.withAlpha (e) : text);

        // The label's room grows with the chip's angle: 80 units at 30 degrees, so 60 at 22.5
        // degrees.
        const float labelWidth = 80.0f * s * step / (pi / 6.0f);
        g.setColour (text);
        g.setFont (theme::sans (11.5f * s));
        g.drawFittedText (action.label, nearestInts (mid.x - labelWidth * 0.5f, mid.y - 5.0f * s, labelWidth, 26.0f * s),
                          juce::Justification::centred, 2, 0.85f);
    }
}

void RadialNoteMenu::paintBandShadow (juce::Graphics& g, const juce::Path& band, float outer, juce::Colour colour)
{
    // Whole pixels only; at scales under 0.1 this is 0 and the shadow is left out.
    const int radius = (int) (10.0f * scale);
    if (radius <= 0)
        return;

    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    auto& cache = bandShadow;
    // outer is part of the key, so the mask is rendered anew while the arc grows and then reused
    // once it has settled. The colour is not, since it is applied only when drawing; a change of
    // opacity alone costs no new blur.
    if (cache.mask.isNull() || cache.centre != centre || cache.scale != scale || cache.start != arc->arcStart
        || cache.step != arc->arcStep || cache.count != arc->arcCount || cache.outer != outer || cache.pixelScale != pixelScale)
    {
        // The blur DropShadow::drawForPath applies (at the logical size, as it
        // does), drawn in white into a coverage mask of the whole band (not only
        // the present clip), then brought to the display's pixels once as a
        // black image: drawn with the shadow's alpha it needs no mask clip.
        const auto area = band.getBounds().getSmallestIntegerContainer().expanded (radius + 1);
        juce::Image logical (juce::Image::SingleChannel, juce::jmax (area.getWidth(), 1), juce::jmax (area.getHeight(), 1), true);
        {
            juce::Graphics maskGraphics (logical);
            maskGraphics.setOrigin (-area.getPosition());
            juce::DropShadow (juce::Colours::white, radius, {}).drawForPath (maskGraphics, band);
        }

        // Rounded outwards to whole pixels, so the mask may begin a fraction early, and the
        // translation below makes up for it. With area.getX() 10 and pixelScale 1.25 the true edge
        // is 12.5, the mask starts at 12 and the content is shifted by 0.5.
        const auto physical = (area.toFloat() * pixelScale).getSmallestIntegerContainer();
        cache = { juce::Image (juce::Image::ARGB, juce::jmax (physical.getWidth(), 1), juce::jmax (physical.getHeight(), 1), true),
                  physical.getPosition(), centre, scale, arc->arcStart, arc->arcStep, outer, pixelScale, arc->arcCount };
        juce::Graphics physicalGraphics (cache.mask);
        physicalGraphics.setColour (juce::Colours::black);
        physicalGraphics.drawImageTransformed (logical,
                                               juce::AffineTransform::scale (pixelScale)
                                                   .translated ((float) area.getX() * pixelScale - (float) physical.getX(),
                                                                (float) area.getY() * pixelScale - (float) physical.getY()),
                                               true);
    }
    g.setColour (colour); // an image is drawn at the alpha of the colour set
    // The mask is placed in the display's pixels and then scaled back to logical units: an origin
    // of 12 at pixelScale 1.25 lands at 9.6.
    g.drawImageTransformed (cache.mask,
                            juce::AffineTransform::translation ((float) cache.origin.x, (float) cache.origin.y).scaled (1.0f / pixelScale));
}

void RadialNoteMenu::paintSectors (juce::Graphics& g) const
{
    const float s = scale;
    for (int j = 0; j < RadialModel::toolCount; ++j)
    {
        const auto& tool = model.tools[(size_t) j];
        const float axis = toolDirection (j);
        const float from = axis - pi / 8.0f, to = axis + pi / 8.0f;
        const bool open = arc.has_value() && j == openTool;
        const bool hovered = j == hoveredTool;

        if (open || hovered)
        {
            const auto sector = sectorShape (centre, 133.0f * s, 47.0f * s, from, to, s);
            // An open sector keeps its stronger look even while hovered.
            if (open)
                g.setGradientFill (juce::ColourGradient (theme::radialActive, pointAt (centre, ringRadius * s, axis), theme::radialHover,
                                                         pointAt (centre, deadZoneRadius * s, axis), false));
            else
                g.setColour (theme::radialHover);
            g.fillPath (sector);
            g.setColour (theme::radialAccent.withAlpha ((juce::uint8) (open ? 0xd9 : 0x80)));
            g.strokePath (sector, thinStroke (1.2f * s));
        }

        // Once an action has the focus, the tool's outline goes, so that only one focus outline
        // shows at a time.
        if (focusVisible && j == focusTool && focusAction == -1)
        {
            g.setColour (theme::radialAccent);
            g.strokePath (sectorShape (centre, 131.0f * s, 50.0f * s, from, to, 3.5f * s), thinStroke (1.6f * s));
        }

        const bool lit = open || hovered;
        // A tool that counts as empty keeps its disabled colours even when its sector is lit.
        const bool empty = tool.isEmpty();
        const auto anchor = pointAt (centre, 92.5f * s, axis);
        const auto iconColour = empty ? theme::radialDisabled : lit ? theme::radialText : theme::radialTextDim.brighter (0.1f);
        drawRadialIcon (g, tool.icon, { anchor.x, anchor.y - 9.0f * s }, 18.0f * s, iconColour);

        g.setColour (empty ? theme::radialDisabled : lit ? theme::radialText : theme::radialTextDim);
        g.setFont (theme::sans (12.0f * s));
        g.drawText (tool.name, juce::Rectangle<float> (anchor.x - 37.0f * s, anchor.y + 3.5f * s, 74.0f * s, 15.0f * s),
                    juce::Justification::centred, false);

        if (tool.modified)
        {
            const auto marker = pointAt (centre, 129.0f * s, axis);
            const float radius = 2.25f * s;
            g.setColour (theme::radialAccent.withAlpha ((juce::uint8) 0xf2));
            g.fillEllipse (marker.x - radius, marker.y - radius, 2.0f * radius, 2.0f * radius);
        }
    }
}

void RadialNoteMenu::paintCentre (juce::Graphics& g, float o) const
{
    const float s = scale;
    const float disc = deadZoneRadius * s;
    fillCircle (g, centre, disc, theme::radialRaised.withAlpha (o), theme::radialBody.withAlpha (o));
    g.setColour (centreHovered ? theme::radialAccent : theme::radialAccent.withAlpha ((juce::uint8) 0xcc));
    g.drawEllipse (centre.x - disc, centre.y - disc, 2.0f * disc, 2.0f * disc, centreHovered ? 2.0f * s : 1.5f * s);

    // Which tool and chip the centre speaks of.
    int tool = -1, action = -1;
    if (arc.has_value() && validTool (openTool))
    {
        tool = openTool;
        // The pointer outranks the keyboard focus, which counts only while it is visible. With an
        // arc open the centre speaks of the open tool, even if the pointer is over another sector.
        action = hoveredAction >= 0 ? hoveredAction : (focusVisible && focusAction >= 0 ? focusAction : -1);
        if (! validAction (tool, action))
            action = -1;
    }
    else
    {
        tool = hoveredTool >= 0 ? hoveredTool : (focusVisible && focusTool >= 0 ? focusTool : -1);
    }
    const RadialTool* t = validTool (tool) ? &model.tools[(size_t) tool] : nullptr;
    const RadialAction* a = t != nullptr && action >= 0 ? &t->actions[(size_t) action] : nullptr;
    const bool shown = a != nullptr && a->enabled && a->value.isNotEmpty();

    juce::String title = model.title, subtitle = model.subtitle;
    auto titleColour = theme::radialText, subtitleColour = theme::radialTextDim;
    // With a tool value of "1/8" and a chip value of "1/16", the title is "1/16" and the subtitle
    // "from 1/8"; without such a chip they are "1/8" and the tool's name. If only the chip has a
    // value, it replaces the subtitle under the model's own title.
    if (t != nullptr && t->value.isNotEmpty())
    {
        title = shown ? a->value : t->value;
        subtitle = shown ? "from " + t->value : t->name;
        titleColour = shown ? theme::radialAccent : theme::radialText;
    }
    else if (t != nullptr && shown)
    {
        subtitle = a->value;
        subtitleColour = theme::radialAccent;
    }

    const auto subtitleFont = theme::sans (10.5f * s);
    g.setColour (titleColour);
    g.setFont (theme::sans (16.0f * s, true));
    g.drawFittedText (title, nearestInts (centre.x - 39.0f * s, centre.y - 18.0f * s, 78.0f * s, 20.0f * s), juce::Justification::centred, 1, 0.6f);
    g.setColour (subtitleColour);
    g.setFont (subtitleFont);
    g.drawFittedText (subtitle, nearestInts (centre.x - 39.0f * s, centre.y, 78.0f * s, 14.0f * s), juce::Justification::centred, 1, 0.7f);

    if (arc.has_value() && validTool (openTool))
    {
        g.setColour (theme::radialTextDim);
        g.drawText (juce::String::fromUTF8 ("\xe2\x80\xb9 back"),
                    juce::Rectangle<float> (centre.x - 26.0f * s, centre.y + 16.5f * s, 52.0f * s, 13.0f * s), juce::Justification::centred, false);
        return;
    }

    // The hint names the action that handleReturn applies when no arc is open and no tool has the
    // focus.
    const auto again = repeatable();
    if (! again.has_value())
        return;
    const auto& label = model.tools[(size_t) again->first].actions[(size_t) again->second].label;
    const auto hintFont = theme::sans (9.5f * s);
    const float w = juce::jmin (64.0f * s, hintFont.getStringWidthFloat (label));
    // Arrow and label are centred as one unit, with 10 units for the arrow and its gap: at scale
    // 1, a label 40 wide puts left 25 before the centre.
    const float left = centre.x - (10.0f * s + w) * 0.5f, y = centre.y + 23.0f * s, u = 7.0f * s;

    juce::Path arrow; // a return key's bent arrow
    arrow.startNewSubPath (left + u, y - 0.45f * u);
    arrow.lineTo (left + u, y + 0.15f * u);
    arrow.lineTo (left, y + 0.15f * u);
    arrow.startNewSubPath (left + 0.35f * u, y - 0.2f * u);
    arrow.lineTo (left, y + 0.15f * u);
    arrow.lineTo (left + 0.35f * u, y + 0.5f * u);
    g.setColour (theme::radialAccent.withAlpha ((juce::uint8) 0xe6));
    g.strokePath (arrow, juce::PathStrokeType (1.1f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setFont (hintFont);
    g.drawFittedText (label, nearestInts (left + 10.0f * s, y - 6.5f * s, 2.0f * s + w, 13.0f * s), juce::Justification::centredLeft, 1, 0.7f);
}

void RadialNoteMenu::paintTip (juce::Graphics& g)
{
    // Cleared first, so that a hidden tip leaves no old box behind for repaintMenu.
    lastTipBounds = {};
    if (! tipVisible || tipText.isEmpty())
        return;

    const float s = scale;
    const auto box = getTipBounds();
    g.setColour (theme::radialRaised.withAlpha ((juce::uint8) 0xf7));
    g.fillRoundedRectangle (box, 6.0f * s);
    g.setColour (theme::radialSeparator);
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax (box.getWidth() - 1.0f, 0.0f),
                            juce::jmax (box.getHeight() - 1.0f, 0.0f), 6.0f * s, 1.0f);

    auto content = juce::Rectangle<float> (box.getX() + 9.0f * s, box.getY() + 6.0f * s, juce::jmax (box.getWidth() - 18.0f * s, 0.0f),
                                           juce::jmax (box.getHeight() - 12.0f * s, 0.0f));
    if (tipKey.isNotEmpty())
    {
        const float badgeSide = 16.0f * s;
        // The badge is centred in the room it gets; if only 10 units remain for its 16, it sticks
        // out by 3 on either side.
        const juce::Rectangle<float> badge (content.getX() + (juce::jmin (content.getWidth(), badgeSide) - badgeSide) * 0.5f,
                                            content.getY() + (content.getHeight() - badgeSide) * 0.5f, badgeSide, badgeSide);
        g.setColour (theme::radialAccent.withAlpha ((juce::uint8) 0xe6));
        g.drawRoundedRectangle (badge, 3.0f * s, 1.2f * s);
        g.setFont (theme::sans (10.5f * s, true));
        g.drawText (tipKey, badge, juce::Justification::centred, false);
        // Takes off the badge and then the gap, but never more than is left, so a box cut down by
        // getTipBounds ends with an empty text area, not a negative one.
        content.removeFromLeft (juce::jmin (content.getWidth(), badgeSide));
        content.removeFromLeft (juce::jmin (content.getWidth(), 6.0f * s));
    }

    g.setColour (theme::radialText);
    g.setFont (theme::sans (11.5f * s));
    g.drawFittedText (tipText, nearestInts (content), juce::Justification::centredLeft, 3, 0.85f);
    lastTipBounds = box;
}
} // namespace kelmora::ui
