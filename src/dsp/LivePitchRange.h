#pragma once

namespace kelmora::dsp
{
/** The highest pitch the live path follows: the processor's detector reports
    up to it, and every TD-PSOLA shifter that corrects live audio (the
    processor's own and Manual playback's refinement) is prepared to reach it,
    since below its shortest period the commands for higher notes are clamped. */
inline constexpr float kLiveMaxFrequency = 1400.0f;
} // namespace kelmora::dsp
