#include "processor/PluginProcessor.h"
#include "processor/ProcessorFixtures.h"
#include "processor/StateAutosave.h"
#include "platform/DiskRoom.h"
#include "platform/FileLocks.h"
#include "processor/StateBlock.h"

#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/EmbeddedCopyJob.h"
#include "manual/session/ImportedSungTake.h"
#include "manual/session/SessionPump.h"
#include "manual/session/WorkingCopyLease.h"
#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "support/OtherProcessLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <limits>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace standalone_working_copy_test
{
using kelmora::StateAutosave;
using kelmora::StateBlock;
using kelmora::manual::ManualSession;

/** The sung take bound as an import of `file` binds it, under its own hash, with its first note moved. */
void importTake (ManualSession& session, const juce::File& file, const juce::String& hash, double semitones = 1.5)
{
    session.analysisJob = kelmora::test::endedWith (kelmora::test::sungTakeAs ([&] (auto& asset) {
        asset.path = file.getFullPathName();
        asset.name = file.getFileNameWithoutExtension();
        asset.hash = hash;
    }));
    session.state = ManualSession::State::analysing;
    kelmora::test::pumpUntilSettled (session);
    ASSERT_EQ (session.state, ManualSession::State::ready) << session.statusMessage;
    ASSERT_TRUE (session.document.transpose ({ session.document.getNote (0).id }, semitones));
    session.documentChanged();
}

/** A copy of the sung take's file at `file`. */
void placeTake (const juce::File& file)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (kelmora::test::sungTake().file.copyFileTo (file));
}

/** The working copy of a take whose file is the sung take's, under `hash`. */
juce::File sungTakeCopy (const juce::String& hash)
{
    return kelmora::manual::workingCopyFile (hash, kelmora::test::sungTake().file.getSize(), ".wav");
}

/** The session's notices, as the status line shows them first. */
juce::String noticesOf (const ManualSession& session)
{
    return session.notices.all().joinIntoString (" ");
}

/** How many times `text` holds `what`. */
int timesSaid (const juce::String& text, const juce::String& what)
{
    int count = 0;
    for (int at = text.indexOf (what); at >= 0; at = text.indexOf (at + 1, what))
        ++count;
    return count;
}

/** File names sorted on one line, as the failure message shows them. */
std::string sortedLine (juce::StringArray names)
{
    names.sort (false);
    return names.joinIntoString (" ").toStdString();
}

/** The working copies in the folder (its hidden files are not copies). */
std::string copiesInFolder()
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (kelmora::manual::embeddedAudioFolder(), false, "*",
                                                            juce::File::findFiles | juce::File::ignoreHiddenFiles))
        names.add (entry.getFile().getFileName());
    return sortedLine (names);
}

juce::MemoryBlock appStateOf (KelmoraAudioProcessor& processor)
{
    return processor.getAppStateInformation (std::numeric_limits<juce::int64>::max()).parts.block();
}

/** A standalone processor whose working copies cannot be written (a full disk). */
std::unique_ptr<KelmoraAudioProcessor> appWhoseCopiesFail()
{
    auto app = kelmora::test::makeStandaloneProcessor();
    app->prepareToPlay (44100.0, 512);
    app->manualSession.workingCopyWriter = [] (const juce::File&, const juce::MemoryBlock&, const auto&)
    { return juce::Result::fail ("No space left on device"); };
    return app;
}

/** A standalone processor restored from `state`, once its take is bound (or the restore gave up). */
std::unique_ptr<KelmoraAudioProcessor> reopenedFrom (const juce::MemoryBlock& state, bool standalone = true)
{
    auto reopened = standalone ? kelmora::test::makeStandaloneProcessor() : std::make_unique<KelmoraAudioProcessor>();
    reopened->prepareToPlay (44100.0, 512);
    reopened->setStateInformation (state.getData(), (int) state.getSize());
    kelmora::test::pumpUntilSettled (reopened->manualSession);
    return reopened;
}

/** The state the settings file on disk holds. */
juce::MemoryBlock savedState (const juce::File& settingsFile)
{
    juce::PropertiesFile onDisk (settingsFile, juce::PropertiesFile::Options());
    juce::MemoryBlock saved;
    EXPECT_TRUE (saved.fromBase64Encoding (onDisk.getValue (StateAutosave::stateKey)));
    return saved;
}

/** A standalone processor restored from the state the settings file on disk holds, as the next
    start of the app restores it. */
std::unique_ptr<KelmoraAudioProcessor> restartedFrom (const juce::File& settingsFile)
{
    return reopenedFrom (savedState (settingsFile));
}

/** Writes fail with EFBIG beyond `bytes` while this lives (a disk that fills up); SIGXFSZ is ignored meanwhile. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction (SIGXFSZ, &ignore, &previousAction);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        ::sigaction (SIGXFSZ, &previousAction, nullptr);
    }

private:
    rlimit previous {};
    struct sigaction previousAction {};
};

/** flock as a file system without locks gives it. */
int noLocksAvailable (int, int)
{
    errno = ENOLCK;
    return -1;
}

int locksNotSupported (int, int)
{
    errno = EOPNOTSUPP;
    return -1;
}

/** A file system that cannot lock while this lives. */
class NoFileLocks
{
public:
    explicit NoFileLocks (int (*lock) (int, int)) { kelmora::FileLocks::setLockForTests (lock); }
    ~NoFileLocks() { kelmora::FileLocks::setLockForTests (nullptr); }
};

