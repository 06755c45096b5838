#pragma once

#include "manual/analysis/AlgorithmCatalog.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace kelmora::ui
{
/**
    Every key of the user settings file with its default, and the readers that
    apply each key's reading rule. A missing key reads as its default and a
    malformed value reads as something valid; nothing here writes the file.
    Message thread (the settings file is not thread-safe).
*/
class UserSettingsKeys
{
public:
    struct Key
    {
        const char* name;
        juce::var defaultValue;
    };

    /** All keys of the settings file, in one table. */
    static const std::vector<Key>& all();

    /** The default of a key of the table; void for any other name. */
    static juce::var defaultOf (const juce::String& key);

    /** The stored value, or the table's default when the key is absent. */
    static juce::var read (const juce::PropertySet& settings, const juce::String& key);
    static bool readBool (const juce::PropertySet& settings, const juce::String& key);
    static juce::String readString (const juce::PropertySet& settings, const juce::String& key);

    /** "radialOpacity" as a float within 0.5..1.0. */
    static float radialOpacity (const juce::PropertySet& settings);

    /** "noteAppearance" asks for the shaded notes (exactly "ultra2d"). */
    static bool ultraNotes (const juce::PropertySet& settings);

    /** The algorithm of new imports from "defaultAlgorithm": a kind whose catalog row
        is built, an experimental one only while experimental algorithms are on, and
        automatic for anything else. */
    static manual::AlgorithmKind defaultAlgorithm (const juce::PropertySet& settings, bool experimentalOn);
};
} // namespace kelmora::ui
