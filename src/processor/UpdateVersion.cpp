/*
 * Splits version text into integers and compares two such lists from the front, so that 1.10 ranks
 * above 1.9, which a plain text comparison would get wrong.
 */
#include "processor/UpdateVersion.h"

namespace kelmora::update
{
namespace
{
constexpr int maxParts = 4;
// Caps a part at 999999, so getIntValue cannot overflow an int.
constexpr int maxDigits = 6;
} // namespace

juce::Array<int> parts (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text.trim(), ".", {});

    if (tokens.isEmpty() || tokens.size() > maxParts)
        return {};

    juce::Array<int> result;
    for (const auto& token : tokens)
    {
        // An empty token comes from a doubled or outer dot, as in "1..2", and rejects the whole
        // text.
        if (token.isEmpty() || token.length() > maxDigits || ! token.containsOnly ("0123456789"))
            return {};
        result.add (token.getIntValue());
    }
    return result;
}

bool isNewerVersion (const juce::String& latest, const juce::String& running)
{
    const auto latestParts = parts (latest);
    const auto runningParts = parts (running);

    if (latestParts.isEmpty() || runningParts.isEmpty())
        return false;

    const auto length = juce::jmax (latestParts.size(), runningParts.size());
    for (int i = 0; i < length; ++i)
    {
        // Array's operator[] gives 0 beyond the end: a missing part counts as 0.
        const auto a = latestParts[i];
        const auto b = runningParts[i];
        // The first difference decides: 2.0 against 1.9.9 returns true at i = 0.
        if (a != b)
            return a > b;
    }
    return false;
}

} // namespace kelmora::update
