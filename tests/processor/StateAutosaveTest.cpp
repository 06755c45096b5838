#include "processor/StateAutosave.h"

#include "processor/ProcessorFixtures.h"

#include "manual/session/ImportedSungTake.h"
#include "platform/DataFolders.h"
#include "platform/WholeFileReplace.h"
#include "support/EndedProcess.h"
#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "support/ScratchFolder.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kelmora::test::state_autosave_test
{
using kelmora::StateAutosave;

/** The standalone app's settings as a restart after a crash would read them from disk. */
class AppSettings
{
public:
    juce::File file() const { return scratch.file ("Tallowmere.settings"); }

    /** The settings as the app opens them, for its autosave. */
    std::unique_ptr<kelmora::WholeSavedSettings> open() const { return openAppSettings (file()); }

    /** The transposition of the first note in the state on disk; nothing when no state is there. */
    std::optional<double> savedTranspose() const
    {
        juce::MemoryBlock state;
        if (! state.fromBase64Encoding (onDisk().getValue (StateAutosave::stateKey)) || state.isEmpty())
            return std::nullopt;
        KelmoraAudioProcessor restarted;
        restarted.setStateInformation (state.getData(), (int) state.getSize());
        const auto& document = restarted.manualSession.document;
        if (document.notes.getNumChildren() == 0)
            return std::nullopt;
        return document.getNote (0).transpose;
    }

    juce::String savedValue (const char* key) const { return onDisk().getValue (key); }

    /** The file's inode: a new one for every whole write. */
    ino_t inode() const
    {
        struct stat status {};
        return ::stat (file().getFullPathName().toRawUTF8(), &status) == 0 ? status.st_ino : 0;
    }

private:
    juce::PropertiesFile onDisk() const
    {
        juce::PropertiesFile::Options readOnly;
        readOnly.doNotSave = true;
        return juce::PropertiesFile (file(), readOnly);
    }

    ScratchFolder scratch;
};

void editFirstNote (KelmoraAudioProcessor& processor, double semitones)
{
    auto& session = processor.manualSession;
    ASSERT_TRUE (session.document.transpose ({ session.document.getNote (0).id }, semitones));
    session.documentChanged();
    // What the session's and the processor's timers do a moment later.
    session.stateNoticeTime = -1.0e9;
    session.noticeStateChange();
    processor.reportStateChange();
}

/** The status line's notices: what it shows first. */
juce::String noticesOf (const KelmoraAudioProcessor& processor)
{
    return processor.manualSession.notices.all().joinIntoString (" ");
}

/** One look of the autosave's timer, and the writes it started, to their end. */
void look (StateAutosave& autosave, double nowMs)
{
    autosave.check (nowMs);
    autosave.finishWrites();
}

// A crash (the app killed without quitting) costs at most the last few seconds: the state on
// disk holds the last change once the changes paused for two seconds, or five seconds into a
// change that goes on; parameters changed on another thread count too, and so does a value JUCE
// sets in the settings (the audio device), while the autosave's own writes are no change.
TEST (StateAutosave, TheStateOnDiskHoldsTheLastChangeAFewSecondsLater)
{
    ScopedMessageThread messageThread; // the autosave's timer is not dispatched: the test calls check()
    AppSettings app;
    auto settings = app.open();
    KelmoraAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    StateAutosave autosave ([&] { return &processor; }, *settings);

    bindSungTake (processor.manualSession);
    editFirstNote (processor, 1.0);
    look (autosave, 10000.0);
    look (autosave, 11900.0);
    EXPECT_FALSE (app.savedTranspose().has_value()) << "not while the changes may go on";
    look (autosave, 12000.0);
    EXPECT_EQ (app.savedTranspose(), 1.0);

    // A long drag: saved five seconds after its first step, and again once it stops.
    double now = 20000.0;
    for (int step = 1; step <= 12; ++step, now += 500.0)
    {
        editFirstNote (processor, 0.5);
        look (autosave, now);
        if (now == 25000.0)
            EXPECT_EQ (app.savedTranspose(), 1.0 + 11 * 0.5) << "saved during the drag";
    }
    look (autosave, now + 2000.0);
    EXPECT_EQ (app.savedTranspose(), 1.0 + 12 * 0.5);

    // Nothing changed: nothing is written, the autosave's own last value included.
    ASSERT_TRUE (app.file().deleteFile());
    for (double later = now + 2250.0; later < now + 30000.0; later += 250.0)
        look (autosave, later);
    EXPECT_FALSE (app.file().exists());

    // A parameter the audio thread or another thread changes.
    std::thread ([&] { setParameter (processor, "retuneSpeed", 80.0f); }).join();
    look (autosave, now + 40000.0);
    look (autosave, now + 42000.0);
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (app.savedValue (StateAutosave::stateKey)));
    KelmoraAudioProcessor restarted;
    restarted.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (parameterValue (restarted, "retuneSpeed"), 80.0f);

    // The audio device JUCE's window keeps in the settings.
    settings->setValue ("audioSetup", "another device");
    look (autosave, now + 50000.0);
    look (autosave, now + 52000.0);
    EXPECT_EQ (app.savedValue ("audioSetup"), "another device");
}

