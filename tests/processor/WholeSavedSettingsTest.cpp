#include "platform/WholeSavedSettings.h"

#include "platform/WholeFileReplace.h"
#include "support/MessagePump.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

namespace kelmora::test::whole_saved_settings_test
{
// The save a change makes a moment later goes through the checked writer, on the file's write
// queue (a slow disk never holds the window): on a full disk the last good file stays and the
// values stay unsaved, and the next change's save writes them all.
TEST (WholeSavedSettings, TheSaveAfterAChangeKeepsTheLastGoodFileOnAFullDisk)
{
    ScopedMessageThread messageThread;
    std::atomic<int> syncs { 0 }, syncsOnTheMessageThread { 0 };
    const kelmora::WholeFileReplace::SyncForTests disk ([&] (int descriptor)
    {
        ++syncs;
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++syncsOnTheMessageThread;
        return ::fsync (descriptor);
    });
    juce::Timer::callPendingTimersSynchronously(); // starts JUCE's timer thread if an earlier test left it unstarted
    ScratchFolder scratch ("saved-settings");
    const auto file = scratch.file ("Kelmora Pro.settings");
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = 20;
    const auto onDisk = [&] (const char* key) { return juce::PropertiesFile (file, options).getDoubleValue (key); };

    kelmora::WholeSavedSettings settings (file, options);
    settings.setValue ("uiScale", 1.25);
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return ! settings.needsToBeSaved(); }, 5000));
    EXPECT_EQ (onDisk ("uiScale"), 1.25);

    {
        kelmora::WholeFileReplace::DiskRoomForTests disk (100);
        settings.setValue ("uiScale", 1.5);
        dispatchMessagesUntil ([] { return false; }, 300);
        EXPECT_TRUE (settings.needsToBeSaved());
        EXPECT_EQ (onDisk ("uiScale"), 1.25);
        EXPECT_EQ (scratch.entries(), juce::StringArray ("Kelmora Pro.settings"));
    }

    settings.setValue ("manualWindowHeight", 900);
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return ! settings.needsToBeSaved(); }, 5000));
    EXPECT_EQ (onDisk ("uiScale"), 1.5);
    EXPECT_EQ (onDisk ("manualWindowHeight"), 900.0);
    EXPECT_GT (syncs.load(), 0);
    EXPECT_EQ (syncsOnTheMessageThread.load(), 0);
}
} // namespace kelmora::test::whole_saved_settings_test
