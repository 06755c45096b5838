#include "ui/roll/NoteLevelingPanel.h"

namespace kelmora::ui
{
NoteLevelingPanel::NoteLevelingPanel (std::optional<double> lift, std::optional<double> reduce, Apply applyAmounts)
    : AmountPanel ("Level selected notes"), onApply (std::move (applyAmounts))
{
    setUpAmount (0, "Lift quiet notes",
                 "How much of the way quiet notes rise to the median sung level (at most +6 dB). Unreliable detections are skipped.",
                 lift);
    setUpAmount (1, "Reduce loud notes",
                 "How much of the way loud notes come down to the median sung level (at most -12 dB). Your own gain stays on top.",
                 reduce);
    setSize (340, 190);
}

void NoteLevelingPanel::apply()
{
    if (onApply)
        onApply (amountOf (0), amountOf (1));
}

void NoteLevelingPanel::resized()
{
    titleLabel.setBounds (10, 8, 320, 24);
    amounts[0].caption.setBounds (10, 38, 150, 22);
    amounts[0].state.setBounds (200, 38, 130, 22);
    amounts[0].slider.setBounds (10, 62, 320, 26);
    amounts[1].caption.setBounds (10, 94, 150, 22);
    amounts[1].state.setBounds (200, 94, 130, 22);
    amounts[1].slider.setBounds (10, 118, 320, 26);
    applyButton.setBounds (250, 152, 78, 28);
}
} // namespace kelmora::ui
