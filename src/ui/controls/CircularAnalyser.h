#pragma once

#include "ui/controls/BlueAuraRenderer.h"
#include "ui/controls/BlueAuraState.h"
#include "ui/controls/Dial3DRenderer.h"
#include "ui/controls/Dial3DState.h"
#include "ui/controls/SecondaryClick.h"
#include "ui/theme/Live.h"
#include "ui/theme/Motion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace kelmora::ui
{
/**
    The live pitch display of the compact view: a round tuner face showing the
    note being sung, how far off it is and whether a voice is heard, in one of
    three styles (the classic face, the blue aura, the 3D dial). Under the dial style a
    one-octave keyboard shows the active scale; a click on a key asks the owner
    to add or remove that pitch class.

    The owner writes `live` and calls setScale and advanceFrame once per display
    frame; the analyser only draws and animates. Message thread only; the motion
    record must outlive it.
*/
class CircularAnalyser : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum class Style
    {
        classic = 0,
        blueAura = 1,
        dial3d = 2,
    };

    /** One key of the scale keyboard: on (its toggle state) while the pitch class
        is in the scale; a click does not toggle it. */
    class NoteButton : public juce::Button
    {
    public:
        NoteButton();
        ~NoteButton() override;

        bool isRoot = false;  // carries the root lamp
        bool isBlack = false; // the name has a "#"

    protected:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        void buttonStateChanged() override;

    private:
        JUCE_DECLARE_NON_COPYABLE (NoteButton)
    };

    explicit CircularAnalyser (const theme::Motion& motion);
    ~CircularAnalyser() override;

    /** "classic" → classic, "blueAura" → blueAura, "dial3d" → dial3d, anything else → classic. */
    static Style styleFromSetting (const juce::String& setting);

    /** Applies the style setting; the same style again changes nothing. */
    void setStyle (const juce::String& setting);
    void setStyle (Style newStyle);

    /** Shows the active scale on the keys (bit k = pitch class k) and the root
        lamp on the root's key (none outside 0..11). */
    void setScale (juce::uint16 mask, int root);

    /** One display frame, after the owner has written `live`. */
    void advanceFrame();

    /** Pitch-class name and octave of a MIDI note ("C4" for 60, "C-1" for 0). */
    static juce::String noteName (int note);

    /** The classic face's cents text: "+" above 0.5, the cents rounded half to
        even, " c"; "—" when not voiced. */
    static juce::String classicCentsText (bool voiced, float cents);

    /** "—", shown where there is no reading. */
    static juce::String noReadingText();

    /** The classic face's note text: noteName, or "—" when not voiced. */
    static juce::String classicNoteText (bool voiced, int note);

    /** A right-click on the dial or on a note key: the scale-notes menu opens at `at`
        (the key clicked, else the analyser). */
    std::function<void (juce::Component& at)> onRightClick;
    std::function<void (int)> onNoteClicked;
    std::array<NoteButton, 12> keys; // index = pitch class
    std::array<std::unique_ptr<SecondaryClick>, 12> keyMenus; // a key's right-click opens the scale-notes menu
    juce::uint16 shownMask = 0;
    int shownRoot = -1;
    const theme::Motion& motion;
    theme::Live live;
    float smoothedCents = 0.0f;
    float smoothedLevel = 0.0f;
    Style style = Style::classic;
    BlueAuraState auraState;
    BlueAuraRenderer::Scratch aura; // unit circle, reusable paths and the cached static layer
    float auraPaintedBypass = -1.0f;
    Dial3DState dialState;
    Dial3DRenderer dial;

    /** The area the dial style draws in: above the keyboard. */
    juce::Rectangle<int> dialArea() const;

    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void paintClassic (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE (CircularAnalyser)
};
} // namespace kelmora::ui
