#include "ui/workspace/ManualWorkspace.h"

#include "WorkspaceHarness.h"
#include "manual/render/RenderSnapshot.h"
#include "platform/DataFolders.h"
#include "support/ExportFiles.h"

#include <gtest/gtest.h>

using namespace kelmora::test;
using kelmora::manual::ManualSession;

namespace
{
/** The workspace with a ready take of one note and a one-second render; the save chooser
    records what it was asked and answers with `answer` at once. */
struct ExportHarness : WorkspaceHarness
{
    ScratchFolder scratch;
    juce::File answer;
    juce::String askedTitle, askedPattern;
    juce::File askedInitial;
    int asked = 0;

    ExportHarness()
    {
        addNote (0.2, 0.6, 60.0f);
        auto snapshot = std::make_shared<kelmora::manual::RenderSnapshot>();
        auto base = std::make_shared<juce::AudioBuffer<float>> (1, 8000);
        for (int i = 0; i < 8000; ++i)
            base->setSample (0, i, 0.25f * std::sin (0.05f * (float) i));
        snapshot->base = base;
        snapshot->sampleRate = 8000.0;
        session.currentSnapshot = snapshot;
        session.state = ManualSession::State::ready;
        workspace->launchSaveChooser = [this] (const juce::String& title, const juce::File& initial,
                                               const juce::String& pattern, kelmora::ui::ManualWorkspace::ChosenFile chosen)
        {
            ++asked;
            askedTitle = title;
            askedInitial = initial;
            askedPattern = pattern;
            chosen (answer);
        };
    }

    /** Waits for a started WAV export, then runs one frame to collect its result. */
    void finishExport()
    {
        for (int waited = 0; workspace->exports.isRunning() && waited < 10000; waited += 2)
            juce::Thread::sleep (2);
        tick();
    }
};

/** Where a chooser opens without an earlier export or a source file: the test's home has no Documents folder. */
juce::File startFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** The menu's items as (text, enabled, ticked). */
std::vector<std::tuple<juce::String, bool, bool>> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<std::tuple<juce::String, bool, bool>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.emplace_back (it.getItem().text, it.getItem().isEnabled, it.getItem().isTicked);
    return items;
}

void choose (juce::PopupMenu menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action)
            return it.getItem().action();
    FAIL() << "no item " << text;
}
} // namespace

// The WAV item needs a render and the MIDI item a note; nothing is ticked.
TEST (WorkspaceExport, MenuEnablesWhatCanBeExported)
{
    using Items = std::vector<std::tuple<juce::String, bool, bool>>;
    ExportHarness h;
    EXPECT_EQ (itemsOf (h.workspace->exportMenu()),
               (Items { { "Edited vocal (WAV)...", true, false }, { "Notes as MIDI...", true, false } }));
    h.session.currentSnapshot = nullptr;
    h.session.document.notes.removeAllChildren (nullptr);
    EXPECT_EQ (itemsOf (h.workspace->exportMenu()),
               (Items { { "Edited vocal (WAV)...", false, false }, { "Notes as MIDI...", false, false } }));
}

// The chooser opens beside the take's source with its name; the chosen file gets ".wav" and
// holds the render; the live correction is asked for when the file is chosen.
TEST (WorkspaceExport, WavExportWritesTheRenderIntoTheChosenFile)
{
    ExportHarness h;
    int paramsAsked = 0;
    h.workspace->correctionParams = [&]() -> std::optional<kelmora::dsp::CorrectionParams>
    {
        ++paramsAsked;
        return std::nullopt;
    };
    h.answer = h.scratch.folder.getChildFile ("mine.aif");
    choose (h.workspace->exportMenu(), "Edited vocal (WAV)...");
    EXPECT_EQ (h.askedTitle, "Export the edited vocal");
    EXPECT_EQ (h.askedPattern, "*.wav");
    EXPECT_EQ (h.askedInitial, startFolder().getChildFile ("Harness take (edited).wav")) << "the source is not there";
    EXPECT_EQ (paramsAsked, 1);
    h.finishExport();
    EXPECT_TRUE (h.failures.empty());

    const auto written = h.scratch.folder.getChildFile ("mine.wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (written.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 8000);
    EXPECT_EQ (reader->sampleRate, 8000.0);
}

// Choosers open where the user last exported, else beside the take's original file while it
// is there, else in the home folder (the test's home has no Documents folder); never in the
// settings tree, where working copies of missing takes and scans live.
TEST (WorkspaceExport, ChoosersOpenWhereTheUserCanFindTheFile)
{
    ASSERT_FALSE (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).isDirectory());
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ExportHarness h;
    const auto original = h.scratch.folder.getChildFile ("takes").getChildFile ("tenor.wav");
    ASSERT_TRUE (original.create().wasOk());
    const auto workingCopy = kelmora::companyDataFolder().getChildFile ("Tallowmere/Embedded/e65f4d814c077c17.wav");
    ASSERT_TRUE (workingCopy.create().wasOk());

    struct Case
    {
        const char* name;
        juce::String sourcePath;
        juce::File expectedFolder;
    };
    const Case cases[] = {
        { "the original is there", original.getFullPathName(), original.getParentDirectory() },
        { "the original is missing", "/takes/tenor.wav", home },
        { "no source path", {}, home },
        { "a working copy in the settings tree", workingCopy.getFullPathName(), home },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        h.session.document.source.path = c.sourcePath;
        h.workspace->chooseExport();
        EXPECT_EQ (h.askedInitial, c.expectedFolder.getChildFile ("Harness take (edited).wav"));
    }

    // Once the user chose a folder, the next chooser opens there, whatever the take.
    const auto chosenFolder = h.scratch.folder.getChildFile ("exports");
    ASSERT_TRUE (chosenFolder.createDirectory().wasOk());
    h.answer = chosenFolder.getChildFile ("notes.mid");
    h.workspace->chooseMidiExport();
    h.answer = juce::File();
    h.session.document.source.path = original.getFullPathName();
    h.workspace->chooseExport();
    EXPECT_EQ (h.askedInitial, chosenFolder.getChildFile ("Harness take (edited).wav"));
    h.workspace->chooseMidiExport();
    EXPECT_EQ (h.askedInitial, chosenFolder.getChildFile ("Harness take (notes).mid"));
    workingCopy.deleteFile();
}

