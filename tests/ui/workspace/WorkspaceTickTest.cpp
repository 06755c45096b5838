#include "ui/workspace/ManualWorkspace.h"

#include "WorkspaceHarness.h"
#include "support/HomeSandbox.h"
#include "support/RepaintRecorder.h"
#include "support/SmallDisk.h"
#include "manual/render/RenderSnapshot.h"
#include "manual/session/EmbeddedCopyJob.h"
#include "manual/session/ImportedAudio.h"
#include "manual/session/ImportedSungTake.h"
#include "manual/session/SessionPump.h"
#include "platform/WholeSavedSettings.h"
#include "processor/ProcessorFixtures.h"
#include "processor/StateAutosave.h"
#include "ui/theme/Palette.h"
#include "ui/workspace/WorkspaceTexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>

namespace kelmora::test::workspace_tick_test
{
using namespace kelmora::test;
using kelmora::manual::AlgorithmKind;
using kelmora::manual::ManualSession;
using State = ManualSession::State;
using Tool = kelmora::ui::ManualRoll::Tool;
namespace theme = kelmora::ui::theme;

namespace
{
std::shared_ptr<const kelmora::manual::RenderSnapshot> snapshotPeaking (float peak, double at)
{
    auto snapshot = std::make_shared<kelmora::manual::RenderSnapshot>();
    snapshot->outputPeak = peak;
    snapshot->outputPeakTime = at;
    return snapshot;
}

/** A ready take of two notes with a render. */
void readyTake (WorkspaceHarness& h)
{
    h.addNote (1.0, 2.0, 60.0f);
    h.addNote (2.5, 3.0, 62.0f);
    h.session.state = State::ready;
    h.session.currentSnapshot = snapshotPeaking (0.5f, 1.0);
}

const auto dot = juce::String ("  ") + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + "  ";
} // namespace

// The status line, its colour and the toolbar's states for the session's states and scans.
TEST (WorkspaceTick, ToolbarFollowsTheSessionState)
{
    struct Case
    {
        const char* name;
        std::function<void (WorkspaceHarness&)> setUp;
        juce::String status;
        bool warning;
        bool exportOn, cancelShown, importOn, scanOn, scanToggled;
        juce::String scanText;
        int indicator;
    };
    const std::vector<Case> cases {
        { "idle", [] (WorkspaceHarness&) {}, "Import a vocal recording to edit its notes", false,
          false, false, true, true, false, "Scan Track", 1 },
        { "analysing", [] (WorkspaceHarness& h) { h.session.state = State::analysing; }, "Analysing 100 %", false,
          false, true, true, true, false, "Scan Track", 1 },
        { "ready", readyTake, "Harness take  2 notes", false, true, false, true, true, false, "Scan Track", 1 },
        { "ready, unreliable",
          [] (WorkspaceHarness& h) { readyTake (h); h.session.unreliableNotes = true; },
          "Noisy, layered or reverberant: notes may be unreliable" + dot + "Harness take  2 notes", true,
          true, false, true, true, false, "Scan Track", 1 },
        { "ready, original",
          [] (WorkspaceHarness& h) { readyTake (h); h.session.hearOriginal = true; },
          "Harness take  2 notes" + dot + "playing the original", false, true, false, true, true, false, "Scan Track", 1 },
        { "ready, the original file missing",
          [] (WorkspaceHarness& h) { readyTake (h); h.session.playsEmbeddedCopy = true; },
          "Original missing: playing the project's copy" + dot + "Harness take  2 notes", true,
          true, false, true, true, false, "Scan Track", 1 },
        { "ready, clipping",
          [] (WorkspaceHarness& h) { readyTake (h); h.session.currentSnapshot = snapshotPeaking (1.26f, 1.5); },
          "Edits clip: peak +2.0 dBFS at 1.50 s; lower the gain there" + dot + "Harness take  2 notes", true,
          true, false, true, true, false, "Scan Track", 1 },
        { "ready, peak exactly 1",
          [] (WorkspaceHarness& h) { readyTake (h); h.session.currentSnapshot = snapshotPeaking (1.0f, 1.5); },
          "Harness take  2 notes", false, true, false, true, true, false, "Scan Track", 1 },
        { "stopped",
          [] (WorkspaceHarness& h) { readyTake (h); h.session.state = State::stoppedWithNotes;
                                     h.session.unreliableNotes = true; h.session.statusMessage = "Cannot read the file"; },
          "Cannot read the file", true, false, false, true, true, false, "Scan Track", 1 },
        { "armed",
          [] (WorkspaceHarness& h) { readyTake (h); h.lendRecording ({}, 0.0, kelmora::manual::scanArmed); },
          "Scan armed: press Play in the DAW (Stop finishes the scan)", false,
          false, true, false, true, true, "Armed", 1 },
        { "scanning",
          [] (WorkspaceHarness& h) { readyTake (h); h.lendRecording (std::vector<float> (200, 0.5f), 1.0); },
          "Scanning: 1.00 s captured [1.00, 2.00)", false, false, true, false, true, true, "Finish Scan", 2 },
        { "analysing the scan",
          [] (WorkspaceHarness& h) { readyTake (h); h.session.scanState = kelmora::manual::scanAnalysing;
                                     h.session.scanSeconds = 2.0; },
          "Analysing scan: 2.00 s captured [0.00, 2.00)", false, true, true, false, false, false, "Analysing", 0 },
        { "scan ready to use",
          [] (WorkspaceHarness& h) { readyTake (h); h.session.scanState = kelmora::manual::scanPartial;
                                     h.session.scanUsable = true; h.session.scanSeconds = 2.0; },
          "Partial scan: 2.00 s captured [0.00, 2.00); uncaptured material may remain; DAW track end is unknown; "
          "Use Scan replaces your edited notes",
          true, true, true, false, true, false, "Use Scan", 0 },
        { "scan failed",
          [] (WorkspaceHarness& h) { readyTake (h); h.session.scanState = kelmora::manual::scanFailed;
                                     h.session.scanStopReason = kelmora::manual::stopNoAudio; },
          "No audio captured; existing notes kept", true, true, true, true, true, false, "Scan Track", 1 },
        { "scan cancelled",
          [] (WorkspaceHarness& h) { readyTake (h); h.session.scanState = kelmora::manual::scanCancelled; },
          "Harness take  2 notes", false, true, false, true, true, false, "Scan Track", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WorkspaceHarness h;
        c.setUp (h);
        h.session.changed();
        h.tick();
        auto& w = *h.workspace;
        EXPECT_EQ (w.statusLabel.getText(), c.status);
        EXPECT_EQ (w.statusLabel.findColour (juce::Label::textColourId), c.warning ? theme::warning : theme::text);
        EXPECT_EQ (w.exportButton.isEnabled(), c.exportOn);
        EXPECT_EQ (w.cancelButton.isVisible(), c.cancelShown);
        EXPECT_EQ (w.importButton.isEnabled(), c.importOn);
        EXPECT_EQ (w.scanButton.isEnabled(), c.scanOn);
        EXPECT_EQ (w.scanButton.getToggleState(), c.scanToggled);
        EXPECT_EQ (w.scanButton.getButtonText(), c.scanText);
        EXPECT_EQ ((int) w.scanButton.getProperties()["captureIndicator"], c.indicator);
        EXPECT_EQ (w.editedButton.getToggleState(), ! h.session.hearOriginal.load());
        EXPECT_EQ (w.originalButton.getToggleState(), h.session.hearOriginal.load());
        const auto quietScan = h.session.scanState == 0 || h.session.scanState == 7;
        const auto detail = quietScan ? juce::String ("/takes/harness-take.wav") : h.session.getTrackScanStatusText();
        const juce::String status (c.status);
        EXPECT_EQ (w.statusLabel.getTooltip(), status.isEmpty() ? detail : (detail == status ? status : status + "\n" + detail));
    }
}

namespace
{
/** What the status label shows of its text, laid out as its look draws it (lines of the
    label's height, squeezed down to its minimum scale, cut with an ellipsis when still too long). */
juce::String shownOfStatus (juce::Label& label)
{
    auto& look = label.getLookAndFeel();
    const auto font = look.getLabelFont (label);
    const auto area = look.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label.getText(), (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    juce::String shown;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        shown << glyphs.getGlyph (i).getCharacter();
    return shown.removeCharacters (" ");
}
} // namespace

// A warning is read without hovering: it leads the line and is shown whole. The tip says
// which path is the missing original and which the copy that plays.
TEST (WorkspaceTick, StatusWarningsAreShownWholeAndTheTipNamesEachPath)
{
    WorkspaceHarness h;
    readyTake (h);
    h.session.unreliableNotes = true;
    h.session.playsEmbeddedCopy = true;
    auto copy = std::make_shared<kelmora::manual::ImportedAudio>();
    copy->asset.path = "/settings/Embedded/take-copy.wav";
    h.session.imported = copy;
    h.session.changed();
    h.tick();
    auto& label = h.workspace->statusLabel;
    const auto shown = shownOfStatus (label);
    EXPECT_TRUE (shown.startsWith (juce::String ("Noisy, layered or reverberant: notes may be unreliable").removeCharacters (" ")))
        << shown << " of " << label.getText();

    h.session.unreliableNotes = false;
    h.tick();
    EXPECT_TRUE (shownOfStatus (label).startsWith (juce::String ("Original missing: playing the project's copy").removeCharacters (" ")))
        << shownOfStatus (label) << " of " << label.getText();
    EXPECT_TRUE (label.getTooltip().contains ("Original (missing): /takes/harness-take.wav\n"
                                              "Playing the copy: /settings/Embedded/take-copy.wav"))
        << label.getTooltip();

    // Read from the state's bytes, the copy's path names no file: the tip does not offer it.
    h.session.playsFromMemory = true;
    h.tick();
    EXPECT_TRUE (label.getTooltip().contains ("Playing the copy: the one the saved state carries (no working copy holds it)"))
        << label.getTooltip();
}

// The standalone app on a full disk, as a user finds it: the take's working copy cannot be
// written (too little room) and the edits' save fails. Whatever else is said, the two lines the
// status line shows begin with the failed save while it holds; the copy's warning goes once the
// copy is written, and the failure once a save works again.
TEST (WorkspaceTick, AFailedSaveLeadsTheStatusLineWhileItHolds)
{
    HomeSandbox home;
    ScopedMessageThread messageThread;
    const auto original = home.home().getChildFile ("takes/tenor.wav");
    ASSERT_TRUE (original.getParentDirectory().createDirectory().wasOk() && sungTake().file.copyFileTo (original));
    const auto appFolder = home.home().getChildFile ("app");
    ASSERT_TRUE (appFolder.createDirectory().wasOk());
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    kelmora::WholeSavedSettings settings (appFolder.getChildFile ("Tallowmere.settings"), options);

    auto processor = makeStandaloneProcessor();
    processor->prepareToPlay (44100.0, 512);
    auto& session = processor->manualSession;
    double now = 0.0;
    std::atomic<bool> copyFits { false }; // the writer runs on the copy's job thread
    session.workingCopyClock = [&] { return now; };
    session.workingCopyWriter = [&] (const juce::File& target, const juce::MemoryBlock& bytes, const auto& progress)
    {
        return copyFits.load() ? kelmora::manual::EmbeddedCopyJob::writeWorkingCopy (target, bytes, progress)
                               : juce::Result::fail ("its disk has 40.0 KB free, and it needs 65.9 MB beside a margin for other programs");
    };
    kelmora::StateAutosave autosave ([&] { return processor.get(); }, settings);
    kelmora::ui::ManualWorkspace workspace (session);
    workspace.setSize (1200, 720);
    auto& label = workspace.statusLabel;
    const auto tickUntil = [&] (const std::function<bool()>& done)
    {
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;
        for (;;)
        {
            dispatchPendingMessages();
            session.pump();
            workspace.tick (-1.0, false);
            if (done() || juce::Time::getMillisecondCounter() > giveUpAt)
                return done();
            juce::Thread::sleep (5);
        }
    };

    session.analysisJob = endedWith (sungTakeAs ([&] (auto& asset) { asset.path = original.getFullPathName(); }));
    session.state = ManualSession::State::analysing;
    pumpUntilSettled (session);
    ASSERT_TRUE (tickUntil ([&] { return label.getText().contains ("Working copy not written"); })) << label.getText();

    // Up twice on a note, and the autosave a moment later, on a disk with no room left.
    SmallDisk disk (appFolder, 0);
    ASSERT_TRUE (session.document.transpose ({ session.document.getNote (0).id }, 2.0));
    session.documentChanged();
    autosave.saveNow();
    ASSERT_TRUE (tickUntil ([&] { return label.getText().contains ("Not saved"); })) << label.getText();
    const juce::String notSaved ("Not saved: No space left on device.");
    EXPECT_TRUE (shownOfStatus (label).startsWith (notSaved.removeCharacters (" "))) << shownOfStatus (label) << " of " << label.getText();
    EXPECT_TRUE (label.getText().contains ("Working copy not written")) << label.getText();

    // The copy is written at its next try: its warning goes; the failed save still leads.
    copyFits = true;
    now += ManualSession::lastCopyRetryMs;
    EXPECT_TRUE (tickUntil ([&] { return session.getEmbeddedAudio().onDisk && session.embedJob == nullptr
                                         && ! label.getText().contains ("Working copy not written"); }))
        << label.getText();
    EXPECT_TRUE (shownOfStatus (label).startsWith (notSaved.removeCharacters (" "))) << shownOfStatus (label) << " of " << label.getText();

    // Room again: the next save works, and the failure goes.
    disk.setBytesFree (std::numeric_limits<juce::int64>::max());
    autosave.saveNow();
    EXPECT_TRUE (tickUntil ([&] { return ! label.getText().contains ("Not saved"); })) << label.getText();
    EXPECT_TRUE (label.getText().contains ("Saved again.")) << label.getText();
}

// In host-region mode there is no import and no timeline start, and scans are the host's business.
TEST (WorkspaceTick, HostRegionModeHidesImportAndDisablesScans)
{
    WorkspaceHarness h;
    h.session.hostRegionMode = true;
    h.tick();
    auto& w = *h.workspace;
    EXPECT_FALSE (w.importButton.isVisible());
    EXPECT_FALSE (w.timelineStartField.isVisible());
    EXPECT_FALSE (w.scanButton.isEnabled());
    EXPECT_EQ (w.scanButton.getTooltip(), "ARA supplies source audio directly; select a host region to edit");

    h.session.hostRegionMode = false;
    h.tick();
    EXPECT_TRUE (w.importButton.isVisible());
    EXPECT_TRUE (w.timelineStartField.isVisible());
}

// The Algorithm button names the kind in use, and warns while automatic asks for a review.
TEST (WorkspaceTick, AlgorithmButtonTextColourAndTooltip)
{
    WorkspaceHarness h;
    auto& state = h.session.document.algorithmState;
    auto& button = h.workspace->algorithmButton;
    const auto colour = [&] { return button.findColour (juce::TextButton::textColourOffId); };

    h.tick();
    EXPECT_EQ (button.getButtonText(), "Auto");
    EXPECT_EQ (button.getTooltip(), "Algorithm: how this source is analysed and edited.");

    state.classified = true;
    state.detected = AlgorithmKind::general;
    state.choice = AlgorithmKind::general;
    state.confidence = 0.425f;
    state.reasons = { "wide spectrum", "several pitches" };
    state.review = true;
    h.tick();
    EXPECT_EQ (button.getButtonText(), "Auto: General ?");
    EXPECT_EQ (colour(), theme::warning);
    EXPECT_EQ (button.getTooltip(), "Algorithm: how this source is analysed and edited.\n"
                                    "Detected General (42 %): wide spectrum; several pitches\n"
                                    "Not sure (42 %): edited as General. Review: pick the algorithm that fits from this menu.");

    state.requested = AlgorithmKind::rhythmic;
    h.tick();
    EXPECT_EQ (button.getButtonText(), "Rhythmic");
    EXPECT_EQ (colour(), theme::text);
}

// The classification's wording: unbuilt detected kinds, sure and unsure choices.
TEST (WorkspaceTick, AlgorithmNoteWordsTheClassification)
{
    struct Case
    {
        AlgorithmKind requested, detected, choice;
        float confidence;
        const char* note;
    };
    const Case cases[] {
        { AlgorithmKind::automatic, AlgorithmKind::polySustain, AlgorithmKind::general, 0.8f,
          "Detected Poly Sustain, whose per-note editing is not built: edited as General regions" },
        { AlgorithmKind::automatic, AlgorithmKind::soloMelody, AlgorithmKind::soloMelody, 0.625f,
          "Not sure (62 %): edited as Solo Melody" }, // 62.5 rounds to the even 62
        { AlgorithmKind::automatic, AlgorithmKind::rhythmic, AlgorithmKind::general, 0.335f,
          "Not sure (34 %): likely Rhythmic, edited as General to be safe" },
        { AlgorithmKind::tunedRhythm, AlgorithmKind::general, AlgorithmKind::general, 0.5f,
          "Not sure (50 %): likely General, edited as Tuned Rhythm to be safe" },
        { AlgorithmKind::automatic, (AlgorithmKind) 42, AlgorithmKind::soloMelody, 0.5f,
          "Not sure (50 %): likely Solo Melody, edited as Solo Melody to be safe" },
    };
    for (const auto& c : cases)
    {
        kelmora::manual::ManualDocument::AlgorithmState state;
        state.requested = c.requested;
        state.detected = c.detected;
        state.choice = c.choice;
        state.confidence = c.confidence;
        EXPECT_EQ (kelmora::ui::algorithmNote (state), c.note);
    }
}

// One selected note reads its corrected pitch, move and level; several read their count.
TEST (WorkspaceTick, SelectionReadout)
{
    WorkspaceHarness h;
    auto& label = h.workspace->infoLabel;
    const auto a = h.addNote (1.0, 2.0, 60.0f, 0.9f, 1.0);
    const auto b = h.addNote (2.0, 3.0, 62.0f, 0.4f);
    const auto c = h.addNote (3.25, 4.0, 64.0f);
    auto& document = h.session.document;
    document.setShape ({ a }, kelmora::manual::ManualDocument::Shape::gain, -3.3);

    h.tick();
    EXPECT_FALSE (label.isVisible()) << "nothing selected";

    h.roll().selection = { a };
    h.tick();
    EXPECT_TRUE (label.isVisible());
    EXPECT_EQ (label.getText(), "C#4   100 c   -3.3 dB");
    EXPECT_EQ (label.getTooltip(), "Original: C4; confidence 90%");

    h.useAlgorithm (AlgorithmKind::general); // unpitched, with pitch edits
    h.tick();
    EXPECT_EQ (label.getText(), "1.000 s   1.00 st   -3.3 dB");
    h.useAlgorithm (AlgorithmKind::rhythmic); // unpitched, no pitch edits
    h.roll().selection = { c };
    h.tick();
    EXPECT_EQ (label.getText(), "3.250 s   0.0 dB");

    h.useAlgorithm (AlgorithmKind::automatic);
    h.roll().extras.showUnsure = false;
    h.roll().selection = { a, b, c };
    h.tick();
    EXPECT_EQ (label.getText(), "3 selected notes (1 hidden)");
    h.roll().extras.showUnsure = true;
    h.tick();
    EXPECT_EQ (label.getText(), "3 selected notes");
    h.useAlgorithm (AlgorithmKind::rhythmic);
    h.tick();
    EXPECT_EQ (label.getText(), "3 selected hits");
}

// Playing with follow on keeps the playhead between 15 % and 75 % of the view; a gesture
// holds following off for 2 s after its last movement.
TEST (WorkspaceTick, FollowPlayhead)
{
    struct Case
    {
        double viewStart, playhead;
        bool playing;
        double heldUntilFromNow;
        double expectedStart;
    };
    const Case cases[] {
        { 0.0, 2.0, true, 0.0, 0.0 },    // 50 %: stays
        { 0.0, 0.6, true, 0.0, 0.0 },    // exactly 15 %: stays
        { 0.0, 3.0, true, 0.0, 0.0 },    // exactly 75 %: stays
        { 0.0, 3.5, true, 0.0, 0.5 },    // past 75 %: held at 75 %
        { 10.0, 10.2, true, 0.0, 9.2 },  // jumped back before 15 %: lands at 25 %
        { 20.0, 29.9, true, 0.0, 26.0 }, // the view never passes the take's end
        { 4.0, 0.2, true, 0.0, 0.0 },    // nor its start
        { 0.0, 3.5, false, 0.0, 0.0 },   // not playing
        { 0.0, 3.5, true, 1.0, 0.0 },    // a gesture less than 2 s ago
        { 0.0, 35.0, true, 0.0, 0.0 },   // a playhead beyond the take is none
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "view " << c.viewStart << ", playhead " << c.playhead);
        WorkspaceHarness h (30.0);
        h.roll().followPlayhead = true;
        h.roll().view = { c.viewStart, c.viewStart + 4.0, 48.0f, 72.0f };
        h.roll().interactionUntil = h.now + c.heldUntilFromNow;
        h.tick (c.playhead, c.playing);
        EXPECT_NEAR (h.roll().view.start, c.expectedStart, 1e-9);
        EXPECT_NEAR (h.roll().view.end - h.roll().view.start, 4.0, 1e-9);
    }

    // A drag in the roll counts as interacting: no following, and following waits 2 s after it.
    WorkspaceHarness h (30.0);
    h.roll().followPlayhead = true;
    h.roll().view = { 0.0, 4.0, 48.0f, 72.0f };
    h.roll().dragState = kelmora::ui::ManualRoll::DragState::pan;
    h.tick (3.5, true);
    EXPECT_EQ (h.roll().view.start, 0.0);
    EXPECT_EQ (h.roll().interactionUntil, h.now + 2000.0);
    h.roll().dragState = kelmora::ui::ManualRoll::DragState::none;
    h.now += 1999.0;
    h.tick (3.5, true);
    EXPECT_EQ (h.roll().view.start, 0.0);
    h.now += 1.0;
    h.tick (3.5, true);
    EXPECT_NEAR (h.roll().view.start, 0.5, 1e-9);
    EXPECT_EQ (h.roll().playheadSeconds, 3.5);
}

// A new take opens on twelve seconds from just before its first note and on the pitches sung there.
TEST (WorkspaceTick, FirstViewOfANewTake)
{
    struct Case
    {
        const char* name;
        double takeSeconds;
        std::vector<std::pair<double, float>> notes; // start (1 s long), pitch
        double start, end;
        float low, high;
    };
    const std::vector<Case> cases {
        { "short take", 5.0, { { 1.0, 60.0f }, { 2.0, 62.0f } }, 0.0, 5.0, 55.0f, 67.0f },
        { "late first note", 60.0, { { 20.0, 60.0f }, { 21.0, 61.0f } }, 19.5, 31.5, 54.0f, 66.0f },
        { "late note, take ends soon", 24.0, { { 20.0, 60.0f } }, 12.0, 24.0, 54.0f, 66.0f },
        // 40 semitones of notes, mostly high: cut to round(552 / 24) = 23 around the median.
        { "wide range", 30.0, { { 0.0, 30.0f }, { 1.0, 70.0f }, { 2.0, 71.0f }, { 3.0, 72.0f }, { 4.0, 70.0f } },
          0.0, 12.0, 59.0f, 82.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WorkspaceHarness h (c.takeSeconds);
        for (const auto& [start, pitch] : c.notes)
            h.addNote (start, start + 1.0, pitch);
        h.roll().selection = { 1 };
        h.tick();
        const auto& view = h.roll().view;
        EXPECT_NEAR (view.start, c.start, 1e-9);
        EXPECT_NEAR (view.end, c.end, 1e-9);
        EXPECT_EQ (view.low, c.low);
        EXPECT_EQ (view.high, c.high);
        EXPECT_TRUE (h.roll().selection.empty()) << "a new take starts without a selection";
        EXPECT_EQ (h.workspace->timeScrollBar.getCurrentRange(), juce::Range<double> (view.start, view.end));
    }

    // The same take reloaded keeps the user's view; an empty document waits for notes.
    WorkspaceHarness h (30.0);
    h.tick();
    EXPECT_EQ (h.roll().view.end, 1.0) << "no notes yet";
    h.addNote (5.0, 6.0, 60.0f);
    h.tick();
    EXPECT_NEAR (h.roll().view.start, 4.5, 1e-9);
    h.roll().view = { 1.0, 3.0, 50.0f, 70.0f };
    h.setTake ("harness-take", "0a0b", 30.0);
    h.addNote (5.0, 6.0, 60.0f);
    h.tick();
    EXPECT_EQ (h.roll().view.start, 1.0);
    h.setTake ("other-take", "0c0d", 30.0);
    h.addNote (5.0, 6.0, 60.0f);
    h.tick();
    EXPECT_NEAR (h.roll().view.start, 4.5, 1e-9);
}

// A tool the algorithm cannot use goes back to Main, and the selector greys it.
TEST (WorkspaceTick, ToolCheckAndSelector)
{
    WorkspaceHarness h;
    auto& roll = h.roll();
    roll.setTool (Tool::formant);
    h.tick();
    EXPECT_EQ (h.workspace->toolSelector.getSelectedId(), 5);
    EXPECT_TRUE (h.workspace->toolSelector.isItemEnabled (5));

    h.useAlgorithm (AlgorithmKind::general);
    h.tick();
    EXPECT_EQ (roll.tool, Tool::main);
    EXPECT_EQ (roll.previousTool, Tool::main);
    EXPECT_EQ (h.workspace->toolSelector.getSelectedId(), 1);
    const bool enabled[] = { true, true, false, false, false, true, true, true, true, false };
    for (int id = 1; id <= 10; ++id)
        EXPECT_EQ (h.workspace->toolSelector.isItemEnabled (id), enabled[id - 1]) << "item " << id;
    EXPECT_FALSE (h.workspace->pitchZoomInButton.isVisible()) << "unpitched: no pitch zoom";
}

// The PITCH caption is painted by the workspace, not by its buttons: it must be
// redrawn when a melodic take brings the buttons back after a regions take.
TEST (WorkspaceTick, ThePitchCaptionComesBackWithItsButtons)
{
    WorkspaceHarness h;
    RepaintRecorder window (*h.workspace);
    const auto caption = kelmora::ui::ManualWorkspace::pitchCaptionArea;
    for (const auto kind : { AlgorithmKind::rhythmic, AlgorithmKind::soloMelody })
    {
        SCOPED_TRACE ((int) kind);
        h.tick();
        window.repainted.clear();
        h.useAlgorithm (kind);
        h.tick();
        EXPECT_EQ (h.workspace->pitchZoomInButton.isVisible(), kind == AlgorithmKind::soloMelody);
        juce::RectangleList<int> missing (caption);
        missing.subtract (window.repainted);
        EXPECT_TRUE (missing.isEmpty()) << "not redrawn: " << missing.getBounds().toString();
    }
}

// Undo, Redo, Reset and Quantize follow the history, the selection and the grid.
TEST (WorkspaceTick, EditButtonsFollowHistorySelectionAndGrid)
{
    WorkspaceHarness h;
    auto& w = *h.workspace;
    const auto id = h.addNote (1.0, 2.0, 60.0f);
    h.session.document.undoManager.clearUndoHistory();
    h.tick();
    EXPECT_FALSE (w.undoButton.isEnabled());
    EXPECT_FALSE (w.resetButton.isEnabled());
    EXPECT_FALSE (w.quantizeButton.isEnabled());

    h.session.document.undoManager.beginNewTransaction();
    h.session.document.transpose ({ id }, 1.0);
    h.roll().selection = { id };
    h.tick();
    EXPECT_TRUE (w.undoButton.isEnabled());
    EXPECT_FALSE (w.redoButton.isEnabled());
    EXPECT_TRUE (w.resetButton.isEnabled());
    EXPECT_FALSE (w.quantizeButton.isEnabled()) << "musical grid without a tempo map";
    h.roll().grid = { 2, 0.25 };
    h.tick();
    EXPECT_TRUE (w.quantizeButton.isEnabled());
}

// After "Use Scan" the roll fits the take once, as soon as its notes are there.
TEST (WorkspaceTick, FitsOnceAfterAnAcceptedScan)
{
    WorkspaceHarness h (30.0);
    h.addNote (2.0, 3.0, 60.0f);
    h.addNote (3.0, 4.0, 62.0f);
    h.session.state = State::ready;
    h.tick();
    h.roll().view = { 10.0, 20.0, 40.0f, 80.0f };

    h.session.scanAcceptCount = 1;
    h.session.state = State::analysing;
    h.tick();
    EXPECT_EQ (h.roll().view.start, 10.0) << "the new analysis is not ready yet";
    h.session.state = State::ready;
    h.tick();
    EXPECT_LT (h.roll().view.start, 2.0);
    EXPECT_GT (h.roll().view.end, 4.0);
    h.roll().view = { 10.0, 20.0, 40.0f, 80.0f };
    h.tick();
    EXPECT_EQ (h.roll().view.start, 10.0) << "once per acceptance";
}

// While scanning, the view jumps so that the head sits at 10 % of a span of at least 8 s.
TEST (WorkspaceTick, FollowsARunningScan)
{
    WorkspaceHarness h (5.0);
    h.session.timelineStart = 2.0;
    h.roll().view = { 0.0, 4.0, 48.0f, 72.0f };
    h.lendRecording (std::vector<float> (1000, 0.3f), 3.0); // host 3 s .. 8 s = take 1 s .. 6 s
    h.tick();
    EXPECT_NEAR (h.roll().view.start, 6.0 - 0.8, 1e-9);
    EXPECT_NEAR (h.roll().view.end, 6.0 + 7.2, 1e-9);
    EXPECT_EQ (h.roll().interactionUntil, h.now + 2000.0);

    h.tick();
    EXPECT_NEAR (h.roll().view.start, 5.2, 1e-9) << "the head is in view: nothing moves";
}

// A failed export is shown once with its message; a successful one shows nothing.
TEST (WorkspaceTick, ExportFailureIsReportedOnce)
{
    WorkspaceHarness h;
    ASSERT_TRUE (h.workspace->exports.start ([] { return juce::Result::fail ("Cannot write /x.wav"); }).wasOk());
    for (int waited = 0; h.workspace->exports.isRunning() && waited < 10000; waited += 2)
        juce::Thread::sleep (2);
    h.tick();
    h.tick();
    ASSERT_EQ (h.failures.size(), 1u);
    EXPECT_EQ (h.failures[0].first, "Export failed");
    EXPECT_EQ (h.failures[0].second, "Cannot write /x.wav");

    ASSERT_TRUE (h.workspace->exports.start ([] { return juce::Result::ok(); }).wasOk());
    for (int waited = 0; h.workspace->exports.isRunning() && waited < 10000; waited += 2)
        juce::Thread::sleep (2);
    h.tick();
    EXPECT_EQ (h.failures.size(), 1u);
}

// The field shows the session's value, but never over what the user is typing.
TEST (WorkspaceTick, TimelineStartFieldIsNotOverwrittenWhileEdited)
{
    WorkspaceHarness h;
    auto& field = h.workspace->timelineStartField;
    h.session.setTimelineStart (1.25);
    h.tick();
    EXPECT_EQ (field.getText(), "1.250 s");

    h.workspace->addToDesktop (0);
    field.showEditor();
    ASSERT_TRUE (field.isBeingEdited());
    field.getCurrentTextEditor()->setText ("3", false);
    h.session.setTimelineStart (2.0);
    h.tick();
    EXPECT_EQ (field.getCurrentTextEditor()->getText(), "3");
    field.hideEditor (false);
    EXPECT_DOUBLE_EQ (h.session.timelineStart.load(), 3.0);
    EXPECT_EQ (field.getText(), "3.000 s");
}
} // namespace kelmora::test::workspace_tick_test

namespace kelmora::test::workspace_tick_test
{
// While a take is analysed the status line and the empty roll say the same percentage:
// the roll is redrawn whenever the figure moves, with the figure the status line shows.
TEST (WorkspaceTick, TheRollAndTheStatusLineShowOneAnalysisFigure)
{
    WorkspaceHarness h (0.0);
    std::atomic<float> reported { 0.0f };
    std::atomic<bool> finish { false };
    using Job = kelmora::manual::BackgroundJob<ManualSession::Loaded>;
    h.session.analysisJob = std::make_unique<Job> ("test analysis",
                                                   [&] (const Job::ProgressCallback& progress)
                                                   {
                                                       while (! finish.load() && progress (reported.load()))
                                                           juce::Thread::sleep (1);
                                                       return std::shared_ptr<const ManualSession::Loaded>();
                                                   });
    h.session.analysisJob->start();
    h.session.state = State::analysing;
    RepaintRecorder window (*h.workspace);
    auto& roll = h.roll();
    const auto report = [&] (float progress)
    {
        reported = progress;
        const auto hangGuard = juce::Time::getMillisecondCounter() + 60000;
        while (h.session.analysisJob->getProgress() != progress && juce::Time::getMillisecondCounter() < hangGuard)
            juce::Thread::sleep (1);
    };
    for (float progress : { 0.01f, 0.1f, 0.55f })
    {
        SCOPED_TRACE (progress);
        report (progress);
        window.repainted.clear();
        h.tick();
        const auto figure = "Analysing " + juce::String (juce::roundToInt (progress * 100.0f)) + " %";
        EXPECT_EQ (h.workspace->statusLabel.getText(), figure);
        EXPECT_EQ (roll.emptyText(), figure);
        report (0.99f); // the job goes on while the roll waits for its repaint
        EXPECT_TRUE (window.repainted.containsRectangle (roll.getBounds())) << "the roll's text is redrawn";
        EXPECT_EQ (roll.emptyText(), figure) << "it paints the figure of the status line";
    }
    finish = true;
    h.session.analysisJob.reset();
    h.session.state = State::idle;
}
} // namespace kelmora::test::workspace_tick_test
