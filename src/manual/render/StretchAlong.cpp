#include "manual/render/StretchAlong.h"

#include "manual/render/AudioFeed.h"
#include "stretch/TimeStretcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelmora::manual
{
namespace
{
    constexpr int kOutputBlock = 256;

    /** The warped length in samples, or nothing when it is not a length we can or should allocate. */
    std::optional<std::int64_t> warpedLength (const juce::AudioBuffer<float>& input, double sampleRate, const TimeMap& map)
    {
        if (map.empty())
            return std::nullopt;

        const double samples = map.back().first * sampleRate;
        const double limit = std::min (kMaxWarpGrowth * input.getNumSamples(),
                                       (double) std::numeric_limits<int>::max());
        if (! std::isfinite (samples) || samples < 0.0 || std::llround (samples) > limit)
            return std::nullopt;
        return std::llround (samples);
    }

    std::int64_t sourceSample (const TimeMap& map, double takeSeconds, double sampleRate)
    {
        return std::llround (mapToSource (map, takeSeconds) * sampleRate);
    }
} // namespace

std::optional<juce::AudioBuffer<float>> stretchAlong (const juce::AudioBuffer<float>& input,
                                                      double sampleRate,
                                                      const TimeMap& map,
                                                      const std::function<bool (float)>& progress)
{
    const auto length = warpedLength (input, sampleRate, map);
    if (! length)
        return std::nullopt;

    const auto total = *length;
    const auto channels = input.getNumChannels();
    juce::AudioBuffer<float> output (channels, (int) total); // every sample is written below

    stretch::TimeStretcher stretcher;
    stretcher.configure (channels, (int) std::lround (0.06 * sampleRate), (int) std::lround (0.01 * sampleRate), false);
    const auto inLatency = stretcher.inputLatency();
    const auto outLatency = stretcher.outputLatency();

    // The feed reads through a snapshot whose base is the input (borrowed, not owned).
    RenderSnapshot source;
    source.base = std::shared_ptr<const juce::AudioBuffer<float>> (std::shared_ptr<void> {}, &input);
    AudioFeed feed (source, channels, false, std::max (4096, inLatency));
    juce::AudioBuffer<float> block (channels, kOutputBlock);

    const auto seekFrom = sourceSample (map, 0.0, sampleRate);
    stretcher.seek (feed.read (seekFrom, inLatency), inLatency, 1.0);
    auto nextInput = seekFrom + inLatency;

    for (std::int64_t e = 0; e < total + outLatency; e += kOutputBlock)
    {
        if (progress && ! progress ((float) ((double) e / (double) std::max<std::int64_t> (1, total))))
            return std::nullopt;

        const auto count = (int) std::min<std::int64_t> (kOutputBlock, total + outLatency - e);
        const auto inputEnd = std::max (nextInput, sourceSample (map, (double) (e + count) / sampleRate, sampleRate) + inLatency);
        const auto inputCount = (int) (inputEnd - nextInput);
        stretcher.process (feed.read (nextInput, inputCount), inputCount, block.getArrayOfWritePointers(), count);
        nextInput = inputEnd;

        // Output sample q of this block stands for position e - outLatency + q.
        const auto from = std::max<std::int64_t> (0, e - outLatency);
        const auto to = std::min<std::int64_t> (e + count - outLatency, total);
        for (int c = 0; c < channels && from < to; ++c)
            output.copyFrom (c, (int) from, block, c, (int) (from - (e - outLatency)), (int) (to - from));
    }

    return output;
}
} // namespace kelmora::manual
