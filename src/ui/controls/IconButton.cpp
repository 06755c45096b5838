/*
 * Paints a button cap with an icon centred on it, or one of two finder layouts when the icon is
 * search. The button's shape picks the layout at paint time, and both layouts draw the lamp
 * through the same picture routine, which falls back to a vector icon. A press offset moves the
 * content along with the cap, and a disabled state fades it.
 */
#include "ui/controls/IconButton.h"

#include "BinaryData.h"
#include "ui/controls/ControlPainting.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Skins.h"

namespace kelmora::ui
{
namespace
{
constexpr float kDisabledIconOpacity = 0.4f;

const juce::Image& finderIcon()
{
    return theme::finderImage (BinaryData::findericon_png, BinaryData::findericon_pngSize,
                               BinaryData::findericonlight_png, BinaryData::findericonlight_pngSize);
}
} // namespace

IconButton::IconButton (const juce::String& name, theme::Icon i) : juce::Button (name), icon (i)
{
    // The one name serves as accessible title, tooltip and, in the wide finder, visible caption.
    setTitle (name);
    setTooltip (name);
    setWantsKeyboardFocus (true);
    // Tab can still reach the button, but clicking it leaves the focus where it was.
    setMouseClickGrabsKeyboardFocus (false);
}

IconButton::~IconButton() = default;

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto o = pressOffset (down);
    KelmoraLookAndFeel::drawControlFrame (g, { 0.0f, 0.0f, w, h }, highlighted, down, false, 0.0f, true);

    const bool disabled = ! isEnabled();
    const float dim = disabled ? kDisabledIconOpacity : 1.0f;
    g.setOpacity (dim);

    // The fade is also put into the colour's own alpha, because setting a colour on the graphics
    // context replaces the opacity set above.
    const auto main = (highlighted ? theme::text : theme::textDim).withMultipliedAlpha (dim);
    const auto iconBox = juce::Rectangle<float> (14.0f, 14.0f).withCentre ({ w / 2.0f, h / 2.0f }) + o;

    if (icon != theme::Icon::search)
        theme::drawIcon (g, icon, iconBox, main, juce::Colours::transparentBlack);
    else if (w <= 2.0f * h)
        paintFinderPicture (g, juce::Rectangle<float> (22.0f, 22.0f).withCentre ({ w / 2.0f, h / 2.0f }) + o,
                            highlighted && ! disabled, main);
    else
        paintWideFinder (g, o, highlighted, disabled);

    if (hasKeyboardFocus (false))
    {
        // Clears the fade of a disabled button before the ring is drawn.
        g.setOpacity (1.0f);
        drawFocusRing (g, w, h);
    }
}

// The finder's lamp picture (unlit and lit frames side by side), or the vector
// magnifier when the picture is missing.
void IconButton::paintFinderPicture (juce::Graphics& g, juce::Rectangle<float> area, bool lit, juce::Colour fallback)
{
    const auto& image = finderIcon();
    if (! image.isValid())
    {
        theme::drawIcon (g, theme::Icon::search, juce::Rectangle<float> (14.0f, 14.0f).withCentre (area.getCentre()),
                         fallback, juce::Colours::transparentBlack);
        return;
    }
    // Each frame is half the sheet: at 88 pixels wide, the unlit frame starts at 0 and the lit one
    // at 44.
    const int fw = image.getWidth() / 2;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    theme::drawPrescaled (g, image, { lit ? fw : 0, 0, fw, image.getHeight() }, area);
}

void IconButton::paintWideFinder (juce::Graphics& g, juce::Point<float> o, bool highlighted, bool disabled)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float dim = disabled ? kDisabledIconOpacity : 1.0f;

    juce::ColourGradient outline (juce::Colour (0xffe5484d), o.x, 0.0f, juce::Colour (0xff7b61ff), o.x + w, 0.0f, false);
    outline.addColour (0.33, juce::Colour (0xfff5a623));
    outline.addColour (0.66, juce::Colour (0xff1fb8a6));
    g.setGradientFill (outline);
    // Has to follow setGradientFill, which installs a new fill along with its opacity.
    g.setOpacity (disabled ? 0.3f : highlighted ? 1.0f : 0.8f);
    // Insetting by half the 1.5 stroke keeps the outline inside the button; the clamps stop a tiny
    // button from giving negative sizes.
    g.drawRoundedRectangle ({ o.x + 0.75f, o.y + 0.75f, std::max (0.0f, w - 1.5f), std::max (0.0f, h - 1.5f) }, 6.0f, 1.5f);
    g.setOpacity (dim);

    // At 120 x 32, s is 32, so the picture is 22 square at x 8, and the caption runs from 34 to
    // 112, leaving 8 free on the right.
    const float s = std::min (w, h);
    paintFinderPicture (g, { o.x + 8.0f, o.y + 5.0f, std::max (0.0f, s - 10.0f), std::max (0.0f, s - 10.0f) },
                        highlighted && ! disabled, theme::text);

    drawLine (g, getName(), theme::sans (12.5f, true),
              highlighted ? theme::text : theme::textDim.withMultipliedAlpha (dim),
              { o.x + s + 2.0f, o.y, std::max (0.0f, w - s - 10.0f), h }, juce::Justification::centred);
}
} // namespace kelmora::ui
