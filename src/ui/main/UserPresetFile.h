#pragma once

#include "processor/PluginProcessor.h"

namespace kelmora::ui
{
/**
    The user's preset files: one XML document ".kmpreset" per preset in the
    presets folder, root "KelmoraPreset" with the preset's name, and one "Param"
    (id, plain value) per parameter except "bypass" and "liveMode".

    Loading and saving also make the preset the processor's current user preset
    (its name and values), so the preset bar names it until a value moves.
    Message thread.
*/
class UserPresetFile
{
public:
    static constexpr const char* extension = ".kmpreset";

    /** The preset files directly in folder, sorted by name ignoring case; none when it is missing. */
    static juce::Array<juce::File> list (const juce::File& folder);

    /** Where a preset called name is saved: its trimmed name made legal as a file
        name; a default File when nothing legal is left. */
    static juce::File fileFor (const juce::File& folder, const juce::String& name);

    /** The document of the processor's current settings under the trimmed name;
        values receives the same id -> plain value pairs. */
    static std::unique_ptr<juce::XmlElement> toXml (KelmoraAudioProcessor& processor, const juce::String& name,
                                                    juce::NamedValueSet& values);

    /** Writes the current settings under name into file (creating its folder) and
        makes them the current user preset. The file replaces the old one only once it
        was written whole; on failure nothing changes, the file that was there is kept,
        and the message is the reason alone ("No space left on device"). */
    static juce::Result save (KelmoraAudioProcessor& processor, const juce::String& name, const juce::File& file);

    /** Sets the parameters a preset file holds (each as one host gesture, clamped to
        its range) and makes it the current user preset. A file that cannot be
        parsed or has another root changes nothing and returns false. */
    static bool load (KelmoraAudioProcessor& processor, const juce::File& file);
};
} // namespace kelmora::ui
