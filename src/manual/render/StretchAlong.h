#pragma once

#include "manual/render/TakeTimeMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>

namespace kelmora::manual
{
/** Longest warped take stretchAlong makes, as a multiple of the input's length. */
inline constexpr double kMaxWarpGrowth = 4.0;

/**
    Warps a whole rendered take along a take-to-source map (seconds) with the time
    stretcher: output sample x plays the input at mapToSource(map, x / sampleRate), the
    stretcher's latencies fed ahead and dropped so that an identity map returns the input
    aligned to the sample. The output lasts until the map's last take time.

    progress (may be empty) is asked once per 256-sample output block with the fraction
    done; false gives no result. No result either for an empty map or when the warped
    take would be longer than kMaxWarpGrowth times the input or than a buffer can index,
    so that a bad tempo map fails instead of allocating without bound.

    Render thread; owns its stretcher and buffers.
*/
std::optional<juce::AudioBuffer<float>> stretchAlong (const juce::AudioBuffer<float>& input,
                                                      double sampleRate,
                                                      const TimeMap& map,
                                                      const std::function<bool (float)>& progress);
} // namespace kelmora::manual