// A full disk never costs the last good save. The save whose last write the disk cuts short,
// and the saves it refuses after, leave the file on disk as it was, so a restart finds the
// take with the edits of the last good save; the status line says that the edits are not
// saved and why while it holds, and "Saved again." once a save works after one that failed,
// and only then. A save that worked is not written again without a change.
TEST (StateAutosave, AFullDiskKeepsTheLastGoodSaveAndTheStatusLineSaysSo)
{
    ScopedMessageThread messageThread;
    AppSettings app;
    auto settings = app.open();
    KelmoraAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    StateAutosave autosave ([&] { return &processor; }, *settings);
    const auto saveAfterEdit = [&] (double semitones, double nowMs)
    {
        editFirstNote (processor, semitones);
        look (autosave, nowMs);
        look (autosave, nowMs + 2000.0);
    };

    bindSungTake (processor.manualSession);
    saveAfterEdit (1.0, 10000.0);
    ASSERT_EQ (app.savedTranspose(), 1.0);
    EXPECT_EQ (noticesOf (processor), "") << "an ordinary save says nothing";

    {
        // Room for all of the next file but its end: its last write comes back short, with no error.
        SmallDisk disk (app.file().getParentDirectory(), app.file().getSize() - 100);
        saveAfterEdit (1.0, 20000.0);
        EXPECT_GT (disk.refusedWrites(), 0);
        EXPECT_EQ (app.savedTranspose(), 1.0) << "a restart finds the last good save";
        EXPECT_EQ (noticesOf (processor), StateAutosave::notSavedText ("No space left on device"));

        // Full: the saves after it fail too, and are said once.
        disk.setBytesFree (0);
        saveAfterEdit (1.0, 30000.0);
        saveAfterEdit (1.0, 40000.0);
        EXPECT_EQ (app.savedTranspose(), 1.0);
        EXPECT_EQ (noticesOf (processor), StateAutosave::notSavedText ("No space left on device"));

        // Room again: the failed save is tried again without a new edit, and works.
        disk.setBytesFree (std::numeric_limits<juce::int64>::max());
        look (autosave, 42250.0);
        look (autosave, 60000.0);
    }
    EXPECT_EQ (app.savedTranspose(), 4.0);
    EXPECT_EQ (noticesOf (processor), StateAutosave::savedAgainText);

    // Saved: no look of the timer writes the file again until the next change.
    const auto written = app.inode();
    for (double now = 60250.0; now < 180000.0; now += 250.0)
        look (autosave, now);
    EXPECT_EQ (app.inode(), written) << "written again without a change";

    // The next save is an ordinary one again.
    saveAfterEdit (0.5, 200000.0);
    EXPECT_EQ (app.savedTranspose(), 4.5);
    EXPECT_EQ (noticesOf (processor), "");
}

