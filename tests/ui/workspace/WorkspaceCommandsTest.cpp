#include "ui/workspace/ManualWorkspace.h"

#include "CommandHarness.h"
#include "MenuTable.h"
#include "manual/render/RenderSnapshot.h"
#include "ui/workspace/WavExportTask.h"
#include "support/DesktopMouse.h"
#include "support/ExportFiles.h"
#include "support/WavFiles.h"
#include "manual/session/SessionPump.h"
#include "support/SyntheticVoice.h"
#include "ui/roll/ViewCanvas.h"
#include "ui/theme/RightButtonRule.h"

#include <gtest/gtest.h>

#include <map>

using namespace kelmora::test;
using kelmora::manual::ManualSession;
using Lines = std::vector<std::string>;

namespace
{
const juce::String importQuestion (
    "If it is the same performance (only the level or format changed), your edits move onto it. Otherwise its notes "
    "are detected fresh and your current edits are kept aside: \"Restore earlier edits\" in the Algorithm menu "
    "brings them back onto audio of the same length.");

/** A file to import: a short WAV whose header the import checks before it starts. */
struct ImportFixture
{
    ScratchFolder scratch;
    juce::File file = scratch.folder.getChildFile ("take.wav");
    ImportFixture()
    {
        juce::AudioBuffer<float> audio (1, 800);
        audio.clear();
        EXPECT_TRUE (WavFiles::write (file, audio, 8000.0, 16).wasOk());
    }
};

bool importStarted (const ManualSession& session)
{
    return session.analysisJob != nullptr && session.userImport && session.state == ManualSession::State::analysing;
}
} // namespace

// The chooser offers the formats this build reads; a cancelled chooser or a folder imports nothing.
TEST (WorkspaceCommands, ImportAsksForARecordingThisBuildCanRead)
{
    ImportFixture fixture;
    CommandHarness h (0.0);
    h.workspace->importButton.onClick();
    ASSERT_EQ (h.chooserAsks.size(), 1u);
    EXPECT_EQ (h.chooserAsks[0].first, "Import a vocal recording");
    EXPECT_EQ (h.chooserAsks[0].second, "*.wav;*.aif;*.aiff;*.flac;*.ogg");
    EXPECT_FALSE (importStarted (h.session)); // the chooser answered "cancelled"

    h.chosenFile = fixture.scratch.folder;
    h.workspace->chooseImport();
    EXPECT_FALSE (importStarted (h.session));

    h.chosenFile = fixture.file;
    h.workspace->chooseImport();
    EXPECT_TRUE (h.questions.empty()); // no take, so no edits to ask about
    EXPECT_TRUE (importStarted (h.session));
}

// The import chooser opens where the user last found a recording, else beside the take, else
// in Documents or the home folder; a cancelled chooser forgets nothing.
TEST (WorkspaceCommands, ImportOpensInTheLastImportFolderElseBesideTheTake)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto fallback = documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ImportFixture fixture;
    CommandHarness h (0.0);
    h.session.document.source.path = {};
    h.workspace->chooseImport();
    EXPECT_EQ (h.chooserFolder, fallback) << "no take";

    const auto takes = fixture.scratch.folder.getChildFile ("takes");
    const auto original = takes.getChildFile ("tenor.wav");
    ASSERT_TRUE (original.create().wasOk());
    h.session.document.source.path = original.getFullPathName();
    h.workspace->chooseImport();
    EXPECT_EQ (h.chooserFolder, takes) << "beside the current take";

    h.chosenFile = fixture.file;
    h.workspace->chooseImport();
    h.chosenFile = juce::File();
    h.workspace->chooseImport();
    EXPECT_EQ (h.chooserFolder, fixture.scratch.folder) << "the folder of the last import";
    h.workspace->chooseImport();
    EXPECT_EQ (h.chooserFolder, fixture.scratch.folder) << "a cancelled chooser keeps it";
}

