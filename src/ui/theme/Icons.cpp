/*
 * Draws the interface's icons in the caller's colours, scaled to fit an area. The search icon is
 * stroked directly as a path; the others are parsed from embedded data into a cache of drawables.
 * For each of those, drawIcon copies the cached drawable, recolours the copy and draws it centred.
 * The cache has no lock, so calls must stay on one thread.
 */
#include "ui/theme/Icons.h"

#include "BinaryData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace kelmora::ui::theme
{
namespace
{
struct IconData
{
    const char* data;
    int size;
};

IconData iconData (Icon icon)
{
    switch (icon)
    {
        case Icon::logo:         return { BinaryData::logo_svg, BinaryData::logo_svgSize };
        case Icon::save:         return { BinaryData::iconsave_svg, BinaryData::iconsave_svgSize };
        case Icon::settings:     return { BinaryData::iconsettings_svg, BinaryData::iconsettings_svgSize };
        case Icon::power:        return { BinaryData::iconpower_svg, BinaryData::iconpower_svgSize };
        case Icon::chevronLeft:  return { BinaryData::iconchevronleft_svg, BinaryData::iconchevronleft_svgSize };
        case Icon::chevronRight: return { BinaryData::iconchevronright_svg, BinaryData::iconchevronright_svgSize };
        case Icon::chevronDown:  return { BinaryData::iconchevrondown_svg, BinaryData::iconchevrondown_svgSize };
        case Icon::close:        return { BinaryData::iconclose_svg, BinaryData::iconclose_svgSize };
        // Has no embedded data, so it falls through to the null entry, which parseIcon turns into
        // a null drawable.
        case Icon::search:       break;
    }
    return { nullptr, 0 };
}

// A raster image becomes a drawable image; anything else must be an SVG document.
std::unique_ptr<juce::Drawable> parseIcon (IconData icon)
{
    if (icon.data == nullptr)
        return nullptr;

    // The raster attempt comes first: data in no known image format gives an invalid image, and
    // control moves on to the SVG branch.
    auto image = juce::ImageFileFormat::loadFrom (icon.data, (size_t) icon.size);
    if (image.isValid())
    {
        auto drawable = std::make_unique<juce::DrawableImage>();
        drawable->setImage (image);
        return drawable;
    }

    // The length is passed explicitly, so the data needs no terminating zero. A root tag other
    // than svg gives null.
    if (auto svg = juce::parseXMLIfTagMatches (juce::String::fromUTF8 (icon.data, icon.size), "svg"))
        return juce::Drawable::createFromSVG (*svg);
    return nullptr;
}

void drawSearch (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    // The glyph is laid out in the largest centred square, and its coordinates are fractions of
    // that side. An area of 40 by 20 gives s = 20 and an origin shifted 10 to the right.
    const float s = std::min (area.getWidth(), area.getHeight());
    const auto o = area.getTopLeft() + juce::Point<float> (area.getWidth() - s, area.getHeight() - s) / 2.0f;

    juce::Path magnifier;
    magnifier.addEllipse (o.x + 0.08f * s, o.y + 0.08f * s, 0.6f * s, 0.6f * s);
    // The ring has its centre at 0.38 s and a radius of 0.3 s. This point lies about 0.34 s from
    // that centre, within the ring's stroke, so the handle joins it without a gap.
    magnifier.startNewSubPath (o.x + 0.62f * s, o.y + 0.62f * s);
    magnifier.lineTo (o.x + 0.94f * s, o.y + 0.94f * s);

    g.setColour (colour);
    g.strokePath (magnifier, juce::PathStrokeType (0.13f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

void drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area, juce::Colour main, juce::Colour second)
{
    if (icon == Icon::search)
    {
        drawSearch (g, area, main);
        return;
    }
    // Keeps values outside the enum from adding cache entries. The test relies on the numbering:
    // an icon numbered above close would not be drawn.
    if ((int) icon < 0 || (int) icon > (int) Icon::close)
        return;

    // Parsed once; a parse that fails is tried again on the next call.
    static std::map<Icon, std::unique_ptr<juce::Drawable>> cache;
    // A reference into the map, so the assignment below fills the cache entry itself.
    auto& cached = cache[icon];
    if (cached == nullptr)
        cached = parseIcon (iconData (icon));
    if (cached == nullptr)
        return;

    // Recolour a copy so that the cached drawable keeps its two marker colours.
    auto copy = cached->createCopy();
    copy->replaceColour (juce::Colour (0xff000000), main);
    // A fully transparent second colour counts as not given, and the red parts then take the main
    // colour.
    copy->replaceColour (juce::Colour (0xffff0000), second.getAlpha() == 0 ? main : second);

    auto transform = juce::AffineTransform();
    const auto b = copy->getDrawableBounds();
    // Empty bounds would divide by zero below, so they keep the identity transform.
    if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
    {
        const float k = std::min (area.getWidth() / b.getWidth(), area.getHeight() / b.getHeight());
        // Subtracting the scaled bounds origin cancels any offset in the artwork before it is
        // centred. For 24 by 24 bounds in a 48 by 30 area, both at the origin, k is 1.25, the icon
        // is 30 wide and it moves 9 to the right.
        transform = juce::AffineTransform::scale (k).translated (area.getX() + (area.getWidth() - b.getWidth() * k) / 2.0f - b.getX() * k,
                                                                 area.getY() + (area.getHeight() - b.getHeight() * k) / 2.0f - b.getY() * k);
    }
    copy->draw (g, 1.0f, transform);
}
} // namespace kelmora::ui::theme
