#include "ui/workspace/ManualWorkspace.h"

#include "CommandHarness.h"
#include "MenuTable.h"
#include "manual/session/AudioFileFixtures.h"
#include "manual/session/ManualSessionLoaded.h"
#include "manual/session/ScanCaptureHost.h"
#include "manual/session/SessionPump.h"
#include "support/HomeSandbox.h"
#include "support/SyntheticVoice.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

namespace kelmora::test::workspace_scan_test
{
using namespace kelmora::test;
using kelmora::manual::ManualSession;
namespace m = kelmora::manual;

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

const juce::String useScanMessage ("The scan replaces this take and its notes, so the current edits will not apply to "
                                   "it. They are kept: \"Restore earlier edits\" in the Algorithm menu brings them back.");

/** A sung phrase long enough for the scan's analysis to find notes in. */
std::vector<float> sungPhrase()
{
    auto settings = SyntheticVoice::tenor (rate);
    settings.leadInSeconds = 0.2;
    settings.notes = { { 57.0, 0.6, 0.2 }, { 60.0, 0.6, 0.4 } };
    return SyntheticVoice::render (settings).samples;
}

struct ScanHarness : CommandHarness
{
    HomeSandbox home;
    explicit ScanHarness (double takeSeconds = 10.0) : CommandHarness (takeSeconds) { session.setProcessingRate (rate); }

    juce::String button()
    {
        tick();
        return workspace->scanButton.getButtonText();
    }

    /** Pumps the session as its timer would until done holds. */
    template <typename Done>
    bool pumpUntil (Done&& done) { return kelmora::test::pumpUntil (session, std::forward<Done> (done)); }
};


/** The sung phrase cut to whole blocks, short of its last: what the host plays, and the take as long as the scan. */
std::vector<float> playedPart (const std::vector<float>& sung)
{
    const auto blocks = ((int) sung.size() - block) / block;
    return { sung.begin(), sung.begin() + blocks * block };
}

/** Imports the played part of the phrase as the take, the way the Import button does. */
void loadTake (ScanHarness& h, const std::vector<float>& sung, const juce::File& file)
{
    ASSERT_TRUE (WavFiles::write (file, playedPart (sung), rate, 24).wasOk());
    h.session.startLoad (file, false);
    ASSERT_TRUE (h.pumpUntil ([&] { return settled (h.session) && h.session.state == ManualSession::State::ready; }))
        << h.session.statusMessage;
    ASSERT_FALSE (h.session.document.getNotes().empty());
}

/** Imports the take and edits one of its notes. */
void loadEditedTake (ScanHarness& h, const std::vector<float>& sung, const juce::File& file)
{
    loadTake (h, sung, file);
    if (::testing::Test::HasFatalFailure())
        return;
    const auto notes = h.session.document.getNotes();
    h.transposeNote (notes.front().id, 2.0);
    ASSERT_TRUE (h.session.hasManualEdits());
}

/**
    Walks the scan button up to an analysed scan: armed and cancelled, armed again beside a foreign
    file of the first recording's name, scanning while the host plays the phrase, finished, analysing
    (where a click does nothing). Returns the recording.
*/
juce::File recordAndAnalyse (ScanHarness& h, const std::vector<float>& sung)
{
    ScanCaptureHost host { h.session, 0, true, rate };
    const auto played = playedPart (sung);
    juce::AudioBuffer<float> audio (1, (int) played.size());
    audio.copyFrom (0, 0, played.data(), audio.getNumSamples());
    EXPECT_EQ (h.button(), "Scan Track");

    h.workspace->scanButton.onClick();
    EXPECT_TRUE (h.failures.empty());
    const auto first = h.session.scanFile;
    EXPECT_EQ (first.getFileName(), "Vocal scan.wav");
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_EQ (h.button(), "Armed");
    EXPECT_TRUE (h.workspace->scanButton.getToggleState());

    h.workspace->scanButton.onClick(); // armed: cancels and discards
    EXPECT_TRUE (h.pumpUntil ([&] { return h.session.transfer == nullptr; }));
    EXPECT_EQ (h.button(), "Scan Track");
    EXPECT_FALSE (first.existsAsFile());

    first.replaceWithText ("someone else's file");
    h.workspace->scanButton.onClick();
    EXPECT_EQ (h.session.scanFile.getFileName(), "Vocal scan(2).wav"); // the framework's numbering
    for (int from = 0; from < audio.getNumSamples(); from += block)
        host.block (audio, from, block);
    EXPECT_EQ (h.button(), "Finish Scan");
    EXPECT_TRUE (h.workspace->scanButton.getToggleState());

    h.workspace->scanButton.onClick(); // scanning: finishes
    EXPECT_EQ (h.session.transferSlot.load(), nullptr);
    EXPECT_TRUE (h.pumpUntil ([&] { return h.session.scanState == m::scanAnalysing; }));
    EXPECT_EQ (h.button(), "Analysing");
    const auto recording = h.session.scanFile;
    h.workspace->scanButton.onClick(); // analysing: nothing
    EXPECT_EQ (h.session.scanFile, recording);
    EXPECT_TRUE (h.questions.empty());

    EXPECT_TRUE (h.pumpUntil ([&] { return h.session.scanJob == nullptr; }));
    return recording;
}
} // namespace

