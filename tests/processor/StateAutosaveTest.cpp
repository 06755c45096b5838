#include "processor/StateAutosave.h"

#include "processor/ProcessorFixtures.h"

#include "manual/session/ImportedSungTake.h"
#include "support/MessagePump.h"
#include "support/ScratchFolder.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kelmora::test;
using kelmora::StateAutosave;

namespace
{
/** The standalone app's settings as a restart after a crash would read them from disk. */
class AppSettings
{
public:
    juce::File file() const { return scratch.file ("Tallowmere.settings"); }

    std::unique_ptr<juce::PropertiesFile> open() const
    {
        return std::make_unique<juce::PropertiesFile> (file(), juce::PropertiesFile::Options());
    }

    /** The transposition of the first note in the state on disk; nothing when no state is there. */
    std::optional<double> savedTranspose() const
    {
        juce::MemoryBlock state;
        if (! state.fromBase64Encoding (open()->getValue (StateAutosave::stateKey)) || state.isEmpty())
            return std::nullopt;
        KelmoraAudioProcessor restarted;
        restarted.setStateInformation (state.getData(), (int) state.getSize());
        const auto& document = restarted.manualSession.document;
        if (document.notes.getNumChildren() == 0)
            return std::nullopt;
        return document.getNote (0).transpose;
    }

private:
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
} // namespace

// A crash (the app killed without quitting) costs at most the last few seconds: the state on
// disk holds the last change once the changes paused for two seconds, or five seconds into a
// change that goes on; parameters changed on another thread count too.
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
    autosave.check (10000.0);
    autosave.check (11900.0);
    EXPECT_FALSE (app.savedTranspose().has_value()) << "not while the changes may go on";
    autosave.check (12000.0);
    EXPECT_EQ (app.savedTranspose(), 1.0);

    // A long drag: saved five seconds after its first step, and again once it stops.
    double now = 20000.0;
    for (int step = 1; step <= 12; ++step, now += 500.0)
    {
        editFirstNote (processor, 0.5);
        autosave.check (now);
        if (now == 25000.0)
            EXPECT_EQ (app.savedTranspose(), 1.0 + 11 * 0.5) << "saved during the drag";
    }
    autosave.check (now + 2000.0);
    EXPECT_EQ (app.savedTranspose(), 1.0 + 12 * 0.5);

    // Nothing changed: nothing is written.
    ASSERT_TRUE (app.file().deleteFile());
    autosave.check (now + 10000.0);
    EXPECT_FALSE (app.file().exists());

    // A parameter the audio thread or another thread changes.
    std::thread ([&] { setParameter (processor, "retuneSpeed", 80.0f); }).join();
    autosave.check (now + 20000.0);
    autosave.check (now + 22000.0);
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (app.open()->getValue (StateAutosave::stateKey)));
    KelmoraAudioProcessor restarted;
    restarted.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (parameterValue (restarted, "retuneSpeed"), 80.0f);
}

// A full disk never costs the last good save. The save whose last write the disk cuts short,
// and the saves it refuses after, leave the file on disk as it was, so a restart finds the
// take with the edits of the last good save; the status line says once that the edits are
// not saved and why, and says so again once a save works.
TEST (StateAutosave, AFullDiskKeepsTheLastGoodSaveAndTheStatusLineSaysSo)
{
    ScopedMessageThread messageThread;
    AppSettings app;
    auto settings = app.open();
    KelmoraAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    StateAutosave autosave ([&] { return &processor; }, *settings);
    const auto& status = processor.manualSession.statusMessage;
    const auto saveAfterEdit = [&] (double semitones, double nowMs)
    {
        editFirstNote (processor, semitones);
        autosave.check (nowMs);
        autosave.check (nowMs + 2000.0);
    };

    bindSungTake (processor.manualSession);
    saveAfterEdit (1.0, 10000.0);
    ASSERT_EQ (app.savedTranspose(), 1.0);

    {
        // Room for all of the next file but its end: its last write comes back short, with no error.
        SmallDisk disk (app.file().getParentDirectory(), app.file().getSize() - 100);
        saveAfterEdit (1.0, 20000.0);
        EXPECT_GT (disk.refusedWrites(), 0);
        EXPECT_EQ (app.savedTranspose(), 1.0) << "a restart finds the last good save";
        EXPECT_TRUE (status.contains ("Not saved: No space left on device")) << status;

        // Full: the saves after it fail too, and are said once.
        disk.setBytesFree (0);
        saveAfterEdit (1.0, 30000.0);
        saveAfterEdit (1.0, 40000.0);
        EXPECT_EQ (app.savedTranspose(), 1.0);
        EXPECT_EQ (status.indexOf ("Not saved"), status.lastIndexOf ("Not saved")) << status;
        EXPECT_FALSE (status.contains ("Saved again")) << status;

        // Room again: the failed save is tried again without a new edit, and works.
        disk.setBytesFree (std::numeric_limits<juce::int64>::max());
        autosave.check (60000.0);
    }
    EXPECT_EQ (app.savedTranspose(), 4.0);
    EXPECT_FALSE (status.contains ("Not saved")) << status;
    EXPECT_TRUE (status.contains ("Saved again")) << status;
}
