/*
 * Turns the numbers behind the menu's chips into text and blanks tools that cannot be used here.
 * describeStep evaluates the step for its targets and passes a shared result to commonValueText,
 * which formats it by StepForm through percentText or signedText; when the results differ it
 * writes the step instead.
 */
#include "ui/radial/RadialModelHelpers.h"

#include <cmath>

namespace kelmora::ui
{
juce::String minusSign()
{
    return juce::String::charToString (static_cast<juce::juce_wchar> (0x2212));
}

juce::String signedText (double value, int decimals, const juce::String& unit)
{
    const double factor = decimals > 0 ? 10.0 : 1.0;
    const double rounded = std::round (value * factor) / factor; // std::round: halves away from zero
    // The sign comes from the rounded number, so -0.04 at one decimal reads "0.0" without a minus.
    const juce::String sign = rounded > 0.0 ? juce::String ("+") : rounded < 0.0 ? minusSign() : juce::String();
    const double magnitude = std::abs (rounded);
    const auto digits = decimals > 0 ? juce::String (magnitude, 1) : juce::String ((juce::int64) magnitude);
    return sign + digits + unit;
}

juce::String percentText (double factor)
{
    return juce::String ((juce::int64) std::nearbyint (factor * 100.0)) + " %"; // halves to even
}

namespace
{
juce::String commonValueText (StepForm form, double result)
{
    switch (form)
    {
        case StepForm::percent:
            return percentText (result);
        case StepForm::semitone:
            return signedText (result, 1, " st");
        case StepForm::decibel:
            return signedText (result, 1, " dB");
    }
    return {};
}
} // namespace

void describeStep (StepForm form, RadialAction& action, const std::vector<manual::ManualDocument::Note>& targets,
                   double step, const juce::String& unit, const StepEvaluator& evaluate)
{
    action.staysOpen = true;
    if (targets.empty() || ! evaluate)
        return;

    const double first = evaluate (targets.front(), step);
    bool common = true;
    for (const auto& note : targets)
        common = common && std::abs (evaluate (note, step) - first) <= 1.0e-6;

    // Factor steps are scaled to percent, so a step of 0.25 with unit " %" reads "each +25 %" when
    // the targets' results differ.
    if (common)
        action.value = commonValueText (form, first);
    else
        action.value = "each " + signedText (form == StepForm::percent ? step * 100.0 : step, 0, unit);
}

void makeUnavailable (RadialModel& model, int sector, const juce::String& reason)
{
    if (sector < 0 || sector >= RadialModel::toolCount)
        return;

    auto& tool = model.tools[(size_t) sector];
    // With click empty and no actions left, activate falls through to openTool_, which returns at
    // once, so the sector stays inert.
    tool.click = nullptr;
    tool.step = nullptr;
    tool.actions.clear();
    tool.selected = -1;
    tool.value.clear();
    tool.key.clear();
    tool.modified = false;
    tool.hint = tool.name + ": not available here (" + reason + ")";
}
} // namespace kelmora::ui