//==============================================================================
// Each import writes the whole take into the working copies folder: the folder keeps only
// what is in use, across three imports and a restart of the app, and never removes a copy
// that another process (a host running at the same time) holds.
TEST (StandaloneWorkingCopies, TheFolderKeepsOnlyTheCopiesInUse)
{
    kelmora::test::HomeSandbox home;
    kelmora::test::ScopedMessageThread messageThread; // the autosave's timer is not dispatched: the test saves
    const auto settingsFile = home.home().getChildFile ("Tallowmere.settings");
    auto settings = kelmora::test::openAppSettings (settingsFile);

    const auto folder = kelmora::manual::embeddedAudioFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto hostsCopy = folder.getChildFile ("00000000000000ee.wav");
    const auto unusedCopy = folder.getChildFile ("00000000000000dd.wav");
    ASSERT_TRUE (hostsCopy.replaceWithText ("a take a host uses") && unusedCopy.replaceWithText ("nobody's take"));
    // A host running beside the app holds it, as an instance does.
    std::optional<kelmora::test::OtherProcessLock> host;
    host.emplace (hostsCopy, LOCK_SH);
    ASSERT_TRUE (host->holding());

    // The last take is the sung take itself, so that the restart finds it again by its content.
    const auto lastHash = kelmora::test::sungTake().loaded->imported->asset.hash;
    const juce::String hashes[] = { "0000000000000a01", "0000000000000a02", lastHash };
    auto app = kelmora::test::makeStandaloneProcessor();
    app->prepareToPlay (44100.0, 512);
    auto autosave = std::make_unique<StateAutosave> ([&] { return app.get(); }, *settings);
    for (const auto& hash : hashes)
    {
        const auto take = home.home().getChildFile ("takes/take " + hash + ".wav");
        placeTake (take);
        importTake (app->manualSession, take, hash);
        ASSERT_TRUE (kelmora::test::pumpUntil (app->manualSession, [&] {
            const auto embedded = app->manualSession.getEmbeddedAudio();
            return embedded.onDisk && embedded.hash == hash;
        }));
        autosave->saveNow();
        autosave->finishWrites();
    }
    const auto lastCopy = sungTakeCopy (lastHash).getFileName();
    const auto inUse = sortedLine ({ "00000000000000ee.wav", lastCopy });
    EXPECT_EQ (copiesInFolder(), inUse) << "after three imports";

    // A restart: the app's saved state names the last take's copy; a copy a crashed run left goes.
    ASSERT_TRUE (folder.getChildFile ("00000000000000cc.wav").replaceWithText ("left by a run that crashed"));
    juce::MemoryBlock saved;
    ASSERT_TRUE (saved.fromBase64Encoding (settings->getValue (StateAutosave::stateKey)));
    autosave = nullptr;
    app = nullptr;
    settings = kelmora::test::openAppSettings (settingsFile);
    app = kelmora::test::makeStandaloneProcessor();
    app->prepareToPlay (44100.0, 512);
    app->setStateInformation (saved.getData(), (int) saved.getSize());
    autosave = std::make_unique<StateAutosave> ([&] { return app.get(); }, *settings);
    kelmora::test::pumpUntilSettled (app->manualSession);
    ASSERT_EQ (app->manualSession.state, ManualSession::State::ready) << app->manualSession.statusMessage;
    EXPECT_EQ (copiesInFolder(), inUse) << "after the restart";
    // The take came back from its original; the app holds its copy once it has the take's bytes again.
    ASSERT_TRUE (kelmora::test::pumpUntil (app->manualSession, [&] { return app->manualSession.workingCopyLease != nullptr; }));

    // Once the other process lets go, its copy is no longer in use.
    host.reset();
    kelmora::manual::sweepWorkingCopies();
    EXPECT_EQ (copiesInFolder(), lastCopy.toStdString());

    // The take's own copy stays while this process uses it, even once no saved state names it.
    kelmora::manual::keepForSavedState ({});
    kelmora::manual::sweepWorkingCopies();
    EXPECT_EQ (copiesInFolder(), lastCopy.toStdString()) << "in use by this process";
}

