#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace kelmora::test
{
/**
    Headless painting for interface tests: paints into a cleared ARGB image of
    width x height logical units at the given display scale (the Graphics is
    scaled, so code that asks for the physical pixel scale sees it) and reads
    pixels back.
*/
juce::Image paintInto (int width, int height, const std::function<void (juce::Graphics&)>& paint, float scale = 1.0f,
                       juce::Colour background = juce::Colours::transparentBlack);

/** The unpremultiplied colour of pixel (x, y). */
juce::Colour pixel (const juce::Image& image, int x, int y);

/** Whether every channel of a and b differs by at most tolerance. */
bool nearColour (juce::Colour a, juce::Colour b, int tolerance = 2);

/** Whether two images have the same size and every pixel is near the other's. */
bool sameImage (const juce::Image& a, const juce::Image& b, int tolerance = 0);

/** Whether some pixel in area is near colour. */
bool containsColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance);

/** The contrast ratio (1..21, as the web's accessibility guidelines reckon it)
    of two opaque colours. */
double contrastRatio (juce::Colour a, juce::Colour b);

/** The contrast ratio (1..21, as the web's accessibility guidelines reckon it)
    between the lightest and the darkest opaque pixel in area: text in the area
    is legible on its background from about 4.5 on. */
double contrastIn (const juce::Image& image, juce::Rectangle<int> area);

/** Whether no pixel has any alpha. */
bool isBlank (const juce::Image& image);

/** Writes the image as a PNG; false when it cannot. */
bool writePng (const juce::Image& image, const juce::File& file);
} // namespace kelmora::test

/** gtest printing of colours as 0xAARRGGBB. */
namespace juce
{
inline void PrintTo (const Colour& c, std::ostream* os)
{
    *os << "0x" << c.toDisplayString (true).toStdString();
}
} // namespace juce
