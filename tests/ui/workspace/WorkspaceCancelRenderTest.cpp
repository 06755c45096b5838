/*
 * Transposes one note of a loaded take, cancels the render this starts and exports twice: once
 * while the edit is still unrendered, and once after the session has caught up. The save dialog is
 * replaced by a callback that answers at once, and the pitch measured in the written file shows
 * which render it holds.
 */
#include "ui/workspace/ManualWorkspace.h"

#include "../roll/LoadedTake.h"
#include "CommandHarness.h"

#include <gtest/gtest.h>

using namespace kelmora::test;

namespace
{
constexpr double rate = LoadedTake::rate;
} // namespace

// Cancel while an edit renders: an export straight after is refused rather than writing the older
// render, and once the session has rendered again the exported file holds the edit.
TEST (WorkspaceCancelRender, ExportAfterCancellingARenderWritesTheEditedAudio)
{
    const LoadedTake take;
    CommandHarness h (0.0);
    auto& session = h.session;
    ASSERT_TRUE (take.loadInto (session));

    const auto notes = session.document.getNotes();
    ASSERT_EQ (notes.size(), 3u);
    const auto& sung = take.voice.notes[1];
    // Skips the first 0.12 s of the note and measures the next 0.38 s. The same sample range is
    // used for the source and the exported file.
    const int from = (int) ((sung.startSeconds + 0.12) * rate), to = (int) ((sung.startSeconds + 0.5) * rate);
    const double sungPitch = medianMidi (take.voice.samples.data(), from, to, rate);

    h.transposeNote (notes[1].id, 2.0);
    session.pump();
    ASSERT_NE (session.renderJob, nullptr);
    h.workspace->cancelButton.onClick();
    EXPECT_EQ (session.renderJob, nullptr);
    // The state says ready although the edit has no render yet, so the export cannot rely on the
    // state alone.
    EXPECT_EQ (session.state, kelmora::manual::ManualSession::State::ready);

    ScratchFolder scratch;
    const auto file = scratch.file ("edited.wav");
    h.workspace->launchSaveChooser = [&] (const juce::String&, const juce::File&, const juce::String&,
                                          kelmora::ui::ManualWorkspace::ChosenFile chosen) { chosen (file); };
    const auto exportNow = [&]
    {
        // Old failures are dropped so that each attempt is judged by its own.
        h.failures.clear();
        h.workspace->chooseExport();
        for (int waited = 0; h.workspace->exports.isRunning() && waited < 20000; waited += 2)
            juce::Thread::sleep (2);
        h.tick();
    };

    exportNow();
    ASSERT_EQ (h.failures.size(), 1u);
    EXPECT_EQ (h.failures[0].second, "Wait for the latest edits to finish rendering before exporting");
    EXPECT_FALSE (file.existsAsFile());

    // No new edit is made: the cancelled one must still be pending and render by pumping alone.
    ASSERT_TRUE (pumpUntil (session, [&] { return settled (session); })) << session.statusMessage;
    exportNow();
    // gtest evaluates the streamed message only when the check fails, so failures[0] is never read
    // from an empty list.
    ASSERT_TRUE (h.failures.empty()) << h.failures[0].second;
    juce::AudioBuffer<float> written;
    double writtenRate = 0.0;
    ASSERT_TRUE (WavFiles::read (file, written, writtenRate).wasOk());
    ASSERT_GT (written.getNumSamples(), to);
    // The older render would be a full 2 semitones lower, far outside the tolerance of 0.05.
    EXPECT_NEAR (medianMidi (written.getReadPointer (0), from, to, writtenRate), sungPitch + 2.0, 0.05);
}