//==============================================================================
// A working copy that cannot be written (its folder cannot be made, the disk is full): until a
// copy exists the app's state carries the take's bytes, so the take comes back once the original
// was moved; the status line says once why; the copy is tried again after a growing pause, not
// at every tick.
TEST (StandaloneWorkingCopies, ACopyThatCannotBeWrittenLeavesTheTakeInTheState)
{
    struct Case
    {
        const char* what;
        bool diskFull; // else a file stands where the folder should be made
        const char* reason;
    };
    const Case cases[] = {
        { "the folder cannot be made", false, "cannot be made" },
        { "the disk is full", true, "No space left on device" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        kelmora::test::HomeSandbox home;
        const auto original = home.home().getChildFile ("takes/tenor.wav");
        placeTake (original);
        const auto folder = kelmora::manual::embeddedAudioFolder();
        if (! c.diskFull)
            ASSERT_TRUE (folder.getParentDirectory().createDirectory().wasOk() && folder.replaceWithText ("in the way"));

        auto app = kelmora::test::makeStandaloneProcessor();
        app->prepareToPlay (44100.0, 512);
        auto& session = app->manualSession;
        double now = 0.0;
        std::atomic<bool> failing { true };
        std::atomic<int> attempts { 0 }; // the writer runs on the copy's job thread
        session.workingCopyClock = [&] { return now; };
        session.workingCopyWriter = [&] (const juce::File& target, const juce::MemoryBlock& bytes, const auto& progress)
        {
            ++attempts;
            return failing.load() && c.diskFull ? juce::Result::fail ("No space left on device")
                                                : kelmora::manual::EmbeddedCopyJob::writeWorkingCopy (target, bytes, progress);
        };
        const auto hash = kelmora::test::sungTake().loaded->imported->asset.hash;
        importTake (session, original, hash);
        ASSERT_TRUE (kelmora::test::pumpUntil (session, [&] {
            return attempts.load() >= 1 && kelmora::test::settled (session) && session.embedJob == nullptr;
        }));
        ASSERT_EQ (attempts.load(), 1) << "the clock stood still";

        // Every tick a second later, for ten minutes: count the attempts at the copy.
        const auto tick = [&]
        {
            session.pump();
            ASSERT_TRUE (kelmora::test::pumpUntil (session, [&] { return session.embedJob == nullptr; }));
        };
        EXPECT_TRUE (noticesOf (session).contains ("Working copy not written")) << noticesOf (session);
        EXPECT_TRUE (noticesOf (session).contains (c.reason)) << noticesOf (session);
        const auto state = appStateOf (*app);
        const auto read = StateBlock::read (state.getData(), (int) state.getSize());
        ASSERT_NE (read.audio.bytes, nullptr) << "the app's state keeps the take";
        EXPECT_EQ ((juce::int64) read.audio.bytes->getSize(), original.getSize());

        for (int second = 1; second <= 600 && attempts.load() < 20; ++second, now += 1000.0)
            tick();
        EXPECT_GE (attempts.load(), 4) << "tried again";
        EXPECT_LE (attempts.load(), 8) << "with pauses that grow, not at every tick";
        EXPECT_EQ (timesSaid (noticesOf (session), "Working copy not written"), 1) << "said once, while it holds";

        // The take comes back from the state once the original has moved; the copy can be
        // written again by then.
        failing.store (false);
        if (! c.diskFull)
            ASSERT_TRUE (folder.deleteFile());
        ASSERT_TRUE (original.moveFileTo (home.home().getChildFile ("elsewhere.wav")));
        auto reopened = reopenedFrom (state);
        auto& restored = reopened->manualSession;
        ASSERT_EQ (restored.state, ManualSession::State::ready) << restored.getStatusText();
        EXPECT_EQ (restored.imported->asset.path, sungTakeCopy (hash).getFullPathName());
        EXPECT_EQ (restored.document.getNote (0).transpose, 1.5);
    }
}

//==============================================================================
// "Save current state..." in the app's Options menu writes what getStateInformation gives: the
// file carries the take, and opens, in the app or in a host, with the original and the working
// copy gone. Only the app's own autosave refers to the copy.
TEST (StandaloneWorkingCopies, AStateSavedToAFileCarriesTheTake)
{
    kelmora::test::HomeSandbox home;
    const auto original = home.home().getChildFile ("takes/tenor.wav");
    placeTake (original);
    const auto hash = kelmora::test::sungTake().loaded->imported->asset.hash;
    const auto savedFile = home.home().getChildFile ("tenor.state");
    {
        auto app = kelmora::test::makeStandaloneProcessor();
        app->prepareToPlay (44100.0, 512);
        importTake (app->manualSession, original, hash);
        ASSERT_TRUE (kelmora::test::pumpUntil (app->manualSession, [&] { return app->manualSession.getEmbeddedAudio().onDisk; }));

        juce::MemoryBlock state;
        app->getStateInformation (state);
        ASSERT_TRUE (savedFile.replaceWithData (state.getData(), state.getSize()));

        const auto own = appStateOf (*app);
        const auto read = StateBlock::read (own.getData(), (int) own.getSize());
        EXPECT_TRUE (read.audio.onDisk && read.audio.bytes == nullptr) << "the autosave refers to the copy";
        EXPECT_LT (own.getSize() * 20, (size_t) original.getSize());
    }
    ASSERT_TRUE (original.deleteFile());
    ASSERT_TRUE (sungTakeCopy (hash).deleteFile());

    juce::MemoryBlock fromFile;
    ASSERT_TRUE (savedFile.loadFileAsData (fromFile));
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "opened in the app" : "opened in a host");
        auto reopened = reopenedFrom (fromFile, standalone);
        auto& restored = reopened->manualSession;
        ASSERT_EQ (restored.state, ManualSession::State::ready) << restored.getStatusText();
        EXPECT_EQ (restored.imported->asset.hash, hash);
        EXPECT_EQ (restored.document.getNote (0).transpose, 1.5);
    }
}

//==============================================================================
// The state carries the take's bytes because no working copy could be written or held; the
// original is moved away and the state restored while that still holds, in the app and in a
// host: the take plays from the bytes, and the status line says why the copy is missing.
TEST (StandaloneWorkingCopies, ATakeWhoseBytesAreInTheStatePlaysWithoutACopy)
{
    struct Case
    {
        const char* what;
        int (*lock) (int, int); // null: the folder is blocked, a file stands where it should be
        const char* reason;
    };
    const Case cases[] = {
        { "a file stands where the folder should be", nullptr, "cannot be made" },
        { "the file system has no locks left", noLocksAvailable, "No locks available" },
        { "the file system does not lock", locksNotSupported, "Operation not supported" },
    };
    const auto hash = kelmora::test::sungTake().loaded->imported->asset.hash;
    for (const auto& c : cases)
        for (const bool standalone : { true, false })
        {
            SCOPED_TRACE (std::string (c.what) + (standalone ? ", restored in the app" : ", restored in a host"));
            kelmora::test::HomeSandbox home;
            const auto original = home.home().getChildFile ("takes/tenor.wav");
            placeTake (original);
            const auto folder = kelmora::manual::embeddedAudioFolder();
            if (c.lock == nullptr)
                ASSERT_TRUE (folder.getParentDirectory().createDirectory().wasOk() && folder.replaceWithText ("in the way"));
            std::optional<NoFileLocks> noLocks;
            if (c.lock != nullptr)
                noLocks.emplace (c.lock);

            juce::MemoryBlock state;
            {
                auto app = kelmora::test::makeStandaloneProcessor();
                app->prepareToPlay (44100.0, 512);
                importTake (app->manualSession, original, hash);
                ASSERT_TRUE (kelmora::test::pumpUntil (app->manualSession, [&] {
                    return app->manualSession.embedJob == nullptr && app->manualSession.getEmbeddedAudio().bytes != nullptr;
                }));
                state = appStateOf (*app);
                ASSERT_NE (StateBlock::read (state.getData(), (int) state.getSize()).audio.bytes, nullptr);
            }
            ASSERT_TRUE (original.moveFileTo (home.home().getChildFile ("elsewhere.wav")));

            auto reopened = reopenedFrom (state, standalone);
            auto& restored = reopened->manualSession;
            EXPECT_EQ (restored.state, ManualSession::State::ready) << restored.getStatusText();
            if (restored.state != ManualSession::State::ready)
                continue;
            EXPECT_EQ (restored.imported->asset.hash, hash);
            EXPECT_EQ (restored.document.getNote (0).transpose, 1.5);
            if (! juce::File (restored.imported->asset.path).existsAsFile())
                EXPECT_TRUE (restored.playsFromMemory) << "the status line's tip names no path where no file is";
            restored.pump();
            EXPECT_TRUE (noticesOf (restored).contains ("Working copy not")) << noticesOf (restored);
            EXPECT_TRUE (noticesOf (restored).contains (c.reason)) << noticesOf (restored);
            if (standalone)
            {
                const auto again = appStateOf (*reopened);
                EXPECT_NE (StateBlock::read (again.getData(), (int) again.getSize()).audio.bytes, nullptr)
                    << "the app's next autosave still carries the take";
            }

            for (int tick = 0; tick < 20; ++tick)
            {
                restored.pump();
                juce::Thread::sleep (10);
            }
            EXPECT_EQ (timesSaid (noticesOf (restored), "Working copy not"), 1) << "said once, while it holds";
        }
}

