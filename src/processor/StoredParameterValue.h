#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <optional>

namespace kelmora
{
/**
    A parameter value read back from a saved plug-in state or a preset file:
    the stored plain value held within the parameter's range and on its steps,
    or nothing when it is no finite number (a damaged file can hold NaN or
    infinity), in which case the reader leaves the parameter as it is.
*/
inline std::optional<float> storedParameterValue (const juce::RangedAudioParameter& parameter, const juce::var& stored)
{
    const auto value = (float) (double) stored;
    if (! std::isfinite (value))
        return std::nullopt;
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (value));
}
} // namespace kelmora
