#pragma once

#include <cmath>

namespace kelmora::manual
{
/** Largest downward pitch shift the renderer applies, in semitones: the pitch
    ratio limit 1/1.7 expressed in single precision. It must be evaluated in
    float arithmetic; the double-precision value rounds to the neighbouring
    float, one unit in the last place smaller in magnitude. */
inline const float kMinShift = 12.0f * std::log2 (1.0f / 1.7f);

/** Largest upward pitch shift the renderer applies, in semitones. */
inline constexpr float kMaxShift = 24.0f;
} // namespace kelmora::manual
