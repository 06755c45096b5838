/*
 * Builds a small form of two exclusive toggles, one optional toggle and two buttons, and reports
 * the answer through callbacks. The constructor sets the starting state silently and wires the
 * buttons; the toggles hold the answer until OK reads them. OK closes the form when onApply is
 * unset or replies with an empty string, while Cancel closes it either way.
 */
#include "ui/main/TempoChangePanel.h"

#include "ui/theme/Palette.h"

namespace kelmora::ui
{
TempoChangePanel::TempoChangePanel (const juce::String& prompt, double bpm, bool variable, bool stretch,
                                    bool hostRegion)
{
    promptLabel.setText (prompt, juce::dontSendNotification);
    promptLabel.setJustificationType (juce::Justification::topLeft);

    constantToggle.setButtonText (constantText (bpm));
    constantToggle.setTooltip ("One tempo for the whole vocal: the host's tempo where the vocal starts.");
    variableToggle.setButtonText ("Variable");
    variableToggle.setTooltip ("Follow the host's tempo as it changes. Without ARA, play the song through once so it "
                               "is learned.");
    // The shared radio group turns one toggle off when the other goes on, so constantToggle's
    // state alone carries the choice to onApply.
    for (auto* choice : { &constantToggle, &variableToggle })
        choice->setRadioGroupId (1);
    (variable ? variableToggle : constantToggle).setToggleState (true, juce::dontSendNotification);

    stretchToggle.setTooltip (hostRegion ? "Not available for ARA regions yet: the host places their audio. The vocal "
                                           "keeps its timing."
                                         : "Re-time the vocal so it stays on the same beats at the new tempo. Off: the "
                                           "vocal keeps its timing and only the grid follows.");
    stretchToggle.setEnabled (! hostRegion);
    // With hostRegion the tick is dropped even if stretch is true, and the disabled toggle then
    // makes OK report false for it.
    stretchToggle.setToggleState (stretch && ! hostRegion, juce::dontSendNotification);

    // The callbacks are looked up at the click, so the owner can set them after construction.
    okButton.onClick = [this]
    {
        if (onApply)
        {
            const auto refusal = onApply (constantToggle.getToggleState(), stretchToggle.getToggleState());
            if (refusal.isNotEmpty())
            {
                // Returning here leaves the toggles as they are, so another choice can be tried
                // with OK. The sentence stays until a later refusal replaces it.
                promptLabel.setText (refusal, juce::dontSendNotification);
                promptLabel.setColour (juce::Label::textColourId, theme::accentText);
                return;
            }
        }
        closeCallOut();
    };
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
        closeCallOut();
    };

    // The casts give the braced list one element type; with the mixed pointer types it would not
    // compile.
    for (juce::Component* c : { (juce::Component*) &promptLabel, (juce::Component*) &constantToggle,
                                (juce::Component*) &variableToggle, (juce::Component*) &stretchToggle,
                                (juce::Component*) &okButton, (juce::Component*) &cancelButton })
        addAndMakeVisible (*c);
    // Comes last because setting the size runs resized(), which places the children.
    setSize (width, height);
}

TempoChangePanel::~TempoChangePanel() = default;

juce::String TempoChangePanel::constantText (double bpm)
{
    return "Constant   " + juce::String (bpm, 3) + " BPM";
}

void TempoChangePanel::resized()
{
    // At 380 x 196 this leaves 352 x 172: the rows from the top take 124, the buttons 30 from the
    // bottom, and 18 stay free between them.
    auto inner = getLocalBounds().reduced (14, 12); // never negative: reduced() stops at zero

    promptLabel.setBounds (inner.removeFromTop (40));
    inner.removeFromTop (6);
    constantToggle.setBounds (inner.removeFromTop (24));
    variableToggle.setBounds (inner.removeFromTop (24));
    inner.removeFromTop (6);
    stretchToggle.setBounds (inner.removeFromTop (24));
    auto row = inner.removeFromBottom (30);
    okButton.setBounds (row.removeFromRight (90));
    row.removeFromRight (8);
    cancelButton.setBounds (row.removeFromRight (90));
}

void TempoChangePanel::closeCallOut()
{
    // Outside a call-out there is no such parent and nothing happens. dismiss() posts a message,
    // so the button's handler finishes before the panel goes.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}
} // namespace kelmora::ui
