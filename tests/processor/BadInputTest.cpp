#include "processor/ProcessorFixtures.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelmora::test;

namespace
{
// A host can hand the plug-in garbage: a burst of NaN, infinity or subnormal
// samples. Whatever comes out while the burst passes through, the processor must
// recover: once the burst has left the dry delay and the engines' windows, every
// output sample is finite again and the voice is audible.
struct BadSample
{
    const char* name;
    float value;
};
const BadSample kBadSamples[] = {
    { "NaN", std::numeric_limits<float>::quiet_NaN() },
    { "+inf", std::numeric_limits<float>::infinity() },
    { "-inf", -std::numeric_limits<float>::infinity() },
    { "subnormal", std::numeric_limits<float>::denorm_min() },
    { "huge", 3.0e38f },
};

struct Setup
{
    const char* name;
    bool live;
    float formantShift;
    float godMode;
};
const Setup kSetups[] = {
    { "normal", false, 0.0f, 0.0f },
    { "formant and enhancer", false, 5.0f, 80.0f },
    { "Live", true, 0.0f, 80.0f },
};

juce::AudioBuffer<float> voiceWithBurst (double rate, float bad, int burstStart, int burstLength)
{
    auto clip = SyntheticVoice::render (SyntheticVoice::tenor (rate));
    auto buffer = clip.toBuffer (2);
    for (int c = 0; c < 2; ++c)
        for (int i = burstStart; i < burstStart + burstLength && i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, bad);
    return buffer;
}

bool allFinite (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

float rms (const juce::AudioBuffer<float>& buffer, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    return (float) std::sqrt (sum / std::max (1, to - from));
}
} // namespace

TEST (ProcessorBadInput, RecoversFromNonFiniteAndSubnormalBursts)
{
    struct Run
    {
        double rate;
        int blockSize;
    };
    for (const auto [rate, blockSize] : { Run { 44100.0, 64 }, Run { 96000.0, 512 } })
        for (const auto& setup : kSetups)
            for (const auto& bad : kBadSamples)
                {
                    SCOPED_TRACE (testing::Message() << setup.name << ", " << bad.name << " at " << rate
                                                     << " Hz in blocks of " << blockSize);
                    KelmoraAudioProcessor processor;
                    setParameter (processor, "liveMode", setup.live ? 1.0f : 0.0f);
                    setParameter (processor, "formantShift", setup.formantShift);
                    setParameter (processor, "godMode", setup.godMode);
                    setParameter (processor, "retuneSpeed", 200.0f);

                    const int burstStart = (int) (0.8 * rate);
                    const int burstLength = (int) (0.05 * rate);
                    const auto input = voiceWithBurst (rate, bad.value, burstStart, burstLength);

                    OfflineRunOptions options;
                    options.blockSize = blockSize;
                    const auto result = OfflineProcessorRunner::run (processor, input, rate, options);

                    // The burst has left every delay line and analysis window half a
                    // second after it ended (the longest latency is 2954 samples at 96 kHz).
                    const int settled = burstStart + burstLength + (int) (0.5 * rate);
                    const int end = result.output.getNumSamples();
                    ASSERT_LT (settled, end);
                    EXPECT_TRUE (allFinite (result.output, 0, burstStart));
                    EXPECT_TRUE (allFinite (result.output, settled, end));
                    EXPECT_GT (rms (result.output, settled, end), 0.01f) << "the voice did not come back";
                }
}
