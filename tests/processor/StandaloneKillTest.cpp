#include "processor/ProcessorFixtures.h"
#include "processor/StateAutosave.h"
#include "processor/StateBlock.h"

#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/ImportedSungTake.h"
#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace standalone_kill_test
{
using kelmora::manual::ManualSession;

/** The app's life the test starts and kills; it sits beside the test program. */
juce::File lifeProgram()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("tallowmere_standalone_life");
}

/** The state in the app's settings file, as its next start reads it; empty while there is none. */
juce::MemoryBlock savedState (const juce::File& settingsFile)
{
    juce::MemoryBlock state;
    juce::PropertiesFile settings (settingsFile, juce::PropertiesFile::Options());
    if (! state.fromBase64Encoding (settings.getValue (kelmora::StateAutosave::stateKey)))
        state.reset();
    return state;
}

/** The first note's transposition in a saved state, once the state refers to the take's written working copy. */
std::optional<double> editReferringToTheCopy (const juce::MemoryBlock& state)
{
    const auto block = kelmora::StateBlock::read (state.getData(), (int) state.getSize());
    if (block.xml == nullptr || ! block.audio.onDisk)
        return std::nullopt;
    const auto* archive = block.xml->getChildByName ("KELMORA_MANUAL_SESSION");
    const auto* documentXml = archive != nullptr ? archive->getChildByName ("KELMORA_MANUAL") : nullptr;
    kelmora::manual::ManualDocument document;
    if (documentXml == nullptr || document.load (juce::ValueTree::fromXml (*documentXml)).failed()
        || document.notes.getNumChildren() == 0)
        return std::nullopt;
    return document.getNote (0).transpose;
}

