/*
 * Draws a toggle button whose lamp and text follow different sources: the text switches at once
 * with the toggle state, while the lamp follows the eased bypass blend. The blend is read from the
 * referenced motion object at paint time, so that object must outlive the button.
 */
#include "ui/controls/BypassButton.h"

#include "ui/controls/ControlPainting.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Icons.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Skins.h"

namespace kelmora::ui
{
BypassButton::BypassButton (const juce::String& name, const theme::Motion& m) : juce::Button (name), motion (m)
{
    setTitle (name);
    setClickingTogglesState (true);
    setWantsKeyboardFocus (true);
    // A mouse click leaves the keyboard focus where it was, so clicking does not bring up the
    // focus ring.
    setMouseClickGrabsKeyboardFocus (false);
}

BypassButton::~BypassButton() = default;

void BypassButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool on = getToggleState();
    KelmoraLookAndFeel::drawControlFrame (g, { 0.0f, 0.0f, w, h }, highlighted || on, down, false, 0.0f, true);

    const auto content = contentBox (w, h, pressOffset (down));
    const float sw = std::min (content.getWidth(), 12.0f);
    const auto slot = content.withWidth (sw);
    const auto box = juce::Rectangle<float> (12.0f, 12.0f).withCentre (slot.getCentre());

    const float blend = motion.bypassBlend;
    if (! theme::drawLight (g, theme::Light::power, 1.0f - blend, { box.getX() - 3.0f, box.getY() - 3.0f, 18.0f, 18.0f }, 1.0f))
        theme::drawIcon (g, theme::Icon::power, box, theme::accent.interpolatedWith (theme::textDim, blend),
                         juce::Colours::transparentBlack);

    // Both limits keep widths from going negative: a content width of 14 gives 12 to the lamp, 2
    // to the gap and 0 to the text.
    const float gap = std::min (content.getWidth() - sw, 6.0f);
    drawLine (g, on ? "Bypassed" : "Bypass", theme::sans (12.0f), theme::text,
              { content.getX() + sw + gap, content.getY(), content.getWidth() - sw - gap, h }, juce::Justification::left);

    if (hasKeyboardFocus (false))
        drawFocusRing (g, w, h);
}
} // namespace kelmora::ui
