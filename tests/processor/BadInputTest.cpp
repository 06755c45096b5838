#include "processor/ProcessorFixtures.h"
#include "support/AllocationGuard.h"
#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

// A non-finite value may reach the chain in many ways: a host block of NaN or
// infinity, samples so large that a gain overflows them, a host that writes a
// parameter as NaN for a while. Whatever it was, the block after it is finite.
TEST (ProcessorBadInput, OutputIsFiniteAgainInTheBlockAfterABadOne)
{
    using Spoil = std::function<void (KelmoraAudioProcessor&, juce::AudioBuffer<float>&)>;
    struct Bad
    {
        const char* name;
        Spoil spoil;                                   // the one bad block
        std::function<void (KelmoraAudioProcessor&)> heal; // what the host does after it
        double within;                                 // how close to the clean run it plays at the end (relative)
    };
    const auto fill = [] (float value) -> Spoil
    { return [value] (KelmoraAudioProcessor&, juce::AudioBuffer<float>& b) { for (int c = 0; c < b.getNumChannels(); ++c) juce::FloatVectorOperations::fill (b.getWritePointer (c), value, b.getNumSamples()); }; };
    const auto raw = [] (const char* id, float value) -> std::function<void (KelmoraAudioProcessor&)>
    { return [id, value] (KelmoraAudioProcessor& p) { p.apvts.getRawParameterValue (id)->store (value); }; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto everyParameter = [] (float value) -> Spoil
    {
        return [value] (KelmoraAudioProcessor& p, juce::AudioBuffer<float>&)
        {
            for (auto* parameter : p.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                    p.apvts.getRawParameterValue (ranged->paramID)->store (value);
        };
    };
    const auto healEveryParameter = [] (KelmoraAudioProcessor& p)
    {
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                p.apvts.getRawParameterValue (ranged->paramID)->store (ranged->convertFrom0to1 (ranged->getValue()));
    };
    // The end of a clean run plays the voice at a level (rms) of 0.054 to 0.060. After a bad block
    // of samples (or a dry/wet that was no number) it plays exactly so, to rounding (at most 1.3e-7
    // apart, measured); after a block where every parameter was no number, within 7 % of it
    // (6.1 % at most, measured: Live at 48 kHz).
    constexpr double samplesOnly = 1e-5, everyParameterRestarted = 0.07;
    const Bad bads[] = {
        { "a block of NaN", fill (nan), {}, samplesOnly },
        { "a block of +inf", fill (inf), {}, samplesOnly },
        { "a block of -inf", fill (-inf), {}, samplesOnly },
        { "a block of 3e38 at +12 dB input gain",
          [fill] (KelmoraAudioProcessor& p, juce::AudioBuffer<float>& b) { p.apvts.getRawParameterValue ("inputGain")->store (12.0f); fill (3.0e38f) (p, b); },
          [raw] (KelmoraAudioProcessor& p) { raw ("inputGain", 0.0f) (p); }, samplesOnly },
        { "dryWet NaN for a block",
          [raw] (KelmoraAudioProcessor& p, juce::AudioBuffer<float>&) { raw ("dryWet", std::numeric_limits<float>::quiet_NaN()) (p); },
          [raw] (KelmoraAudioProcessor& p) { raw ("dryWet", 100.0f) (p); }, samplesOnly },
        { "every parameter NaN for a block", everyParameter (nan), healEveryParameter, everyParameterRestarted },
        { "every parameter +inf for a block", everyParameter (inf), healEveryParameter, everyParameterRestarted },
    };

    struct Run
    {
        double rate;
        int blockSize;
    };
    for (const auto [rate, blockSize] : { Run { 44100.0, 64 }, Run { 48000.0, 480 }, Run { 96000.0, 1024 } })
        for (const bool live : { false, true })
        {
            const auto voice = SyntheticVoice::render (SyntheticVoice::tenor (rate)).toBuffer (2);
            const int blocks = voice.getNumSamples() / blockSize;
            const int badBlock = blocks / 2;

            // Plays the voice block by block with the bad one (none: a clean run) and returns
            // the mean level (rms) of the blocks of its last eighth.
            const auto lateLevelWith = [&] (const Bad* bad)
            {
                KelmoraAudioProcessor processor;
                setParameter (processor, "liveMode", live ? 1.0f : 0.0f);
                setParameter (processor, "godMode", 80.0f);
                setParameter (processor, "formantShift", 3.0f);
                processor.prepareToPlay (rate, blockSize);

                juce::AudioBuffer<float> block (2, blockSize);
                juce::MidiBuffer midi;
                double lateLevel = 0.0;
                int lateBlocks = 0;
                for (int k = 0; k < blocks; ++k)
                {
                    for (int c = 0; c < 2; ++c)
                        block.copyFrom (c, 0, voice, c, k * blockSize, blockSize);
                    if (bad != nullptr && k == badBlock)
                        bad->spoil (processor, block);
                    if (bad != nullptr && k == badBlock + 1 && bad->heal)
                        bad->heal (processor);

                    if (k >= badBlock)
                        EXPECT_NO_ALLOCATION (processor.processBlock (block, midi));
                    else
                        processor.processBlock (block, midi);

                    if (k > badBlock && ! allFinite (block, 0, blockSize))
                    {
                        ADD_FAILURE() << "block " << k - badBlock << " after the bad one is not finite";
                        return 0.0;
                    }
                    if (k > blocks - blocks / 8)
                    {
                        lateLevel += rms (block, 0, blockSize);
                        ++lateBlocks;
                    }
                }
                return lateLevel / lateBlocks;
            };

            const double clean = lateLevelWith (nullptr);
            EXPECT_GT (clean, 0.04) << (live ? "Live" : "Normal") << " at " << rate << " Hz: the clean run is too quiet";
            for (const auto& bad : bads)
            {
                SCOPED_TRACE (testing::Message() << bad.name << (live ? ", Live" : ", Normal") << " at " << rate
                                                 << " Hz in blocks of " << blockSize);
                EXPECT_NEAR (lateLevelWith (&bad), clean, bad.within * clean)
                    << "the voice did not come back as it plays without the bad block";
            }
        }
}

// A saved state may carry values that are not numbers (a host's damaged project):
// each such parameter keeps its default, as a preset with such a value does.
TEST (ProcessorBadInput, NonFiniteValuesInAStateLeaveTheirParametersAtTheirDefaults)
{
    for (const double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (bad);
        KelmoraAudioProcessor source;
        auto tree = source.apvts.copyState();
        int spoiled = 0;
        for (auto child : tree)
            if (child.hasType ("PARAM"))
            {
                child.setProperty ("value", bad, nullptr);
                ++spoiled;
            }
        ASSERT_EQ (spoiled, 23);
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), state);

        KelmoraAudioProcessor processor;
        processor.setStateInformation (state.getData(), (int) state.getSize());
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                EXPECT_EQ (parameterValue (processor, ranged->paramID.toRawUTF8()),
                           ranged->convertFrom0to1 (ranged->getDefaultValue()))
                    << ranged->paramID;

        const auto input = SyntheticVoice::render (SyntheticVoice::tenor (44100.0)).toBuffer (2);
        const auto result = OfflineProcessorRunner::run (processor, input, 44100.0, {});
        EXPECT_TRUE (allFinite (result.output, 0, result.output.getNumSamples()));
        EXPECT_GT (rms (result.output, 0, result.output.getNumSamples()), 0.01f);
    }
}