// A slow disk (a network home, a USB stick, a spinning disk under load) never holds the window:
// the state is taken on the message thread and written and synced on the settings file's queue;
// states taken while a write waits for its disk are coalesced, the newest landing last; the
// status line hears of the write on the message thread; the last state taken is on disk before
// the autosave goes (the app waits for it as it quits).
TEST (StateAutosave, NoWriteOrSyncHoldsTheMessageThread)
{
    ScopedMessageThread messageThread;
    AppSettings app;
    auto settings = app.open();
    KelmoraAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    auto autosave = std::make_unique<StateAutosave> ([&] { return &processor; }, *settings);
    bindSungTake (processor.manualSession);

    std::atomic<int> fileSyncs { 0 };
    std::atomic<bool> syncedOnMessageThread { false };
    std::atomic<int> slowSyncMs { 0 };
    juce::WaitableEvent diskAnswers (true), fileSyncReached (true);
    const WholeFileReplace::SyncForTests disk ([&] (int descriptor)
    {
        struct stat status {};
        if (::fstat (descriptor, &status) == 0 && S_ISREG (status.st_mode))
        {
            ++fileSyncs;
            fileSyncReached.signal();
        }
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            syncedOnMessageThread = true;
        diskAnswers.wait (20000); // a bound for a write on the message thread, which waits here
        juce::Thread::sleep (slowSyncMs.load());
        return ::fsync (descriptor);
    });

    editFirstNote (processor, 1.0);
    autosave->check (10000.0);
    autosave->check (12000.0); // due: the first state goes to the queue, whose disk takes its time
    EXPECT_FALSE (syncedOnMessageThread.load());
    ASSERT_TRUE (fileSyncReached.wait (20000)) << "the first write reached its sync";

    // Two more saves while the first write waits: the second state waits, the third takes its place.
    editFirstNote (processor, 1.0);
    autosave->check (12250.0);
    autosave->check (14250.0);
    editFirstNote (processor, 1.0);
    autosave->check (14500.0);
    autosave->check (16500.0);
    diskAnswers.signal();
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return ! settings->writes().busy(); }, 20000));
    EXPECT_EQ (app.savedTranspose(), 3.0) << "the newest state landed last";
    EXPECT_EQ (fileSyncs.load(), 2) << "the state taken while another waited was written once, as the newest";

    // The status line hears of a failed write once it ended, on the message thread.
    {
        SmallDisk full (app.file().getParentDirectory(), 0);
        editFirstNote (processor, 1.0);
        autosave->check (20000.0);
        autosave->check (22000.0);
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return noticesOf (processor).contains ("Not saved"); }, 20000))
            << noticesOf (processor);
    }

    // The last state taken (as the app takes it when it quits) is on disk once the autosave is gone.
    slowSyncMs = 300;
    editFirstNote (processor, 1.0);
    autosave->saveNow();
    autosave = nullptr;
    EXPECT_EQ (app.savedTranspose(), 5.0);
    EXPECT_FALSE (syncedOnMessageThread.load()) << "a write or sync held the message thread";
}

// The app starts: what writes that broke off (the app killed, a crash, a power cut) left in the
// app's settings and presets folders goes, and only that; a write another process has under
// way stays.
TEST (StateAutosave, TheAppsStartRemovesWhatBrokenOffWritesLeft)
{
    ScopedMessageThread messageThread;
    HomeSandbox home;
    const auto settingsFolder = kelmora::companyDataFolder();
    const auto presets = kelmora::userPresetsFolder();
    ASSERT_TRUE (settingsFolder.createDirectory().wasOk() && presets.createDirectory().wasOk());
    const auto settingsFile = settingsFolder.getChildFile ("Tallowmere.settings");
    const auto gone = juce::String (endedProcessId()); // their writer's process
    const juce::File leftovers[] = {
        settingsFolder.getChildFile (".Tallowmere.settings.new-" + gone + "-0-1a2b3c"),  // a state that carried the take
        settingsFolder.getChildFile (".Kelmora Pro.settings.new-" + gone + "-3-1a2b3d"), // the user settings
        presets.getChildFile (".Bright.kmpreset.new-" + gone + "-1-ff"),
    };
    const juce::File kept[] = {
        settingsFolder.getChildFile ("Kelmora Pro.settings"),
        settingsFolder.getChildFile (".Tallowmere.settings.new-draft"),        // not the writer's own name
        presets.getChildFile ("Bright.kmpreset.new-77-1-ff"),                   // not hidden
        settingsFolder.getChildFile ("Kelmora Pro.update"),
    };
    for (const auto& file : leftovers)
        ASSERT_TRUE (file.replaceWithText ("what a killed write left"));
    for (const auto& file : kept)
        ASSERT_TRUE (file.replaceWithText ("the user's"));

    auto settings = openAppSettings (settingsFile);
    KelmoraAudioProcessor processor;
    StateAutosave autosave ([&] { return &processor; }, *settings);
    autosave.finishWrites();
    for (const auto& file : leftovers)
        EXPECT_FALSE (file.exists()) << file.getFullPathName();
    for (const auto& file : kept)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
}
} // namespace kelmora::test::state_autosave_test
