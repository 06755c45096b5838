#include "ui/main/UserSettingsOpener.h"

#include "support/ScratchFolder.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

namespace kelmora::test::user_settings_opener_test
{
// The user's settings on a full disk: the last save, as the editor closes, never puts a file cut
// short in place of the last good one.
TEST (UserSettingsOpener, AFullDiskKeepsTheLastGoodSettingsFile)
{
    ScratchFolder scratch ("user-settings");
    juce::PropertiesFile::Options options;
    options.applicationName = "Kelmora Pro";
    options.filenameSuffix = ".settings";
    options.folderName = scratch.folder.getFullPathName();
    options.millisecondsBeforeSaving = -1; // saved as the file closes
    const auto file = options.getDefaultFile();
    const auto recentFolders = juce::String::repeatedString ("/home/singer/takes/", 1000); // a file of some size

    {
        auto opened = kelmora::ui::openUserSettings (options);
        opened.file->setValue ("recentFolders", recentFolders);
        opened.file->setValue ("uiScale", 1.25);
    }
    ASSERT_TRUE (juce::PropertiesFile (file, options).isValidFile());

    {
        // Room for all of the new file but its end: its last write comes back short, with no error.
        SmallDisk disk (scratch.folder, file.getSize() - 100);
        auto opened = kelmora::ui::openUserSettings (options);
        opened.file->setValue ("uiScale", 1.5);
        opened.file.reset();
        EXPECT_GT (disk.refusedWrites(), 0);
    }

    juce::PropertiesFile reopened (file, options);
    EXPECT_TRUE (reopened.isValidFile()) << "the settings file was replaced by one cut short";
    EXPECT_EQ (reopened.getDoubleValue ("uiScale"), 1.25);
    EXPECT_TRUE (reopened.getValue ("recentFolders") == recentFolders);
}
} // namespace kelmora::test::user_settings_opener_test