//==============================================================================
// The user cleans the working copies folder while the app uses a copy: the copy is written
// again and the autosave refers to it again; while it cannot be, the status line says why once
// and the autosave carries the take.
TEST (StandaloneWorkingCopies, ACopyRemovedWhileInUseIsWrittenAgain)
{
    kelmora::test::HomeSandbox home;
    const auto original = home.home().getChildFile ("takes/tenor.wav");
    placeTake (original);
    auto app = kelmora::test::makeStandaloneProcessor();
    app->prepareToPlay (44100.0, 512);
    auto& session = app->manualSession;
    double now = 0.0;
    std::atomic<bool> failing { false };
    session.workingCopyClock = [&] { return now; };
    session.workingCopyWriter = [&] (const juce::File& target, const juce::MemoryBlock& bytes, const auto& progress)
    {
        return failing.load() ? juce::Result::fail ("No space left on device")
                              : kelmora::manual::EmbeddedCopyJob::writeWorkingCopy (target, bytes, progress);
    };
    const auto hash = kelmora::test::sungTake().loaded->imported->asset.hash;
    importTake (session, original, hash);
    const auto copy = sungTakeCopy (hash);
    const auto referred = [&]
    {
        const auto state = appStateOf (*app);
        const auto read = StateBlock::read (state.getData(), (int) state.getSize());
        return read.audio.onDisk && read.audio.bytes == nullptr;
    };
    ASSERT_TRUE (kelmora::test::pumpUntil (session, [&] { return session.embedJob == nullptr && referred(); }));

    ASSERT_TRUE (copy.deleteFile());
    EXPECT_TRUE (kelmora::test::pumpUntil (
        session, [&] { return copy.existsAsFile() && session.embedJob == nullptr; }, std::chrono::seconds (10)))
        << "written again";
    EXPECT_TRUE (referred()) << "the autosave refers to the copy again";

    // Removed again while the disk is full.
    failing.store (true);
    ASSERT_TRUE (copy.deleteFile());
    EXPECT_TRUE (kelmora::test::pumpUntil (
        session, [&] { return noticesOf (session).contains ("Working copy not written"); }, std::chrono::seconds (10)))
        << noticesOf (session);
    EXPECT_TRUE (noticesOf (session).contains ("No space left on device")) << noticesOf (session);
    ASSERT_TRUE (kelmora::test::pumpUntil (session, [&] { return session.embedJob == nullptr; }));
    EXPECT_FALSE (referred()) << "the autosave carries the take meanwhile";
    for (int second = 0; second < 60; ++second, now += 1000.0)
    {
        session.pump();
        ASSERT_TRUE (kelmora::test::pumpUntil (session, [&] { return session.embedJob == nullptr; }));
    }
    EXPECT_EQ (timesSaid (noticesOf (session), "Working copy not written"), 1) << "said once, while it holds";

    failing.store (false);
    now += ManualSession::lastCopyRetryMs;
    EXPECT_TRUE (kelmora::test::pumpUntil (
        session, [&] { return copy.existsAsFile() && session.embedJob == nullptr; }, std::chrono::seconds (10)));
    EXPECT_TRUE (referred());
    session.pump();
    EXPECT_FALSE (noticesOf (session).contains ("Working copy not written")) << "withdrawn once the copy is written";
}

