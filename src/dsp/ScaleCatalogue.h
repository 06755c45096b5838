#pragma once

#include <array>
#include <cstdint>

namespace kelmora::dsp
{
/** A named scale as a 12-bit mask relative to its root (bit 0 = the root). */
struct CatalogueScale
{
    const char* name;
    std::uint16_t mask;
};

/** The scales the Scale Finder offers. Rows 0..6 are the "scale" parameter's
    choices 0..6 (the same masks as ScaleQuantizer::relativeMask); rows 7..12
    can only be set as a custom mask. */
inline constexpr std::array<CatalogueScale, 13> kCatalogue { {
    { "Chromatic", 4095 },
    { "Major", 2741 },
    { "Natural Minor", 1453 },
    { "Harmonic Minor", 2477 },
    { "Melodic Minor", 2733 },
    { "Major Pentatonic", 661 },
    { "Minor Pentatonic", 1193 },
    { "Dorian", 1709 },
    { "Phrygian", 1451 },
    { "Lydian", 2773 },
    { "Mixolydian", 1717 },
    { "Locrian", 1387 },
    { "Blues", 1257 },
} };

/** Rows up to this one are choices of the "scale" parameter. */
inline constexpr int kLastParameterScale = 6;
} // namespace kelmora::dsp
