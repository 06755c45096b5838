#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kelmora::ui
{
/** Separator of the roll's tooltips and feedback texts: two blanks, a middle dot, two blanks. */
extern const juce::String dot;
/** The minus sign of cent values (U+2212). */
extern const juce::String minus;

/** The value with the given number of decimals. */
juce::String fixed (double value, int decimals);

/** "A4", "C4 +12 c", "C4 −50 c": the nearest note (halves away from zero) and, unless zero,
    the cents from it, rounded halves away from zero. */
juce::String noteName (double midi);

/** "sibilant", "fricative", "breath", "plosive" or "ambiguous"; kinds past the last read as it. */
const char* unvoicedKindName (std::uint8_t kind);
} // namespace kelmora::ui
