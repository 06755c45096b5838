/*
 * Paints an on/off switch whose state is the toggle state of its JUCE base class. The skin's
 * drawing is tried first and plain shapes stand in when it reports false; the focus ring goes on
 * top in both cases.
 */
#include "ui/controls/SwitchButton.h"

#include "ui/theme/Palette.h"
#include "ui/theme/Skins.h"

namespace kelmora::ui
{
SwitchButton::SwitchButton (const juce::String& name) : juce::ToggleButton (name)
{
    setTitle (name);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

SwitchButton::~SwitchButton() = default;

void SwitchButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const bool on = getToggleState();
    // Centres the track: a 40 x 20 button puts it at x = 8, y = 3.5.
    const juce::Rectangle<float> track (((float) getWidth() - 24.0f) / 2.0f, ((float) getHeight() - 13.0f) / 2.0f, 24.0f, 13.0f);

    if (theme::drawLight (g, theme::Light::toggle, on ? 1.0f : 0.0f,
                          { track.getX() - 2.0f, track.getY() - 1.5f, 28.0f, 16.0f }, 1.0f))
    {
        if (highlighted)
        {
            g.setColour (theme::wash.withAlpha ((juce::uint8) 0x0d));
            g.fillRoundedRectangle (track, 6.5f);
        }
    }
    else
    {
        g.setColour (on ? theme::accent : highlighted ? theme::strokeStrong : theme::stroke);
        g.fillRoundedRectangle (track, 6.5f);
        // The 9 px thumb keeps 2 px from the track's end, so with the track at x = 8 its centre is
        // at 14.5 off and 25.5 on.
        const float thumbX = on ? track.getRight() - 2.0f - 4.5f : track.getX() + 2.0f + 4.5f;
        g.setColour (on ? juce::Colours::white : theme::textDim);
        g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre ({ thumbX, track.getCentreY() }));
    }

    // The ring encloses the switch only, not the whole button.
    if (hasKeyboardFocus (false))
    {
        g.setColour (theme::accent);
        g.drawRoundedRectangle ({ track.getX() - 2.0f, track.getY() - 2.0f, 28.0f, 17.0f }, 8.5f, 2.0f);
    }
}
} // namespace kelmora::ui
