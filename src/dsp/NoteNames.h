#pragma once

namespace kelmora::dsp::note
{
/** The name of pitch class 0..11 (0 = C) with sharps: "C", "C#", ... "B". Any
    other value is taken modulo 12. Any thread; no allocation. */
const char* pitchClassName (int pitchClass) noexcept;
} // namespace kelmora::dsp::note
