/*
 * Renders one span of a buffer on its own, with segmentFade applied to its samples, in one of two
 * ways. Resampling changes pitch and length together, while stretching sets the length and the
 * transposition separately and can be cancelled between blocks. Both return a new buffer with the
 * source's channel count, and both read the source through raw pointers, so the span must lie
 * inside it.
 */
#include "manual/render/SpanRenderers.h"

#include "manual/render/NoteTerms.h"
#include "stretch/TimeStretcher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kelmora::manual
{
namespace
{
    constexpr int interpolatorRunOut = 256; // silent samples after the span for the sinc's look-ahead
    constexpr int stretchBlock = 256;       // output samples per stretcher call (and per cancel check)

    /** Samples of a result, held to what an AudioBuffer can index. */
    int bufferLength (std::int64_t samples)
    {
        return (int) std::clamp<std::int64_t> (samples, 1, std::numeric_limits<int>::max());
    }

    /** Input positions [from, from + count) of a span as the stretcher sees them: the span's
        samples faded, silence outside it. */
    void fillFadedInput (const juce::AudioBuffer<float>& source, std::int64_t start, std::int64_t n, double sampleRate,
                         std::int64_t from, int count, juce::AudioBuffer<float>& input)
    {
        // Splits the block into silence before the span, faded samples, and silence after it. With
        // n = 1000, from = 900 and count = 256, first is 0 and last is 100, so 156 zeros follow;
        // past the span the whole block is silent.
        const auto first = std::clamp<std::int64_t> (-from, 0, count);
        const auto last = std::clamp<std::int64_t> (n - from, first, count);
        for (int c = 0; c < source.getNumChannels(); ++c)
        {
            auto* out = input.getWritePointer (c);
            const auto* in = source.getReadPointer (c);
            std::fill (out, out + first, 0.0f);
            // The fade is given the position in the span, not in the block, so it does not depend
            // on how the input is divided.
            for (auto i = first; i < last; ++i)
                out[i] = in[start + from + i] * segmentFade (from + i, n, sampleRate);
            std::fill (out + last, out + count, 0.0f);
        }
    }
} // namespace

juce::AudioBuffer<float> resampledSegment (const juce::AudioBuffer<float>& source, std::int64_t start, std::int64_t end,
                                           double semitones, double sampleRate)
{
    // Input samples consumed per output sample: +12 semitones give 2, so 48000 samples become
    // 24000, and -12 give 0.5 and 96000.
    const auto ratio = std::pow (2.0, semitones / 12.0);
    const auto n = end - start;
    const auto length = bufferLength ((std::int64_t) std::floor ((double) n / ratio));

    juce::AudioBuffer<float> result (source.getNumChannels(), length);
    std::vector<float> scratch ((size_t) (n + interpolatorRunOut), 0.0f);

    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        const auto* samples = source.getReadPointer (c, (int) start);
        // Overwrites only the first n samples, so the silent run-out stays zero for each channel.
        for (std::int64_t j = 0; j < n; ++j)
            scratch[(size_t) j] = samples[j] * segmentFade (j, n, sampleRate);

        // The interpolator keeps past samples, so each channel gets its own.
        juce::WindowedSincInterpolator interpolator;
        interpolator.reset();
        interpolator.process (ratio, scratch.data(), result.getWritePointer (c), length);
    }
    return result;
}

juce::AudioBuffer<float> stretchedSegment (const juce::AudioBuffer<float>& source, std::int64_t start, std::int64_t end,
                                           double stretch, double semitones, double sampleRate,
                                           const std::function<bool()>& cancel)
{
    const auto channels = source.getNumChannels();
    const auto n = end - start;
    // stretch is output length over input length and must be above 0: 2.0 turns 48000 samples into
    // 96000.
    const auto wanted = std::llround ((double) n * stretch);
    const auto length = bufferLength (wanted);

    juce::AudioBuffer<float> result (channels, length);
    // Needed when wanted is 0: the buffer still has one sample, and the loop copies nothing into
    // it.
    result.clear();

    const auto rate = (double) (float) sampleRate;
    stretch::TimeStretcher stretcher;
    stretcher.configure (channels, (int) (0.12 * rate), (int) (0.03 * rate), false);
    stretcher.setTransposeSemitones ((float) semitones, 0.0f);

    const auto inLatency = stretcher.inputLatency();
    const auto outLatency = stretcher.outputLatency();

    juce::AudioBuffer<float> input (channels, std::max (4096, inLatency));
    juce::AudioBuffer<float> output (channels, stretchBlock);

    // The input latency of silence ahead of the span, as if it had been playing at this speed.
    input.clear();
    stretcher.seek (input.getArrayOfReadPointers(), inLatency, 1.0 / stretch);

    const auto total = wanted + outLatency;
    std::int64_t consumed = 0;
    for (std::int64_t done = 0; done < total; done += stretchBlock)
    {
        // A cancelled render returns a buffer without samples, whereas a finished one has at least
        // one.
        if (cancel && cancel())
            return {};

        const auto count = (int) std::min<std::int64_t> (stretchBlock, total - done);
        // Counting from the total output avoids adding up rounding errors. At stretch 2, the first
        // block takes 128 samples plus the input latency, and later ones 128 each.
        const auto inputEnd = std::max (consumed, (std::int64_t) std::llround ((double) (done + count) / stretch) + inLatency);
        const auto fed = (int) (inputEnd - consumed);
        // Strong shortening can need more than the buffer holds: at stretch 0.05 a block takes
        // 5120 samples. Old contents may be lost, as fillFadedInput writes all fed samples.
        if (fed > input.getNumSamples())
            input.setSize (channels, fed, false, false, true);

        fillFadedInput (source, start, n, sampleRate, consumed, fed, input);
        stretcher.process (input.getArrayOfReadPointers(), fed, output.getArrayOfWritePointers(), count);
        consumed = inputEnd;

        // Output sample done + i stands for result sample done + i - outLatency.
        const auto first = std::clamp<std::int64_t> (outLatency - done, 0, count);
        // With an output latency of 600, the block at done = 512 has first = 88, which lands on
        // result sample 0; earlier blocks copy nothing.
        const auto last = std::clamp<std::int64_t> (std::min<std::int64_t> (wanted, length) + outLatency - done, first, count);
        for (int c = 0; c < channels; ++c)
            std::copy (output.getReadPointer (c) + first, output.getReadPointer (c) + last,
                       result.getWritePointer (c) + (done + first - outLatency));
    }
    return result;
}
} // namespace kelmora::manual
