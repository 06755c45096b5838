// A render that gives nothing must be seen: a status line that says why, work still owed
// (so no export passes the older render off as current), and another try at the next edit.

#include "manual/session/ManualSession.h"

#include "manual/session/ImportedSungTake.h"
#include "processor/ManualSessionWait.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelmora::manual::render_failure_test
{
namespace
{
using test::bindSungTake;
using test::pumpUntilSettled;
using State = ManualSession::State;

/** Stretch on, the take recorded at 120 beats per minute, the choice at `bpm`. */
void chooseTempo (ManualSession& session, double bpm)
{
    session.takeTempo.points = { { 0.0, 0.0 }, { 1.0, 2.0 } };
    session.tempoChoice.points = { { 0.0, 0.0 }, { 1.0, bpm / 60.0 } };
    session.takeTempoSource = session.tempoChoiceSource = session.takeKey();
    session.tempoChoiceStretch = true;
}

/** A tempo that stretches the session's take to about twice what a quarter of the machine's memory holds. */
double tempoBeyondMemory (const ManualSession& session)
{
    const double memory = (double) juce::SystemStats::getMemorySizeInMegabytes() * 1024.0 * 1024.0;
    const int channels = session.sourceAudio.audio->getNumChannels();
    const double fitsSeconds = 0.25 * memory / (2.0 * channels * sizeof (float)) / session.sourceAudio.sampleRate;
    return 120.0 * session.takeDuration.load() / (2.0 * fitsSeconds);
}

const juce::String keptPlaying (". The earlier render keeps playing until an edit renders.");
const juce::String nothingRendered (". The track plays without the Manual edits until an edit renders.");

TEST (ManualSessionRenderFailure, ATempoMoreThanFourTimesSlowerRenders)
{
    ManualSession session;
    session.setProcessingRate (44100.0);
    bindSungTake (session);
    const auto before = session.currentSnapshot;
    const double duration = session.takeDuration.load();

    chooseTempo (session, 29.0);
    session.documentChanged();
    pumpUntilSettled (session);

    ASSERT_NE (session.currentSnapshot, before) << session.statusMessage;
    EXPECT_NEAR (session.currentSnapshot->base->getNumSamples(), duration * 120.0 / 29.0 * 44100.0, 2.0);
    EXPECT_FALSE (session.workPending.load());
}

TEST (ManualSessionRenderFailure, AWarpBeyondMemorySaysWhyOwesTheWorkAndTheNextEditTriesAgain)
{
    ManualSession session;
    session.setProcessingRate (44100.0);
    bindSungTake (session);
    const auto before = session.currentSnapshot;
    ASSERT_NE (before, nullptr);

    // As a restored project can bring it: the choice was never refused in the call-out.
    chooseTempo (session, tempoBeyondMemory (session));
    session.documentChanged();
    pumpUntilSettled (session);

    EXPECT_EQ (session.currentSnapshot, before) << "the earlier render keeps playing";
    EXPECT_EQ (session.state, State::ready);
    EXPECT_TRUE (session.statusMessage.startsWith ("At this tempo the vocal would last ")) << session.statusMessage;
    EXPECT_TRUE (session.statusMessage.endsWith (keptPlaying)) << session.statusMessage;
    EXPECT_TRUE (session.getStatusText().contains (session.statusMessage));
    EXPECT_TRUE (session.workPending.load()) << "the published render is older than the edits";

    // Every later edit tries again; once the tempo fits, the render goes through and the message goes.
    session.documentChanged();
    EXPECT_TRUE (session.renderDirty);
    pumpUntilSettled (session);
    EXPECT_EQ (session.currentSnapshot, before);

    chooseTempo (session, 100.0);
    session.documentChanged();
    pumpUntilSettled (session);
    EXPECT_NE (session.currentSnapshot, before);
    EXPECT_EQ (session.statusMessage, "");
    EXPECT_FALSE (session.workPending.load());
}

TEST (ManualSessionRenderFailure, AJobThatGivesNothingIsReportedAndOwed)
{
    ManualSession session;
    session.setProcessingRate (44100.0);
    bindSungTake (session);
    const auto before = session.currentSnapshot;

    // A job handed a warp it must refuse, past the pump's own check: the job itself gives nothing.
    session.renderJob = std::make_unique<RenderJob> (session.sourceAudio, session.takeAnalysis, session.document.getNotes(),
                                                     nullptr, session.document.autoTune, session.getUnvoiced(),
                                                     AlgorithmKind::soloMelody, TimeMap { { 0.0, 0.0 }, { 1.0e12, 1.0 } });
    session.renderJob->start();
    session.state = State::rendering;
    pumpUntilSettled (session);

    EXPECT_EQ (session.currentSnapshot, before);
    EXPECT_EQ (session.state, State::ready);
    EXPECT_EQ (session.statusMessage, "The latest edits could not be rendered" + keptPlaying);
    EXPECT_TRUE (session.workPending.load());

    session.documentChanged();
    pumpUntilSettled (session);
    EXPECT_NE (session.currentSnapshot, before);
    EXPECT_EQ (session.statusMessage, "");
    EXPECT_FALSE (session.workPending.load());
}

// An offline export holds the render for the edits it exports: a failure of an earlier
// render is no reason to stop, only a failure of the render it waits for is.
TEST (ManualSessionRenderFailure, AnOfflineWaitGivesUpOnlyForTheRenderItWaitsFor)
{
    ManualSession session;
    session.setProcessingRate (44100.0);
    bindSungTake (session);
    chooseTempo (session, tempoBeyondMemory (session));
    session.documentChanged();
    pumpUntilSettled (session);
    ASSERT_TRUE (session.renderFailed.load());

    // An edit, and the export starts before the next tick of the pump.
    const auto before = session.currentSnapshot;
    chooseTempo (session, 100.0);
    session.documentChanged();
    EXPECT_TRUE (waitForManualSession (session, 44100.0, 60000.0)) << "gave up for the earlier render's failure";
    EXPECT_FALSE (session.offlineExportTooEarly.exchange (false));
    EXPECT_NE (session.currentSnapshot, before) << "the export plays the render of its edits";

    // The render it waits for is refused: nothing else is coming, so it goes ahead, marked, before its deadline.
    chooseTempo (session, tempoBeyondMemory (session));
    session.documentChanged();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    EXPECT_FALSE (waitForManualSession (session, 44100.0, 60000.0));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes(), deadline) << "waited for nothing until the deadline";
    EXPECT_TRUE (session.offlineExportTooEarly.load());
}

// A project restored with a tempo its take cannot follow has no earlier render to play.
TEST (ManualSessionRenderFailure, WithoutAnEarlierRenderTheStatusSaysWhatPlays)
{
    ManualSession original;
    original.setProcessingRate (44100.0);
    bindSungTake (original);
    chooseTempo (original, 60.0);

    ManualSession restored;
    restored.machineMemory = 1024.0 * 1024.0; // too little for the take at half its tempo
    restored.setProcessingRate (44100.0);
    restored.restore (original.save());
    pumpUntilSettled (restored);

    ASSERT_EQ (restored.currentSnapshot, nullptr);
    EXPECT_TRUE (restored.statusMessage.startsWith ("At this tempo the vocal would last ")) << restored.statusMessage;
    EXPECT_TRUE (restored.statusMessage.endsWith (nothingRendered)) << restored.statusMessage;

    restored.offlineExportTooEarly.exchange (true);
    restored.reportOfflineExportTooEarly();
    EXPECT_TRUE (restored.statusMessage.endsWith (". An offline export went ahead without the Manual edits; export "
                                                  "again once an edit renders."))
        << restored.statusMessage;
}

// A host without a tempo reports 0: no such tempo is followed, and the refusal says so plainly.
TEST (ManualSessionRenderFailure, ATempoNotAboveZeroIsRefusedInPlainWords)
{
    const juce::String refusal ("The vocal cannot follow a tempo that is not above 0 beats per minute; choose another "
                                "tempo");
    ManualSession session;
    session.setProcessingRate (44100.0);
    bindSungTake (session);
    const auto before = session.currentSnapshot;

    for (const double bpm : { 0.0, -120.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (bpm);
        chooseTempo (session, bpm);
        EXPECT_EQ (session.tempoChoiceRefusal (session.tempoChoice, true), refusal + ".");

        // Stored past the call-out's check: the render refuses it as well.
        session.documentChanged();
        pumpUntilSettled (session);
        EXPECT_EQ (session.statusMessage, refusal + keptPlaying);
        EXPECT_EQ (session.currentSnapshot, before);
    }
}
} // namespace
} // namespace kelmora::manual
