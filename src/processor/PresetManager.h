#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace kelmora::presets
{
/**
    The ten factory presets of the live correction, and which preset the
    current settings are. A factory preset sets seven parameters (retune speed,
    humanize, correction amount, formant switch, mode, formant shift, ultra
    steps); everything else stays as it is.

    Threads: the interface calls everything on the message thread. The state
    writer may call getCurrentPreset on any thread: it only reads
    currentPreset (an atomic) and the parameters' values (atomics too). No
    operation locks or fails.
*/
class PresetManager
{
public:
    static constexpr int kNumFactoryPresets = 10;

    /** The seven values of one preset, in parameter units. */
    struct PresetValues
    {
        float retuneSpeed = 0.0f;
        float humanize = 0.0f;
        float correctionAmount = 0.0f;
        float formantPreserve = 0.0f;
        float mode = 0.0f;
        float formantShift = 0.0f;
        float ultraRetune = 0.0f;
    };

    /** Looks up the seven parameters in the tree; the tree must outlive the manager. */
    explicit PresetManager (juce::AudioProcessorValueTreeState& parameterTree);

    /** The name of factory preset index (0..9); empty for any other index. */
    static juce::String factoryPresetName (int index);

    /** The first factory preset called name, or -1 when none is. */
    static int findFactoryPreset (const juce::String& name);

    /** The values factory preset index (0..9) sets, each a legal value of its parameter. */
    PresetValues presetValues (int index) const;

    /** The last applied or restored factory preset while the parameters still
        hold its values (within 0.001), else -1. */
    int getCurrentPreset() const;

    /** Sets the seven parameters to factory preset index, notifying the host,
        and forgets the user preset name. An index outside 0..9 is ignored. */
    void applyPreset (int index);

    /** The factory preset's name, the user preset's name while its stored
        values still hold, or "Custom". */
    juce::String getDisplayName() const;

    /** Index 0..9 of the factory preset last applied or restored; any other
        value means none. The interface sets -1 when it loads or saves a user
        preset; the state reader sets the restored index. */
    std::atomic<int> currentPreset { -1 };

    /** Where the interface keeps the user's preset files. */
    juce::File presetsFolder;

    /** Name and parameter values (id -> value) of the user preset the
        interface last loaded or saved; the name is empty when none. */
    juce::String userPresetName;
    juce::NamedValueSet userPresetValues;

private:
    static constexpr int kNumPresetParameters = 7;

    static float currentValue (const juce::RangedAudioParameter& parameter);
    static std::array<float, kNumPresetParameters> asArray (const PresetValues& values);

    juce::AudioProcessorValueTreeState& state;
    std::array<juce::RangedAudioParameter*, kNumPresetParameters> parameters {};
};
} // namespace kelmora::presets
