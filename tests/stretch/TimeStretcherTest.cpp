#include "stretch/TimeStretcher.h"

#include "support/AllocationGuard.h"
#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using kelmora::stretch::TimeStretcher;
using kelmora::test::ReferencePitchTracker;
using kelmora::test::SyntheticVoice;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double twoPi = 6.283185307179586476925286766559;

using Channels = std::vector<std::vector<float>>;

/** The two configurations the renderers use at 44.1 kHz: take warps, and stretched segments. */
struct Configuration
{
    const char* name;
    int block;
    int interval;
};

constexpr Configuration warpConfiguration { "warp", 2646, 441 };
constexpr Configuration segmentConfiguration { "segment", 5292, 1323 };

std::vector<const float*> readPointers (const Channels& channels)
{
    std::vector<const float*> pointers;
    for (auto& channel : channels)
        pointers.push_back (channel.data());
    return pointers;
}

std::vector<float*> writePointers (Channels& channels)
{
    std::vector<float*> pointers;
    for (auto& channel : channels)
        pointers.push_back (channel.data());
    return pointers;
}

/** Input positions [from, to) of every channel, silence outside the signal. */
Channels slice (const Channels& input, std::int64_t from, std::int64_t to)
{
    Channels out (input.size(), std::vector<float> ((size_t) std::max<std::int64_t> (1, to - from), 0.0f));
    for (size_t c = 0; c < input.size(); ++c)
        for (auto p = from; p < to; ++p)
            if (p >= 0 && p < (std::int64_t) input[c].size())
                out[c][(size_t) (p - from)] = input[c][(size_t) p];
    return out;
}

/**
    Drives the stretcher the way the renderers do: the input latency is fed ahead through seek(),
    then output comes in blocks of callSize with exactly the input that the linear time map
    (output x stands for input start + x / stretch) asks for, and the first outputLatency()
    samples are dropped. Returns `length` output samples per channel.
*/
Channels render (TimeStretcher& stretcher, const Channels& input, double stretch, std::int64_t length,
                 std::int64_t start = 0, int callSize = 256)
{
    const auto inLatency = stretcher.inputLatency();
    const auto outLatency = stretcher.outputLatency();
    const auto channels = input.size();

    auto history = slice (input, start, start + inLatency);
    stretcher.seek (readPointers (history).data(), inLatency, 1.0 / stretch);
    auto nextInput = start + inLatency;

    Channels result (channels, std::vector<float> ((size_t) length, 0.0f));
    Channels block (channels, std::vector<float> ((size_t) callSize, 0.0f));
    const auto total = length + outLatency;

    for (std::int64_t done = 0; done < total; done += callSize)
    {
        const auto count = (int) std::min<std::int64_t> (callSize, total - done);
        const auto inputEnd = std::max<std::int64_t> (nextInput, std::llround ((double) start + (double) (done + count) / stretch) + inLatency);
        const auto fed = slice (input, nextInput, inputEnd);
        stretcher.process (readPointers (fed).data(), (int) (inputEnd - nextInput), writePointers (block).data(), count);
        nextInput = inputEnd;

        for (size_t c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i)
                if (const auto q = done + i - outLatency; q >= 0 && q < length)
                    result[c][(size_t) q] = block[c][(size_t) i];
    }

    return result;
}

Channels sine (double frequency, std::int64_t length, float amplitude = 0.5f)
{
    Channels out (1, std::vector<float> ((size_t) length));
    for (std::int64_t n = 0; n < length; ++n)
        out[0][(size_t) n] = amplitude * (float) std::sin (twoPi * std::fmod (frequency * (double) n / sampleRate, 1.0));
    return out;
}

/** Frequency of the strongest partial over [from, from + 16384), by a Hann-windowed FFT with
    Gaussian interpolation of the peak: bias well under 0.1 cent for a steady sine. */
