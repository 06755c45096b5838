/*
 * Stores a tempo map as two text properties of a tree and rebuilds it from them. Writing joins
 * fields with commas and entries with spaces; reading splits at the spaces first, then the commas.
 * The rebuilt map is judged as a whole at the end, because single fields are parsed without any
 * error report.
 */
#include "manual/session/TempoText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelmora::manual
{
namespace
{
const juce::Identifier idPoints ("points");
const juce::Identifier idSignatures ("signatures");

constexpr double kSlowestBpm = 1.0;
constexpr double kFastestBpm = 1000.0;

juce::String number (double value)
{
    // The longest result, such as -1.2345678901234567e-308, takes 24 characters and a terminator,
    // so 40 is enough.
    char text[40];
    std::snprintf (text, sizeof (text), "%.17g", value);
    return text;
}

/** Splits at every occurrence of the character; neighbouring separators give empty pieces. */
juce::StringArray piecesOf (const juce::String& text, const char* separator)
{
    return juce::StringArray::fromTokens (text, separator, "");
}

double readDouble (const juce::String& field)
{
    // readDoubleValue takes the pointer by reference and advances it, so it needs a named
    // variable.
    auto text = field.getCharPointer();
    return juce::CharacterFunctions::readDoubleValue (text);
}

/** atoi's reading (leading blanks, a sign, digits), kept within 1..32 without overflowing. */
std::int32_t readSignatureCount (const juce::String& field)
{
    // strtol answers 0 for text without digits and its largest value on overflow, so these become
    // 1 and 32.
    const long value = std::strtol (field.toRawUTF8(), nullptr, 10);
    return (std::int32_t) std::clamp (value, 1L, 32L);
}

/** The points rise in time and beat with a plausible tempo between each pair, and every value is finite. */
bool describesATempo (const TempoMap& map)
{
    for (size_t i = 0; i < map.points.size(); ++i)
    {
        const auto& p = map.points[i];
        if (! std::isfinite (p.time) || ! std::isfinite (p.beat))
            return false;
        if (i == 0)
            continue;

        const auto& before = map.points[i - 1];
        const double seconds = p.time - before.time, beats = p.beat - before.beat;
        // Equal times stop here, before they could divide by zero below.
        if (! (seconds > 0.0) || ! (beats > 0.0))
            return false;
        // Two beats in one second make 120 bpm.
        const double bpm = beats * 60.0 / seconds;
        if (! std::isfinite (bpm) || bpm < kSlowestBpm || bpm > kFastestBpm)
            return false;
    }

    return std::all_of (map.signatures.begin(), map.signatures.end(),
                        [] (const TempoMap::Signature& s) { return std::isfinite (s.beat); });
}
} // namespace

void writeTempo (juce::ValueTree& tree, const TempoMap& map)
{
    juce::String points;
    for (const auto& p : map.points)
        points << number (p.time) << "," << number (p.beat) << " ";

    juce::String signatures;
    for (const auto& s : map.signatures)
        signatures << number (s.beat) << "," << juce::String (s.numerator) << "," << juce::String (s.denominator) << " ";

    // Trimming drops the space after the last entry; an empty map is stored as two empty strings.
    tree.setProperty (idPoints, points.trim(), nullptr);
    tree.setProperty (idSignatures, signatures.trim(), nullptr);
}

TempoMap readTempo (const juce::ValueTree& tree)
{
    TempoMap map;
    for (const auto& piece : piecesOf (tree[idPoints].toString(), " "))
        if (const auto fields = piecesOf (piece, ","); fields.size() == 2)
            map.points.push_back ({ readDouble (fields[0]), readDouble (fields[1]) });

    for (const auto& piece : piecesOf (tree[idSignatures].toString(), " "))
        if (const auto fields = piecesOf (piece, ","); fields.size() == 3)
            map.signatures.push_back (
                { readDouble (fields[0]), readSignatureCount (fields[1]), readSignatureCount (fields[2]) });

    // One bad point discards the signatures too: the caller gets a whole map or an empty one.
    if (map.points.size() < 2 || ! describesATempo (map))
        return {};
    return map;
}
} // namespace kelmora::manual