//==============================================================================
// The settings file on disk names the copy the next start restores: whatever the order of the
// saves, and whichever process saved last, no sweep removes it. Two copies of the app share the
// settings file and the folder; each has its own settings object, as each process has.
TEST (StandaloneWorkingCopies, NoSweepRemovesTheCopyTheSettingsOnDiskName)
{
    enum class Order
    {
        saveFails,       // the app's save fails (a full disk) after it imported another take; it is killed
        firstSavesLast,  // the app started later imports another take; the first saves its edit and quits
        staleStateWritten, // the first replaces its take, writes its settings for another reason and is killed
        // While the first runs on with another take and no successful save since, the second saves
        // and a sweep runs; then the first writes its settings for another reason and is killed.
        secondSavesMeanwhile,
        secondSavesAfterAFailedSave, // as above, after the first's save of its new take failed
        // A folder stands where the record is written; the app saves once and is killed. The copy is
        // recorded before the save or not named: named without a record, a sweep takes it once the app is gone.
        recordCannotBeWritten
    };
    const std::pair<Order, const char*> orders[] = {
        { Order::saveFails, "a save that fails" },
        { Order::firstSavesLast, "the first app saves last and quits" },
        { Order::staleStateWritten, "the first app writes its settings and is killed" },
        { Order::secondSavesMeanwhile, "the second app saves while the first runs on with another take" },
        { Order::secondSavesAfterAFailedSave, "the second app saves while the first runs on after a failed save" },
        { Order::recordCannotBeWritten, "the record cannot be written" },
    };
    const auto hash = kelmora::test::sungTake().loaded->imported->asset.hash;
    for (const auto& [order, what] : orders)
    {
        SCOPED_TRACE (what);
        kelmora::test::HomeSandbox home;
        kelmora::test::ScopedMessageThread messageThread; // the timers are not dispatched: the test saves
        const auto settingsFile = home.home().getChildFile ("Tallowmere.settings");
        const auto takeFile = [&] (const char* name)
        {
            const auto file = home.home().getChildFile ("takes").getChildFile (name);
            placeTake (file);
            return file;
        };
        const auto original = takeFile ("tenor.wav");
        const auto importAndKeep = [] (KelmoraAudioProcessor& app, const juce::File& file, const juce::String& takeHash)
        {
            importTake (app.manualSession, file, takeHash);
            ASSERT_TRUE (kelmora::test::pumpUntil (app.manualSession, [&] {
                const auto embedded = app.manualSession.getEmbeddedAudio();
                return embedded.onDisk && embedded.hash == takeHash && app.manualSession.embedJob == nullptr;
            }));
        };

        auto firstSettings = kelmora::test::openAppSettings (settingsFile);
        auto first = kelmora::test::makeStandaloneProcessor();
        first->prepareToPlay (44100.0, 512);
        auto firstAutosave = std::make_unique<StateAutosave> ([&] { return first.get(); }, *firstSettings);
        // A restart finds a take again by its content: the take the settings on disk name last is
        // the sung take itself, under its own hash; the others pass for other takes.
        const bool lastIsTheNextTake = order == Order::secondSavesAfterAFailedSave;
        const juce::String firstHash = lastIsTheNextTake ? "0000000000000a01" : hash;
        const juce::String nextHash = lastIsTheNextTake ? hash : "0000000000000b01";
        if (order == Order::recordCannotBeWritten)
            ASSERT_TRUE (kelmora::manual::embeddedAudioFolder().getChildFile (".saved-state/in the way").create().wasOk());
        importAndKeep (*first, original, firstHash);
        firstAutosave->saveNow();
        firstAutosave->finishWrites();
        const auto copy = sungTakeCopy (firstHash);

        // The first app's save of another take fails (a full disk): the settings file keeps the old state.
        const auto failedSave = [&]
        {
            // Larger than the settings stream's buffer, so that the write fails rather than being cut
            // short (a short write passes for a whole one in JUCE's stream).
            firstSettings->setValue ("padding", juce::String::repeatedString ("x", 40000));
            ASSERT_TRUE (firstSettings->writeWhole().wasOk());
            juce::MemoryBlock before;
            ASSERT_TRUE (settingsFile.loadFileAsData (before));
            {
                FileSizeLimit diskFull (256);
                firstAutosave->saveNow();
                firstAutosave->finishWrites();
            }
            juce::MemoryBlock after;
            ASSERT_TRUE (settingsFile.loadFileAsData (after));
            ASSERT_EQ (before, after) << "the save failed";
        };

        auto secondSettings = kelmora::test::openAppSettings (settingsFile);
        std::unique_ptr<KelmoraAudioProcessor> second;
        std::unique_ptr<StateAutosave> secondAutosave;
        const auto startSecondAndSave = [&] (const char* name, const juce::String& takeHash)
        {
            second = kelmora::test::makeStandaloneProcessor();
            second->prepareToPlay (44100.0, 512);
            secondAutosave = std::make_unique<StateAutosave> ([&] { return second.get(); }, *secondSettings);
            importAndKeep (*second, takeFile (name), takeHash);
            secondAutosave->saveNow();
            secondAutosave->finishWrites();
        };
        double expectedTranspose = 1.5;
        auto namedLast = original; // the take whose copy the settings on disk name at the end
        if (order == Order::saveFails)
        {
            importAndKeep (*first, takeFile ("alto.wav"), nextHash);
            failedSave();
            firstSettings->setNeedsToBeSaved (false); // the app is killed before it saves again
        }
        else if (order == Order::secondSavesMeanwhile || order == Order::secondSavesAfterAFailedSave)
        {
            const auto alto = takeFile ("alto.wav");
            importAndKeep (*first, alto, nextHash);
            if (order == Order::secondSavesAfterAFailedSave)
            {
                failedSave();
                // The settings JUCE writes next name the new take: its copy must be recorded by now.
                namedLast = alto;
            }
            startSecondAndSave ("soprano.wav", "0000000000000b04");
            kelmora::manual::sweepWorkingCopies();
            EXPECT_TRUE (copy.existsAsFile()) << "the copy the first app's settings on disk name, while it runs";

            firstSettings->setValue ("audioSetup", "another device"); // the app writes it with the rest
            ASSERT_TRUE (firstSettings->writeWhole().wasOk());
        }
        else if (order == Order::firstSavesLast || order == Order::staleStateWritten)
        {
            startSecondAndSave ("alto.wav", "0000000000000b02");

            if (order == Order::firstSavesLast)
            {
                auto& session = first->manualSession;
                ASSERT_TRUE (session.document.transpose ({ session.document.getNote (0).id }, 0.5));
                session.documentChanged();
                expectedTranspose = 2.0;
                firstAutosave->saveNow();
                firstAutosave->finishWrites();
            }
            else
            {
                importAndKeep (*first, takeFile ("bass.wav"), "0000000000000c03");
                firstSettings->setValue ("audioSetup", "another device"); // the app writes it with the rest
                ASSERT_TRUE (firstSettings->writeWhole().wasOk());
            }
        }
        firstAutosave = nullptr; // the first app quits or is killed: its holds go
        first = nullptr;
        firstSettings = nullptr;

        kelmora::manual::sweepWorkingCopies();
        const auto onDisk = savedState (settingsFile);
        const auto read = StateBlock::read (onDisk.getData(), (int) onDisk.getSize());
        if (order == Order::recordCannotBeWritten)
        {
            EXPECT_NE (read.audio.bytes, nullptr) << "a copy that is not recorded is not named: the state carries the take";
        }
        else
        {
            EXPECT_TRUE (read.audio.onDisk && read.audio.bytes == nullptr) << "the settings on disk name a copy";
            EXPECT_TRUE (sungTakeCopy (hash).existsAsFile()) << "the copy the settings on disk name";
        }

        ASSERT_TRUE (namedLast.moveFileTo (home.home().getChildFile ("elsewhere.wav")));
        auto restarted = restartedFrom (settingsFile);
        auto& restored = restarted->manualSession;
        EXPECT_EQ (restored.state, ManualSession::State::ready) << restored.getStatusText();
        if (restored.state == ManualSession::State::ready)
        {
            EXPECT_EQ (restored.imported->asset.hash, hash);
            EXPECT_EQ (restored.document.getNote (0).transpose, expectedTranspose);
        }
        restarted = nullptr;
        secondAutosave = nullptr;
        second = nullptr;
    }
}

