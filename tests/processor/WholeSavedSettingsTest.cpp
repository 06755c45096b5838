#include "platform/WholeSavedSettings.h"

#include "platform/WholeFileReplace.h"
#include "support/MessagePump.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kelmora::test::whole_saved_settings_test
{
/** A slow disk: the first sync of a settings file waits until the test lets it go, so that a
    value can change while a write waits for it. */
struct FirstSyncHeld
{
    juce::WaitableEvent reached { true }, released { true };
    std::atomic<bool> taken { false };
    const kelmora::WholeFileReplace::SyncForTests disk { [this] (int descriptor)
    {
        struct stat status {};
        if (::fstat (descriptor, &status) == 0 && S_ISREG (status.st_mode) && ! taken.exchange (true))
        {
            reached.signal();
            released.wait (20000); // a bound for a test that fails before it lets go
        }
        return ::fsync (descriptor);
    } };

    ~FirstSyncHeld() { released.signal(); }
};

std::string savedValue (const juce::File& file, const char* key)
{
    return juce::PropertiesFile (file, {}).getValue (key).toStdString();
}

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

// A value changed while the save of an earlier change waits for its sync (an interface setting
// while a slow disk syncs): its own save is not dropped for the one under way, and that one does
// not mark it saved, so it reaches the disk right after it, not only when the app ends normally.
TEST (WholeSavedSettings, AChangeWhileASaveWaitsForItsSyncIsSavedRightAfterIt)
{
    ScopedMessageThread messageThread;
    juce::Timer::callPendingTimersSynchronously(); // starts JUCE's timer thread if an earlier test left it unstarted
    FirstSyncHeld disk;
    ScratchFolder scratch ("saved-settings");
    const auto file = scratch.file ("Kelmora Pro.settings");
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = 20;
    kelmora::WholeSavedSettings settings (file, options);

    settings.setValue ("uiScale", 1.25);
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return disk.reached.wait (0); }, 20000)) << "the save reached its sync";
    settings.setValue ("uiScale", 1.5);
    // JUCE calls timers in the order they fall due: once a timer started after the change, and
    // due later than its save, has run, the change's save has been asked for.
    const auto later = std::make_shared<std::atomic<bool>> (false);
    juce::Timer::callAfterDelay (2 * options.millisecondsBeforeSaving, [later] { *later = true; });
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return later->load(); }, 20000));

    disk.released.signal();
    settings.writes().finish();
    EXPECT_EQ (savedValue (file, "uiScale"), "1.5") << "the change made during the sync is on disk after the writes";
    EXPECT_FALSE (settings.needsToBeSaved());
}

// The app writes its own settings file (its autosave, on the file's queue), and nothing else does
// until it ends: a value changed while such a write waits for its sync (an audio device chosen)
// stays unsaved after it, so that the end writes it.
TEST (WholeSavedSettings, AChangeWhileTheOwnersWriteWaitsForItsSyncIsWrittenAtTheEnd)
{
    FirstSyncHeld disk;
    ScratchFolder scratch ("saved-settings");
    const auto file = scratch.file ("Tallowmere.settings");
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    {
        kelmora::WholeSavedSettings settings (file, options);
        settings.setValue ("state", "edits");
        settings.writes().post ([&settings] { settings.writeWhole(); });
        ASSERT_TRUE (disk.reached.wait (20000)) << "the write reached its sync";
        settings.setValue ("audioDevice", "USB Audio");
        disk.released.signal();
        settings.writes().finish();
        EXPECT_TRUE (settings.needsToBeSaved()) << "a value changed during the write";
    }
    EXPECT_EQ (savedValue (file, "state"), "edits");
    EXPECT_EQ (savedValue (file, "audioDevice"), "USB Audio") << "the end writes the change made during the last write";
}
} // namespace kelmora::test::whole_saved_settings_test