double measureFrequency (const std::vector<float>& signal, std::int64_t from)
{
    constexpr int order = 14;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> buffer (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
        buffer[(size_t) i] = signal[(size_t) (from + i)] * (float) (0.5 - 0.5 * std::cos (twoPi * i / size));
    fft.performFrequencyOnlyForwardTransform (buffer.data(), true);

    const auto peak = (int) (std::max_element (buffer.begin() + 2, buffer.begin() + size / 2 - 2) - buffer.begin());
    const auto a = std::log (buffer[(size_t) peak - 1]), b = std::log (buffer[(size_t) peak]), c = std::log (buffer[(size_t) peak + 1]);
    const auto offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (peak + offset) * sampleRate / size;
}

double rms (const std::vector<float>& signal, std::int64_t from, std::int64_t count)
{
    double sum = 0.0;
    for (auto n = from; n < from + count; ++n)
        sum += (double) signal[(size_t) n] * signal[(size_t) n];
    return std::sqrt (sum / (double) count);
}

double cents (double ratio)
{
    return 1200.0 * std::log2 (ratio);
}

/** A short phrase: two legato notes with vibrato and drift, a rest, and a held note. */
kelmora::test::SyntheticVoiceClip shortPhrase()
{
    auto settings = SyntheticVoice::tenor (sampleRate);
    settings.notes = { { 55.0, 0.35, 0.0 }, { 59.0, 0.35, 0.1 }, { 62.0, 0.4, 0.0 } };
    settings.leadInSeconds = 0.05;
    return SyntheticVoice::render (settings);
}

struct PitchComparison
{
    double medianCents = 0.0;  // median of output minus expected input pitch
    double withinTenCents = 0.0; // share of compared frames within 10 cents of that
    int frames = 0;
};

/**
    Compares the pitch of `output` at time t with `shift` semitones above the pitch of `input` at
    t / stretch, both measured by the reference YIN tracker, over frames where both are clearly
    voiced and the input pitch is steady (no legato glide or onset in the 20 ms around).
*/
PitchComparison comparePitch (const std::vector<float>& input, const std::vector<float>& output, double stretch, double shift)
{
    const ReferencePitchTracker tracker;
    const auto outputSeconds = (double) output.size() / sampleRate;
    std::vector<double> deviations;

    for (double t = 0.05; t < outputSeconds - 0.05; t += 0.01)
    {
        const auto source = t / stretch;
        const auto before = tracker.analyseFrame (input, sampleRate, 60.0, 1000.0, source - 0.01);
        const auto at = tracker.analyseFrame (input, sampleRate, 60.0, 1000.0, source);
        const auto after = tracker.analyseFrame (input, sampleRate, 60.0, 1000.0, source + 0.01);
        if (before.f0Hz <= 0.0 || at.f0Hz <= 0.0 || after.f0Hz <= 0.0 || at.aperiodicity > 0.05
            || std::abs (cents (after.f0Hz / before.f0Hz)) > 30.0)
            continue;

        const auto out = tracker.analyseFrame (output, sampleRate, 60.0, 2000.0, t);
        if (out.f0Hz <= 0.0)
            continue;
        deviations.push_back (cents (out.f0Hz / at.f0Hz) - 100.0 * shift);
    }

    PitchComparison result;
    result.frames = (int) deviations.size();
    if (deviations.empty())
        return result;

    auto sorted = deviations;
    std::nth_element (sorted.begin(), sorted.begin() + (long) sorted.size() / 2, sorted.end());
    result.medianCents = sorted[sorted.size() / 2];
    result.withinTenCents = (double) std::count_if (deviations.begin(), deviations.end(),
                                                    [&] (double d) { return std::abs (d - result.medianCents) <= 10.0; })
                          / (double) deviations.size();
    return result;
}

TimeStretcher makeStretcher (const Configuration& configuration, int channels, float semitones = 0.0f)
{
    TimeStretcher stretcher;
    stretcher.configure (channels, configuration.block, configuration.interval, false);
    stretcher.setTransposeSemitones (semitones, 0.0f);
    return stretcher;
}
} // namespace