// Over an edited take the analysed scan is offered: "Cancel" keeps it offered, the first button makes
// it the take and sets the edits aside, and "Restore earlier edits" brings them back onto it.
TEST (WorkspaceScan, ButtonWalksTheScanThroughAFakeTransport)
{
    ScanHarness h (0.0);
    const auto sung = sungPhrase();
    ScratchFolder folder;
    loadEditedTake (h, sung, folder.file ("take.wav"));
    if (HasFatalFailure())
        return;
    const auto edited = h.session.document.save();

    const auto recording = recordAndAnalyse (h, sung);
    ASSERT_TRUE (h.session.scanUsable) << h.session.getTrackScanStatusText();
    EXPECT_EQ (h.button(), "Use Scan");
    EXPECT_FALSE (h.workspace->scanButton.getToggleState());

    h.workspace->scanButton.onClick();
    ASSERT_EQ (h.questions.size(), 1u);
    EXPECT_EQ (h.questions[0].title, "Use the scan?");
    EXPECT_EQ (h.questions[0].message, useScanMessage);
    EXPECT_EQ (h.questions[0].okText, "Use Scan and keep edits aside");
    h.answer (0);
    EXPECT_TRUE (h.session.scanUsable);
    EXPECT_EQ (h.button(), "Use Scan");
    EXPECT_EQ (h.session.scanAcceptCount, 0);

    h.workspace->scanButton.onClick();
    ASSERT_EQ (h.questions.size(), 1u); // asked again
    h.answer (1);
    EXPECT_TRUE (h.failures.empty()) << h.failures[0].second;
    EXPECT_EQ (h.session.scanAcceptCount, 1);
    EXPECT_TRUE (h.session.replacedEdits.isEquivalentTo (edited));
    ASSERT_TRUE (h.pumpUntil ([&] { return settled (h.session); })) << h.session.statusMessage;
    EXPECT_EQ (h.session.state, ManualSession::State::ready);
    EXPECT_EQ (h.session.document.source.path, recording.getFullPathName());
    EXPECT_FALSE (h.session.hasManualEdits());
    EXPECT_EQ (h.button(), "Scan Track");

    chooseItem (h.workspace->algorithmMenu(), "Restore earlier edits");
    ASSERT_TRUE (h.pumpUntil ([&] { return settled (h.session); })) << h.session.statusMessage;
    EXPECT_FALSE (h.session.replacedEdits.isValid()) << h.session.statusMessage;
    EXPECT_TRUE (h.session.hasManualEdits());
    EXPECT_TRUE (h.session.document.save().getChildWithName ("NOTES").isEquivalentTo (edited.getChildWithName ("NOTES")));
    EXPECT_EQ (h.session.document.source.path, recording.getFullPathName()); // still on the scan's audio
    EXPECT_TRUE (h.failures.empty());
}

// Without a take, or over a take whose notes are as detected, the analysed scan becomes the take at once:
// the button is back at "Scan Track", nothing is asked and nothing is set aside.
TEST (WorkspaceScan, ScanIsTakenWithoutAskingWhenThereAreNoEdits)
{
    const auto sung = sungPhrase();
    for (const bool withTake : { false, true })
    {
        SCOPED_TRACE (withTake ? "notes as detected" : "no take");
        ScanHarness h (0.0);
        ScratchFolder folder;
        if (withTake)
            loadTake (h, sung, folder.file ("take.wav"));
        if (HasFatalFailure())
            return;
        ASSERT_FALSE (h.session.hasManualEdits());

        const auto recording = recordAndAnalyse (h, sung);
        EXPECT_EQ (h.session.scanAcceptCount, 1);
        EXPECT_FALSE (h.session.scanUsable);
        EXPECT_EQ (h.button(), "Scan Track");
        EXPECT_TRUE (h.questions.empty());
        EXPECT_FALSE (h.session.replacedEdits.isValid());
        ASSERT_TRUE (h.pumpUntil ([&] { return settled (h.session); })) << h.session.statusMessage;
        EXPECT_EQ (h.session.state, ManualSession::State::ready);
        EXPECT_EQ (h.session.document.source.path, recording.getFullPathName());
        EXPECT_TRUE (h.failures.empty());
    }
}

