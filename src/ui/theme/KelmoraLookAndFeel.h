#pragma once

#include "ui/theme/Motion.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    The editor window's look-and-feel. It maps the palette onto JUCE's colour ids
    so that stock widgets follow the dark or light variant, draws text buttons,
    toggle buttons, combo boxes, pop-up menus and call-out boxes in the program's
    style with the theme's skins, and offers the frame painter the custom buttons
    share.

    Text buttons are styled per instance through properties of their property set,
    read at paint time: "segment", "solidOn", "accentOn", "flat", "bold", "dim"
    (bool), "fontSize" (default 12) and "captureIndicator" (0 none, 1 unlit LED,
    2 lit LED).

    Message thread only. Must outlive every component that uses it.
*/
class KelmoraLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Keeps the reference (its bypassBlend fades the accent colours while the
        processor is bypassed), installs the Regular face as the default sans-serif
        typeface and applies the current palette. */
    explicit KelmoraLookAndFeel (const theme::Motion& motion);
    ~KelmoraLookAndFeel() override;

    /** Re-derives every colour id from the current palette; called again after
        each palette switch. */
    void applyPalette();

    /** The frame of a button: a button-cap skin (with an accent tint over it when
        accent), or for flat buttons only a faint wash on hover and press, or a
        vector frame when the cap skin is missing. bypassBlend (0..1) fades the
        accent colours toward neutral ones. */
    static void drawControlFrame (juce::Graphics& g, juce::Rectangle<float> area, bool hover, bool down,
                                  bool accent, float bypassBlend, bool useCap);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image& cachedImage) override;
    /** An alert window is a window of its own: it is given this look and the right-button rule
        before it is shown, and no icon. */
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3,
                                          juce::MessageBoxIconType iconType, int numButtons,
                                          juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    /** A label at JUCE's default font takes the window's face at the same size. */
    juce::Font getLabelFont (juce::Label&) override;
    /** The title, message and field labels of alert windows and of the save dialog. */
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    /** A tip with line breaks keeps its lines whole (JUCE balances line lengths, which breaks
        the longest line of such a tip in two). */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** The editor's animation timing (menus and overlays read its reduce-motion flag). */
    const theme::Motion& getMotion() const noexcept { return motion; }

private:
    const theme::Motion& motion;

    JUCE_DECLARE_NON_COPYABLE (KelmoraLookAndFeel)
};
} // namespace kelmora::ui
