#pragma once

#include "dsp/CorrectionEngine.h"
#include "processor/PluginProcessor.h"

#include <optional>

namespace kelmora::ui
{
/**
    The live correction a Manual export applies on top of the rendered take, read
    from the processor's parameters at the moment of the call. Nothing while the
    processor's own Manual session has automatic refinement off.

    Message thread. Each value is read once from its atomic, so the result is a set
    of single values, not a snapshot of one instant.
*/
class ManualCorrectionSource
{
public:
    static std::optional<dsp::CorrectionParams> read (KelmoraAudioProcessor& processor);
};
} // namespace kelmora::ui
