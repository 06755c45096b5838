/*
 * Checks how host audio sources become takes: readTake reads and analyses one reader directly, and
 * DocumentController does the same through jobs that repeated calls of runReadingStep start and
 * wind up. Fake sources held in memory record readers, block reads and reported progress, which
 * the tests compare with the takes and with the sessions of the modifications. A source has to be
 * added to the controller before its reading can be looked up. The later tests cover refused
 * formats, failing and cancelled reads, missing access, suspension, removal during a read, and the
 * notice listeners get before a session goes.
 */
#include "processor/ara/DocumentController.h"

#include "FakeHostDocument.h"
#include "manual/session/AudioFileImport.h"
#include "processor/ara/ReadTake.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kelmora::test
{
namespace
{
using ara::DocumentController;

/** Two sung notes, about a second long. */
juce::AudioBuffer<float> sungPhrase (double rate, int channels, std::uint32_t seed)
{
    // The two notes listed here are what the first test expects the analysis to find, so its note
    // count of 2 has to change along with this list.
    SyntheticVoiceSettings settings;
    settings.sampleRate = rate;
    settings.notes = { { 57.0, 0.45, 0.05 }, { 60.0, 0.45, 0.05 } };
    settings.seed = seed;
    return SyntheticVoice::render (settings).toBuffer (channels);
}

/** Runs the reading step until every source has its take (or its job ended without one). */
void readUntilDone (DocumentController& controller, const std::vector<FakeAudioSource*>& sources)
{
    // A reading that hangs ends the wait after 60 seconds without a failure here; the callers' own
    // checks of the take then report it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    for (;;)
    {
        controller.runReadingStep();
        bool done = true;
        // The sources must have been added to the controller, because the result of findReading is
        // used without a null check. A null job says that the work has ended, not that it
        // succeeded: a refused source ends with a null take as well.
        for (auto* source : sources)
            done = done && controller.findReading (*source)->job == nullptr;
        if (done || std::chrono::steady_clock::now() > deadline)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

/** Pumps a session until it has bound a take and finished its first render. */
bool pumpUntilPlaying (manual::ManualSession& session)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        session.pump();
        // All three conditions must hold in the same pass: a bound take alone could still have its
        // render outstanding, and a positive currentRate shows that the player has been given
        // something to play.
        if (session.imported != nullptr && ! session.workPending.load() && session.playback.currentRate.load() > 0.0)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

// Compares bit patterns instead of float values, so 0.0 and -0.0 count as different. The sizes are
// compared first because memcmp reads the length of a from both buffers.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

TEST (HostDocumentReading, EachSourceIsReadOnceAnalysedAndHandedToEverySessionThatEditsIt)
{
    // The two sources differ in what the controller must handle: one is mono, named and already at
    // the processing rate, the other is stereo, unnamed and at 44100 Hz, so it needs a fallback
    // name and resampling for playback.
    FakeAudioSource mono ("source-a", "Lead", 48000.0, sungPhrase (48000.0, 1, 3));
    FakeAudioSource stereo ("source-b", "", 44100.0, sungPhrase (44100.0, 2, 4));

    DocumentController controller;
    controller.setProcessingRate (48000.0);
    controller.addAudioSource (mono);
    controller.addAudioSource (stereo);
    // Two modifications of the same source show that its one take is shared and that a second edit
    // causes no second reading.
    auto& first = controller.addAudioModification (mono);
    auto& second = controller.addAudioModification (mono);
    auto& third = controller.addAudioModification (stereo);

    readUntilDone (controller, { &mono, &stereo });

    for (auto* source : { &mono, &stereo })
    {
        SCOPED_TRACE (source->getPersistentId());
        EXPECT_EQ (source->readersMade.load(), 1);
        std::int64_t read = 0;
        // A total equal to the length, together with the sample comparison below, rules out a
        // block that was read twice. The list is read without its lock because the job has ended
        // by now.
        for (const auto& [start, count] : source->reads)
            read += count;
        EXPECT_EQ (read, source->getSamples().getNumSamples());

        const auto* take = controller.findReading (*source)->take.get();
        ASSERT_NE (take, nullptr);
        ASSERT_NE (take->audio, nullptr);
        ASSERT_NE (take->analysis, nullptr);
        EXPECT_TRUE (sameSamples (take->audio->audio, source->getSamples()));
        EXPECT_EQ (take->audio->asset.id, source->getPersistentId());
        EXPECT_EQ (take->audio->asset.sampleRate, source->getSampleRate());
        EXPECT_TRUE (take->audio->asset.path.isEmpty());
        // The hash depends on the samples alone, so it can be computed again here from what the
        // source holds.
        EXPECT_EQ (take->audio->asset.hash, manual::hashAudio (source->getSamples()));
        EXPECT_EQ (take->audio->mono.size(), (size_t) source->getSamples().getNumSamples());
        EXPECT_EQ (take->analysis->notes.size(), 2u);

        EXPECT_EQ (source->started, 1);
        EXPECT_EQ (source->completed, 1);
        // Updates may repeat a value but must not go backwards, even where reading hands over to
        // analysis.
        EXPECT_TRUE (std::is_sorted (source->updates.begin(), source->updates.end()));
        for (const float p : source->updates)
            EXPECT_TRUE (p >= 0.0f && p <= 1.0f) << p;
    }
    EXPECT_EQ (controller.findReading (mono)->take->audio->asset.name, "Lead");
    EXPECT_EQ (controller.findReading (stereo)->take->audio->asset.name, "Audio");

    // Every session that edits a source starts from the same shared take.
    const auto& monoTake = *controller.findReading (mono)->take;
    const auto& stereoTake = *controller.findReading (stereo)->take;
    const std::pair<ara::AudioModification*, const DocumentController::Take*> edits[] = {
        { &first, &monoTake }, { &second, &monoTake }, { &third, &stereoTake }
    };
    for (const auto& [modification, take] : edits)
    {
        auto& session = modification->session;
        ASSERT_TRUE (pumpUntilPlaying (session));
        // These compare pointers, not contents: a session that made its own copy of the audio or
        // the analysis would fail.
        EXPECT_EQ (session.imported, take->audio);
        EXPECT_EQ (session.pitchAnalysis, take->analysis);
        EXPECT_EQ (session.playback.currentRate.load(), 48000.0); // the stereo take was resampled
        // The status text starts with the name of the take and two spaces, so cutting at the first
        // double space leaves the name.
        EXPECT_EQ (session.getStatusText().upToFirstOccurrenceOf ("  ", false, false), take->audio->asset.name);
    }

    // Asking again reads nothing: a source with a take is never read again.
    controller.requestReading (mono);
    // One step is enough to show that the request is dropped: the flag is cleared, no job exists,
    // and the reader count stays at 1.
    controller.runReadingStep();
    EXPECT_FALSE (controller.findReading (mono)->readRequested);
    EXPECT_EQ (controller.findReading (mono)->job, nullptr);
    EXPECT_EQ (mono.readersMade.load(), 1);
}

TEST (HostDocumentReading, ReadsInBlocksAndReportsReadingThenAnalysisProgress)
{
    struct Case
    {
        int samples;
        std::vector<std::pair<std::int64_t, int>> reads;
    };
    // The lengths lie around the block size of 65536: below it, exactly on it, one sample over,
    // and two full blocks with a remainder of 140000 - 131072 = 8928. An exact multiple must not
    // lead to an empty last read.
    const Case cases[] = {
        { 48000, { { 0, 48000 } } },
        { 65536, { { 0, 65536 } } },
        { 65537, { { 0, 65536 }, { 65536, 1 } } },
        { 140000, { { 0, 65536 }, { 65536, 65536 }, { 131072, 8928 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samples);
        FakeAudioSource source ("id", "name", 48000.0, steppedNoise (1, c.samples, 9));
        auto reader = source.createReader();
        std::vector<float> progress;
        // Called directly, readTake does its work before it returns, so the callback can fill a
        // plain vector. Returning true lets the reading go on.
        const auto take = ara::readTake (reader.get(), { "id", "name", {}, 48000.0, 1, c.samples, {} },
                                         [&progress] (float p)
                                         {
                                             progress.push_back (p);
                                             return true;
                                         });
        ASSERT_NE (take, nullptr);
        EXPECT_EQ (source.reads, c.reads);

        // One report before each block, at its share of the reading ...
        std::vector<float> reading (progress.begin(), progress.begin() + (long) c.reads.size());
        // For 140000 samples the three reports are 0, 0.3 * 65536 / 140000 = 0.140 and 0.3 *
        // 131072 / 140000 = 0.281. The value 0.3 itself belongs to the part after the reading.
        for (size_t i = 0; i < c.reads.size(); ++i)
            EXPECT_FLOAT_EQ (reading[i], 0.3f * (float) c.reads[i].first / (float) c.samples);
        // ... then the rest of the way while the analysis runs.
        const auto rest = std::vector<float> (progress.begin() + (long) c.reads.size(), progress.end());
        // This must stop the test on an empty list, because the lines below dereference the
        // minimum, the maximum and the last element.
        ASSERT_FALSE (rest.empty());
        EXPECT_GE (*std::min_element (rest.begin(), rest.end()), 0.3f);
        EXPECT_LE (*std::max_element (rest.begin(), rest.end()), 1.0f);
        EXPECT_GT (rest.back(), 0.95f);
    }
}

TEST (HostDocumentReading, RefusesSourcesItCannotTakeAndEndsOnAFailedOrCancelledRead)
{
    struct Case
    {
        const char* name;
        int channels;
        std::int64_t samples;
        double rate;
        bool usable;
    };
    // A rate of 1 Hz makes 30 minutes 1800 samples.
    const Case formats[] = {
        { "30 minutes exactly", 1, 1800, 1.0, true },
        { "30 minutes and a sample", 1, 1801, 1.0, false },
        { "three channels", 3, 1000, 48000.0, false },
        { "no samples", 1, 0, 48000.0, false },
        { "more samples than an int holds", 1, 2147483648LL, 48000.0 * 1.0e6, false },
        { "no rate", 2, 1000, 0.0, false },
        { "rate not a number", 2, 1000, std::nan (""), false },
    };
    // The case with 2147483648 samples is one above the largest 32-bit int. Its huge rate keeps it
    // to about 0.045 seconds, so it is refused for the sample count and not for lasting over 30
    // minutes.
    for (const auto& f : formats)
    {
        SCOPED_TRACE (f.name);
        // The source holds 2000 mono samples in each case. The format under test is passed to
        // readTake separately, so the decision rests on the declared values, and the accepted 1800
        // samples still lie within what the reader has.
        FakeAudioSource source ("id", "", f.rate, steppedNoise (1, 2000, 1));
        auto reader = source.createReader();
        const auto take = ara::readTake (reader.get(), { "id", "Audio", {}, f.rate, f.channels, f.samples, {} }, {});
        // A refused format gives a take without audio and analysis, while a null result stands for
        // a read that failed or was cancelled. Callers have to tell the two apart.
        ASSERT_NE (take, nullptr);
        EXPECT_EQ (take->audio != nullptr, f.usable);
        EXPECT_EQ (take->analysis != nullptr, f.usable);
        if (! f.usable)
        {
            // The refusal has to come before the first block is read.
            EXPECT_TRUE (source.reads.empty());
        }
    }

    FakeAudioSource failing ("id", "", 48000.0, steppedNoise (2, 200000, 2));
    // The index counts from zero, so the second read fails. 200000 samples need four blocks, and a
    // count of 2 shows that the failed read was neither repeated nor followed by another; the fake
    // records a read before failing it.
    failing.failingRead = 1;
    auto reader = failing.createReader();
    EXPECT_EQ (ara::readTake (reader.get(), { "id", "Audio", {}, 48000.0, 2, 200000, {} }, {}), nullptr);
    EXPECT_EQ (failing.reads.size(), 2u);

    // The first report is 0 and lets block one through. The second is 0.3 * 65536 / 200000 =
    // 0.098, which is not below 0.05, so the callback returns false and one read remains on
    // record.
    FakeAudioSource cancelled ("id", "", 48000.0, steppedNoise (1, 200000, 3));
    reader = cancelled.createReader();
    EXPECT_EQ (ara::readTake (reader.get(), { "id", "Audio", {}, 48000.0, 1, 200000, {} },
                              [] (float p) { return p < 0.05f; }), // stops before the second block
               nullptr);
    EXPECT_EQ (cancelled.reads.size(), 1u);
}

TEST (HostDocumentReading, TheReadingStepFollowsAccessRequestsAndSuspension)
{
    DocumentController controller;

    // A three-channel source gives no take, but the host still hears of the analysis.
    FakeAudioSource wide ("wide", "", 48000.0, steppedNoise (1, 4800, 4));
    // The declared format has to be in place before the source is added, since the controller goes
    // by what the source reports.
    wide.declare (3, 4800, 48000.0);
    controller.addAudioSource (wide);
    auto& wideEdit = controller.addAudioModification (wide);
    readUntilDone (controller, { &wide });
    EXPECT_EQ (wide.started, 1);
    EXPECT_EQ (wide.completed, 1);
    // Unlike a direct call of readTake, which returns an empty take for a refused format, the
    // controller leaves the take null, and the session stays idle with no analysis started.
    EXPECT_EQ (controller.findReading (wide)->take, nullptr);
    EXPECT_EQ (wideEdit.session.analysisJob, nullptr);
    EXPECT_EQ (wideEdit.session.state, manual::ManualSession::State::idle);

    // Without access the request waits; while suspended nothing happens at all.
    FakeAudioSource closed ("closed", "", 48000.0, steppedNoise (1, 4800, 5));
    closed.accessEnabled = false;
    controller.addAudioSource (closed);
    controller.runReadingStep();
    EXPECT_TRUE (controller.findReading (closed)->readRequested);
    EXPECT_EQ (closed.readersMade.load(), 0);

    closed.accessEnabled = true;
    // Access is granted in the same breath as the suspension, so the suspension alone now holds
    // the request back.
    controller.setReadingSuspended (true);
    controller.runReadingStep();
    EXPECT_TRUE (controller.findReading (closed)->readRequested);
    EXPECT_EQ (closed.readersMade.load(), 0);

    controller.setReadingSuspended (false);
    readUntilDone (controller, { &closed });
    EXPECT_FALSE (controller.findReading (closed)->readRequested);
    EXPECT_EQ (closed.readersMade.load(), 1);
    EXPECT_NE (controller.findReading (closed)->take, nullptr);

    controller.removeAudioModification (wideEdit);
}

TEST (HostDocumentReading, ASourceRemovedWhileBeingReadEndsItsJobFirst)
{
    DocumentController controller;
    // Twelve blocks at 5 ms or more per read last at least 60 ms, which leaves time to remove the
    // source while its job is running.
    auto source = std::make_unique<FakeAudioSource> ("long", "", 48000.0, steppedNoise (2, 65536 * 12, 6));
    source->millisecondsPerRead = 5;
    // This copy of the shared counter outlives the source, so it can still be checked after the
    // reset.
    const auto lateReads = source->readsAfterDestruction;
    controller.addAudioSource (*source);

    controller.runReadingStep();
    ASSERT_NE (controller.findReading (*source)->job, nullptr);
    // Waits up to about two seconds for the first read, so that the removal meets a job in the
    // middle of its work. The lock is needed because the job appends to the list at the same time.
    for (int i = 0; i < 2000; ++i)
    {
        {
            const std::lock_guard<std::mutex> lock (source->readsLock);
            if (! source->reads.empty())
                break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    controller.removeAudioSource (*source);
    EXPECT_EQ (controller.findReading (*source), nullptr);
    // The list is read without its lock here, which relies on the removal having waited for the
    // job to end.
    const auto readsBeforeRemoval = source->reads.size();
    EXPECT_LT (readsBeforeRemoval, 12u); // the job was cut short
    source.reset();

    // The pause is six times the delay of one read, so a job that had survived the removal would
    // reach its next read, find the life token cleared and raise the counter.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (lateReads->load(), 0);
}

TEST (HostDocumentReading, ListenersHearOfASessionBeforeItGoes)
{
    struct Listener final : DocumentController::Listener
    {
        void sessionWillBeDestroyed (manual::ManualSession& session) override
        {
            told.push_back (&session);
            hostRegion = session.hostRegionMode; // still whole when told
        }
        std::vector<manual::ManualSession*> told;
        bool hostRegion = false;
    } listener;

    // No reading step runs in this test, so the source is not read and the sessions stay in their
    // initial state.
    FakeAudioSource source ("s", "", 48000.0, steppedNoise (1, 100, 7));
    auto controller = std::make_unique<DocumentController>();
    controller->addListener (&listener);
    controller->addAudioSource (source);
    auto& kept = controller->addAudioModification (source);
    auto& removed = controller->addAudioModification (source);
    EXPECT_TRUE (removed.session.hostRegionMode);
    EXPECT_TRUE (removed.session.takeExpected.load());
    EXPECT_EQ (removed.session.getStatusText(), "Select a region in your DAW to edit its notes");

    // The address is kept because the reference is no longer valid after the removal. It is
    // compared, not dereferenced.
    auto* removedSession = &removed.session;
    controller->removeAudioModification (removed);
    ASSERT_EQ (listener.told.size(), 1u);
    EXPECT_EQ (listener.told[0], removedSession);
    EXPECT_TRUE (listener.hostRegion);

    auto* keptSession = &kept.session;
    // Destroying the controller must tell listeners about the sessions it still holds. The removed
    // one is not announced again, so the count rises from 1 to 2.
    controller.reset();
    ASSERT_EQ (listener.told.size(), 2u);
    EXPECT_EQ (listener.told[1], keptSession);
}
} // namespace
} // namespace kelmora::test