TEST (TimeStretcher, LatenciesSplitTheBlock)
{
    struct Case
    {
        int block, interval, inLatency, outLatency;
    };
    for (const auto& c : { Case { 2646, 441, 1323, 1323 }, Case { 5292, 1323, 2646, 2646 }, Case { 1001, 250, 501, 500 } })
    {
        TimeStretcher stretcher;
        stretcher.configure (2, c.block, c.interval, false);
        EXPECT_EQ (stretcher.inputLatency(), c.inLatency) << c.block;
        EXPECT_EQ (stretcher.outputLatency(), c.outLatency) << c.block;

        stretcher.reset();
        EXPECT_EQ (stretcher.inputLatency(), c.inLatency) << "reset keeps the configuration";
    }
}

// Ratio 1 without transposition must give the input back, aligned to the sample, whatever the
// call size. Amplitude steps every 1000 samples expose any misalignment at once.
TEST (TimeStretcher, IdentityReproducesTheInputAlignedToTheSample)
{
    const std::int64_t length = 30000, start = 7000;
    std::mt19937 random (5);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    Channels input (2, std::vector<float> ((size_t) (start + length + 10000)));
    for (size_t n = 0; n < input[0].size(); ++n)
    {
        const auto step = (n / 1000) % 2 == 0 ? 1.0f : 0.3f;
        input[0][n] = step * (0.4f * (float) std::sin (twoPi * 187.3 * (double) n / sampleRate) + noise (random));
        input[1][n] = (1.3f - step) * 0.5f * (float) std::sin (twoPi * 933.0 * (double) n / sampleRate);
    }
    std::cout << "noise seed 5\n";

    for (const auto& configuration : { warpConfiguration, segmentConfiguration })
        for (const int callSize : { 256, 1, 777, 5000 })
        {
            auto stretcher = makeStretcher (configuration, 2);
            const auto output = render (stretcher, input, 1.0, length, start, callSize);

            for (size_t c = 0; c < 2; ++c)
            {
                float worst = 0.0f;
                for (std::int64_t n = 0; n < length; ++n)
                    worst = std::max (worst, std::abs (output[c][(size_t) n] - input[c][(size_t) (start + n)]));
                EXPECT_LT (worst, 1.0e-4f) << configuration.name << " call size " << callSize << " channel " << c;
            }
        }
}

// Time ratios keep the frequency of a sine and its level, and the output has exactly the asked length.
TEST (TimeStretcher, StretchKeepsTheFrequencyOfASine)
{
    for (const auto& configuration : { warpConfiguration, segmentConfiguration })
        for (const double stretch : { 0.5, 1.5, 2.0 })
            for (const double frequency : { 110.0, 220.0, 1234.5 })
            {
                const std::int64_t inputLength = 48000;
                const auto length = std::llround (inputLength * stretch);
                auto stretcher = makeStretcher (configuration, 1);
                const auto output = render (stretcher, sine (frequency, inputLength), stretch, length);
                ASSERT_EQ ((std::int64_t) output[0].size(), length);

                const auto middle = length / 2 - 8192;
                const auto measured = measureFrequency (output[0], middle);
                EXPECT_NEAR (cents (measured / frequency), 0.0, 3.0)
                    << configuration.name << " stretch " << stretch << " at " << frequency << " Hz";
                EXPECT_NEAR (rms (output[0], middle, 16384), 0.5 / std::sqrt (2.0), 0.02)
                    << configuration.name << " stretch " << stretch << " at " << frequency << " Hz";
            }
}

