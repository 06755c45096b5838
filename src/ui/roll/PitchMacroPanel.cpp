/*
 * Puts two amount rows and two toggles on the shared amount panel and hands all four values to the
 * callback on Apply. Row 0 is the centre and row 1 the drift, both when set up and when read back
 * in apply(), so the indices must stay matched.
 */
#include "ui/roll/PitchMacroPanel.h"

#include "ui/theme/Palette.h"

namespace kelmora::ui
{
PitchMacroPanel::PitchMacroPanel (std::optional<double> centre, std::optional<double> drift, bool keyAvailable, Apply applyAmounts)
    : AmountPanel ("Correct pitch (macro)"), onApply (std::move (applyAmounts))
{
    setUpAmount (0, "Pitch centre",
                 "How far each note's centre moves to the target: 100 % lands on it. Changing it later never compounds.",
                 centre);
    setUpAmount (1, "Pitch drift", "How much of the slow wander around each centre is flattened (vibrato is kept).", drift);

    // Without a key the toggle starts off and cannot be clicked, so Apply then asks for the
    // nearest semitone.
    targetKey.setToggleState (keyAvailable, juce::dontSendNotification);
    targetKey.setEnabled (keyAvailable);
    includeMoved.setTooltip ("Off: notes you moved keep your move and are left alone.");
    for (auto* toggle : { &targetKey, &includeMoved })
    {
        toggle->setColour (juce::ToggleButton::textColourId, theme::text);
        addAndMakeVisible (*toggle);
    }

    setSize (360, 250);
}

void PitchMacroPanel::apply()
{
    // The toggles are read at the moment of Apply; nothing is sent while the user is still
    // changing them.
    if (onApply)
        onApply (amountOf (0), amountOf (1), targetKey.getToggleState(), includeMoved.getToggleState());
}

void PitchMacroPanel::resized()
{
    layOutAmounts (340, 150);
    targetKey.setBounds (10, 150, 340, 24);
    includeMoved.setBounds (10, 176, 340, 24);
    applyButton.setBounds (270, 210, 78, 28);
}
} // namespace kelmora::ui
