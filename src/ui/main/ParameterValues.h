#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelmora::ui
{
/** The current plain value of the parameter with this id, read from its atomic;
    0 when there is none. Any thread. */
float currentValue (juce::AudioProcessorValueTreeState& parameters, const char* id);

/** Sets a parameter to a plain value as one host gesture (begin, the normalised
    value notifying the host, end). Message thread. */
void setAsGesture (juce::RangedAudioParameter& parameter, float plainValue);

/** The same for the parameter with this id; a missing parameter is skipped. */
void setAsGesture (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plainValue);
} // namespace kelmora::ui