// Louder stretches of a sine must land where the time map puts them, at every ratio: their middle
// shows a latency error, their length a wrong ratio. The steps are too small to count as onsets.
TEST (TimeStretcher, StretchPutsEventsAtTheirMappedTimes)
{
    for (const auto& configuration : { warpConfiguration, segmentConfiguration })
        for (const double stretch : { 0.5, 1.0, 1.5, 2.0 })
        {
            // Parts long enough for the level to settle within each, even when squeezed.
            const std::int64_t stepLength = 4 * configuration.block, inputLength = 5 * stepLength;
            auto input = sine (330.0, inputLength);
            for (std::int64_t n = 0; n < inputLength; ++n)
                if ((n / stepLength) % 2 == 0)
                    input[0][(size_t) n] *= 0.6f;

            auto stretcher = makeStretcher (configuration, 1);
            const auto length = std::llround (inputLength * stretch);
            const auto output = render (stretcher, input, stretch, length);

            // Where a sliding RMS crosses the level halfway between loud and quiet. The RMS window
            // makes rises look early and falls late by the same amount: the middle is exact, the
            // length comes out up to a few milliseconds long.
            const auto window = 1336; // ten periods, so the sine itself does not ripple the level
            const auto midLevel = 0.5 * (0.5 + 0.3) / std::sqrt (2.0);
            auto crossing = [&] (double expected, bool rising)
            {
                const auto reach = 0.5 * (double) stepLength * stretch;
                for (auto n = std::llround (expected - reach); n < std::llround (expected + reach); ++n)
                    if (const auto level = rms (output[0], n - window / 2, window); rising ? level > midLevel : level < midLevel)
                        return (double) n;
                return -1.0;
            };

            for (auto loud = stepLength; loud + stepLength < inputLength; loud += 2 * stepLength)
            {
                const auto rise = crossing ((double) loud * stretch, true);
                const auto fall = crossing ((double) (loud + stepLength) * stretch, false);
                EXPECT_NEAR (0.5 * (rise + fall), ((double) loud + 0.5 * stepLength) * stretch, 0.001 * sampleRate)
                    << configuration.name << " stretch " << stretch << ": middle of the loud part from " << loud;
                EXPECT_NEAR (fall - rise, (double) stepLength * stretch, 0.006 * sampleRate)
                    << configuration.name << " stretch " << stretch << ": length of the loud part from " << loud;
            }
        }
}

// An attack after silence must not be heard ahead of its time when stretched (pre-echo), nor late:
// its first milliseconds keep their level. (Long windows smooth a fast decay, so the level is
// allowed to sag a few dB, most with 120 ms blocks at twice the length.)
TEST (TimeStretcher, AttacksStaySharpWhenStretched)
{
    const std::int64_t onset = 20000, inputLength = 44100;
    Channels input (1, std::vector<float> ((size_t) inputLength, 0.0f));
    for (auto n = onset; n < inputLength; ++n)
    {
        const auto t = (double) (n - onset) / sampleRate;
        input[0][(size_t) n] = (float) (0.8 * std::exp (-t / 0.03) * (std::sin (twoPi * 1000.0 * t) + 0.5 * std::sin (twoPi * 2700.0 * t + 1.0)));
    }

    for (const auto& configuration : { warpConfiguration, segmentConfiguration })
        for (const double stretch : { 1.5, 2.0 })
        {
            auto stretcher = makeStretcher (configuration, 1);
            const auto output = render (stretcher, input, stretch, std::llround (inputLength * stretch));
            const auto attack = std::llround ((double) onset * stretch);
            const auto ms = [] (double milliseconds) { return std::llround (milliseconds * 0.001 * sampleRate); };

            const auto before = rms (output[0], attack - ms (10), ms (8));
            const auto after = rms (output[0], attack, ms (10));
            const auto original = rms (input[0], onset, ms (5)); // what those 10 ms stand for at 2x

            std::cout << configuration.name << " stretch " << stretch << ": " << 20.0 * std::log10 (before / after)
                      << " dB before the attack, first 10 ms at " << 20.0 * std::log10 (after / original) << " dB\n";
            EXPECT_LT (20.0 * std::log10 (before / after), -60.0) << configuration.name << " stretch " << stretch;
            EXPECT_GT (20.0 * std::log10 (after / original), -12.0) << configuration.name << " stretch " << stretch;
        }
}