// What a click does to a recording in each phase, and where it does nothing.
TEST (WorkspaceScan, ClickInEachPhase)
{
    struct Case
    {
        const char* name;
        int state;
        int stopReasonBefore;
        bool hostRegion;
        int stopReasonAfter;
        bool slotCleared, cancelled;
    };
    const Case cases[] = {
        { "armed", m::scanArmed, m::stopNone, false, m::stopNone, true, true },
        { "scanning", m::scanScanning, m::stopNone, false, m::stopFinished, true, false },
        { "scanning after a seek", m::scanScanning, m::stopTimelineJump, false, m::stopTimelineJump, true, false },
        { "partial, still lent", m::scanPartial, m::stopNone, false, m::stopNone, true, false },
        { "host region", m::scanScanning, m::stopNone, true, m::stopNone, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScanHarness h;
        auto& recording = h.lendRecording ({ 0.5f }, 0.0, c.state);
        h.session.transferSlot.exchange (&recording);
        recording.stopReason = c.stopReasonBefore;
        h.session.hostRegionMode = c.hostRegion;
        const auto count = h.session.changeCount;
        h.workspace->scanButton.onClick();
        EXPECT_EQ (recording.stopReason.load(), c.stopReasonAfter);
        EXPECT_EQ (h.session.transferSlot.load() == nullptr, c.slotCleared);
        EXPECT_EQ (recording.stopRequested, c.cancelled);
        EXPECT_EQ (h.session.changeCount > count, c.slotCleared);
        EXPECT_TRUE (h.failures.empty());
        h.session.transferSlot.exchange (nullptr);
    }
}

// Refusals reach the user as "Scan unavailable" and change nothing; an unaccepted old recording makes way.
TEST (WorkspaceScan, RefusalsAreShownAndAnOldRecordingMakesWay)
{
    {
        ScanHarness h;
        h.session.setProcessingRate (4000.0);
        h.workspace->scanButton.onClick();
        ASSERT_EQ (h.failures.size(), 1u);
        EXPECT_EQ (h.failures[0], (std::pair<juce::String, juce::String> (
                                      "Scan unavailable", "Choose a new WAV file; transfer requires a prepared, non-ARA instance")));
        EXPECT_EQ (h.session.transfer, nullptr);
    }
    {
        ScanHarness h;
        h.session.scanResult = std::make_shared<const ManualSession::Loaded>();
        h.workspace->scanButton.onClick();
        ASSERT_EQ (h.failures.size(), 1u);
        EXPECT_EQ (h.failures[0].second, "Accept or cancel the previous scan first");
        EXPECT_EQ (h.session.transfer, nullptr);
    }
    {
        ScanHarness h;
        const auto old = m::scanRecordingFolder().getChildFile ("Vocal scan.wav");
        ASSERT_TRUE (m::scanRecordingFolder().createDirectory().wasOk());
        ASSERT_TRUE (old.replaceWithText ("an older scan"));
        h.session.scanFile = old;
        h.workspace->scanButton.onClick();
        EXPECT_TRUE (h.failures.empty());
        ASSERT_NE (h.session.transfer, nullptr);
        EXPECT_FALSE (old.existsAsFile());
        EXPECT_EQ (h.session.scanFile.getFileName(), "Vocal scan(2).wav"); // named before the old one went
        h.session.cancelTrackScan();
    }
}

// Accepting a scan the session cannot use shows its reason; the question after the workspace is gone does nothing.
TEST (WorkspaceScan, AcceptingReportsTheSessionsRefusal)
{
    {
        ScanHarness h;
        h.session.scanUsable = true; // offered, but its analysis is gone
        h.workspace->scanButton.onClick();
        h.answer (1);
        ASSERT_EQ (h.failures.size(), 1u);
        EXPECT_EQ (h.failures[0], (std::pair<juce::String, juce::String> ("Scan unavailable",
                                                                           "Wait for a usable scan to finish analysing")));
    }
    {
        ScanHarness h;
        h.session.scanUsable = true;
        h.workspace->scanTrack();
        h.workspace.reset();
        h.answer (1);
        EXPECT_TRUE (h.failures.empty());
    }
}
} // namespace kelmora::test::workspace_scan_test