namespace kelmora::test::bad_input_test
{
/** A steady sine tone fed block by block, its phase running on between blocks. */
struct SteadyTone
{
    double hz = 450.0;
    double rate = 44100.0;
    double phase = 0.0;

    void fill (juce::AudioBuffer<float>& block)
    {
        const double step = juce::MathConstants<double>::twoPi * hz / rate;
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto sample = (float) (0.3 * std::sin (phase));
            phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
            for (int c = 0; c < block.getNumChannels(); ++c)
                block.setSample (c, i, sample);
        }
    }
};

/** Plays `seconds` of the tone and returns the output of its last `keptSeconds`. */
std::vector<float> playTone (KelmoraAudioProcessor& processor, SteadyTone& tone, juce::AudioBuffer<float>& block,
                             double seconds, double keptSeconds)
{
    const int blocks = (int) std::ceil (seconds * tone.rate / block.getNumSamples());
    const int firstKept = blocks - (int) std::ceil (keptSeconds * tone.rate / block.getNumSamples());
    juce::MidiBuffer midi;
    std::vector<float> kept;
    for (int k = 0; k < blocks; ++k)
    {
        tone.fill (block);
        processor.processBlock (block, midi);
        if (k >= firstKept)
            kept.insert (kept.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
    }
    return kept;
}

double medianPitchOf (const std::vector<float>& output, double rate)
{
    return ReferencePitchTracker().medianF0 (output, rate, 300.0, 700.0, 0.0, 0.005);
}
} // namespace kelmora::test::bad_input_test

// The shifters apply a correction once their own clock reaches the time stamped on it. A bad
// block restarts them: if the stamps ran on from the start of playback while their clocks went
// back to 0, correction would stay off for as long as the plug-in had run. Measured on the pitch
// of the output, after a long run.
TEST (ProcessorBadInput, CorrectionIsBackSoonAfterABadBlockWhateverTheUptime)
{
    using namespace kelmora::test::bad_input_test;
    struct Bad
    {
        const char* name;
        float value;
        bool alternating;
    };
    const Bad bads[] = { { "3e38", 3.0e38f, false }, { "+-3e38", 3.0e38f, true }, { "+-1e38", 1.0e38f, true } };
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;

    for (const bool live : { false, true })
        for (const auto& bad : bads)
        {
            SCOPED_TRACE (testing::Message() << (live ? "Live" : "Normal") << ", a block of " << bad.name);
            KelmoraAudioProcessor processor;
            setParameter (processor, "liveMode", live ? 1.0f : 0.0f);
            setParameter (processor, "key", 9.0f);   // A
            setParameter (processor, "scale", 0.0f); // chromatic
            setParameter (processor, "retuneSpeed", 200.0f);
            processor.prepareToPlay (rate, blockSize);

            // 450 Hz is 39 cents above A4: corrected, it comes out at 440 Hz.
            SteadyTone tone;
            juce::AudioBuffer<float> block (2, blockSize);
            const auto before = playTone (processor, tone, block, 20.0, 1.0);
            ASSERT_NEAR (medianPitchOf (before, rate), 440.0, 1.5) << "not corrected before the bad block";

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, bad.alternating && (i % 2) != 0 ? -bad.value : bad.value);
            juce::MidiBuffer midi;
            processor.processBlock (block, midi);

            // From 0.4 s after the bad block on, the tone is corrected again.
            const auto after = playTone (processor, tone, block, 1.4, 1.0);
            EXPECT_NEAR (medianPitchOf (after, rate), 440.0, 1.5) << "correction did not come back";
        }
}