TEST (TimeStretcher, StretchKeepsThePitchOfAVoice)
{
    const auto clip = shortPhrase();
    const Channels input { clip.samples };

    for (const double stretch : { 0.5, 1.5, 2.0 })
    {
        auto stretcher = makeStretcher (warpConfiguration, 1);
        const auto length = std::llround ((double) clip.samples.size() * stretch);
        const auto output = render (stretcher, input, stretch, length);
        ASSERT_EQ ((std::int64_t) output[0].size(), length);

        const auto comparison = comparePitch (clip.samples, output[0], stretch, 0.0);
        std::cout << "voice stretch " << stretch << ": median " << comparison.medianCents << " cents, "
                  << 100.0 * comparison.withinTenCents << "% of " << comparison.frames << " frames within 10 cents\n";
        EXPECT_GT (comparison.frames, 40);
        EXPECT_NEAR (comparison.medianCents, 0.0, 3.0) << "stretch " << stretch;
        EXPECT_GT (comparison.withinTenCents, 0.9) << "stretch " << stretch;
    }
}

// Transposition is independent of the time ratio.
TEST (TimeStretcher, TranspositionMovesTheFrequencyOfASine)
{
    for (const auto& configuration : { warpConfiguration, segmentConfiguration })
        for (const double stretch : { 1.0, 1.5 })
            for (const float semitones : { -12.0f, -5.0f, 7.0f, 12.0f })
            {
                const std::int64_t inputLength = 48000;
                const auto length = std::llround (inputLength * stretch);
                auto stretcher = makeStretcher (configuration, 1, semitones);
                const auto output = render (stretcher, sine (220.0, inputLength), stretch, length);

                const auto measured = measureFrequency (output[0], length / 2 - 8192);
                EXPECT_NEAR (cents (measured / 220.0), 100.0 * semitones, 5.0)
                    << configuration.name << " stretch " << stretch << " by " << semitones;
                EXPECT_NEAR (rms (output[0], length / 2 - 8192, 16384), 0.5 / std::sqrt (2.0), 0.05)
                    << configuration.name << " stretch " << stretch << " by " << semitones;
            }
}

TEST (TimeStretcher, TranspositionMovesThePitchOfAVoice)
{
    const auto clip = shortPhrase();
    const Channels input { clip.samples };

    for (const double stretch : { 1.0, 1.5 })
        for (const float semitones : { -12.0f, -5.0f, 7.0f, 12.0f })
        {
            auto stretcher = makeStretcher (warpConfiguration, 1, semitones);
            const auto length = std::llround ((double) clip.samples.size() * stretch);
            const auto output = render (stretcher, input, stretch, length);

            const auto comparison = comparePitch (clip.samples, output[0], stretch, semitones);
            std::cout << "voice stretch " << stretch << " by " << semitones << ": median " << comparison.medianCents
                      << " cents, " << 100.0 * comparison.withinTenCents << "% of " << comparison.frames
                      << " frames within 10 cents\n";
            EXPECT_GT (comparison.frames, 40);
            EXPECT_NEAR (comparison.medianCents, 0.0, 5.0) << "stretch " << stretch << " by " << semitones;
            EXPECT_GT (comparison.withinTenCents, 0.8) << "stretch " << stretch << " by " << semitones;
        }
}