// With edits the import asks first; only "Import" loads, and only while no scan or host region arrived meanwhile.
TEST (WorkspaceCommands, ImportOverEditsAsksAndChecksTheSessionWhenAnswered)
{
    struct Case
    {
        const char* name;
        int answer;
        std::function<void (CommandHarness&)> meanwhile;
        bool loads;
    };
    const Case cases[] = {
        { "Import", 1, [] (CommandHarness&) {}, true },
        { "Cancel", 0, [] (CommandHarness&) {}, false },
        { "scan started meanwhile", 1, [] (CommandHarness& h) { h.lendRecording ({ 0.5f }, 0.0, kelmora::manual::scanArmed); }, false },
        { "host region bound meanwhile", 1, [] (CommandHarness& h) { h.session.hostRegionMode = true; }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ImportFixture fixture;
        CommandHarness h;
        h.transposeNote (h.addNote (1.0, 2.0, 60.0f), 2.0);
        h.chosenFile = fixture.file;
        h.workspace->chooseImport();
        ASSERT_EQ (h.questions.size(), 1u);
        EXPECT_EQ (h.questions[0].title, "Import a different recording?");
        EXPECT_EQ (h.questions[0].message, importQuestion);
        EXPECT_EQ (h.questions[0].okText, "Import");
        EXPECT_FALSE (importStarted (h.session));
        c.meanwhile (h);
        h.answer (c.answer);
        EXPECT_EQ (importStarted (h.session), c.loads);
    }
}

// A file that cannot be a take is refused before the question, and the edited take stays as it was.
TEST (WorkspaceCommands, AnUnreadableFileOverAnEditedTakeIsRefusedBeforeAnythingIsAsked)
{
    const struct
    {
        const char* name;
        void (*write) (const juce::File&);
    } cases[] = {
        { "text renamed .wav", [] (const juce::File& f) { f.replaceWithText ("just some words"); } },
        { "empty .wav", [] (const juce::File& f) { f.deleteFile(); f.create(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        CommandHarness h;
        h.transposeNote (h.addNote (1.0, 2.0, 60.0f), 2.0);
        auto snapshot = std::make_shared<kelmora::manual::RenderSnapshot>();
        snapshot->base = std::make_shared<juce::AudioBuffer<float>> (1, 8000);
        snapshot->sampleRate = 8000.0;
        h.session.currentSnapshot = snapshot;
        h.session.renderDirty = false;
        h.session.state = ManualSession::State::ready;
        h.session.changed();
        const auto edits = h.session.document.save().toXmlString();

        h.chosenFile = scratch.folder.getChildFile ("take.wav");
        c.write (h.chosenFile);
        h.workspace->chooseImport();

        EXPECT_TRUE (h.questions.empty()) << "nothing to ask about a file that cannot be imported";
        EXPECT_EQ (h.session.analysisJob, nullptr);
        EXPECT_EQ (h.session.state, ManualSession::State::ready);
        EXPECT_EQ (h.session.statusMessage, "Unsupported or damaged audio file: take.wav");
        EXPECT_TRUE (h.session.getStatusText().endsWith ("Unsupported or damaged audio file: take.wav"));
        EXPECT_EQ (h.session.document.save().toXmlString(), edits);
        EXPECT_EQ (h.session.currentSnapshot, snapshot);
        EXPECT_EQ (kelmora::ui::WavExportTask::capture (h.session, scratch.folder.getChildFile ("out.wav"), std::nullopt).snapshot,
                   snapshot)
            << "Export goes on with the edited take";
    }
}

// A file replaced by an unreadable one while the question was open is refused when answered.
TEST (WorkspaceCommands, AFileSpoiltWhileTheQuestionIsOpenIsRefusedWhenAnswered)
{
    ImportFixture fixture;
    CommandHarness h;
    h.transposeNote (h.addNote (1.0, 2.0, 60.0f), 2.0);
    h.chosenFile = fixture.file;
    h.workspace->chooseImport();
    ASSERT_EQ (h.questions.size(), 1u);
    fixture.file.replaceWithText ("no longer audio");
    h.answer (1);
    EXPECT_FALSE (importStarted (h.session));
    EXPECT_EQ (h.session.statusMessage, "Unsupported or damaged audio file: take.wav");
}

TEST (WorkspaceCommands, AnswersAndChoicesAfterTheWorkspaceIsGoneDoNothing)
{
    ImportFixture fixture;
    CommandHarness h;
    h.transposeNote (h.addNote (1.0, 2.0, 60.0f), 2.0);
    h.chosenFile = fixture.file;
    h.workspace->chooseImport();
    const auto fitAll = itemAction (h.workspace->fitMenu(), "Fit All");
    const auto waveform = itemAction (h.workspace->viewMenu(), "Waveform texture");
    const auto general = itemAction (h.workspace->algorithmMenu(), "Solo Melody");
    h.workspace.reset();
    h.answer (1);
    fitAll();
    waveform();
    general();
    EXPECT_FALSE (importStarted (h.session));
}

// A/B is never refused, not even while analysing, when Undo does nothing.
TEST (WorkspaceCommands, EditedAndOriginalSwitchWhatIsHeardInEveryState)
{
    CommandHarness h;
    const auto id = h.addNote (1.0, 2.0, 60.0f);
    h.transposeNote (id, 2.0);
    h.session.state = ManualSession::State::analysing;
    const auto count = h.session.changeCount;
    h.workspace->originalButton.onClick();
    EXPECT_TRUE (h.session.hearOriginal.load());
    EXPECT_GT (h.session.changeCount, count);
    h.workspace->undoButton.onClick();
    EXPECT_DOUBLE_EQ (h.session.document.findNote (id)->transpose, 2.0);
    h.workspace->editedButton.onClick();
    EXPECT_FALSE (h.session.hearOriginal.load());
}

// Undo and Redo step the document once each, mark it for rendering and prune the selection.
TEST (WorkspaceCommands, UndoAndRedoStepOnceAndRenderAgain)
{
    CommandHarness h;
    const auto id = h.addNote (1.0, 2.0, 60.0f);
    h.transposeNote (id, 2.0);
    h.transposeNote (id, 1.0);
    h.session.renderDirty = false;
    h.roll().selection = { id, 999 };
    h.workspace->undoButton.onClick();
    EXPECT_DOUBLE_EQ (h.session.document.findNote (id)->transpose, 2.0);
    EXPECT_TRUE (h.session.renderDirty);
    EXPECT_EQ (h.roll().selection, (std::set<juce::int64> { id }));
    h.session.renderDirty = false;
    h.workspace->redoButton.onClick();
    EXPECT_DOUBLE_EQ (h.session.document.findNote (id)->transpose, 3.0);
    EXPECT_TRUE (h.session.renderDirty);
}

// A plain click fits at once; a right-click or Ctrl+click opens the menu on the button and moves nothing.
TEST (WorkspaceCommands, FitFitsOrOpensItsMenu)
{
    using juce::ModifierKeys;
    for (const auto mods : { ModifierKeys (ModifierKeys::rightButtonModifier), ModifierKeys (ModifierKeys::ctrlModifier) })
    {
        CommandHarness h;
        h.roll().selection = { h.addNote (4.0, 5.0, 64.0f) };
        h.roll().view = { 0.0, 10.0, 40.0f, 80.0f };
        h.workspace->fitClicked (mods);
        EXPECT_EQ (h.roll().view.start, 0.0);
        ASSERT_EQ (h.shownMenus.size(), 1u);
        EXPECT_EQ (h.shownMenus[0].second, &h.workspace->fitButton);
        EXPECT_EQ (menuLines (h.shownMenus[0].first),
                   (Lines { "Smart Fit", "Fit All", "Fit Selection", "Restore Previous View" }));

        h.workspace->fitClicked ({});
        EXPECT_EQ (h.shownMenus.size(), 1u);
        EXPECT_GT (h.roll().view.start, 3.0); // the selected note fills the view
        EXPECT_LT (h.roll().view.end, 6.0);
    }
}

// Through the windowing system: the right button has let go by the time the click is reported.
TEST (WorkspaceCommands, RightClickOnFitOpensTheMenuOnTheDesktop)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    CommandHarness h;
    h.roll().selection = { h.addNote (4.0, 5.0, 64.0f) };
    h.roll().view = { 0.0, 10.0, 40.0f, 80.0f };
    DesktopMouse mouse (*h.workspace);
    const auto fit = h.workspace->fitButton.getBounds().getCentre().toFloat();
    mouse.click (fit, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (h.shownMenus.size(), 1u);
    EXPECT_EQ (h.roll().view.start, 0.0);
    mouse.click (fit);
    EXPECT_EQ (h.shownMenus.size(), 1u);
    EXPECT_GT (h.roll().view.start, 3.0);
}

// "Smart Fit" fits everything shown and keeps the selection; "Fit Selection" fits the selection; the
// previous view comes back once and an empty history does nothing.
TEST (WorkspaceCommands, FitMenuItemsMoveTheViewAndKeepTheSelection)
{
    CommandHarness h;
    const auto a = h.addNote (1.0, 1.5, 60.0f), b = h.addNote (2.0, 2.5, 62.0f), c = h.addNote (3.0, 3.5, 64.0f);
    h.addNote (8.0, 9.0, 70.0f);
    auto& roll = h.roll();
    const std::set<juce::int64> three { a, b, c };
    EXPECT_EQ (menuLines (h.workspace->fitMenu())[2], "(off) Fit Selection");
    roll.selection = three;
    EXPECT_EQ (menuLines (h.workspace->fitMenu())[2], "Fit Selection");

    int selectionCalls = 0;
    roll.onSelectionChanged = [&] { ++selectionCalls; };
    roll.view = { 0.0, 10.0, 40.0f, 80.0f };
    chooseItem (h.workspace->fitMenu(), "Smart Fit");
    const auto smart = roll.view;
    EXPECT_EQ (roll.selection, three);
    EXPECT_EQ (selectionCalls, 0);
    EXPECT_GT (smart.end, 8.5); // reaches the unselected last note

    chooseItem (h.workspace->fitMenu(), "Fit Selection");
    EXPECT_LT (roll.view.end, 5.0);

    chooseItem (h.workspace->fitMenu(), "Restore Previous View");
    EXPECT_EQ (roll.view.start, smart.start);
    EXPECT_EQ (roll.view.end, smart.end);

    chooseItem (h.workspace->fitMenu(), "Fit All");
    EXPECT_EQ (roll.view.start, 0.0);
    EXPECT_NEAR (roll.view.end, 10.0, 1e-9);

    roll.viewHistory.clear();
    const auto before = roll.view;
    chooseItem (h.workspace->fitMenu(), "Restore Previous View");
    EXPECT_EQ (roll.view.start, before.start);
    EXPECT_EQ (roll.view.end, before.end);
}

TEST (WorkspaceCommands, ZoomButtonsScaleTheirAxis)
{
    struct Case
    {
        const char* name;
        juce::TextButton kelmora::ui::ManualWorkspace::*button;
        double timeSpan, pitchSpan;
    };
    const Case cases[] = {
        { "time in", &kelmora::ui::ManualWorkspace::timeZoomInButton, 3.0, 24.0 },
        { "time out", &kelmora::ui::ManualWorkspace::timeZoomOutButton, 4.0 * 1.333, 24.0 },
        { "pitch in", &kelmora::ui::ManualWorkspace::pitchZoomInButton, 4.0, 18.0 },
        { "pitch out", &kelmora::ui::ManualWorkspace::pitchZoomOutButton, 4.0, 24.0 * 1.333 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CommandHarness h;
        h.roll().view = { 2.0, 6.0, 48.0f, 72.0f };
        ((*h.workspace).*(c.button)).onClick();
        EXPECT_NEAR (h.roll().view.end - h.roll().view.start, c.timeSpan, 1e-6);
        EXPECT_NEAR (h.roll().view.high - h.roll().view.low, c.pitchSpan, 1e-3);
    }
}

// Quantize moves the selected start onto the grid by the strength; Reset puts the pitch back; each undoes.
TEST (WorkspaceCommands, QuantizeAndResetEditTheSelectionInOneUndoStep)
{
    CommandHarness h;
    const auto id = h.addNote (1.23, 2.0, 60.0f);
    auto& roll = h.roll();
    roll.grid = { 2, 0.1 };
    roll.quantizeStrength = 0.5;
    roll.selection = { id };
    const auto startOf = [&] { return kelmora::manual::ViewCanvas::playStart (*h.session.document.findNote (id)); };

    h.workspace->quantizeButton.onClick();
    EXPECT_NEAR (startOf(), 1.215, 1e-9);
    EXPECT_EQ (h.session.document.undoManager.getUndoDescription(), "Quantize timing");
    h.workspace->undoButton.onClick();
    EXPECT_NEAR (startOf(), 1.23, 1e-9);

    h.transposeNote (id, 3.0);
    h.workspace->resetButton.onClick();
    EXPECT_EQ (h.session.document.findNote (id)->transpose, 0.0);
    EXPECT_EQ (h.session.document.undoManager.getUndoDescription(), "Reset edits");
    h.workspace->undoButton.onClick();
    EXPECT_EQ (h.session.document.findNote (id)->transpose, 3.0);
}

// Cancel stops a scan alone; with no scan it drops the jobs and lands on ready (with a render) or idle.
TEST (WorkspaceCommands, CancelStopsTheScanOrTheBackgroundWork)
{
    struct Case
    {
        const char* name;
        int scan; // -1: no recording
        bool snapshot;
        bool jobsKept;
        ManualSession::State after;
    };
    const Case cases[] = {
        { "armed scan", kelmora::manual::scanArmed, true, true, ManualSession::State::analysing },
        { "running scan", kelmora::manual::scanScanning, false, true, ManualSession::State::analysing },
        { "no scan, a render", -1, true, false, ManualSession::State::ready },
        { "no scan, nothing rendered", -1, false, false, ManualSession::State::idle },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ImportFixture fixture;
        CommandHarness h;
        if (c.snapshot)
            h.session.currentSnapshot = std::make_shared<kelmora::manual::RenderSnapshot>();
        if (c.scan >= 0)
            h.lendRecording ({ 0.5f }, 0.0, c.scan);
        h.session.startLoad (fixture.file, false);
        h.workspace->cancelButton.onClick();
        EXPECT_EQ (h.session.transfer == nullptr || h.session.transfer->stopRequested, true);
        EXPECT_EQ (h.session.scanState, kelmora::manual::scanCancelled);
        EXPECT_EQ (h.session.analysisJob != nullptr, c.jobsKept);
        EXPECT_EQ (h.session.state, c.after);
    }
}

// A real right-click on every toolbar button: Fit and Reset open their menus (their tooltips say
// so), every other button does nothing and a toggle keeps its state; a left click still clicks.
TEST (WorkspaceCommands, TheRightButtonClicksOnlyWhereATooltipPromisesIt)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    CommandHarness h;
    auto& w = *h.workspace;
    const auto id = h.addNote (4.0, 5.0, 64.0f);
    h.roll().selection = { id };
    h.roll().grid = { 2, 0.1 };
    h.transposeNote (id, 2.0);
    h.tick();
    kelmora::ui::RightButtonRule::applyTo (w); // as the editor applies it to everything inside it
    DesktopMouse mouse (w);

    std::map<juce::Button*, int> clicks;
    for (auto* child : w.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->isShowing() && button->isEnabled())
            button->onClick = [&clicks, button] { ++clicks[button]; };
    int tried = 0;
    for (auto* child : w.getChildren())
    {
        auto* button = dynamic_cast<juce::Button*> (child);
        if (button == nullptr || ! button->isShowing() || ! button->isEnabled())
            continue;
        SCOPED_TRACE (button->getButtonText().toStdString());
        ++tried;
        const auto toggled = button->getToggleState();
        const auto menus = h.shownMenus.size();
        const auto at = button->getBounds().getCentre().toFloat();
        mouse.click (at, juce::ModifierKeys::rightButtonModifier);
        dispatchPendingMessages();
        EXPECT_EQ (clicks[button], 0);
        EXPECT_EQ (button->getToggleState(), toggled);
        const auto opensMenu = button == &w.fitButton || button == &w.resetButton;
        ASSERT_EQ (h.shownMenus.size(), menus + (opensMenu ? 1u : 0u));
        if (opensMenu)
            EXPECT_EQ (h.shownMenus.back().second, button);
        mouse.click (at);
        dispatchPendingMessages();
        EXPECT_EQ (clicks[button], 1) << "a left click still clicks";
    }
    EXPECT_GE (tried, 12);
}

// A refused file is reported in the status line until a later import succeeds, with a take
// or without one, and switching Manual mode off and on does not bring the refusal back.
TEST (WorkspaceCommands, ALaterSuccessfulImportReplacesARefusal)
{
    for (double take : { 0.0, 10.0 })
    {
        SCOPED_TRACE (take > 0.0 ? "over a take" : "no take");
        ImportFixture fixture;
        CommandHarness h (take);
        if (take > 0.0)
        {
            h.addNote (1.0, 2.0, 60.0f);
            h.session.state = ManualSession::State::ready;
        }
        const auto bad = fixture.scratch.folder.getChildFile ("bad.wav");
        ASSERT_TRUE (bad.replaceWithText ("just words"));
        h.chosenFile = bad;
        h.workspace->chooseImport();
        h.tick();
        EXPECT_TRUE (h.workspace->statusLabel.getText().contains ("Unsupported or damaged audio file: bad.wav"));

        juce::AudioBuffer<float> audio (1, 16000);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 8000.0));
        const auto good = fixture.scratch.folder.getChildFile ("good.wav");
        ASSERT_TRUE (WavFiles::write (good, audio, 8000.0, 16).wasOk());
        h.chosenFile = good;
        h.workspace->chooseImport();
        if (! h.questions.empty())
            h.answer (1);
        for (int i = 0; i < 6000 && (h.session.analysisJob != nullptr || h.session.renderJob != nullptr); ++i)
        {
            juce::Thread::sleep (5);
            h.session.pump();
        }
        h.tick();
        ASSERT_EQ (h.session.state, ManualSession::State::ready);
        // The newest message (over a take: that its edits are kept aside) leads, the take's summary follows.
        const auto& newest = h.session.statusMessage;
        EXPECT_TRUE (h.workspace->statusLabel.getText().startsWith (newest.isEmpty() ? "good" : newest))
            << h.workspace->statusLabel.getText();
        EXPECT_TRUE (h.workspace->statusLabel.getText().contains ("good  1 notes")) << h.workspace->statusLabel.getText();
        EXPECT_FALSE (h.workspace->statusLabel.getText().contains ("Unsupported"));

        h.session.setActive (false);
        h.session.setActive (true);
        h.session.pump();
        h.tick();
        EXPECT_FALSE (h.workspace->statusLabel.getText().contains ("Unsupported")) << "after switching modes";
    }
}

namespace kelmora::test::workspace_commands_test
{
/** The whole sung take imported through the workspace and analysed, as the Import button does it. */
void importSung (CommandHarness& h, const juce::File& file)
{
    h.chosenFile = file;
    h.workspace->chooseImport();
    ASSERT_TRUE (h.questions.empty());
    ASSERT_TRUE (pumpUntil (h.session, [&] { return settled (h.session) && h.session.state == ManualSession::State::ready; }))
        << h.session.statusMessage;
    ASSERT_FALSE (h.session.document.getNotes().empty());
}

// Importing the same file again over a take nobody edited has nothing to keep aside, so
// it does not ask, also once the project was saved and reopened; after an edit it does.
TEST (WorkspaceCommands, ReimportingAnUneditedTakeAsksNothing)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("tenor.wav");
    ASSERT_TRUE (WavFiles::write (file, SyntheticVoice::render (SyntheticVoice::tenor (44100.0)).samples, 44100.0, 24).wasOk());
    CommandHarness first (0.0);
    first.session.setProcessingRate (44100.0);
    ASSERT_NO_FATAL_FAILURE (importSung (first, file));

    CommandHarness reopened (0.0);
    reopened.session.setProcessingRate (44100.0);
    reopened.session.restore (juce::ValueTree::fromXml (first.session.save().toXmlString()));
    ASSERT_TRUE (pumpUntil (reopened.session, [&] { return settled (reopened.session) && reopened.session.state == ManualSession::State::ready; }))
        << reopened.session.statusMessage;

    for (auto* h : { &first, &reopened })
    {
        SCOPED_TRACE (h == &first ? "just imported" : "reopened");
        ASSERT_NO_FATAL_FAILURE (importSung (*h, file));
        EXPECT_TRUE (h->questions.empty()) << "the same file again, nothing edited";

        h->transposeNote (h->session.document.getNote (0).id, 2.0);
        h->workspace->chooseImport();
        ASSERT_EQ (h->questions.size(), 1u) << "with an edit to keep aside";
        EXPECT_EQ (h->questions[0].title, "Import a different recording?");
    }
}

// The import chooser opens where the last import came from, also in a window opened
// after the first one closed (each window builds its workspace anew).
TEST (WorkspaceCommands, TheImportFolderOutlivesTheWindow)
{
    ImportFixture fixture;
    CommandHarness h;
    h.chosenFile = fixture.file;
    h.workspace->chooseImport();
    h.workspace->chooseImport();
    ASSERT_EQ (h.chooserFolder, fixture.scratch.folder);

    h.workspace.reset(); // the plug-in window closes
    h.workspace = std::make_unique<kelmora::ui::ManualWorkspace> (h.session);
    h.chosenFile = juce::File();
    h.workspace->launchOpenChooser = [&h] (const juce::String&, const juce::File& folder, const juce::String&,
                                           kelmora::ui::ManualWorkspace::ChosenFile chosen)
    {
        h.chooserFolder = folder;
        chosen (juce::File());
    };
    h.workspace->chooseImport();
    EXPECT_EQ (h.chooserFolder, fixture.scratch.folder);
}
} // namespace kelmora::test::workspace_commands_test