// Failures reach the user once as "Export failed" with the reason; cancelling does nothing.
TEST (WorkspaceExport, WavFailuresAreShownAndCancelDoesNothing)
{
    ExportHarness h;
    h.workspace->chooseExport(); // cancelled: the chooser answers with no file
    EXPECT_FALSE (h.workspace->exports.isRunning());
    h.finishExport();
    EXPECT_TRUE (h.failures.empty());
    EXPECT_TRUE (h.scratch.entries().isEmpty());

    h.answer = h.scratch.folder.getChildFile ("take.wav");
    h.session.renderDirty = true; // an edit made while the chooser was open is not rendered yet
    h.workspace->chooseExport();
    h.finishExport();
    ASSERT_EQ (h.failures.size(), 1u);
    EXPECT_EQ (h.failures[0], std::make_pair (juce::String ("Export failed"),
                                              juce::String ("Wait for the latest edits to finish rendering before exporting")));

    h.session.renderDirty = false;
    h.answer = h.scratch.folder.getChildFile ("missing").getChildFile ("take.wav");
    h.workspace->chooseExport();
    h.finishExport();
    ASSERT_EQ (h.failures.size(), 2u);
    EXPECT_EQ (h.failures[1].second, "Cannot write " + h.answer.getFullPathName() + ": Its folder does not exist");
    EXPECT_TRUE (h.scratch.entries().isEmpty());

    // A second export while one runs is refused at once, and the first one's result still comes.
    auto gate = std::make_shared<juce::WaitableEvent>();
    ASSERT_TRUE (h.workspace->exports.start ([gate] { gate->wait (10000); return juce::Result::fail ("first"); }).wasOk());
    h.answer = h.scratch.folder.getChildFile ("second.wav");
    h.workspace->chooseExport();
    ASSERT_EQ (h.failures.size(), 3u);
    EXPECT_EQ (h.failures[2].second, "An export is still running: wait for it to finish before starting another");
    gate->signal();
    h.finishExport();
    ASSERT_EQ (h.failures.size(), 4u);
    EXPECT_EQ (h.failures[3].second, "first");
}

// A chooser that answers after its workspace is gone does nothing.
TEST (WorkspaceExport, AnswerAfterTheWorkspaceIsGoneDoesNothing)
{
    ExportHarness h;
    kelmora::ui::ManualWorkspace::ChosenFile pending;
    h.workspace->launchSaveChooser = [&] (const juce::String&, const juce::File&, const juce::String&,
                                          kelmora::ui::ManualWorkspace::ChosenFile chosen) { pending = std::move (chosen); };
    h.workspace->chooseMidiExport();
    h.workspace->chooseExport();
    ASSERT_TRUE (pending);
    h.workspace.reset();
    pending (h.scratch.folder.getChildFile ("late.wav"));
    EXPECT_TRUE (h.scratch.entries().isEmpty());
}

// The notes go to the chosen file with ".mid"; a failure is shown at once.
TEST (WorkspaceExport, MidiExportWritesTheNotesOrSaysWhyNot)
{
    ExportHarness h;
    h.answer = h.scratch.folder.getChildFile ("notes.txt");
    choose (h.workspace->exportMenu(), "Notes as MIDI...");
    EXPECT_EQ (h.askedTitle, "Export the notes as MIDI");
    EXPECT_EQ (h.askedPattern, "*.mid");
    EXPECT_EQ (h.askedInitial, startFolder().getChildFile ("Harness take (notes).mid"));
    EXPECT_TRUE (h.failures.empty());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (h.scratch.folder.getChildFile ("notes.mid").loadFileAsData (bytes));
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), 4), "MThd");

    h.answer = h.scratch.folder.getChildFile ("missing").getChildFile ("notes.mid");
    h.workspace->chooseMidiExport();
    ASSERT_EQ (h.failures.size(), 1u);
    EXPECT_EQ (h.failures[0].first, "Export failed");
    EXPECT_EQ (h.failures[0].second, "Cannot write " + h.answer.getFullPathName() + ": Its folder does not exist");

    h.session.document.notes.removeAllChildren (nullptr);
    h.answer = h.scratch.folder.getChildFile ("empty.mid");
    h.workspace->chooseMidiExport();
    ASSERT_EQ (h.failures.size(), 2u);
    EXPECT_EQ (h.failures[1].second, "There are no notes to export");
}
