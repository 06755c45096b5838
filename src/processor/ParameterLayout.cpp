// The plug-in's parameter list. The ids are stored in saved states, presets and
// A/B slots and must never change; the order is the order hosts show.

#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using FloatAttributes = juce::AudioParameterFloatAttributes;

// No skew, so equal knob travel is an equal change: halfway through -24..24 is 0.
juce::NormalisableRange<float> linearRange (float minimum, float maximum, float step)
{
    return { minimum, maximum, step };
}

// The version hint orders parameters for Audio Unit hosts: one added in a later release needs a
// higher hint than those already shipped.
void addFloat (Layout& layout, const char* id, const char* name, float minimum, float maximum,
               float step, float defaultValue, const char* label, int versionHint = 1,
               FloatAttributes attributes = {})
{
    // The label is set last, on top of the caller's attributes, so text functions passed in
    // survive.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint }, name,
                                                             linearRange (minimum, maximum, step),
                                                             defaultValue, attributes.withLabel (label)));
}

// The parameter's value is the index into `choices`, and saved states hold that index: inserting
// or reordering names would make them select another entry.
void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices,
                int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices,
                                                              defaultIndex));
}

void addBool (Layout& layout, const char* id, const char* name, bool defaultValue, int versionHint = 1,
              bool automatable = true)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { id, versionHint }, name, defaultValue,
        juce::AudioParameterBoolAttributes().withAutomatable (automatable)));
}

// The mix shows whole percent although it moves in tenths.
FloatAttributes dryWetText()
{
    // Only the display is rounded: 49.6 shows as 50, while typed text still goes through JUCE's
    // own parsing and keeps its tenths.
    return FloatAttributes().withStringFromValueFunction (
        [] (float value, int) { return juce::String (juce::roundToInt (value)); });
}

// The knob is a speed (200 = fastest); its text is the retune time in ms.
FloatAttributes retuneSpeedText()
{
    // The two functions must stay inverses, or typing back the shown text would move the knob: 180
    // shows "20 ms", and "20 ms" reads as 200 - 20 = 180. getFloatValue ignores the unit after the
    // number.
    return FloatAttributes()
        .withStringFromValueFunction ([] (float value, int)
                                      { return juce::String (std::lround (200.0f - value)) + " ms"; })
        .withValueFromStringFunction ([] (const juce::String& text)
                                      { return 200.0f - text.getFloatValue(); });
}

// Ultra steps continue the retune time below 0 ms, so they show negated.
FloatAttributes ultraRetuneText()
{
    // 5 shows as "-5 Ultra", and both "-5" and "5" read back as 5. The sign is applied to the
    // rounded integer, so 0 shows without a minus.
    return FloatAttributes()
        .withStringFromValueFunction ([] (float value, int)
                                      { return juce::String (-std::lround (value)) + " Ultra"; })
        .withValueFromStringFunction ([] (const juce::String& text)
                                      { return std::abs (text.getFloatValue()); });
}
} // namespace

// Every id that the processor's constructor looks up has to be added here: the lookups return null
// for an unknown id, and `defaultOf` dereferences what it gets.
juce::AudioProcessorValueTreeState::ParameterLayout KelmoraAudioProcessor::createParameterLayout()
{
    Layout layout;

    // This default, like those of the other values in `fallbacks`, also stands in during the
    // callback when the stored value is no number.
    addFloat (layout, "inputGain", "Input Gain", -24.0f, 24.0f, 0.1f, 0.0f, " dB");
    addFloat (layout, "outputGain", "Output Gain", -24.0f, 24.0f, 0.1f, 0.0f, " dB");
    addFloat (layout, "dryWet", "Dry/Wet", 0.0f, 100.0f, 0.1f, 100.0f, " %", 1, dryWetText());
    addChoice (layout, "key", "Key",
               { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 4);
    addChoice (layout, "scale", "Scale",
               { "Chromatic", "Major", "Natural Minor", "Harmonic Minor", "Melodic Minor",
                 "Major Pentatonic", "Minor Pentatonic", "Custom" },
               0);
    // Twelve bits, all set by default (4095 = 2^12 - 1).
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "customScaleMask", 1 },
                                                           "Custom Scale Mask", 0, 4095, 4095));
    addFloat (layout, "retuneSpeed", "Retune Speed", 0.0f, 200.0f, 1.0f, 180.0f, "", 1, retuneSpeedText());
    addFloat (layout, "humanize", "Humanize", 0.0f, 100.0f, 1.0f, 0.0f, " %");
    addFloat (layout, "correctionAmount", "Correction Amount", 0.0f, 100.0f, 1.0f, 100.0f, " %");
    // The id and the displayed name differ; saved states and lookups go by the id, so only the
    // name may be reworded.
    addBool (layout, "formantPreserve", "Formant Shift On", true);
    addFloat (layout, "formantShift", "Formant Shift", -12.0f, 12.0f, 0.1f, 0.0f, " st");
    addChoice (layout, "mode", "Mode", { "Natural", "Balanced", "Hard" }, 1);
    addChoice (layout, "vocalRange", "Vocal Range", { "Soprano", "Alto/Tenor", "Low Male" }, 1);
    addFloat (layout, "smoothing", "Smoothing", 0.0f, 100.0f, 1.0f, 25.0f, " ms");
    addBool (layout, "bypass", "Bypass", false);
    addFloat (layout, "tuningA4", "A4 Reference", 415.0f, 466.0f, 0.1f, 440.0f, " Hz");
    addFloat (layout, "flexTune", "Flex Tune", 0.0f, 100.0f, 1.0f, 0.0f, " %");
    addBool (layout, "reconstructedCorrection", "Period-Domain Correction", true);
    // On for a new instance, but setStateInformation adds it as off to a state that lacks it, so
    // this default does not reach such states.
    addBool (layout, "autoVocalRange", "Auto Vocal Range", true);
    addBool (layout, "sharpNoteJumps", "Sharp Note Jumps", false);
    addFloat (layout, "ultraRetune", "Retune Ultra", 0.0f, 20.0f, 1.0f, 0.0f, "", 1, ultraRetuneText());
    addFloat (layout, "godMode", "GodMode", 0.0f, 100.0f, 1.0f, 0.0f, " %", 2);
    // Hosts are not offered this one for automation, yet it is saved and restored with the state
    // like the others.
    addBool (layout, "liveMode", "Live Mode", false, 3, false);

    return layout;
}
