#include "ui/main/UserSettingsOpener.h"

#include "platform/Utf8Text.h"
#include "platform/WholeSavedSettings.h"

namespace kelmora::ui
{
namespace
{
/** Moves the file beside itself as "<name>.damaged" (or a free name like it); juce::File() when it cannot. */
juce::File moveAside (const juce::File& path)
{
    auto aside = path.getSiblingFile (path.getFileName() + ".damaged");
    if (aside.exists())
        aside = aside.getNonexistentSibling();
    return path.moveFileTo (aside) ? aside : juce::File();
}

/** A settings file that reads nothing and is never saved, so that the damaged one stays. */
std::unique_ptr<WholeSavedSettings> keepingTheDamagedFile (const juce::PropertiesFile::Options& options)
{
    auto keepingIt = options;
    keepingIt.doNotSave = true;
    return std::make_unique<WholeSavedSettings> (juce::File(), keepingIt);
}
} // namespace

OpenedUserSettings openUserSettings (const juce::PropertiesFile::Options& options)
{
    OpenedUserSettings opened;
    const auto path = options.getDefaultFile();

    // Nothing in it but white space: nothing was lost, and it is simply a new file.
    if (path.existsAsFile() && fileIsBlank (path))
    {
        path.deleteFile();
        opened.file = std::make_unique<WholeSavedSettings> (options);
        return opened;
    }

    // Bytes that are not UTF-8 are set aside before the file is parsed at all.
    if (! fileIsUtf8 (path))
    {
        opened.setAside = moveAside (path);
        if (opened.setAside == juce::File())
            opened.file = keepingTheDamagedFile (options);
        else
            opened.file = std::make_unique<WholeSavedSettings> (options);
        return opened;
    }

    opened.file = std::make_unique<WholeSavedSettings> (options);
    if (opened.file->isValidFile() || ! path.existsAsFile())
        return opened;

    opened.setAside = moveAside (path);
    if (opened.setAside == juce::File())
    {
        opened.file = keepingTheDamagedFile (options);
        return opened;
    }
    opened.file->reload(); // no file now: opens empty and writes a new one at the first change
    return opened;
}

juce::MessageBoxOptions settingsSetAsideAlert (const juce::String& whatIsLost, const juce::File& setAside)
{
    return juce::MessageBoxOptions()
        .withIconType (juce::MessageBoxIconType::WarningIcon)
        .withTitle ("Settings reset")
        .withMessage (whatIsLost + " The damaged file was kept as " + setAside.getFullPathName() + ".")
        .withButton ("OK");
}
} // namespace kelmora::ui
