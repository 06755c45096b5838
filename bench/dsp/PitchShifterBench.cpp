// Cost of one second of audio through the live shifters and the enhancer
// (mono voice, 512-sample blocks, a command every 5 ms like the processor's).

#include "dsp/GodMode.h"
#include "dsp/LiveSplicePitchShifter.h"
#include "dsp/TdPsolaPitchShifter.h"
#include "support/SyntheticVoice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelmora::bench::pitch_shifter_bench
{
namespace
{
constexpr int kBlock = 512;

// The phrase is cut, or padded with silence if it is shorter, to exactly one second of samples, so
// the work per iteration does not depend on the length of the rendered phrase.
std::vector<float> oneSecondOfVoice (double rate)
{
    auto samples = kelmora::test::SyntheticVoice::render (kelmora::test::SyntheticVoice::tenor (rate)).samples;
    samples.resize ((size_t) rate);
    return samples;
}

// Selects the one setting in which the tdPsola runs differ: formant sets a formant shift of 4,
// ultra passes 0.7 with each command, and plain leaves both at 0.
enum class PsolaVariant
{
    plain,
    formant,
    ultra
};

void tdPsola (benchmark::State& state, PsolaVariant variant)
{
    const double rate = (double) state.range (0);
    const auto input = oneSecondOfVoice (rate);
    // Rounded to whole samples: 220.5 becomes 221 at 44100, and 96000 gives 480.
    const auto hop = (std::int64_t) std::lround (0.005 * rate);
    kelmora::dsp::TdPsolaPitchShifter shifter;
    shifter.prepare (rate, kBlock, 2, 1000.0f);
    shifter.setFormantShift (variant == PsolaVariant::formant ? 4.0f : 0.0f);
    std::vector<float> left (kBlock), right (kBlock);
    float* channels[2] = { left.data(), right.data() };
    // Both positions run on across iterations, because the shifter is prepared once and sees one
    // continuous stream while the input starts over.
    std::int64_t written = 0, nextCommand = hop;

    for (auto _ : state)
    {
        // Only whole blocks are played: at 44100 that is 86 blocks or 44032 samples, and the last
        // 68 are left out.
        for (size_t start = 0; start + kBlock <= input.size(); start += kBlock)
        {
            std::copy_n (input.begin() + (long) start, kBlock, left.begin());
            std::copy_n (input.begin() + (long) start, kBlock, right.begin());
            // Commands due by the end of this block are queued before it is processed. At 44100
            // the first block gets those for 221 and 442; 663 waits for the next one. Each
            // position is moved back by half the shifter's latency.
            for (; nextCommand <= written + kBlock; nextCommand += hop)
                shifter.pushCommand (nextCommand - shifter.latency / 2, (float) (rate / 220.0), 1.19f, true, 8.0f, false,
                                     variant == PsolaVariant::ultra ? 0.7f : 0.0f, -1);
            // The last argument is the same memory as channels[0], and the shifter gets writable
            // buffers, hence the fresh copy of the input before each block.
            shifter.process (channels, 2, kBlock, left.data());
            written += kBlock;
        }
        benchmark::DoNotOptimize (left.data());
    }
    state.SetLabel ("per second of stereo audio");
}

void spliceShifter (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto input = oneSecondOfVoice (rate);
    const auto hop = (std::int64_t) std::lround (0.005 * rate);
    kelmora::dsp::LiveSplicePitchShifter shifter;
    shifter.prepare (rate, 2, kBlock);
    std::vector<float> left (kBlock), right (kBlock);
    float* channels[2] = { left.data(), right.data() };
    // Starting at 0 puts a command ahead of the very first sample.
    std::int64_t written = 0, nextCommand = 0;

    for (auto _ : state)
    {
        for (size_t start = 0; start + kBlock <= input.size(); start += kBlock)
        {
            std::copy_n (input.begin() + (long) start, kBlock, left.begin());
            std::copy_n (input.begin() + (long) start, kBlock, right.begin());
            // Feed in hop-sized pieces with a command after each, as the audio callback does.
            for (int offset = 0; offset < kBlock;)
            {
                // A piece ends at the block's end or at the next command, whichever comes first.
                // At 44100 the first block splits into 221, 221 and 70 samples, and the second
                // begins with 151.
                const int piece = (int) std::min<std::int64_t> (kBlock - offset, nextCommand - (written + offset));
                // Zero means the stream has reached the command's position: push it, move on by
                // one hop and retry. As hop is positive, the retry yields a piece.
                if (piece <= 0)
                {
                    shifter.pushCommand ({ nextCommand, (float) (rate / 220.0), 1.19f, 0.0f, true, false });
                    nextCommand += hop;
                    continue;
                }
                float* pieceChannels[2] = { channels[0] + offset, channels[1] + offset };
                shifter.processChunk (pieceChannels, 2, piece, pieceChannels[0], true);
                offset += piece;
            }
            written += kBlock;
        }
        benchmark::DoNotOptimize (left.data());
    }
    state.SetLabel ("per second of stereo audio");
}

// Runs sample by sample, so unlike the block loops it covers the whole second. The state advances
// once per sample, before both channels are processed; the outputs are summed so that the work has
// a used result.
void enhancer (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto input = oneSecondOfVoice (rate);
    kelmora::dsp::GodMode godMode;
    godMode.prepare (rate, kBlock, 0.8f);
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (float x : input)
        {
            godMode.advance();
            sink += godMode.processSample (0, x) + godMode.processSample (1, x);
        }
        benchmark::DoNotOptimize (sink);
    }
    state.SetLabel ("per second of stereo audio");
}
} // namespace

// The Arg value is the sample rate the functions read from range(0).
BENCHMARK_CAPTURE (tdPsola, plain, PsolaVariant::plain)->Arg (44100)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tdPsola, formantShift, PsolaVariant::formant)->Arg (44100)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tdPsola, ultra, PsolaVariant::ultra)->Arg (44100)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (spliceShifter)->Arg (44100)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (enhancer)->Arg (44100)->Arg (96000)->Unit (benchmark::kMillisecond);
} // namespace kelmora::bench::pitch_shifter_bench
