#include "ui/main/UserSettingsOpener.h"

namespace kelmora::ui
{
OpenedUserSettings openUserSettings (const juce::PropertiesFile::Options& options)
{
    OpenedUserSettings opened;
    opened.file = std::make_unique<juce::PropertiesFile> (options);
    const auto path = options.getDefaultFile();
    if (opened.file->isValidFile() || ! path.existsAsFile())
        return opened;

    auto aside = path.getSiblingFile (path.getFileName() + ".damaged");
    if (aside.exists())
        aside = aside.getNonexistentSibling();

    if (! path.moveFileTo (aside))
    {
        auto keepingIt = options;
        keepingIt.doNotSave = true;
        opened.file = std::make_unique<juce::PropertiesFile> (keepingIt);
        return opened;
    }

    opened.file->reload(); // no file now: opens empty and writes a new one at the first change
    opened.setAside = aside;
    return opened;
}
} // namespace kelmora::ui
