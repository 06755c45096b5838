/*
 * Checks what the processor tells its host and what it does with settings, bypassed audio and
 * saved state. The tests drive it as a host would, through bus layouts, prepareToPlay,
 * processBlock and the state calls, without opening an editor. The settings test also touches two
 * things that outlive a processor, the user's settings file and a flag shared by the whole
 * process, and clears both at its end.
 */
#include "manual/analysis/AlgorithmCatalog.h"
#include "processor/PluginProcessor.h"
#include "support/InvalidUtf8.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layoutOf (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

void writeSetting (const juce::String& key, const juce::var& value)
{
    juce::PropertiesFile settings (userSettingsOptions());
    settings.setValue (key, value);
    // save() writes the file at once, so a processor built next finds the value.
    ASSERT_TRUE (settings.save());
}
} // namespace

TEST (PluginProcessor, FixedAnswersToTheHost)
{
    KelmoraAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Tallowmere");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Current State");
    EXPECT_EQ (processor.getProgramName (1), "");
    // With a single program, 3 is out of range, and the request must leave the current program at
    // 0.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (PluginProcessor, AcceptsOnlyMatchingMonoOrStereoBuses)
{
    KelmoraAudioProcessor processor;
    struct Case
    {
        Set input, output;
        bool supported;
    };
    // Equal layouts are not enough: 5.1 and LCR match on both sides and are still refused, as is a
    // disabled bus on either side.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (layoutOf (c.input, c.output)), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
}

TEST (PluginProcessor, ReadsTheExperimentalSettingAtConstruction)
{
    // No message manager exists in this test binary: the flag is still read.
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);

    // The test deletes and overwrites this file, so HOME has to point to a place whose settings
    // may be lost.
    const auto settingsFile = userSettingsOptions().getDefaultFile();
    EXPECT_TRUE (settingsFile.getFullPathName().endsWith ("/.config/Orvane Audio/Kelmora Pro.settings"))
        << settingsFile.getFullPathName();
    EXPECT_TRUE (settingsFile.getFullPathName().startsWith (juce::SystemStats::getEnvironmentVariable ("HOME", {})));

    settingsFile.deleteFile();
    {
        // usableAlgorithm takes no processor: the constructor reads the setting into shared state.
        // With no file the switch is off, and polySustain falls back to general.
        KelmoraAudioProcessor processor;
        EXPECT_EQ (kelmora::manual::usableAlgorithm (kelmora::manual::AlgorithmKind::polySustain),
                   kelmora::manual::AlgorithmKind::general);
    }

    writeSetting ("experimentalAlgorithms", true);
    {
        KelmoraAudioProcessor processor;
        EXPECT_EQ (kelmora::manual::usableAlgorithm (kelmora::manual::AlgorithmKind::polySustain),
                   kelmora::manual::AlgorithmKind::polySustain);
    }

    // A settings file that is not UTF-8 is not parsed here (the editor sets it aside): the switch reads off.
    for (const auto& bad : kelmora::test::invalidUtf8Cases())
    {
        SCOPED_TRACE (bad.what);
        // The switch is 1 in this text, and before the first case the flag is still on from the
        // block above, so a result of general shows that the constructor turned it off in spite of
        // both.
        const auto bytes = textWith (bad, "<PROPERTIES><VALUE name=\"experimentalAlgorithms\" val=\"1\"/><VALUE name=\"x\" val=\"@\"/></PROPERTIES>");
        ASSERT_TRUE (settingsFile.replaceWithData (bytes.data(), bytes.size()));
        KelmoraAudioProcessor processor;
        EXPECT_EQ (kelmora::manual::usableAlgorithm (kelmora::manual::AlgorithmKind::polySustain),
                   kelmora::manual::AlgorithmKind::general);
    }

    settingsFile.deleteFile();
    // The flag outlives the processors, so it is reset for the tests that follow.
    kelmora::manual::setExperimentalAlgorithms (false);
}

TEST (PluginProcessor, BypassedPassesAudioThroughDelayedByTheLatency)
{
    KelmoraAudioProcessor processor;
    auto* bypass = processor.apvts.getParameter ("bypass");
    bypass->setValueNotifyingHost (1.0f);
    processor.prepareToPlay (44100.0, 256);
    const int latency = processor.getLatencySamples();
    ASSERT_EQ (latency, 1358);

    // The 2048 samples exceed the latency of 1358, so 690 delayed samples are compared besides the
    // leading silence. The channels get different frequencies, so swapped channels would fail.
    juce::AudioBuffer<float> input (2, 8 * 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, std::sin (0.01f * static_cast<float> (i * (ch + 1))));

    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += 256)
    {
        juce::AudioBuffer<float> block (2, 256);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, 256);
        processor.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
            {
                // Until the latency has passed there is no input to compare with, and silence is
                // expected. The first input sample comes out at 1358, which is index 78 of the
                // block starting at 1280.
                const int source = start + i - latency;
                ASSERT_NEAR (block.getSample (ch, i), source < 0 ? 0.0f : input.getSample (ch, source), 1e-6f);
            }
    }
}

TEST (PluginProcessor, StateRoundTripRestoresParameters)
{
    KelmoraAudioProcessor source;
    auto* retune = source.apvts.getParameter ("retuneSpeed");
    // 120 differs from the default of 180, so a target that restored nothing would fail.
    retune->setValueNotifyingHost (retune->convertTo0to1 (120.0f));
    juce::MemoryBlock state;
    source.getStateInformation (state);

    KelmoraAudioProcessor target;
    target.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_FLOAT_EQ (target.apvts.getRawParameterValue ("retuneSpeed")->load(), 120.0f);

    // A block that is not a state leaves the parameters alone.
    const char garbage[] = "not a state at all";
    target.setStateInformation (garbage, sizeof (garbage));
    EXPECT_FLOAT_EQ (target.apvts.getRawParameterValue ("retuneSpeed")->load(), 120.0f);
}