//==============================================================================
// Sweeps run on the message thread: a FIFO (or a device file) in the folder must not hold them.
TEST (StandaloneWorkingCopies, ASweepPassesOverWhatIsNotARegularFile)
{
    kelmora::test::HomeSandbox home;
    const auto folder = kelmora::manual::embeddedAudioFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto fifo = folder.getChildFile ("00000000000000f1.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.getChildFile ("00000000000000dd.wav").replaceWithText ("nobody's take"));

    auto sweep = std::async (std::launch::async, [] { return kelmora::manual::sweepWorkingCopies(); });
    const bool returned = sweep.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    if (! returned)
    {
        // Let the stuck open go, so that the test can end.
        const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close (writer);
    }
    EXPECT_TRUE (returned) << "the sweep waited on the FIFO";
    EXPECT_EQ (sweep.get(), 1);
    EXPECT_EQ (copiesInFolder(), "00000000000000f1.wav") << "the FIFO is left alone, the unused copy goes";
}

//==============================================================================
// No working copy can be written, and a state that carries the take (a third larger than it)
// does not fit either: the app saves the edits without the take, naming the original, and says
// so; it tries the take's bytes again only after a pause, not at every save while the user edits.
// A restart reads the edits back with the original.
TEST (StandaloneWorkingCopies, ADiskWithoutRoomForTheTakeStillKeepsTheEdits)
{
    struct Case
    {
        const char* what;
        bool writeFails; // else the disk says it has too little room
    };
    const Case cases[] = {
        { "the disk has room for the take but not for a state that carries it", false },
        { "a save that carries the take fails", true },
    };
    const auto hash = kelmora::test::sungTake().loaded->imported->asset.hash;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        kelmora::test::HomeSandbox home;
        kelmora::test::ScopedMessageThread messageThread; // the timers are not dispatched: the test saves
        const auto settingsFile = home.home().getChildFile ("Tallowmere.settings");
        const auto original = home.home().getChildFile ("takes/tenor.wav");
        placeTake (original);
        auto settings = kelmora::test::openAppSettings (settingsFile);
        auto app = appWhoseCopiesFail();
        auto& session = app->manualSession;
        auto autosave = std::make_unique<StateAutosave> ([&] { return app.get(); }, *settings);
        double now = 0.0;
        std::atomic<int> looks { 0 }; // at the disk's free space, before a state that carries the take
        autosave->clock = [&] { return now; };
        const kelmora::VolumeReportForTests volume ([&] (const juce::File& folder)
        {
            ++looks;
            return c.writeFails ? folder.getBytesFreeOnVolume() : kelmora::diskMarginBytes + original.getSize();
        });
        importTake (session, original, hash);
        ASSERT_TRUE (kelmora::test::pumpUntil (session, [&] {
            return session.embedJob == nullptr && session.getEmbeddedAudio().bytes != nullptr;
        }));

        {
            // A state that carries the take is larger than the take's file.
            std::optional<FileSizeLimit> diskFull;
            if (c.writeFails)
                diskFull.emplace ((rlim_t) original.getSize());
            for (; now < 600000.0; now += 6500.0) // ten minutes of edits, a save every 6.5 s
            {
                autosave->saveNow();
                autosave->finishWrites();
            }
            ASSERT_TRUE (session.document.transpose ({ session.document.getNote (0).id }, 0.5));
            session.documentChanged();
            autosave->saveNow();
            autosave->finishWrites();
        }
        if (c.writeFails)
        {
            EXPECT_GE (looks, 2) << "the take is tried again";
            EXPECT_LE (looks, 5) << "after pauses, not at every save";
        }
        EXPECT_TRUE (settingsFile.existsAsFile()) << "something was saved";
        EXPECT_LT (settingsFile.getSize(), original.getSize()) << "the state on disk leaves the take out";
        const auto said = noticesOf (session);
        EXPECT_EQ (timesSaid (said, "Saved without the take's audio"), 1) << "once, not at every save: " << said;
        EXPECT_TRUE (said.contains (original.getFullPathName())) << said;

        settings->setNeedsToBeSaved (false); // the app is killed: nothing more is written
        autosave = nullptr;
        app = nullptr;
        settings = nullptr;
        auto restarted = restartedFrom (settingsFile);
        auto& restored = restarted->manualSession;
        ASSERT_EQ (restored.state, ManualSession::State::ready) << restored.getStatusText();
        EXPECT_EQ (restored.document.source.path, original.getFullPathName());
        EXPECT_EQ (restored.document.getNote (0).transpose, 2.0);
    }
}

//==============================================================================
// A save that carried the take failed (the disk filled up): that take's bytes wait a while before
// they are tried again, but a take imported meanwhile is tried with its own.
TEST (StandaloneWorkingCopies, ATakeImportedAfterAFailedSaveIsTriedWithItsOwnBytes)
{
    kelmora::test::HomeSandbox home;
    kelmora::test::ScopedMessageThread messageThread; // the timers are not dispatched: the test saves
    const auto settingsFile = home.home().getChildFile ("Tallowmere.settings");
    const auto first = home.home().getChildFile ("takes/tenor.wav");
    const auto next = home.home().getChildFile ("takes/alto.wav");
    placeTake (first);
    placeTake (next);
    auto settings = kelmora::test::openAppSettings (settingsFile);
    auto app = appWhoseCopiesFail();
    auto& session = app->manualSession;
    StateAutosave autosave ([&] { return app.get(); }, *settings);
    double now = 0.0;
    autosave.clock = [&] { return now; };
    const auto importAndSave = [&] (const juce::File& take, const juce::String& hash)
    {
        importTake (session, take, hash);
        ASSERT_TRUE (kelmora::test::pumpUntil (session, [&] {
            return session.embedJob == nullptr && session.getEmbeddedAudio().hash == hash
                   && session.getEmbeddedAudio().bytes != nullptr;
        }));
        autosave.saveNow();
        autosave.finishWrites();
    };
    const auto savedTake = [&]
    {
        const auto saved = savedState (settingsFile);
        const auto read = StateBlock::read (saved.getData(), (int) saved.getSize());
        return read.audio.bytes != nullptr ? read.audio.hash : juce::String();
    };

    {
        FileSizeLimit diskFull ((rlim_t) first.getSize()); // a state that carries the take is larger
        importAndSave (first, "0000000000000a01");
    }
    EXPECT_EQ (savedTake(), "") << "saved without the take";
    EXPECT_TRUE (noticesOf (session).contains ("Saved without the take's audio: the save with it failed"))
        << noticesOf (session);

    now += 1000.0; // the first take's pause goes on
    importAndSave (next, "0000000000000b01");
    EXPECT_EQ (savedTake(), "0000000000000b01") << noticesOf (session);
    EXPECT_FALSE (noticesOf (session).contains ("Saved without the take's audio")) << noticesOf (session);
}

