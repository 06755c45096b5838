/*
 * Draws the skinned controls by picking an image for the current palette, cutting a frame out of
 * it and scaling that to the target area. Most drawing ends in drawPrescaled, which keeps copies
 * resampled to physical pixels in one static cache shared by all callers; the stretchable skins
 * reach it through drawNineSlice. The finder meter and lamps decode through finderImage instead,
 * and the meter keeps its own two resampled layers. Opacity is passed along through the Graphics
 * state, so it has to be set before the image is drawn.
 */
#include "ui/theme/Skins.h"

#include "BinaryData.h"
#include "ui/theme/Palette.h"
#include "ui/theme/SkinImages.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace kelmora::ui::theme
{
namespace
{
// A limit on entries, not bytes: one frame drawn as a nine-slice can take up to eight entries per
// physical size.
constexpr size_t kMaxPrescaled = 768;
const juce::Colour kFinderLampTeal { 0xff2fd3b6 };

// Source pixel data, region (x, y, w, h), physical size (w, h).
using PrescaleKey = std::tuple<const juce::ImagePixelData*, int, int, int, int, int, int>;

struct PrescaledCopy
{
    juce::ImagePixelData::Ptr source; // keeps the key's address from being reused
    juce::Image image;
};

std::map<PrescaleKey, PrescaledCopy>& prescaleCache()
{
    static std::map<PrescaleKey, PrescaledCopy> cache;
    return cache;
}

float physicalScale (juce::Graphics& g)
{
    // Contexts scaled below 1 still get copies at logical size.
    return std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
}

juce::Image resampled (const juce::Image& image, juce::Rectangle<int> src, int width, int height)
{
    juce::Image copy (juce::Image::ARGB, width, height, true);
    juce::Graphics cg (copy);
    cg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Clipping first makes the region's top-left corner the origin, so a plain scale maps it onto
    // the whole copy.
    cg.drawImageTransformed (image.getClippedImage (src),
                             juce::AffineTransform::scale ((float) width / (float) src.getWidth(),
                                                           (float) height / (float) src.getHeight()));
    return copy;
}

// Lets an area smaller than its insets collapse to zero size instead of turning negative.
juce::Rectangle<float> clampedRect (float x, float y, float w, float h)
{
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}

// The frame of a strip of square frames, h x h at index x h.
juce::Rectangle<int> squareFrame (const juce::Image& strip, int index)
{
    // In a strip 100 pixels high, index 2 gives the region 200, 0, 100, 100. The strip's width is
    // not checked here; drawPrescaled skips regions that leave the image.
    const int h = strip.getHeight();
    return { index * h, 0, h, h };
}
} // namespace

void drawPrescaled (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> src, juce::Rectangle<float> dst)
{
    const float scale = physicalScale (g);
    // A 14-pixel destination on a display scaled by 1.5 needs a copy 21 pixels wide.
    const int pw = juce::roundToInt (scale * dst.getWidth());
    const int ph = juce::roundToInt (scale * dst.getHeight());
    if (pw < 1 || ph < 1 || src.getWidth() <= 0 || src.getHeight() <= 0 || ! image.isValid())
        return;
    if (! image.getBounds().contains (src)) // a frame index past the strip
        return;

    auto& cache = prescaleCache();
    // The destination's position is not part of the key, so one copy serves a skin wherever it is
    // drawn, while a change of display scale or size makes a new one.
    const PrescaleKey key { image.getPixelData(), src.getX(), src.getY(), src.getWidth(), src.getHeight(), pw, ph };
    auto found = cache.find (key);
    if (found == cache.end())
    {
        // A whole flush bounds the memory without bookkeeping per entry.
        if (cache.size() >= kMaxPrescaled)
            cache.clear();
        // Any flush has to come before this insertion: clearing afterwards would invalidate found,
        // which is drawn from below.
        found = cache.emplace (key, PrescaledCopy { image.getPixelData(), resampled (image, src, pw, ph) }).first;
    }

    // Undoes the resampling quality set here on return. The opacity the caller set before the call
    // still applies inside, which is how drawLight and drawNoteLed fade their images.
    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // The scale makes up for rounding to whole pixels: a width of 10.3 at scale 1.5 is 15.45,
    // cached as 15 pixels, and 10.3 / 15 stretches the copy back over exactly 10.3.
    g.drawImageTransformed (found->second.image,
                            juce::AffineTransform::scale (dst.getWidth() / (float) pw, dst.getHeight() / (float) ph)
                                .translated (dst.getX(), dst.getY()));
}

size_t prescaledCacheSize()
{
    return prescaleCache().size();
}

void clearPrescaledCache()
{
    prescaleCache().clear();
}

void drawNineSlice (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> src,
                    juce::Rectangle<float> dst, float outset, float slice, float corner)
{
    // Stands in for the middle slice, which is never drawn from the image. It goes first so that
    // the borders lie over its edges.
    g.setColour (image.getPixelAt (src.getX() + src.getWidth() / 2, src.getY() + src.getHeight() / 2));
    g.fillRoundedRectangle (dst, corner);
    // Images are drawn with the current opacity, so the alpha of the fill colour would otherwise
    // carry over to the slices.
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // Source pixels per slice: 40 logical pixels become 120. In a frame narrower than two slices
    // mw is zero or negative, and drawPrescaled then skips the top and bottom edges; mh does the
    // same for the sides.
    const int k = (int) (3.0f * slice);
    const int mw = src.getWidth() - 2 * k;
    const int mh = src.getHeight() - 2 * k;

    const float x0 = dst.getX() - outset, y0 = dst.getY() - outset;
    // For a card at x 100, 200 wide, with outset 24 and slice 40: x0 is 76, x3 324, x1 116 and x2
    // 284. When the grown area is narrower than two slices, x2 falls left of x1 and the stretched
    // edges between the corners are skipped.
    const float x3 = x0 + std::max (dst.getWidth() + 2.0f * outset, 0.0f);
    const float y3 = y0 + std::max (dst.getHeight() + 2.0f * outset, 0.0f);
    const float x1 = x0 + slice, x2 = x3 - slice, y1 = y0 + slice, y2 = y3 - slice;

    // Here right and bottom are where the last column and row of slices begin, not the frame's far
    // edges.
    const int left = src.getX(), top = src.getY(), right = src.getRight() - k, bottom = src.getBottom() - k;
    const auto part = [&] (int sx, int sy, int sw, int sh, float dx, float dy, float dx2, float dy2)
    { drawPrescaled (g, image, { sx, sy, sw, sh }, { dx, dy, dx2 - dx, dy2 - dy }); };

    // Corners keep their proportions at k x k; the parts between them stretch along one axis only.
    part (left, top, k, k, x0, y0, x1, y1);
    part (left, top + k, k, mh, x0, y1, x1, y2);
    part (left, bottom, k, k, x0, y2, x1, y3);
    part (left + k, top, mw, k, x1, y0, x2, y1);
    part (left + k, bottom, mw, k, x1, y2, x2, y3);
    part (right, top, k, k, x2, y0, x3, y1);
    part (right, top + k, k, mh, x2, y1, x3, y2);
    part (right, bottom, k, k, x2, y2, x3, y3);
}

void drawCard (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto& image = SkinImages::pick (SkinImages::get().card);
    if (image.isValid())
    {
        drawNineSlice (g, image, image.getBounds(), area, 24.0f, 40.0f, 12.0f);
        return;
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    // The shadow reaches 2 pixels past each side and 8 below the area, so it shows around the card
    // body painted over it.
    g.fillRoundedRectangle (clampedRect (area.getX() - 2.0f, area.getY() + 4.0f, area.getWidth() + 4.0f, area.getHeight() + 4.0f), 14.0f);
    g.setColour (juce::Colour (0xff141518));
    g.fillRoundedRectangle (area, 12.0f);
    g.setColour (juce::Colour (0xff202227));
    // The stroke is centred on its path, so half a pixel of inset keeps the one-pixel line inside
    // the area.
    g.drawRoundedRectangle (clampedRect (area.getX() + 0.5f, area.getY() + 0.5f, area.getWidth() - 1.0f, area.getHeight() - 1.0f), 12.0f, 1.0f);
}

bool drawButtonCap (juce::Graphics& g, juce::Rectangle<float> area, ButtonCap cap)
{
    const auto& image = SkinImages::pick (SkinImages::get().buttonCaps);
    if (! image.isValid())
        return false;
    // The enum value is the frame index, so the strip's frames must stay in the order of
    // ButtonCap.
    drawNineSlice (g, image, squareFrame (image, (int) cap), area, 5.0f, 13.0f, 6.0f);
    return true;
}

bool drawLight (juce::Graphics& g, Light light, float level, juce::Rectangle<float> area, float opacity)
{
    const auto& image = SkinImages::pick (SkinImages::get().lights[(size_t) light]);
    if (! image.isValid())
        return false;

    // The off frame is the left half of the image, the on frame the right half.
    const int fw = image.getWidth() / 2;
    level = std::clamp (level, 0.0f, 1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // At level 0.25 and opacity 0.8 the off frame is drawn at 0.8 and the on frame over it at 0.2.
    // At level 1 only the on frame is drawn.
    if (level < 1.0f)
    {
        g.setOpacity (opacity);
        drawPrescaled (g, image, { 0, 0, fw, image.getHeight() }, area);
    }
    if (level > 0.0f)
    {
        // The on frame is laid over the off frame, which is not faded out.
        g.setOpacity (level * opacity);
        drawPrescaled (g, image, { fw, 0, fw, image.getHeight() }, area);
    }
    return true;
}

void drawLogo (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto& image = SkinImages::pick (SkinImages::get().logo);
    if (! image.isValid())
        return;

    const float w = (float) image.getWidth(), h = (float) image.getHeight();
    // A 120 x 40 logo in a 60 x 40 area gets k = 0.5 and is drawn 60 x 20, 10 pixels below the
    // top.
    const float k = std::min ({ 1.0f, area.getWidth() / w, area.getHeight() / h });
    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (k).translated (area.getX() + (area.getWidth() - k * w) / 2.0f,
                                                                                area.getY() + (area.getHeight() - k * h) / 2.0f));
}

bool drawNoteCap (juce::Graphics& g, juce::Rectangle<float> area, int kind, int state)
{
    const auto& image = SkinImages::pick (SkinImages::get().noteCaps);
    if (! image.isValid())
        return false;
    // Kind 2 in state 1 is frame 7 of the strip.
    drawNineSlice (g, image, squareFrame (image, 3 * kind + state), area, 6.0f, 14.0f, 6.0f);
    return true;
}

void drawNoteLed (juce::Graphics& g, juce::Point<float> centre, float opacity)
{
    // One image serves both palettes, so pick() is not involved.
    const auto& image = SkinImages::get().noteLed;
    if (! image.isValid())
        return;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (opacity);
    drawPrescaled (g, image, image.getBounds(), { centre.x - 7.0f, centre.y - 7.0f, 14.0f, 14.0f });
}

const juce::Image& finderImage (const char* darkData, int darkSize, const char* lightData, int lightSize)
{
    static std::map<const char*, juce::Image> cache;
    const char* data = isLight() ? lightData : darkData;
    // Each variant has its own entry, so switching palettes back and forth does not decode again.
    // The returned reference stays good as the map grows, because std::map does not move its
    // elements.
    auto& image = cache[data];
    if (! image.isValid())
        image = juce::ImageCache::getFromMemory (data, data == lightData ? lightSize : darkSize);
    return image;
}

bool drawFinderMeter (juce::Graphics& g, juce::Rectangle<float> area, bool lit)
{
    const auto& image = finderImage (BinaryData::findermeter_png, BinaryData::findermeter_pngSize,
                                     BinaryData::findermeterlight_png, BinaryData::findermeterlight_pngSize);
    if (! image.isValid())
        return false;

    // One copy per layer, unlit at 0 and lit at 1, for the last size and palette drawn; a
    // different size or palette replaces it.
    static std::array<juce::Image, 2> scaled;
    static std::array<int, 2> scaledKey { -1, -1 };

    const float m = area.getWidth() * 10.0f / 240.0f;
    const auto outer = clampedRect (area.getX() - m, area.getY() - m, area.getWidth() + 2.0f * m, area.getHeight() + 2.0f * m);
    const float scale = physicalScale (g);
    const int pw = juce::roundToInt (scale * outer.getWidth());
    const int ph = juce::roundToInt (scale * outer.getHeight());
    const size_t layer = lit ? 1 : 0;

    if (pw > 0 && ph > 0)
    {
        // Packs size and palette into one number, distinct while ph stays below 8192: 520 x 100 in
        // the dark palette gives 8519880. A real key is positive, so the initial -1 never matches.
        const int key = pw * 16384 + ph * 2 + (isLight() ? 1 : 0);
        if (key != scaledKey[layer])
        {
            const int half = image.getWidth() / 2;
            scaled[layer] = resampled (image, { lit ? half : 0, 0, half, image.getHeight() }, pw, ph);
            scaledKey[layer] = key;
        }
        g.setOpacity (1.0f);
        if (scaled[layer].isValid())
            g.drawImageTransformed (scaled[layer], juce::AffineTransform::scale (outer.getWidth() / (float) pw, outer.getHeight() / (float) ph)
                                                       .translated (outer.getX(), outer.getY()));
    }
    // Also true when the size rounded to nothing: only a missing image asks the caller to draw its
    // own meter.
    return true;
}

void drawFinderLamp (juce::Graphics& g, juce::Point<float> centre, int lamp)
{
    if (lamp > 0)
    {
        // The glow is painted before the lamp image so that it lies beneath it, and it appears
        // even when that image is unavailable.
        const auto c = (lamp == 2 ? accent : kFinderLampTeal).withAlpha ((juce::uint8) 0xff);
        const auto alpha = (juce::uint8) (isLight() ? 0x47 : 0x5c);
        // The gradient fades to clear at 15 pixels, the radius of the ellipse below, so the glow
        // has no visible rim.
        g.setGradientFill (juce::ColourGradient (c.withAlpha (alpha), centre, c.withAlpha ((juce::uint8) 0),
                                                 { centre.x + 15.0f, centre.y }, true));
        g.fillEllipse (centre.x - 15.0f, centre.y - 15.0f, 30.0f, 30.0f);
    }

    const auto& image = finderImage (BinaryData::finderlamps_png, BinaryData::finderlamps_pngSize,
                                     BinaryData::finderlampslight_png, BinaryData::finderlampslight_pngSize);
    if (! image.isValid())
        return;

    const int fw = image.getWidth() / 3;
    // Keeps the region inside the three frames for any lamp value.
    lamp = std::clamp (lamp, 0, 2);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (image.getClippedImage ({ lamp * fw, 0, fw, image.getHeight() }),
                            juce::AffineTransform::scale (20.0f / (float) fw, 20.0f / (float) image.getHeight())
                                .translated (centre.x - 10.0f, centre.y - 10.0f));
}
} // namespace kelmora::ui::theme
