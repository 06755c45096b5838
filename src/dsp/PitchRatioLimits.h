#pragma once

namespace kelmora::dsp
{
/** Limits of every pitch ratio (output frequency / input frequency) that the
    correction engine asks for and that the shifters apply: down to 1/1.7, up
    to four times. */
inline constexpr float kMinPitchRatio = 1.0f / 1.7f;
inline constexpr float kMaxPitchRatio = 4.0f;
} // namespace kelmora::dsp
