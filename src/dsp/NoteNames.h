#pragma once

namespace kelmora::dsp::note
{
/** The name of pitch class 0..11 (0 = C) with sharps: "C", "C#", ... "B". Any
    other value is taken modulo 12. Any thread; no allocation. */
const char* pitchClassName (int pitchClass) noexcept;

/** The pitch class 0..11 (0 = C) of a MIDI note or semitone count, negative ones included. */
constexpr int pitchClassOf (int note) noexcept { return ((note % 12) + 12) % 12; }
} // namespace kelmora::dsp::note