// Every call writes exactly the asked output: no input holds the sound, a huge input jumps,
// no output just consumes.
TEST (TimeStretcher, CallsWriteExactlyTheAskedOutput)
{
    auto stretcher = makeStretcher (warpConfiguration, 2);
    const auto input = sine (440.0, 200000);
    const Channels stereo { input[0], input[0] };
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    std::int64_t position = 0;
    auto call = [&] (int inputCount, int outputCount)
    {
        const auto fed = slice (stereo, position, position + inputCount);
        position += inputCount;
        Channels out (2, std::vector<float> ((size_t) outputCount + 16, nan));
        stretcher.process (readPointers (fed).data(), inputCount, writePointers (out).data(), outputCount);
        for (auto& channel : out)
        {
            for (int i = 0; i < outputCount; ++i)
                EXPECT_TRUE (std::isfinite (channel[(size_t) i])) << "sample " << i << " of " << outputCount;
            for (int i = outputCount; i < outputCount + 16; ++i)
                EXPECT_TRUE (std::isnan (channel[(size_t) i])) << "wrote past the asked " << outputCount;
        }
        return out;
    };

    for (int i = 0; i < 40; ++i)
        call (256, 256);

    // A hold keeps the tone going at its level and frequency.
    Channels held (1);
    for (int i = 0; i < 80; ++i)
    {
        const auto out = call (0, 256);
        held[0].insert (held[0].end(), out[0].begin(), out[0].begin() + 256);
    }
    EXPECT_NEAR (measureFrequency (held[0], 2000), 440.0, 440.0 * 0.002);
    EXPECT_NEAR (rms (held[0], 4000, 16000), 0.5 / std::sqrt (2.0), 0.03);

    call (100000, 256); // a jump far ahead
    call (300, 0);      // input without output
    call (0, 0);
    call (1, 3000);
    for (int i = 0; i < 20; ++i)
        call (256, 256);
}

TEST (TimeStretcher, RerunsAfterResetAndSeekAreBitIdentical)
{
    const auto clip = shortPhrase();
    const Channels input { clip.samples, clip.samples };

    auto run = [&] (TimeStretcher& stretcher)
    {
        // A ratio that changes every call, with holds.
        Channels out (2);
        std::int64_t position = 0;
        Channels block (2, std::vector<float> (256));
        for (int call = 0; position < (std::int64_t) clip.samples.size() && call < 400; ++call)
        {
            const auto count = (call % 7 == 3) ? 0 : 100 + (call * 37) % 300;
            const auto fed = slice (input, position, position + count);
            position += count;
            stretcher.process (readPointers (fed).data(), count, writePointers (block).data(), 256);
            for (size_t c = 0; c < 2; ++c)
                out[c].insert (out[c].end(), block[c].begin(), block[c].end());
        }
        return out;
    };

    auto stretcher = makeStretcher (warpConfiguration, 2, 3.5f);
    const auto primer = slice (input, 0, stretcher.inputLatency());
    stretcher.seek (readPointers (primer).data(), stretcher.inputLatency(), 1.0);
    const auto first = run (stretcher);

    stretcher.reset();
    stretcher.seek (readPointers (primer).data(), stretcher.inputLatency(), 1.0);
    const auto second = run (stretcher);

    auto fresh = makeStretcher (warpConfiguration, 2, 3.5f);
    fresh.seek (readPointers (primer).data(), fresh.inputLatency(), 1.0);
    const auto third = run (fresh);

    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_EQ (first[c].size(), second[c].size());
        EXPECT_EQ (0, std::memcmp (first[c].data(), second[c].data(), first[c].size() * sizeof (float))) << "after reset and seek";
        EXPECT_EQ (0, std::memcmp (first[c].data(), third[c].data(), first[c].size() * sizeof (float))) << "fresh instance";
    }
    EXPECT_GT (rms (first[0], 0, (std::int64_t) first[0].size()), 0.01);
}

TEST (TimeStretcher, DoesNotAllocateAfterConfigure)
{
    auto stretcher = makeStretcher (segmentConfiguration, 2);
    const auto input = sine (300.0, 60000);
    const Channels stereo { input[0], input[0] };
    Channels out (2, std::vector<float> (4096));
    const auto in = readPointers (stereo);
    const auto outs = writePointers (out);

    EXPECT_NO_ALLOCATION (stretcher.setTransposeSemitones (-7.0f, 0.0f));
    EXPECT_NO_ALLOCATION (stretcher.seek (in.data(), 3000, 0.8));
    EXPECT_NO_ALLOCATION (stretcher.process (in.data(), 20000, outs.data(), 4096));
    EXPECT_NO_ALLOCATION (stretcher.process (in.data(), 0, outs.data(), 4096));
    EXPECT_NO_ALLOCATION (stretcher.process (in.data(), 60000, outs.data(), 256));
    EXPECT_NO_ALLOCATION (stretcher.reset());
}

