// A render that gives nothing must be seen: a status line that says why, work still owed
// (so no export passes the older render off as current), and another try at the next edit.

#include "manual/session/ManualSession.h"

#include "manual/session/ImportedSungTake.h"

#include <gtest/gtest.h>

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
} // namespace
} // namespace kelmora::manual
