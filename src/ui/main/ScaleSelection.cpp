/*
 * Turns the key, scale and custom mask parameters, which arrive as floats, into a quantizer, and
 * works out the custom mask that flipping one note gives. Both toggled overloads start from
 * fromValues, so a flip begins with the notes the quantizer itself reports. The bit is flipped in
 * the absolute mask, and relativeTo then turns the result back to the key.
 */
#include "ui/main/ScaleSelection.h"

#include "ui/main/ParameterValues.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
int pitchClass (int value)
{
    // The remainder of a negative value is negative in C++, hence the added 12: -1 becomes 11.
    return ((value % 12) + 12) % 12;
}

/** Truncates toward zero; non-finite values count as 0. */
int truncated (float value)
{
    return std::isfinite (value) ? (int) value : 0;
}

std::uint16_t customMaskOf (float value)
{
    if (! std::isfinite (value))
        return 0;
    return (std::uint16_t) juce::jlimit (0L, 4095L, std::lround (value));
}
} // namespace

dsp::ScaleQuantizer ScaleSelection::fromValues (float key, float scale, float customMask)
{
    return { pitchClass (truncated (key)), truncated (scale), customMaskOf (customMask) };
}

dsp::ScaleQuantizer ScaleSelection::current (juce::AudioProcessorValueTreeState& parameters)
{
    return fromValues (currentValue (parameters, "key"), currentValue (parameters, "scale"),
                       currentValue (parameters, "customScaleMask"));
}

std::uint16_t ScaleSelection::relativeTo (int key, std::uint16_t absoluteMask)
{
    std::uint16_t relative = 0;
    // With key 2, absolute bit 4 lands on relative bit 2 and bit 0 wraps to bit 10.
    for (int p = 0; p < 12; ++p)
        if ((absoluteMask >> p) & 1)
            relative = (std::uint16_t) (relative | (1u << pitchClass (p - key)));
    return relative;
}

std::optional<std::uint16_t> ScaleSelection::toggled (juce::AudioProcessorValueTreeState& parameters, int pitchClassToFlip)
{
    return toggled (currentValue (parameters, "key"), currentValue (parameters, "scale"),
                    currentValue (parameters, "customScaleMask"), pitchClassToFlip);
}

std::optional<std::uint16_t> ScaleSelection::toggled (float key, float scale, float customMask, int pitchClassToFlip)
{
    const auto absolute = (std::uint16_t) (fromValues (key, scale, customMask).mask ^ (1u << pitchClass (pitchClassToFlip)));
    const auto relative = relativeTo (truncated (key), absolute);
    if (relative == 0)
        return std::nullopt;
    return relative;
}
} // namespace kelmora::ui
