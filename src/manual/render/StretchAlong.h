#pragma once

#include "manual/render/RenderSnapshot.h"
#include "manual/render/TakeTimeMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace kelmora::manual
{
/**
    Whether a take of `channels` channels warped to last `seconds` at `sampleRate` can be
    made and played: its length indexes an audio buffer, and the copies a warped render
    holds (the stretched take as recorded and as edited) take at most a quarter of the
    machine's memory. Bounds what a tempo choice may ask for by what it would occupy,
    not by how much it slows the take down. Any thread.
*/
bool warpedTakeFits (int channels, double sampleRate, double seconds);

/** The same for a machine of memoryBytes; 0 (or less) when its size is unknown. */
bool warpedTakeFits (int channels, double sampleRate, double seconds, double memoryBytes);

/** The machine's memory in bytes as the system gives it; 0 when it cannot tell. */
double machineMemoryBytes();

/**
    Warps a whole rendered take along a take-to-source map (seconds) with the time
    stretcher: output sample x plays the input at mapToSource(map, x / sampleRate), the
    stretcher's latencies fed ahead and dropped so that an identity map returns the input
    aligned to the sample. The output lasts until the map's last take time.

    progress (may be empty) is asked once per 256-sample output block with the fraction
    done; false gives no result. No result either for an empty map or when the warped
    take does not fit (warpedTakeFits), so that a bad tempo map fails instead of
    allocating without bound.

    Render thread; owns its stretcher and buffers.
*/
std::optional<juce::AudioBuffer<float>> stretchAlong (const juce::AudioBuffer<float>& input,
                                                      double sampleRate,
                                                      const TimeMap& map,
                                                      const std::function<bool (float)>& progress);

/**
    The span [from, to) of warped output samples of a rendered take, as played (its base,
    with its tiles when withTiles), stretched along `map` the way stretchAlong stretches a
    whole take, the stream starting at `from`. Sample x of the result stands for warped
    position from + x. A span starts its own stream, so its partials do not continue the
    phases of a whole-take stretch: a caller splicing it into one cross-fades.

    No result when progress (may be empty) stops it, the map is empty, the span is
    invalid or the take warped to `to` would not fit (warpedTakeFits). Render thread.
*/
std::optional<juce::AudioBuffer<float>> stretchSpanAlong (const RenderSnapshot& take,
                                                          bool withTiles,
                                                          const TimeMap& map,
                                                          std::int64_t from,
                                                          std::int64_t to,
                                                          const std::function<bool (float)>& progress);
} // namespace kelmora::manual