//==============================================================================
// A working copy is written only where it leaves diskMarginBytes free for other programs. A disk
// that does not say how much room it has (statfs answers no free space, as some FUSE and network
// file systems do whatever their room) is tried, for a working copy and for a state that carries
// the take alike: the writers find a full disk themselves.
TEST (StandaloneWorkingCopies, TheMarginIsLeftAndADiskThatDoesNotSayItsRoomIsTried)
{
    struct Case
    {
        const char* what;
        juce::int64 reported; // beyond the take and the margin; unknown: the disk answers no free space
        bool unknown;
        bool written;
    };
    const Case cases[] = {
        { "a byte short of the margin", -1, false, false },
        { "room for the take and the margin", 0, false, true },
        { "a disk that does not say", 0, true, true },
    };
    const auto hash = kelmora::test::sungTake().loaded->imported->asset.hash;
    const auto takeBytes = kelmora::test::sungTake().file.getSize();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        kelmora::test::HomeSandbox home;
        const auto original = home.home().getChildFile ("takes/tenor.wav");
        placeTake (original);
        const kelmora::VolumeReportForTests volume ([&] (const juce::File&)
                                                    { return c.unknown ? 0 : takeBytes + kelmora::diskMarginBytes + c.reported; });
        auto app = kelmora::test::makeStandaloneProcessor();
        app->prepareToPlay (44100.0, 512);
        auto& session = app->manualSession;
        importTake (session, original, hash);
        ASSERT_TRUE (kelmora::test::pumpUntil (session, [&] {
            return session.embedJob == nullptr && session.getEmbeddedAudio().bytes != nullptr && kelmora::test::settled (session);
        }));
        session.pump(); // the take is bound and ready: what holds is said
        EXPECT_EQ (sungTakeCopy (hash).existsAsFile(), c.written);
        if (! c.written)
            EXPECT_TRUE (noticesOf (session).contains ("Working copy not written: its disk has")
                         && noticesOf (session).contains ("beside a margin for other programs"))
                << noticesOf (session);
    }

    // A copy that cannot be held (a file system without locks): the state carries the take's bytes.
    kelmora::test::HomeSandbox home;
    kelmora::test::ScopedMessageThread messageThread;
    const auto original = home.home().getChildFile ("takes/tenor.wav");
    placeTake (original);
    const auto settingsFile = home.home().getChildFile ("Tallowmere.settings");
    const NoFileLocks noLocks (noLocksAvailable);
    const kelmora::VolumeReportForTests volume ([] (const juce::File&) { return juce::int64 (0); });
    auto settings = kelmora::test::openAppSettings (settingsFile);
    auto app = kelmora::test::makeStandaloneProcessor();
    app->prepareToPlay (44100.0, 512);
    StateAutosave autosave ([&] { return app.get(); }, *settings);
    importTake (app->manualSession, original, hash);
    ASSERT_TRUE (kelmora::test::pumpUntil (app->manualSession, [&] {
        return app->manualSession.embedJob == nullptr && app->manualSession.getEmbeddedAudio().bytes != nullptr;
    }));
    autosave.saveNow();
    EXPECT_TRUE (autosave.finishWrites().wasOk());
    const auto saved = savedState (settingsFile);
    EXPECT_NE (StateBlock::read (saved.getData(), (int) saved.getSize()).audio.bytes, nullptr)
        << "the state carries the take: " << noticesOf (app->manualSession);
}

//==============================================================================
// The record of the copies the settings on disk name is there but cannot be read (a folder in its
// place here; a read error alike): it may name any copy, so no sweep removes one, and no save
// replaces it. Once it can be read again, sweeps go on.
TEST (StandaloneWorkingCopies, ARecordThatCannotBeReadStopsEverySweep)
{
    kelmora::test::HomeSandbox home;
    const auto folder = kelmora::manual::embeddedAudioFolder();
    const auto copy = folder.getChildFile ("00000000000000ee.wav");
    const auto record = folder.getChildFile (".saved-state");
    ASSERT_TRUE (folder.createDirectory().wasOk() && copy.replaceWithText ("a take the settings on disk name"));
    ASSERT_TRUE (record.getChildFile ("unreadable").createDirectory().wasOk());

    EXPECT_EQ (kelmora::manual::sweepWorkingCopies(), 0);
    EXPECT_FALSE (kelmora::manual::recordBeforeSave ("00000000000000ff.wav"));
    kelmora::manual::recordAfterSave ({ "00000000000000ff.wav" });
    EXPECT_TRUE (copy.existsAsFile());
    EXPECT_TRUE (record.isDirectory()) << "the record is left as it is";

    ASSERT_TRUE (record.deleteRecursively());
    EXPECT_EQ (kelmora::manual::sweepWorkingCopies(), 1);
    EXPECT_FALSE (copy.exists());
}

