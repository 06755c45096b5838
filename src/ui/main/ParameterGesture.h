#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelmora::ui
{
/** Sets a parameter of the tree to a plain value as one host gesture (begin,
    the normalised value, end). An id the tree does not hold is skipped: false.
    Message thread. */
bool setParameterAsGesture (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plainValue);
} // namespace kelmora::ui
