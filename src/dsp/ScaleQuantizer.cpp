/*
 * Turns a key and scale choice into a 12-bit set of allowed pitch classes and snaps fractional
 * MIDI notes to it. The constructor folds the key to 0..11, then rotates the root-relative mask so
 * that bit 0 means C. nearestNote takes such an absolute mask as an argument and reads no members.
 */
#include "dsp/ScaleQuantizer.h"

#include <cmath>

namespace kelmora::dsp
{
namespace
{
constexpr std::uint16_t kAllPitchClasses = 0x0FFF;

int pitchClass (int note) noexcept
{
    return ((note % 12) + 12) % 12;
}
} // namespace

// The mask initialiser reads the other three members, so the class must declare mask after them.
ScaleQuantizer::ScaleQuantizer (int key, int scaleTypeToUse, std::uint16_t customMaskToUse)
    : root (pitchClass (key)),
      scaleType (scaleTypeToUse),
      customMask (static_cast<std::uint16_t> (customMaskToUse & kAllPitchClasses)),
      mask (absoluteMask (root, scaleType, customMask))
{
}

std::uint16_t ScaleQuantizer::relativeMask (int scaleType, std::uint16_t customMask) noexcept
{
    switch (scaleType)
    {
        case 0: return kAllPitchClasses;
        case 1: return 2741; // major: 0 2 4 5 7 9 11
        case 2: return 1453; // natural minor: 0 2 3 5 7 8 10
        case 3: return 2477; // harmonic minor: 0 2 3 5 7 8 11
        case 4: return 2733; // melodic minor: 0 2 3 5 7 9 11
        case 5: return 661;  // major pentatonic: 0 2 4 7 9
        case 6: return 1193; // minor pentatonic: 0 3 5 7 10
        case 7: return static_cast<std::uint16_t> (customMask & kAllPitchClasses);
        default: return kAllPitchClasses;
    }
}

std::uint16_t ScaleQuantizer::absoluteMask (int root, int scaleType, std::uint16_t customMask) noexcept
{
    const auto relative = relativeMask (scaleType, customMask);
    std::uint16_t result = 0;
    // Rotates by root: for D major (root 2), p = 1 tests relative bit 11, which is set, so C# is
    // allowed.
    for (int p = 0; p < 12; ++p)
        if ((relative >> pitchClass (p - root)) & 1)
            result = static_cast<std::uint16_t> (result | (1u << p));
    // An empty custom mask becomes chromatic, so nearestNote has a note to find.
    return result != 0 ? result : kAllPitchClasses;
}

int ScaleQuantizer::nearestNote (std::uint16_t absoluteMask, float midiNote) noexcept
{
    const int rounded = static_cast<int> (std::lround (midiNote));
    float best = 1.0e30f;
    // Returned unchanged only when the mask has no pitch class set.
    int result = rounded;
    // Only a candidate nearer by more than a hair wins, so ties go to the lower note.
    for (int i = rounded - 12; i <= rounded + 12; ++i)
    {
        const float distance = std::abs (midiNote - static_cast<float> (i));
        if (((absoluteMask >> pitchClass (i)) & 1) && distance < best - 0.0001f)
        {
            result = i;
            best = distance;
        }
    }
    return result;
}
} // namespace kelmora::dsp
