#pragma once

#include "manual/document/ManualDocument.h"
#include "ui/radial/RadialModel.h"

#include <functional>
#include <vector>

namespace kelmora::ui
{
/** The editor's minus sign (U+2212), used in value texts in place of a hyphen. */
juce::String minusSign();

/** value rounded half away from zero to decimals (0 or 1), written as sign,
    magnitude and unit: "+" above 0, the minus sign below, nothing at 0. */
juce::String signedText (double value, int decimals, const juce::String& unit);

/** A factor as a whole percentage, halves to even: 0.75 gives "75 %", 0.125 "12 %". */
juce::String percentText (double factor);

/** How describeStep writes a value. */
enum class StepForm
{
    percent,  ///< a factor shown as a whole percentage ("75 %")
    semitone, ///< signed, one decimal, " st"
    decibel   ///< signed, one decimal, " dB"
};

/** Gives the value a note would have after one step. */
using StepEvaluator = std::function<double (const manual::ManualDocument::Note&, double step)>;

/** Marks an action that changes the targets by one step as staying open and
    fills its value: the common result when every target agrees (within 1e-6),
    otherwise "each " and the signed step. Without targets the value stays empty. */
void describeStep (StepForm form, RadialAction& action, const std::vector<manual::ManualDocument::Note>& targets,
                   double step, const juce::String& unit, const StepEvaluator& evaluate);

/** Empties a sector of a model being built, keeping its name and icon; its hint
    says why it is not available. */
void makeUnavailable (RadialModel& model, int sector, const juce::String& reason);
} // namespace kelmora::ui
