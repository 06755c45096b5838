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
    constexpr int kStretchOutputBlock = 256;

    /** Copies of the warped take a warped render holds: the take as recorded (heard as the
        original) and as edited. */
    constexpr double kWarpedCopies = 2.0;

    /** Share of the machine's memory the warped copies may take. */
    constexpr double kMemoryShare = 0.25;

    /** The warped length in samples, or nothing when it is not a length we can or should allocate. */
    std::optional<std::int64_t> warpedLength (const juce::AudioBuffer<float>& input, double sampleRate, const TimeMap& map)
    {
        if (map.empty() || ! warpedTakeFits (input.getNumChannels(), sampleRate, map.back().first))
            return std::nullopt;
        return std::llround (map.back().first * sampleRate);
    }

    std::int64_t sourceSample (const TimeMap& map, double takeSeconds, double sampleRate)
    {
        return std::llround (mapToSource (map, takeSeconds) * sampleRate);
    }
} // namespace

double machineMemoryBytes()
{
    return (double) juce::SystemStats::getMemorySizeInMegabytes() * 1024.0 * 1024.0;
}

bool warpedTakeFits (int channels, double sampleRate, double seconds)
{
    return warpedTakeFits (channels, sampleRate, seconds, machineMemoryBytes());
}

bool warpedTakeFits (int channels, double sampleRate, double seconds, double memoryBytes)
{
    const double samples = seconds * sampleRate;
    if (! std::isfinite (samples) || samples < 0.0 || std::round (samples) > (double) std::numeric_limits<int>::max())
        return false;

    // A size the system cannot tell is unknown, not zero: then only the buffer's index bounds the take.
    const double bytes = kWarpedCopies * std::max (1, channels) * (double) sizeof (float) * samples;
    return ! (memoryBytes > 0.0) || bytes <= kMemoryShare * memoryBytes;
}

std::optional<juce::AudioBuffer<float>> stretchAlong (const juce::AudioBuffer<float>& input,
                                                      double sampleRate,
                                                      const TimeMap& map,
                                                      const std::function<bool (float)>& progress)
{
    const auto length = warpedLength (input, sampleRate, map);
    if (! length)
        return std::nullopt;

    // The feed reads through a snapshot whose base is the input (borrowed, not owned).
    RenderSnapshot source;
    source.base = std::shared_ptr<const juce::AudioBuffer<float>> (std::shared_ptr<void> {}, &input);
    source.sampleRate = sampleRate;
    return stretchSpanAlong (source, false, map, 0, *length, progress);
}

std::optional<juce::AudioBuffer<float>> stretchSpanAlong (const RenderSnapshot& take,
                                                          bool withTiles,
                                                          const TimeMap& map,
                                                          std::int64_t from,
                                                          std::int64_t to,
                                                          const std::function<bool (float)>& progress)
{
    const double sampleRate = take.sampleRate;
    if (take.base == nullptr || map.empty() || from < 0 || to < from || ! (sampleRate > 0.0)
        || ! warpedTakeFits (take.base->getNumChannels(), sampleRate, (double) to / sampleRate))
        return std::nullopt;

    const auto total = to - from;
    const auto channels = take.base->getNumChannels();
    juce::AudioBuffer<float> output (channels, (int) total); // every sample is written below

    stretch::TimeStretcher stretcher;
    stretcher.configure (channels, (int) std::lround (0.06 * sampleRate), (int) std::lround (0.01 * sampleRate), false);
    const auto inLatency = stretcher.inputLatency();
    const auto outLatency = stretcher.outputLatency();

    AudioFeed feed (take, channels, withTiles, std::max (4096, inLatency));
    juce::AudioBuffer<float> block (channels, kStretchOutputBlock);

    // The stream starts as though it had been playing the take at the map's pace up to `from`,
    // so the frames that overlap its first samples hear what came before instead of silence.
    const auto seekFrom = sourceSample (map, (double) from / sampleRate, sampleRate);
    const auto heardBefore = sourceSample (map, (double) (from - outLatency) / sampleRate, sampleRate);
    const auto rate = std::max (0.0, (double) (seekFrom - heardBefore) / std::max (1, outLatency));
    const auto window = 2 * outLatency; // the frames reach a window and a half back, at the stream's pace
    const auto history = (int) std::min<std::int64_t> (seekFrom, std::llround (rate * window) + window) + inLatency;
    stretcher.seek (feed.read (seekFrom + inLatency - history, history), history, rate);
    auto nextInput = seekFrom + inLatency;

    // e counts output samples from `from`; block sample q stands for span position e - outLatency + q.
    for (std::int64_t e = 0; e < total + outLatency; e += kStretchOutputBlock)
    {
        if (progress && ! progress ((float) ((double) e / (double) std::max<std::int64_t> (1, total))))
            return std::nullopt;

        const auto count = (int) std::min<std::int64_t> (kStretchOutputBlock, total + outLatency - e);
        const auto heardUntil = (double) (from + e + count) / sampleRate;
        const auto inputEnd = std::max (nextInput, sourceSample (map, heardUntil, sampleRate) + inLatency);
        const auto inputCount = (int) (inputEnd - nextInput);
        stretcher.process (feed.read (nextInput, inputCount), inputCount, block.getArrayOfWritePointers(), count);
        nextInput = inputEnd;

        const auto first = std::max<std::int64_t> (0, e - outLatency);
        const auto last = std::min<std::int64_t> (e + count - outLatency, total);
        for (int c = 0; c < channels && first < last; ++c)
            output.copyFrom (c, (int) first, block, c, (int) (first - (e - outLatency)), (int) (last - first));
    }

    return output;
}
} // namespace kelmora::manual
