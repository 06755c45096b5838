/*
 * Holds the notices in one vector with at most one entry per key; new and re-weighted ones go to
 * the back and the lists are read from there, so position alone tells age.
 */
#include "manual/session/StatusNotices.h"

#include <algorithm>

namespace kelmora::manual
{
bool StatusNotices::say (const juce::String& key, const juce::String& text, Weight weight)
{
    const auto found = std::find_if (notices.begin(), notices.end(), [&key] (const Notice& n) { return n.key == key; });
    if (found != notices.end() && found->weight == weight)
    {
        // The same cause in other words (another reason, another figure): it keeps its place.
        const bool changed = found->text != text;
        found->text = text;
        return changed;
    }
    // Erasing first keeps the key unique and renews its age: with A then B said as warnings, A
    // said again as a failure leaves B, A. This counts as a change even when the text is the same.
    if (found != notices.end())
        notices.erase (found);
    notices.push_back ({ key, text, weight });
    return true;
}

bool StatusNotices::withdraw (const juce::String& key)
{
    const auto found = std::find_if (notices.begin(), notices.end(), [&key] (const Notice& n) { return n.key == key; });
    if (found == notices.end())
        return false;
    notices.erase (found);
    return true;
}

juce::String StatusNotices::textOf (const juce::String& key) const
{
    const auto found = std::find_if (notices.begin(), notices.end(), [&key] (const Notice& n) { return n.key == key; });
    // A notice said with an empty text reads the same as no notice.
    return found != notices.end() ? found->text : juce::String();
}

juce::StringArray StatusNotices::texts (Weight weight) const
{
    juce::StringArray found;
    // Walks backwards because the newest notice is last.
    for (auto notice = notices.rbegin(); notice != notices.rend(); ++notice)
        if (notice->weight == weight)
            found.add (notice->text);
    return found;
}

juce::StringArray StatusNotices::all() const
{
    auto every = texts (Weight::failure);
    every.addArray (texts (Weight::warning));
    every.addArray (texts (Weight::news));
    return every;
}
} // namespace kelmora::manual
