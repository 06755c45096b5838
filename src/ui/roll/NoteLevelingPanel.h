#pragma once

#include "ui/roll/AmountPanel.h"

#include <functional>

namespace kelmora::ui
{
/**
    "Level selected notes": how much of the way quiet notes rise to, and loud notes come down
    to, the notes' median sung level. 340 x 190 px. "Apply" hands (lift, reduce) to its
    callback, -1 where a "mixed" slider was not moved.
*/
class NoteLevelingPanel : public AmountPanel
{
public:
    using Apply = std::function<void (double lift, double reduce)>;

    NoteLevelingPanel (std::optional<double> lift, std::optional<double> reduce, Apply applyAmounts);

    void resized() override;

private:
    void apply() override;

    Apply onApply;
};
} // namespace kelmora::ui
