#include "ui/main/ManualCorrectionSource.h"

#include "ui/main/ScaleSelection.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
float plainValue (KelmoraAudioProcessor& processor, const char* id)
{
    auto* value = processor.apvts.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}

/** The share of the ultra extension: only at the fastest retune, from "ultraRetune" 0..20. */
float ultraFractionOf (float retuneSpeed, float ultraSteps)
{
    const float limit = std::isfinite (retuneSpeed) ? juce::jlimit (0.0f, 200.0f, retuneSpeed) : 180.0f;
    if (limit < 200.0f)
        return 0.0f;
    const float steps = std::isfinite (ultraSteps) ? juce::jlimit (0.0f, 20.0f, ultraSteps) : 0.0f;
    return steps / 20.0f;
}
} // namespace

std::optional<dsp::CorrectionParams> ManualCorrectionSource::read (KelmoraAudioProcessor& processor)
{
    if (! processor.manualSession.liveAutoTune.load())
        return std::nullopt;

    const float retuneSpeed = plainValue (processor, "retuneSpeed");
    const float ultraFraction = ultraFractionOf (retuneSpeed, plainValue (processor, "ultraRetune"));
    const bool ultra = ultraFraction > 0.0f;
    const auto scale = ScaleSelection::fromValues (plainValue (processor, "key"), plainValue (processor, "scale"),
                                                   plainValue (processor, "customScaleMask"));

    dsp::CorrectionParams params;
    params.key = (int) plainValue (processor, "key");
    params.scaleType = scale.scaleType;
    params.customMask = scale.customMask;
    params.retuneMs = 200.0f - retuneSpeed;
    params.smoothing = ultra ? 0.0f : plainValue (processor, "smoothing");
    params.humanize = plainValue (processor, "humanize");
    params.correctionAmount = plainValue (processor, "correctionAmount");
    params.mode = ultra ? 2 : (int) plainValue (processor, "mode");
    params.a4Hz = 440.0f; // Manual notes are placed on the 440 Hz grid, whatever the live reference
    params.flexTune = plainValue (processor, "flexTune");
    params.reconstructed = plainValue (processor, "reconstructedCorrection") >= 0.5f;
    params.ultraFraction = ultraFraction;
    params.forcedNote = -1.0f;
    return params;
}
} // namespace kelmora::ui
