#pragma once

#include <juce_core/juce_core.h>

// The user's data folders sit below every layer: the processor (settings,
// update state, presets) and the Manual session (working copies of takes,
// scan recordings) both find their files from here.

namespace kelmora
{
/** The company folder inside the user's application data folder (on Linux
    ~/.config/Orvane Audio). Settings, update state, presets and the Manual
    working folders all live below it. Any thread; does not create the folder. */
juce::File companyDataFolder();

/** Where the user's presets are kept (on Linux ~/.config/Orvane Audio/Presets/Kelmora Pro).
    Any thread; does not create the folder. */
juce::File userPresetsFolder();

/** The folder name to give juce::PropertiesFile::Options so that its file lands
    in companyDataFolder(). On Linux JUCE places a properties file at
    ~/<folderName>, so the name is the company folder relative to the home folder. */
juce::String propertiesFolderName();
} // namespace kelmora
