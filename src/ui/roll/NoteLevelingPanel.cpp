/*
 * Fills the two rows of the shared amount panel and, on Apply, passes both amounts to the
 * callback. Row 0 is lift and row 1 is reduce, in the constructor as well as in apply(), so the
 * two must be changed together.
 */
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
    // Calling an empty std::function throws, so a panel built without a callback does nothing
    // here.
    if (onApply)
        onApply (amountOf (0), amountOf (1));
}

void NoteLevelingPanel::resized()
{
    layOutAmounts (320, 130);
    applyButton.setBounds (250, 152, 78, 28);
}
} // namespace kelmora::ui
