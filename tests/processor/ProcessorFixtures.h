#pragma once

#include "platform/WholeSavedSettings.h"
#include "processor/PluginProcessor.h"
#include "support/OfflineProcessorRunner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>

/** The audio thread's state, for tests: look only while no audio runs. */
struct ProcessorProbe
{
    static double preparedSampleRate (const KelmoraAudioProcessor& p) { return p.sampleRate; }
    static const kelmora::dsp::MpmPitchDetector& detector (const KelmoraAudioProcessor& p) { return p.detector; }
    static bool liveActive (const KelmoraAudioProcessor& p) { return p.liveActive; }
    static const kelmora::dsp::TdPsolaPitchShifter& shifter (const KelmoraAudioProcessor& p) { return p.shifter; }
    static void setOfflineWaitTimeout (KelmoraAudioProcessor& p, double ms) { p.offlineWaitTimeoutMs = ms; }
    static void setHostRegionWaitTimeout (KelmoraAudioProcessor& p, double ms) { p.araWaitTimeoutMs = ms; }
    static bool hostRegionWaitExpired (const KelmoraAudioProcessor& p) { return p.araWaitExpired; }
};

namespace kelmora::test
{
/** Sets a parameter to a plain value the way a host would. */
inline void setParameter (KelmoraAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline float parameterValue (const KelmoraAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

/** A processor as a format's wrapper builds it (with that wrapper type). */
inline std::unique_ptr<KelmoraAudioProcessor> makeProcessorFor (juce::AudioProcessor::WrapperType format)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (format);
    auto processor = std::make_unique<KelmoraAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** A processor as the standalone app's window builds it (its wrapper type is the standalone's). */
inline std::unique_ptr<KelmoraAudioProcessor> makeStandaloneProcessor()
{
    return makeProcessorFor (juce::AudioProcessor::wrapperType_Standalone);
}

/** The standalone app's own settings file as the app opens it: written whole, by its autosave and
    at the end, never by a timer of JUCE's. */
inline std::unique_ptr<kelmora::WholeSavedSettings> openAppSettings (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    return std::make_unique<kelmora::WholeSavedSettings> (file, options);
}

/** Switches the processor between mono and stereo main buses. */
inline bool useChannels (KelmoraAudioProcessor& processor, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return processor.setBusesLayout (layout);
}

/** White noise whose level steps every 97 samples, different per channel: any
    misalignment or channel mix-up shows at once. */
inline juce::AudioBuffer<float> steppedNoise (int channels, int length, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, sample (random) * (0.1f + 0.08f * (float) ((i / 97 + c) % 10)));
    return buffer;
}

/** How long fn takes, in milliseconds. */
inline double millisecondsOf (const std::function<void()>& fn)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    fn();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

inline juce::AudioBuffer<float> constantSignal (int channels, int length, float value)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, length);
    return buffer;
}
} // namespace kelmora::test
