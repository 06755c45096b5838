/*
 * Checks that a sandbox redirects both the environment and JUCE's special folders, that an inner
 * sandbox hands back to the outer one, and that leaving the scope deletes the folder and restores
 * the variables. The second test covers a variable that was unset beforehand.
 */
#include "support/HomeSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelmora::test
{
TEST (HomeSandbox, RedirectsHomeAndAppDataThenRestoresThem)
{
    const juce::String homeBefore (std::getenv ("HOME"));
    const juce::String configBefore (std::getenv ("XDG_CONFIG_HOME"));
    // Declared outside the scope so that the path can still be checked once the sandbox is gone.
    juce::File folder;
    {
        HomeSandbox sandbox;
        folder = sandbox.home();
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // only .config

        EXPECT_EQ (juce::String (std::getenv ("HOME")), folder.getFullPathName());
        EXPECT_EQ (juce::String (std::getenv ("XDG_CONFIG_HOME")), sandbox.appDataDirectory().getFullPathName());
        EXPECT_TRUE (sandbox.appDataDirectory().isDirectory());
        // JUCE resolves the application data folder through HOME on Linux.
        EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory), sandbox.appDataDirectory());
        EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory), folder);
        EXPECT_EQ (juce::File ("~/x.settings"), folder.getChildFile ("x.settings"));

        {
            HomeSandbox inner;
            EXPECT_NE (inner.home(), folder);
            EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory), inner.home());
        }
        // The inner sandbox saved the outer one's path as its previous HOME, so that is what comes
        // back.
        EXPECT_EQ (juce::String (std::getenv ("HOME")), folder.getFullPathName());
        // Leaves a file in a subfolder, so the deletion checked below has to be recursive.
        EXPECT_TRUE (sandbox.appDataDirectory().getChildFile ("Some Company/settings.xml").create());
    }
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (juce::String (std::getenv ("HOME")), homeBefore);
    EXPECT_EQ (juce::String (std::getenv ("XDG_CONFIG_HOME")), configBefore);
}

TEST (HomeSandbox, LeavesAnUnsetVariableUnset)
{
    const juce::String configBefore (std::getenv ("XDG_CONFIG_HOME"));
    unsetenv ("XDG_CONFIG_HOME");
    {
        HomeSandbox sandbox;
        EXPECT_NE (std::getenv ("XDG_CONFIG_HOME"), nullptr);
    }
    // Compared as a raw pointer, because a juce::String would make unset look the same as empty.
    EXPECT_EQ (std::getenv ("XDG_CONFIG_HOME"), nullptr);
    setenv ("XDG_CONFIG_HOME", configBefore.toRawUTF8(), 1);
}
} // namespace kelmora::test
