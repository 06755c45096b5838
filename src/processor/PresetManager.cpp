/*
 * Turns a fixed table of presets into parameter values and works out which preset the current
 * settings match. Applying a preset writes its row to the parameters and then records its index.
 * The queries trust that index only while a fresh comparison with the live values succeeds. The
 * row built in presetValues, the ID list and asArray share one order, so a change to one must be
 * made in all three.
 */
#include "processor/PresetManager.h"

#include "platform/DataFolders.h"

#include <algorithm>
#include <cmath>

namespace kelmora::presets
{
namespace
{
struct FactoryPreset
{
    const char* name;
    float retuneTimeMs; ///< what the correction engine gets: 200 - retuneSpeed
    float humanize;
    float correctionAmount;
    int mode; ///< 0 Natural, 1 Balanced, 2 Hard
};

// Every preset also switches the formant shift on at 0 semitones and the ultra steps off.
constexpr FactoryPreset kFactoryPresets[PresetManager::kNumFactoryPresets] = {
    { "Natural Vocal Tight", 90.0f, 60.0f, 70.0f, 0 },
    { "Hard Tune Pop", 15.0f, 10.0f, 100.0f, 2 },
    { "Robotic Trap Vocal", 0.0f, 0.0f, 100.0f, 2 },
    { "Gentle Correction", 180.0f, 80.0f, 45.0f, 0 },
    { "Fast Modern Vocal", 35.0f, 25.0f, 90.0f, 1 },
    { "Subtle Ballad", 200.0f, 90.0f, 35.0f, 0 },
    { "Modern Rap Vocal", 20.0f, 15.0f, 100.0f, 2 },
    { "Clean Lead Vocal", 70.0f, 45.0f, 85.0f, 1 },
    { "Smooth R&B Vocal", 110.0f, 65.0f, 70.0f, 0 },
    { "Extreme Pitch Lock", 0.0f, 0.0f, 100.0f, 2 },
};

// The parameters a factory preset sets, in the order of PresetValues.
constexpr const char* kPresetParameterIds[] = {
    "retuneSpeed", "humanize", "correctionAmount", "formantPreserve", "mode", "formantShift", "ultraRetune",
};

// Absolute, in parameter units: it absorbs the float rounding of the trip through 0 to 1, so
// 70.0005 still matches 70 while 70.01 does not.
constexpr float kMatchTolerance = 0.001f;

bool isFactoryIndex (int index) { return index >= 0 && index < PresetManager::kNumFactoryPresets; }
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parameterTree)
    : presetsFolder (userPresetsFolder()),
      state (parameterTree)
{
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        // A parameter the tree lacks stays null once the assertion is compiled out; the loops
        // below then skip it or use the raw table value.
        parameters[i] = state.getParameter (kPresetParameterIds[i]);
        jassert (parameters[i] != nullptr);
    }
}

juce::String PresetManager::factoryPresetName (int index)
{
    return isFactoryIndex (index) ? juce::String (kFactoryPresets[index].name) : juce::String();
}

int PresetManager::findFactoryPreset (const juce::String& name)
{
    // The comparison is exact, including case.
    for (int i = 0; i < kNumFactoryPresets; ++i)
        if (name == kFactoryPresets[i].name)
            return i;
    return -1;
}

PresetManager::PresetValues PresetManager::presetValues (int index) const
{
    jassert (isFactoryIndex (index));
    // Without assertions a bad index falls to the nearest row: 12 gives row 9, -1 gives row 0.
    const auto& row = kFactoryPresets[std::clamp (index, 0, kNumFactoryPresets - 1)];

    // The table holds a time but the parameter is a speed, so the first value is inverted: 35 ms
    // becomes 200 - 35 = 165.
    const std::array<float, kNumPresetParameters> raw {
        std::clamp (200.0f - row.retuneTimeMs, 0.0f, 200.0f), row.humanize, row.correctionAmount, 1.0f,
        (float) row.mode, 0.0f, 0.0f,
    };

    // Through each parameter's range and back, so that every value is one the parameter can hold.
    std::array<float, kNumPresetParameters> legal {};
    for (size_t i = 0; i < legal.size(); ++i)
        legal[i] = parameters[i] != nullptr ? parameters[i]->convertFrom0to1 (parameters[i]->convertTo0to1 (raw[i]))
                                            : raw[i];

    return { legal[0], legal[1], legal[2], legal[3], legal[4], legal[5], legal[6] };
}

int PresetManager::getCurrentPreset() const
{
    const int index = currentPreset.load (std::memory_order_relaxed);
    if (! isFactoryIndex (index))
        return -1;

    // Compared each time rather than cleared on a change, so that undoing a
    // change makes the preset current again.
    const auto expected = asArray (presetValues (index));
    // A single differing value rules the preset out; missing parameters cannot.
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i] != nullptr && std::abs (currentValue (*parameters[i]) - expected[i]) > kMatchTolerance)
            return -1;
    return index;
}

void PresetManager::applyPreset (int index)
{
    if (! isFactoryIndex (index))
        return;

    const auto values = asArray (presetValues (index));
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (parameters[i] == nullptr)
            continue;
        // Each parameter gets its own gesture, so a host sees a complete begin, change and end for
        // it.
        parameters[i]->beginChangeGesture();
        parameters[i]->setValueNotifyingHost (parameters[i]->convertTo0to1 (values[i]));
        parameters[i]->endChangeGesture();
    }
    // Recorded after the values are set: a query made from a parameter callback midway still
    // compares against the previous index.
    currentPreset.store (index, std::memory_order_relaxed);
    userPresetName.clear();
}

juce::String PresetManager::getDisplayName() const
{
    // A matching factory preset takes precedence over a user preset name that is still set.
    if (const int index = getCurrentPreset(); index >= 0)
        return factoryPresetName (index);

    if (userPresetName.isEmpty())
        return "Custom";

    // Stored IDs the tree does not know are passed over, so they cannot turn the name into
    // "Custom".
    for (const auto& entry : userPresetValues)
        if (const auto* parameter = state.getParameter (entry.name.toString()))
            if (std::abs (currentValue (*parameter) - (float) entry.value) > kMatchTolerance)
                return "Custom";

    return userPresetName;
}

float PresetManager::currentValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

std::array<float, PresetManager::kNumPresetParameters> PresetManager::asArray (const PresetValues& v)
{
    return { v.retuneSpeed, v.humanize, v.correctionAmount, v.formantPreserve, v.mode, v.formantShift, v.ultraRetune };
}
} // namespace kelmora::presets
