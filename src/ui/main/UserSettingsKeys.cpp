/*
 * Reads settings out of a property set and falls back to one table of defaults, which every lookup
 * of a default searches through defaultOf. radialOpacity and defaultAlgorithm go further and turn
 * an unusable stored value into a usable one. The set is never written.
 */
#include "ui/main/UserSettingsKeys.h"

namespace kelmora::ui
{
const std::vector<UserSettingsKeys::Key>& UserSettingsKeys::all()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // good.
    static const std::vector<Key> keys {
        { "uiScale", 1.0 },
        { "appearance", "light" },
        { "reduceMotion", false },
        { "checkForUpdates", true },
        { "autoVisualizerStyle", "dial3d" },
        { "radialOpacity", 0.9 },
        { "noteAppearance", "ultra2d" },
        { "scaleNotesOnly", true },
        { "showSibilants", false },
        { "experimentalAlgorithms", false },
        { "defaultAlgorithm", "" },
        { "flStudioSeekBridge", false },
        { "manualFollowPlayhead", false },
        { "manualWaveform", true },
        { "manualOriginalCurve", true },
        { "manualGrid", true },
        { "manualUnsure", true },
        { "manualWindowHeight", 860 },
        { "manualGraphHeight", 506 },
    };
    return keys;
}

juce::var UserSettingsKeys::defaultOf (const juce::String& key)
{
    for (const auto& entry : all())
        if (key == entry.name)
            return entry.defaultValue;
    // Without assertions an unlisted name yields a void var, which readBool turns into false.
    jassertfalse; // every key the system reads is in the table
    return {};
}

juce::var UserSettingsKeys::read (const juce::PropertySet& settings, const juce::String& key)
{
    if (! settings.containsKey (key))
        return defaultOf (key);
    return settings.getValue (key);
}

bool UserSettingsKeys::readBool (const juce::PropertySet& settings, const juce::String& key)
{
    // The default is looked up even when the key is stored, so the key must be in the table either
    // way.
    return settings.getBoolValue (key, (bool) defaultOf (key));
}

juce::String UserSettingsKeys::readString (const juce::PropertySet& settings, const juce::String& key)
{
    return settings.getValue (key, defaultOf (key).toString());
}

float UserSettingsKeys::radialOpacity (const juce::PropertySet& settings)
{
    const auto value = (float) settings.getDoubleValue ("radialOpacity", (double) defaultOf ("radialOpacity"));
    // A NaN would pass through jlimit, since it compares false with both limits. Finite values are
    // clamped: 0.2 gives 0.5 and 3 gives 1.
    if (! std::isfinite (value))
        return (float) (double) defaultOf ("radialOpacity");
    return juce::jlimit (0.5f, 1.0f, value);
}

bool UserSettingsKeys::ultraNotes (const juce::PropertySet& settings)
{
    return readString (settings, "noteAppearance") == "ultra2d";
}

manual::AlgorithmKind UserSettingsKeys::defaultAlgorithm (const juce::PropertySet& settings, bool experimentalOn)
{
    const auto kind = manual::algorithmFromId (readString (settings, "defaultAlgorithm"),
                                               manual::AlgorithmKind::automatic);
    const auto& row = manual::algorithmInfo (kind);
    // A built row passes whatever experimentalOn says; an unbuilt one needs both its experimental
    // flag and the switch.
    if (row.built || (row.capabilities.experimental && experimentalOn))
        return kind;
    return manual::AlgorithmKind::automatic;
}
} // namespace kelmora::ui
