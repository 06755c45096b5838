#pragma once

#include "dsp/ScaleQuantizer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>

namespace kelmora::ui
{
/**
    The scale notes that the "key", "scale" and "customScaleMask" parameters
    stand for, and the custom scale that adding or removing one note gives.

    Masks have 12 bits. A relative mask has bit 0 = the key; an absolute mask has
    bit 0 = C. "customScaleMask" holds a relative mask. Pure; any thread.
*/
class ScaleSelection
{
public:
    /** The scale of plain parameter values: the key truncated and taken modulo 12,
        the scale truncated, the custom mask rounded and held within 0..4095. */
    static dsp::ScaleQuantizer fromValues (float key, float scale, float customMask);

    /** The scale the parameters of a tree hold now. */
    static dsp::ScaleQuantizer current (juce::AudioProcessorValueTreeState& parameters);

    /** An absolute mask seen from key (truncated): bit ((p - key) mod 12) = bit p. */
    static std::uint16_t relativeTo (int key, std::uint16_t absoluteMask);

    /** The relative custom mask after pitchClass is added to or removed from the
        scale of these values; nothing when the last note would go. */
    static std::optional<std::uint16_t> toggled (float key, float scale, float customMask, int pitchClass);
    /** The same for the values the parameters of a tree hold now. */
    static std::optional<std::uint16_t> toggled (juce::AudioProcessorValueTreeState& parameters, int pitchClass);
};
} // namespace kelmora::ui
