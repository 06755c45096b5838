/*
 * Times processBlock of a whole KelmoraAudioProcessor in four modes, each at 44.1 and 48 kHz. Each
 * registered function passes its mode to processBlockCost, which sets the parameters, prepares the
 * processor and then feeds it a looping sung clip block by block. The processor and the read
 * position carry on from one iteration to the next, so later iterations continue through the clip.
 */
#include "processor/PluginProcessor.h"
#include "support/SyntheticVoice.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
using kelmora::test::SyntheticVoice;

enum class ProcessorMode
{
    normal,
    live,
    formantShift,
    enhancer
};

// Takes the value in the parameter's own units and converts it, because setValueNotifyingHost
// expects 0 to 1. The id must exist in apvts, since the pointer is used unchecked.
void setParameter (KelmoraAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Cost of the whole audio callback on a sung phrase, stereo, 512-sample
    blocks, correcting to C major at a fast retune. One iteration processes
    the whole blocks of one second of audio, so the time per iteration in
    milliseconds divided by 10 is about the percentage of one core that real
    time needs ("realtime_x": seconds of audio processed per second). */
void processBlockCost (benchmark::State& state, ProcessorMode mode)
{
    const double rate = static_cast<double> (state.range (0));
    constexpr int blockSize = 512;
    const auto clip = SyntheticVoice::render (SyntheticVoice::tenor (rate));
    const auto input = clip.toBuffer (2);

    KelmoraAudioProcessor processor;
    setParameter (processor, "key", 0.0f);
    setParameter (processor, "scale", 1.0f);
    setParameter (processor, "retuneSpeed", 190.0f);
    // At most one of these three is nonzero in a run; normal mode leaves all of them at 0.
    setParameter (processor, "liveMode", mode == ProcessorMode::live ? 1.0f : 0.0f);
    setParameter (processor, "formantShift", mode == ProcessorMode::formantShift ? 3.0f : 0.0f);
    setParameter (processor, "godMode", mode == ProcessorMode::enhancer ? 70.0f : 0.0f);
    // prepareToPlay does not itself update the rate and block size that the JUCE base class
    // reports, so they are set first.
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    // Whole blocks only: 86 at 44100 Hz and 93 at 48000 Hz, slightly under a second of audio.
    const int blocksPerSecond = static_cast<int> (rate) / blockSize;
    int position = 0;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            // Wraps before a block would read past the clip, dropping a tail shorter than one
            // block.
            if (position + blockSize > input.getNumSamples())
                position = 0;
            // processBlock overwrites its buffer, so fresh input is copied in each time; otherwise
            // the next call would process earlier output.
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, position, blockSize);
            position += blockSize;
            processor.processBlock (block, midi);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    // Counts the samples really processed, so the rounding down of blocksPerSecond does not
    // inflate the rate.
    const double audioSeconds = static_cast<double> (state.iterations()) * blocksPerSecond * blockSize / rate;
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

void normalMode (benchmark::State& state) { processBlockCost (state, ProcessorMode::normal); }
void liveMode (benchmark::State& state) { processBlockCost (state, ProcessorMode::live); }
void formantShift (benchmark::State& state) { processBlockCost (state, ProcessorMode::formantShift); }
void enhancer (benchmark::State& state) { processBlockCost (state, ProcessorMode::enhancer); }
} // namespace

BENCHMARK (normalMode)->Name ("ProcessBlock/stereo512/normal/rate")->Arg (44100)->Arg (48000)->Unit (benchmark::kMillisecond);
BENCHMARK (liveMode)->Name ("ProcessBlock/stereo512/live/rate")->Arg (44100)->Arg (48000)->Unit (benchmark::kMillisecond);
BENCHMARK (formantShift)->Name ("ProcessBlock/stereo512/formantShift/rate")->Arg (44100)->Arg (48000)->Unit (benchmark::kMillisecond);
BENCHMARK (enhancer)->Name ("ProcessBlock/stereo512/enhancer/rate")->Arg (44100)->Arg (48000)->Unit (benchmark::kMillisecond);
