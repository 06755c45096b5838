/*
 * Builds the correction settings for an export from the current parameter values, or returns
 * nothing while live auto tune is off. The retune speed is turned into a time, and at its top
 * value the ultra extension may take over, overriding smoothing and mode.
 */
#include "ui/main/ManualCorrectionSource.h"

#include "ui/main/ParameterValues.h"
#include "ui/main/ScaleSelection.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
/** The share of the ultra extension: only at the fastest retune, from "ultraRetune" 0..20. */
float ultraFractionOf (float retuneSpeed, float ultraSteps)
{
    // A speed that isn't finite becomes 180, which is below the 200 needed for ultra, so bad input
    // can't switch the extension on.
    const float limit = std::isfinite (retuneSpeed) ? juce::jlimit (0.0f, 200.0f, retuneSpeed) : 180.0f;
    if (limit < 200.0f)
        return 0.0f;
    const float steps = std::isfinite (ultraSteps) ? juce::jlimit (0.0f, 20.0f, ultraSteps) : 0.0f;
    // Maps 0..20 to 0..1, so 5 steps give 0.25.
    return steps / 20.0f;
}
} // namespace

std::optional<dsp::CorrectionParams> ManualCorrectionSource::read (KelmoraAudioProcessor& processor)
{
    const auto plainValue = [&processor] (const char* id) { return currentValue (processor.apvts, id); };
    if (! processor.manualSession.liveAutoTune.load())
        return std::nullopt;

    // Read once and used for both the ultra test and retuneMs, so the two can't disagree if the
    // parameter moves meanwhile.
    const float retuneSpeed = plainValue ("retuneSpeed");
    const float ultraFraction = ultraFractionOf (retuneSpeed, plainValue ("ultraRetune"));
    const bool ultra = ultraFraction > 0.0f;
    const float key = plainValue ("key");
    const auto scale = ScaleSelection::fromValues (key, plainValue ("scale"), plainValue ("customScaleMask"));

    dsp::CorrectionParams params;
    params.key = (int) key;
    params.scaleType = scale.scaleType;
    params.customMask = scale.customMask;
    // Speed and time run in opposite directions: a speed of 180 gives 20 ms, and 200 gives 0 ms.
    params.retuneMs = 200.0f - retuneSpeed;
    params.smoothing = ultra ? 0.0f : plainValue ("smoothing");
    params.humanize = plainValue ("humanize");
    params.correctionAmount = plainValue ("correctionAmount");
    params.mode = ultra ? 2 : (int) plainValue ("mode");
    params.a4Hz = 440.0f; // the export corrects on the fixed 440 Hz grid, whatever the live reference
    params.flexTune = plainValue ("flexTune");
    params.reconstructed = plainValue ("reconstructedCorrection") >= 0.5f;
    params.ultraFraction = ultraFraction;
    params.forcedNote = -1.0f;
    return params;
}
} // namespace kelmora::ui
