#pragma once

#include <cstdint>

namespace kelmora::dsp
{
/**
    The pitch classes a key and scale allow, and the allowed MIDI note nearest
    to a pitch. A small value type: construction and lookups never allocate and
    may run on any thread.

    Masks have 12 bits. `customMask` is relative to the root (bit 0 = the
    root); `mask` is absolute (bit 0 = C, bit 11 = B) and never 0.
*/
struct ScaleQuantizer
{
    ScaleQuantizer() = default;
    ScaleQuantizer (int key, int scaleTypeToUse, std::uint16_t customMaskToUse);

    /** Relative mask of a scale type (0 chromatic .. 6 minor pentatonic, 7 the
        custom mask); unknown types allow every pitch class. */
    static std::uint16_t relativeMask (int scaleType, std::uint16_t customMask) noexcept;

    /** The relative mask rotated onto a root; an empty set becomes chromatic. */
    static std::uint16_t absoluteMask (int root, int scaleType, std::uint16_t customMask) noexcept;

    /** Nearest allowed note within ±12 semitones of the rounded pitch; of two
        equally near notes the lower wins. */
    static int nearestNote (std::uint16_t absoluteMask, float midiNote) noexcept;

    int nearestNote (float midiNote) const noexcept { return nearestNote (mask, midiNote); }

    int root = 0;
    int scaleType = 0;
    std::uint16_t customMask = 0x0FFF;
    std::uint16_t mask = 0x0FFF;
};
} // namespace kelmora::dsp