namespace
{
/**
    Drives the stretcher the way the segment renderer does: seeked with an input latency of
    silence, then fed the segment from its first sample in 256-sample output blocks, the first
    outputLatency() samples dropped. Output q stands for input q / stretch.
*/
std::vector<float> renderSegmentFromSilence (TimeStretcher& stretcher, const std::vector<float>& input, double stretch,
                                             std::int64_t length)
{
    const auto inLatency = stretcher.inputLatency();
    const auto outLatency = stretcher.outputLatency();

    const Channels silence (1, std::vector<float> ((size_t) inLatency, 0.0f));
    stretcher.seek (readPointers (silence).data(), inLatency, 1.0 / stretch);

    std::vector<float> result ((size_t) length, 0.0f);
    Channels block (1, std::vector<float> (256, 0.0f));
    const Channels source { input };
    std::int64_t consumed = 0;

    for (std::int64_t done = 0; done < length + outLatency; done += 256)
    {
        const auto count = (int) std::min<std::int64_t> (256, length + outLatency - done);
        const auto inputEnd = std::max<std::int64_t> (consumed, std::llround ((double) (done + count) / stretch) + inLatency);
        const auto fed = slice (source, consumed, inputEnd);
        stretcher.process (readPointers (fed).data(), (int) (inputEnd - consumed), writePointers (block).data(), count);
        consumed = inputEnd;

        for (int i = 0; i < count; ++i)
            if (const auto q = done + i - outLatency; q >= 0 && q < length)
                result[(size_t) q] = block[0][(size_t) i];
    }
    return result;
}

/** RMS over one period of a sine of `frequency` from `from`: the sine's level whatever its phase. */
double levelOverOnePeriod (const std::vector<float>& signal, std::int64_t from, double frequency)
{
    return rms (signal, from, std::llround (sampleRate / frequency));
}
} // namespace

// A voice that starts at the start of a stretched segment (after the renderer's 1 ms fade-in)
// must be heard at its level at once, not fade in over the stretcher's window.
TEST (TimeStretcher, SoundStartingAfterSeekedSilenceComesOutAtItsLevel)
{
    const std::int64_t inputLength = std::llround (0.6 * sampleRate);
    const auto fadeIn = 0.001 * sampleRate;
    auto tone = sine (220.0, inputLength)[0];
    for (std::int64_t n = 0; n < inputLength; ++n)
        tone[(size_t) n] *= (float) std::min (1.0, (double) n / fadeIn);

    for (const double stretch : { 0.5, 1.0, 1.5, 2.0 })
        for (const float semitones : { -12.0f, -5.0f, 0.0f, 7.0f, 12.0f })
        {
            auto stretcher = makeStretcher (segmentConfiguration, 1, semitones);
            const auto length = std::llround ((double) inputLength * stretch);
            const auto output = renderSegmentFromSilence (stretcher, tone, stretch, length);

            const auto frequency = 220.0 * std::pow (2.0, semitones / 12.0);
            const auto steady = levelOverOnePeriod (output, length / 2, frequency);
            double worst = 0.0, worstAt = 0.0;
            for (double ms = 2.0; ms <= 100.0; ms += 0.5)
            {
                const auto level = levelOverOnePeriod (output, std::llround (ms * 0.001 * sampleRate), frequency);
                const auto db = std::abs (20.0 * std::log10 (std::max (level, 1.0e-9) / steady));
                if (db > worst)
                    worst = db, worstAt = ms;
            }

            std::cout << "stretch " << stretch << ", " << semitones << " st: worst " << worst << " dB at " << worstAt << " ms\n";
            EXPECT_LT (worst, 1.0) << "stretch " << stretch << ", " << semitones << " st, at " << worstAt << " ms";
        }
}
