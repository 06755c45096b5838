/*
 * Formats note names, numbers and unvoiced kinds for the roll's texts. The separator and the minus
 * sign are decoded from explicit UTF-8 bytes.
 */
#include "ui/roll/RollTexts.h"

#include "manual/analysis/UnvoicedAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelmora::ui
{
const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");

juce::String fixed (double value, int decimals) { return juce::String (value, decimals); }

namespace
{
constexpr std::array<const char*, 12> pitchClassNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
}

juce::String noteName (double midi)
{
    const auto nearest = std::lround (midi);
    const auto cents = std::lround ((midi - (double) nearest) * 100.0);
    // The double modulo keeps the table index within 0 to 11 for negative notes too. For 59.5,
    // nearest is 60 and cents is -50, which gives "C4 −50 c".
    auto text = juce::String (pitchClassNames[(size_t) (((nearest % 12) + 12) % 12)]) + juce::String (nearest / 12 - 1);
    if (cents != 0)
        text << " " << (cents > 0 ? juce::String ("+") : minus) << juce::String (std::labs (cents)) << " c";
    return text;
}

const char* unvoicedKindName (std::uint8_t kind)
{
    // Clamped so that a large kind cannot index past the table.
    return manual::unvoicedKindNames[std::min<std::size_t> (kind, manual::unvoicedKindNames.size() - 1)];
}
} // namespace kelmora::ui
