/*
 * Paints into an in-memory image and judges the result pixel by pixel, by colour distance or by
 * luminance. Areas and coordinates are in image pixels, so after painting at scale 2 a logical
 * point (10, 5) is read at (20, 10). The comparisons stop at the first pixel that decides them,
 * while the contrast search visits the whole area.
 */
#include "support/PaintProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelmora::test
{
juce::Image paintInto (int width, int height, const std::function<void (juce::Graphics&)>& paint, float scale,
                       juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale), true);
    juce::Graphics g (image);
    // Filled before the scale is applied, while the clip still covers the whole image in pixels.
    if (! background.isTransparent())
        g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

bool nearColour (juce::Colour a, juce::Colour b, int tolerance)
{
    const auto close = [tolerance] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) <= tolerance; };
    return close (a.getAlpha(), b.getAlpha()) && close (a.getRed(), b.getRed()) && close (a.getGreen(), b.getGreen())
           && close (a.getBlue(), b.getBlue());
}

bool sameImage (const juce::Image& a, const juce::Image& b, int tolerance)
{
    // Sizes must match first, because the loops index both images by a's dimensions.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! nearColour (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance))
                return false;
    return true;
}

bool containsColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (nearColour (image.getPixelAt (x, y), colour, tolerance))
                return true;
    return false;
}

namespace
{
double relativeLuminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 v)
    {
        const double s = v / 255.0;
        // Undoes the sRGB transfer curve, as luminance weights apply to linear light only.
        return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}
} // namespace

double contrastRatio (juce::Colour a, juce::Colour b)
{
    const double la = relativeLuminance (a), lb = relativeLuminance (b);
    // The larger luminance goes on top, so argument order is irrelevant. Black against white gives
    // 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

double contrastIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // Both start outside the 0 to 1 luminance range, so the first opaque pixel replaces them. If
    // none is found, lightest stays negative and the result is 1, no contrast.
    double lightest = -1.0, darkest = 2.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Translucent pixels are skipped, since their stored colour is not what would be seen
            // over a background.
            if (c.getAlpha() < 250)
                continue;
            const double l = relativeLuminance (c);
            lightest = std::max (lightest, l);
            darkest = std::min (darkest, l);
        }
    return lightest < 0.0 ? 1.0 : (lightest + 0.05) / (darkest + 0.05);
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream opens an existing file at its end, so an old image would otherwise stay
    // in front of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace kelmora::test