//==============================================================================
// The record is written from two threads of the app: a new copy is recorded on the message thread
// before its state is taken, and the write queue moves the record on after each save. A copy
// recorded while the queue moves the record on stays in it: otherwise a crash between its state's
// rename and the next record leaves settings naming a copy that the next start removes.
TEST (StandaloneWorkingCopies, ACopyRecordedWhileASaveMovesTheRecordOnStaysInIt)
{
    kelmora::test::HomeSandbox home;
    const auto folder = kelmora::manual::embeddedAudioFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // The copies are written and held first: only the record's changes meet.
    std::vector<std::shared_ptr<const kelmora::manual::WorkingCopyLease>> held;
    for (int i = 0; i < 200; ++i)
    {
        const auto copy = folder.getChildFile (juce::String::toHexString ((juce::int64) 0x1000 + i) + "-4.wav");
        ASSERT_TRUE (copy.replaceWithText ("take"));
        held.push_back (kelmora::manual::WorkingCopyLease::take (copy));
        ASSERT_NE (held.back(), nullptr);
    }

    std::atomic<bool> recording { true };
    auto movingOn = std::async (std::launch::async, [&]
                                {
                                    // Each save names a copy of its own, so each moves the record on.
                                    for (int save = 0; recording.load(); ++save)
                                        kelmora::manual::recordAfterSave ({ "save-" + juce::String (save) + ".wav" });
                                });
    int refused = 0;
    for (const auto& lease : held)
        refused += kelmora::manual::recordBeforeSave (lease->file.getFileName()) ? 0 : 1;
    recording.store (false);
    movingOn.get();
    EXPECT_EQ (refused, 0);

    const auto kept = kelmora::manual::keptForSavedState();
    juce::StringArray lost;
    for (const auto& lease : held)
        if (! kept.contains (lease->file.getFileName()))
            lost.add (lease->file.getFileName());
    EXPECT_TRUE (lost.isEmpty()) << lost.size() << " held copies left the record, the first " << lost[0];
}

//==============================================================================
// A working copy of the right size whose audio was damaged (a disk error, another program's write
// cut off) is not taken for the take: the app restored from a state that carries the take, with the
// original gone, writes the copy again from the take's bytes and keeps the edits.
TEST (StandaloneWorkingCopies, ADamagedCopyIsWrittenAgainFromTheTakesBytes)
{
    kelmora::test::HomeSandbox home;
    const auto original = home.home().getChildFile ("takes/tenor.wav");
    placeTake (original);
    juce::MemoryBlock take;
    ASSERT_TRUE (original.loadFileAsData (take));
    const auto hash = kelmora::test::sungTake().loaded->imported->asset.hash;
    juce::MemoryBlock state;
    {
        auto app = kelmora::test::makeStandaloneProcessor();
        app->prepareToPlay (44100.0, 512);
        importTake (app->manualSession, original, hash);
        ASSERT_TRUE (kelmora::test::pumpUntil (app->manualSession, [&] {
            return app->manualSession.embedJob == nullptr && app->manualSession.getEmbeddedAudio().onDisk;
        }));
        app->getStateInformation (state);
    }
    const auto copy = sungTakeCopy (hash);
    auto damaged = take;
    for (size_t at = damaged.getSize() / 2; at < damaged.getSize() / 2 + 4096; ++at)
        damaged[at] = (char) (damaged[at] ^ 0x5a);
    ASSERT_TRUE (copy.replaceWithData (damaged.getData(), damaged.getSize()));
    ASSERT_TRUE (original.moveFileTo (home.home().getChildFile ("elsewhere.wav")));

    auto reopened = reopenedFrom (state);
    auto& restored = reopened->manualSession;
    ASSERT_EQ (restored.state, ManualSession::State::ready) << restored.getStatusText();
    EXPECT_EQ (restored.document.getNote (0).transpose, 1.5);
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (copy.loadFileAsData (onDisk));
    EXPECT_TRUE (onDisk == take) << "the copy holds the take again";
}

//==============================================================================
// Two copies of the app whose takes hash alike but differ in size (a 16-bit and a 24-bit file of
// the same audio) keep a copy each: neither replaces the other's, so neither writes its own again
// at every tick.
TEST (StandaloneWorkingCopies, TakesThatHashAlikeButDifferInSizeKeepCopiesOfTheirOwn)
{
    kelmora::test::HomeSandbox home;
    const auto hash = kelmora::test::sungTake().loaded->imported->asset.hash;
    const auto shorter = home.home().getChildFile ("takes/16-bit.wav");
    const auto longer = home.home().getChildFile ("takes/24-bit.wav");
    placeTake (shorter);
    placeTake (longer);
    ASSERT_TRUE (longer.appendData (juce::MemoryBlock (1000, true).getData(), 1000));

    std::atomic<int> writes { 0 }; // the writer runs on the copies' job threads
    std::unique_ptr<KelmoraAudioProcessor> apps[2];
    const juce::File takes[2] = { shorter, longer };
    for (int which = 0; which < 2; ++which)
    {
        apps[which] = kelmora::test::makeStandaloneProcessor();
        apps[which]->prepareToPlay (44100.0, 512);
        auto& session = apps[which]->manualSession;
        session.workingCopyWriter = [&writes] (const juce::File& target, const juce::MemoryBlock& bytes, const auto& progress)
        {
            ++writes;
            return kelmora::manual::EmbeddedCopyJob::writeWorkingCopy (target, bytes, progress);
        };
        importTake (session, takes[which], hash);
        ASSERT_TRUE (kelmora::test::pumpUntil (session, [&] {
            return session.embedJob == nullptr && session.getEmbeddedAudio().onDisk;
        }));
    }
    for (int tick = 0; tick < 20; ++tick)
        for (auto& app : apps)
        {
            app->manualSession.pump();
            ASSERT_TRUE (kelmora::test::pumpUntil (app->manualSession, [&] { return app->manualSession.embedJob == nullptr; }));
        }
    EXPECT_EQ (writes.load(), 2) << "each copy written once";
    EXPECT_EQ (copiesInFolder(), sortedLine ({ kelmora::manual::workingCopyFile (hash, shorter.getSize(), ".wav").getFileName(),
                                               kelmora::manual::workingCopyFile (hash, longer.getSize(), ".wav").getFileName() }));
}
} // namespace standalone_working_copy_test