// The app killed (SIGKILL) a few seconds after an edit comes back with its take and the edit:
// from the take's file, or from the working copy once the file was renamed or moved away.
TEST (StandaloneKill, AKilledAppComesBackWithItsTakeAndItsLastEdit)
{
    kelmora::test::ScratchFolder scratch ("standalone-kill");
    const auto original = scratch.file ("takes/tenor.wav");
    ASSERT_TRUE (original.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (kelmora::test::sungTake().file.copyFileTo (original));
    const auto settingsFile = scratch.file ("Tallowmere.settings");

    juce::ChildProcess life;
    ASSERT_TRUE (life.start (juce::StringArray { lifeProgram().getFullPathName(), settingsFile.getFullPathName(),
                                                 original.getFullPathName(), "1.5" }))
        << lifeProgram().getFullPathName();

    // The autosave lands a couple of seconds after the edit: wait on the file's content, with
    // room for a loaded machine, never on a clock.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 180000;
    bool landed = false;
    while (! landed && life.isRunning() && juce::Time::getMillisecondCounter() < giveUpAt)
    {
        landed = editReferringToTheCopy (savedState (settingsFile)) == 1.5;
        if (! landed)
            juce::Thread::sleep (50);
    }
    ASSERT_TRUE (life.isRunning()) << life.readAllProcessOutput();
    ASSERT_TRUE (life.kill());
    ASSERT_TRUE (life.waitForProcessToFinish (30000));
    ASSERT_TRUE (landed) << "the edit never reached the settings file: " << life.readAllProcessOutput();

    const auto saved = savedState (settingsFile);
    const auto path = original.getFullPathName();
    const auto workingCopy = kelmora::manual::workingCopyFile (kelmora::test::sungTake().loaded->imported->asset.hash,
                                                                 kelmora::test::sungTake().file.getSize(), ".wav");
    const auto elsewhere = scratch.file ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());

    struct Restart
    {
        const char* what;
        std::function<bool()> before;
        juce::String readFrom;
    };
    const Restart restarts[] = {
        { "the take in place", [] { return true; }, path },
        { "the take renamed", [&] { return original.moveFileTo (original.getSiblingFile ("tenor take 1.wav")); },
          workingCopy.getFullPathName() },
        { "the take moved", [&] { return original.getSiblingFile ("tenor take 1.wav").moveFileTo (elsewhere.getChildFile ("tenor.wav")); },
          workingCopy.getFullPathName() },
    };
    for (const auto& restart : restarts)
    {
        SCOPED_TRACE (restart.what);
        ASSERT_TRUE (restart.before());
        auto app = kelmora::test::makeStandaloneProcessor();
        app->prepareToPlay (48000.0, 512);
        app->setStateInformation (saved.getData(), (int) saved.getSize());
        auto& session = app->manualSession;
        kelmora::test::pumpUntilSettled (session);
        ASSERT_EQ (session.state, ManualSession::State::ready) << session.getStatusText();
        EXPECT_EQ (session.imported->asset.path, restart.readFrom);
        EXPECT_EQ (session.imported->asset.hash, kelmora::test::sungTake().loaded->imported->asset.hash);
        EXPECT_EQ (session.document.source.path, path);
        EXPECT_EQ (session.document.getNote (0).transpose, 1.5);
    }
}
// The app killed in the middle of a save that carries the take (no working copy could be written;
// the disk stopped answering while it synced): the new file of the broken-off write is left beside
// the settings file, hidden, a third larger than the take. The next start removes it, and the
// settings file the save would have replaced is as it was.
TEST (StandaloneKill, TheNextStartRemovesWhatASaveKilledMidwayLeft)
{
    kelmora::test::HomeSandbox home; // no working copy of the take from an earlier life
    kelmora::test::ScratchFolder scratch ("standalone-kill");
    const auto original = scratch.file ("takes/tenor.wav");
    ASSERT_TRUE (original.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (kelmora::test::sungTake().file.copyFileTo (original));
    const auto settingsFile = scratch.file ("Tallowmere.settings");
    ASSERT_TRUE (settingsFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES/>\n"));
    const auto before = settingsFile.loadFileAsString();

    ::setenv ("TALLOWMERE_LIFE_NO_COPY", "1", 1);
    ::setenv ("TALLOWMERE_LIFE_SYNC_HANGS", "1", 1);
    juce::ChildProcess life;
    const bool started = life.start (juce::StringArray { lifeProgram().getFullPathName(), settingsFile.getFullPathName(),
                                                         original.getFullPathName(), "1.5" });
    ::unsetenv ("TALLOWMERE_LIFE_NO_COPY");
    ::unsetenv ("TALLOWMERE_LIFE_SYNC_HANGS");
    ASSERT_TRUE (started) << lifeProgram().getFullPathName();

    // The save's new file, once it holds the take (it waits for its sync then): wait on it, with
    // room for a loaded machine, never on a clock.
    const auto leftovers = [&] { return scratch.folder.findChildFiles (juce::File::findFiles, false, ".Tallowmere.settings.new-*"); };
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 180000;
    bool midway = false;
    while (! midway && life.isRunning() && juce::Time::getMillisecondCounter() < giveUpAt)
    {
        const auto found = leftovers();
        midway = found.size() == 1 && found[0].getSize() > original.getSize();
        if (! midway)
            juce::Thread::sleep (50);
    }
    ASSERT_TRUE (life.isRunning()) << life.readAllProcessOutput();
    ASSERT_TRUE (life.kill());
    ASSERT_TRUE (life.waitForProcessToFinish (30000));
    ASSERT_TRUE (midway) << "no save with the take reached its sync: " << life.readAllProcessOutput() << " "
                         << scratch.entries().joinIntoString (", ");
    ASSERT_EQ (leftovers().size(), 1) << "the kill left the new file";

    // The next start.
    kelmora::test::ScopedMessageThread messageThread;
    auto settings = kelmora::test::openAppSettings (settingsFile);
    KelmoraAudioProcessor processor;
    kelmora::StateAutosave autosave ([&] { return &processor; }, *settings);
    autosave.finishWrites();
    EXPECT_EQ (leftovers().size(), 0);
    EXPECT_EQ (settingsFile.loadFileAsString(), before);
}
} // namespace standalone_kill_test
