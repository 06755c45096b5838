#pragma once

#include "ui/roll/AmountPanel.h"

#include <functional>

namespace kelmora::ui
{
/**
    "Correct pitch (macro)": how far the selected notes' centres move to their target and how
    much of their slow drift is flattened, whether the target is the key, and whether notes
    moved by hand take part. 360 x 250 px. "Apply" hands (centre, drift, target the key,
    include moved notes) to its callback, the amounts -1 where a "mixed" slider was not moved.
*/
class PitchMacroPanel : public AmountPanel
{
public:
    using Apply = std::function<void (double centre, double drift, bool targetKey, bool includeMoved)>;

    PitchMacroPanel (std::optional<double> centre, std::optional<double> drift, bool keyAvailable, Apply applyAmounts);

    void resized() override;

    juce::ToggleButton targetKey { "Target the key (else the nearest semitone)" };
    juce::ToggleButton includeMoved { "Include notes I moved by hand" };

private:
    void apply() override;

    Apply onApply;
};
} // namespace kelmora::ui
