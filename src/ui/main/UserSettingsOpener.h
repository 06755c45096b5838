#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/WholeSavedSettings.h"

#include <memory>

namespace kelmora::ui
{
/** The user settings file as the editor opened it. */
struct OpenedUserSettings
{
    std::unique_ptr<WholeSavedSettings> file;

    /** Where a settings file that could not be read was moved; none when it was read. */
    juce::File setAside;
};

/**
    Opens the user settings file. A file that exists but cannot be read (damaged or cut
    short, or bytes that are not UTF-8, which are not parsed at all) would be replaced by
    the defaults at the first change: it is first moved beside itself as "<name>.damaged"
    (or a free name like it), and the file opens empty. When it cannot be moved, the file
    opens empty and is never saved, so the damaged one stays. A file holding nothing but
    white space lost nothing: it is removed and opens as a new file, with nothing set aside.
    The file is a WholeSavedSettings: it is only ever replaced by a whole new one.
    Message thread.
*/
OpenedUserSettings openUserSettings (const juce::PropertiesFile::Options& options);

/** The alert that says a settings file could not be read and where it was kept; `whatIsLost`
    is the sentence that says what now starts on its defaults. */
juce::MessageBoxOptions settingsSetAsideAlert (const juce::String& whatIsLost, const juce::File& setAside);
} // namespace kelmora::ui
