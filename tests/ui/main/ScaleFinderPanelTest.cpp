/*
 * Drives a real panel and processor by hand and checks what the panel hears, decides, shows and
 * writes to the parameters. Test code feeds key frames to the processor, moves a fake clock and
 * calls the timer callback; a tick takes in the frames, collects a finished job and may start the
 * next one on another thread. Scripted answers make job results predictable, while two tests run
 * the real key finder. A job must have ended before its records are read or the script is
 * refilled. The suite names are aliases of one fixture, so setup and helpers are shared.
 */
#include "ui/main/ScaleFinderPanel.h"

#include "support/GestureRecorder.h"
#include "support/HomeSandbox.h"
#include "support/MelodyKeyFrames.h"
#include "support/MessagePump.h"
#include "support/OfflineProcessorRunner.h"
#include "support/QuestionSpacing.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using kelmora::manual::JobState;
using kelmora::manual::key::Result;
using kelmora::test::GestureRecorder;
using kelmora::ui::ScaleFinderPanel;

namespace
{
/** A key result of the given confidence level (2 High, 1 Medium, 0 Low). */
std::shared_ptr<const Result> result (int key, int level, int status = 0)
{
    // Keys 0 to 11 are major and keys from 12 up are minor, with the tonic counted from C: the
    // tests read 16 as tonic 4 with scale 2, E minor, and 9 as tonic 9 with scale 1, A major.
    // Status 0 marks a usable result; with status 1 even a High result counts for nothing.
    auto r = std::make_shared<Result>();
    r->status = status;
    r->key = key;
    // Confidence, agreement and candidates move together so that they point to the same level:
    // level 1 gives 0.1, 3 and 4. A level other than 1 or 2 falls through to Low.
    r->confidence = level == 2 ? 0.2f : level == 1 ? 0.1f : 0.01f;
    r->agreement = level == 2 ? 5 : level == 1 ? 3 : 1;
    r->candidates = level == 2 ? 1 : 4;
    return r;
}

// Measures real time on the steady clock, which changes of the system time do not move. It bounds
// waits for threads and is unrelated to the fixture's now, which stands still until a test moves
// it.
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** The panel of a real processor, hidden (so that no timer ticks behind the
    test's back), with a scripted key finder and a clock the test moves. */
struct ScaleFinderFixture : ::testing::Test
{
    // Members are built in this order and destroyed in reverse, so the sandbox and the message
    // thread exist before the processor and outlast it.
    kelmora::test::HomeSandbox home;
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    std::unique_ptr<ScaleFinderPanel> panel;
    // Seconds, read by the panel through its clock hook. Its timeouts therefore depend on what a
    // test writes here and not on how fast the machine runs.
    double now = 100.0;

    // Scripted key finder: answers the queued results in order, then a
    // "too little audio" result; records what it was asked.
    std::mutex scriptLock;
    std::deque<std::shared_ptr<const Result>> script;
    // History length passed to the key finder, one entry per call. A job's thread appends here
    // under scriptLock, but the tests read it without the lock, so they must first make sure that
    // no job is running.
    std::vector<std::size_t> askedFrames;
    double askedHop = 0.0;

    ScaleFinderFixture()
    {
        panel = std::make_unique<ScaleFinderPanel> (processor);
        panel->setSize (820, 820);
        panel->clock = [this] { return now; };
        // Stands in for the real analysis. It runs on a job's thread while the test thread fills
        // the script, hence the lock. The progress callback is ignored, so a scripted job answers
        // at once and cannot be cancelled halfway.
        panel->keyFinder = [this] (const ScaleFinderPanel::Frames& frames, double hop, const auto&)
        {
            const std::lock_guard<std::mutex> lock (scriptLock);
            askedFrames.push_back (frames.size());
            askedHop = hop;
            if (script.empty())
                return std::make_shared<const Result>();
            auto next = script.front();
            script.pop_front();
            return next;
        };
    }

    // The panel has to go first. The script, its lock and the records are declared after it and
    // would otherwise be destroyed before it, although the key finder stored in the panel still
    // refers to them.
    ~ScaleFinderFixture() override { panel.reset(); }

    // triggerClick only posts a message, so the button's handler has not run when it returns.
    // Dispatching the queue here makes the effect of the click visible to the next line of the
    // test.
    void click (juce::Button& button)
    {
        button.triggerClick();
        kelmora::test::dispatchPendingMessages();
    }

    // Pushes voiced frames of 0.005 s, so 200 frames make one heard second. They wait in the
    // processor until a tick lets the panel take them in. The panel's clock does not move, because
    // heard time and clock time are separate here.
    void feedFrames (int count, float note = 62.0f)
    {
        for (int i = 0; i < count; ++i)
            processor.pushKeyFrame ({ note, 0.9f, 0.005f, true });
    }

    // Polls until neither job is running; an absent job counts as finished. The limit of 10 real
    // seconds keeps a stuck job from hanging the whole run. It does not hand the result to the
    // panel, which takes another timer callback.
    void waitForJobs()
    {
        const auto running = [] (const std::unique_ptr<ScaleFinderPanel::Job>& job)
        { return job != nullptr && job->getState() == JobState::running; };
        const auto start = std::chrono::steady_clock::now();
        while ((running (panel->liveJob) || running (panel->finalJob)) && secondsSince (start) < 10.0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    /** One timer tick after every running job has finished. */
    void tick()
    {
        // Waiting first makes the callback certain to find a finished job. The same callback may
        // start a new job, which can still be running when this returns.
        waitForJobs();
        panel->timerCallback();
    }

    // isVisible reports the button's own flag and not that of its parents, so this works although
    // the panel itself is hidden in most tests. The texts come in button order, which is the
    // ranking order.
    juce::StringArray shownResults()
    {
        juce::StringArray texts;
        for (auto& button : panel->resultButtons)
            if (button.isVisible())
                texts.add (button.getButtonText());
        return texts;
    }

    void pick (std::initializer_list<int> pitchClasses)
    {
        for (int i : pitchClasses)
            click (panel->noteKeys[(size_t) i]);
    }

    // The lookup is dereferenced unchecked, so id must name an existing parameter.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }
    // getValue is normalised to 0..1; converting it back gives the number the tests compare, such
    // as 2 for key D.
    float plain (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }
};

using ScaleFinderAcceptance = ScaleFinderFixture;
using ScaleFinderListening = ScaleFinderFixture;
using ScaleFinderPicking = ScaleFinderFixture;
using ScaleFinderApply = ScaleFinderFixture;
using ScaleFinderLayout = ScaleFinderFixture;
using ScaleFinderDrawing = ScaleFinderFixture;
} // namespace

//==============================================================================
TEST_F (ScaleFinderListening, LiveJobsStartAfterTwoHeardSecondsThenEverySecondOverTheWholeHistory)
{
    click (panel->listenButton);
    ASSERT_TRUE (processor.scaleFinderListening.load());

    // 399 frames are 1.995 s and 401 are 2.005 s. Staying one frame off the 2 s limit on either
    // side keeps rounding of the summed 0.005 s steps from deciding the outcome.
    feedFrames (399);
    tick();
    EXPECT_TRUE (askedFrames.empty()) << "under 2 s heard: no job";
    feedFrames (2);
    tick();
    // The tick has just started the job, so its entry in askedFrames may not exist yet.
    waitForJobs();
    ASSERT_EQ (askedFrames.size(), 1u);
    EXPECT_EQ (askedFrames[0], 401u);
    EXPECT_NEAR (askedHop, 0.005, 1e-6);

    // The second job is due one heard second after the first was started at 401 frames: 501 frames
    // are 0.5 s later and too early, 602 are 1.005 s later and enough.
    feedFrames (100);
    tick();
    EXPECT_EQ (askedFrames.size(), 1u) << "the next job waits for one more heard second";
    feedFrames (101);
    tick();
    waitForJobs();
    ASSERT_EQ (askedFrames.size(), 2u);
    EXPECT_EQ (askedFrames[1], 602u) << "every live job sees everything heard so far";
    EXPECT_NEAR (panel->voicedSeconds, 602 * 0.005, 1e-4);
}

TEST_F (ScaleFinderAcceptance, KeysAreShownOnlyAfterConsecutiveAgreeingResults)
{
    // One scripted result and the state expected once the panel has judged it. A shownAfter of -1
    // means that no key is shown yet.
    struct Step
    {
        int key, level, status;
        int shownAfter;     // shownKey after the result is evaluated
        bool becomesShown;  // displayed is this very result afterwards
    };
    struct Scenario
    {
        const char* name;
        std::vector<Step> steps;
    };
    // In the first scenario key 0 is named by its second High result. Key 7 then gets two Medium
    // results, loses them to another result for key 0, and takes over after three more. The
    // closing Low result for key 7 is still displayed, because a result for the key already shown
    // needs no new agreement.
    const Scenario scenarios[] = {
        { "two High results name the first key; Medium replaces it only after three in a row, a result for the shown key resets the count",
          { { 0, 2, 0, -1, false }, { 0, 2, 0, 0, true }, { 7, 1, 0, 0, false }, { 7, 1, 0, 0, false },
            { 0, 2, 0, 0, true }, { 7, 1, 0, 0, false }, { 7, 1, 0, 0, false }, { 7, 1, 0, 7, true },
            { 7, 0, 0, 7, true } } },
        { "Medium results never show the first key",
          { { 2, 1, 0, -1, false }, { 2, 1, 0, -1, false }, { 2, 1, 0, -1, false } } },
        { "an unusable or differing result in between restarts the count",
          { { 5, 2, 0, -1, false }, { 5, 2, 1, -1, false }, { 5, 2, 0, -1, false }, { 9, 2, 0, -1, false },
            { 5, 2, 0, -1, false }, { 5, 2, 0, 5, true } } },
        { "a Low result for another key never counts",
          { { 4, 2, 0, -1, false }, { 4, 2, 0, 4, true }, { 11, 0, 0, 4, false }, { 11, 0, 0, 4, false },
            { 11, 0, 0, 4, false } } },
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        // Clear drops the shown key and the count of agreeing results, but leaves listening on.
        // The listen button is a toggle, so clicking it without the check below would stop the
        // later scenarios.
        click (panel->clearButton);
        if (! panel->isListening())
            click (panel->listenButton);
        // Keeps the very objects that go into the script, so that displayed can be compared by
        // identity. Two results for the same key would look alike by value and hide which of them
        // the panel took.
        std::vector<std::shared_ptr<const Result>> results;
        {
            const std::lock_guard<std::mutex> lock (scriptLock);
            for (const auto& step : scenario.steps)
                script.push_back (results.emplace_back (result (step.key, step.level, step.status)));
        }

        // The first job needs 2 heard seconds and the following ones 1, hence 401 frames here and
        // 201 in the loop. Each pass then yields exactly one result to judge.
        feedFrames (401);
        tick(); // starts the first job
        for (std::size_t i = 0; i < scenario.steps.size(); ++i)
        {
            SCOPED_TRACE ("result " + std::to_string (i + 1));
            feedFrames (201);
            tick(); // evaluates result i, starts the next job
            EXPECT_EQ (panel->shownKey, scenario.steps[i].shownAfter);
            EXPECT_EQ (panel->displayed == results[i], scenario.steps[i].becomesShown);
        }
        // The last pass started one job more than there are results. It must draw its default
        // answer from the empty script now, or it could take the first result of the next
        // scenario.
        waitForJobs();
    }
}

TEST_F (ScaleFinderAcceptance, TheShownKeyIsTheOneCandidateAndStoppingShowsTheFinalResult)
{
    click (panel->listenButton);
    {
        const std::lock_guard<std::mutex> lock (scriptLock);
        // Two High results are just enough to name the first key. The third tick below judges the
        // second of them and starts a further job, which finds the script empty.
        script = { result (16, 2), result (16, 2) };
    }
    feedFrames (401);
    tick();
    feedFrames (201);
    tick();
    feedFrames (201);
    tick();
    ASSERT_EQ (panel->shownKey, 16);
    EXPECT_EQ (panel->candidateCount, 1);
    EXPECT_EQ (panel->candidates[0].tonic, 4);
    EXPECT_EQ (panel->candidates[0].scale, 2);
    EXPECT_TRUE (shownResults().isEmpty()) << "result buttons list only picked-note matches";
    EXPECT_TRUE (panel->applyButton.isEnabled());

    // Lets that further live job finish before the script is refilled. Otherwise it could take the
    // result meant for the final job.
    waitForJobs();
    {
        const std::lock_guard<std::mutex> lock (scriptLock);
        script = { result (9, 1) };
    }
    click (panel->listenButton); // stop
    EXPECT_FALSE (processor.scaleFinderListening.load());
    ASSERT_NE (panel->finalJob, nullptr);
    EXPECT_EQ (panel->displayed->key, 16) << "the live result stays until the final one arrives";
    // One Medium result for a new key would not replace the shown key while listening. The final
    // result does so at once, without waiting for agreement.
    tick();
    EXPECT_EQ (panel->finalJob, nullptr);
    ASSERT_NE (panel->displayed, nullptr);
    EXPECT_EQ (panel->displayed->key, 9);
    EXPECT_EQ (askedFrames.back(), 803u) << "the final job sees the whole take";
    EXPECT_EQ (panel->candidates[0].tonic, 9);
    EXPECT_EQ (panel->candidates[0].scale, 1);
}

TEST_F (ScaleFinderAcceptance, AFinalJobThatFailsLeavesTheAnalysingState)
{
    panel->keyFinder = [] (const auto&, double, const auto&) -> std::shared_ptr<const Result>
    { throw std::runtime_error ("out of memory"); };
    // 100 frames are half a second, too little for a live job, so the final job is the only one
    // that meets the throwing key finder. The tick must still collect it, or the panel would go on
    // waiting for a result.
    click (panel->listenButton);
    feedFrames (100);
    click (panel->listenButton);
    ASSERT_NE (panel->finalJob, nullptr);
    tick();
    EXPECT_EQ (panel->finalJob, nullptr);
    EXPECT_EQ (panel->displayed, nullptr);
}

//==============================================================================
TEST_F (ScaleFinderListening, StopsByItselfOnlyAfterPlaybackWithFlowingAudioEnded)
{
    // Ticks are 0.05 s apart, so a stop at tick 24 is 1.2 s after listening began. The first and
    // last stop tick are inclusive bounds.
    struct Scenario
    {
        const char* name;
        std::function<bool (int)> running; // host transport at tick k
        std::function<bool (int)> audio;   // detector frames arrive at tick k
        int firstStopTick, lastStopTick;   // -1: never stops within 10 s
    };
    // In the first scenario the transport is last seen running at tick 19, and listening ends
    // about 0.25 s later. In the second, audio ends at tick 19 under a running transport, and the
    // panel holds out for about 1 s, until tick 39 or a neighbour. Where the transport never ran,
    // silence alone does not stop it.
    const Scenario scenarios[] = {
        { "transport stops after one second of playback", [] (int k) { return k < 20; }, [] (int k) { return k < 20; }, 24, 25 },
        { "audio stops while the transport still plays", [] (int) { return true; }, [] (int k) { return k < 20; }, 38, 40 },
        { "no transport and no audio", [] (int) { return false; }, [] (int) { return false; }, -1, -1 },
        // The transport flag comes from the audio callback itself: playing without
        // detector frames means the callbacks stopped, after 0.75 s without frames.
        { "transport reported playing while no audio arrives", [] (int) { return true; }, [] (int) { return false; }, 19, 21 },
        { "audio without a transport", [] (int) { return false; }, [] (int k) { return k < 20; }, -1, -1 },
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        // Puts the clock back to the same time for each scenario. Tick times are then computed
        // from start instead of summed up, so rounding does not build up over 200 ticks.
        const double start = now = 1000.0;
        click (panel->listenButton);
        ASSERT_TRUE (panel->isListening());
        int stoppedAt = -1;
        for (int k = 0; k <= 200 && stoppedAt < 0; ++k)
        {
            now = start + k * 0.05;
            // The transport flag and the frame counter are set before the tick because the tick
            // compares them with what it saw earlier. No key frames are pushed, which shows that
            // stopping does not depend on heard singing.
            processor.hostRunning.store (scenario.running (k));
            if (scenario.audio (k))
                processor.liveReadout.frameCounter.fetch_add (5);
            tick();
            if (! panel->isListening())
                stoppedAt = k;
        }
        if (scenario.firstStopTick < 0)
        {
            EXPECT_EQ (stoppedAt, -1);
            // Listening is still on here, so this click turns it off. The next scenario begins
            // with a click that has to turn it on.
            click (panel->listenButton);
        }
        else
        {
            EXPECT_GE (stoppedAt, scenario.firstStopTick);
            EXPECT_LE (stoppedAt, scenario.lastStopTick);
            EXPECT_FALSE (panel->listenButton.getToggleState());
        }
        waitForJobs();
        // A flag left on would make the next scenario begin with playback already running.
        processor.hostRunning.store (false);
    }
}

// Listen must not count "0 s of singing" forever when nothing reaches the plug-in.
TEST_F (ScaleFinderListening, SaysSoWhenNoAudioArrives)
{
    now = 1000.0;
    click (panel->listenButton);
    // The ticks run from 1000.00 to 1000.90, all within the first second. The clock is then set to
    // 1001.0 outright, since repeated additions of 0.05 need not land exactly on the limit.
    for (int k = 0; k < 19; ++k, now += 0.05)
        tick();
    EXPECT_FALSE (panel->noAudio) << "not within the first second";
    now = 1001.0;
    tick();
    EXPECT_TRUE (panel->noAudio);

    processor.liveReadout.frameCounter.fetch_add (5); // blocks arrive, silent or not
    now += 0.05;
    tick();
    EXPECT_FALSE (panel->noAudio);
    EXPECT_TRUE (panel->isListening());

    // Stops listening. Five seconds without frames would raise the notice if it were still on.
    click (panel->listenButton);
    now += 5.0;
    tick();
    EXPECT_FALSE (panel->noAudio) << "only while listening";
    waitForJobs();
}

TEST_F (ScaleFinderListening, WithoutATransportListeningEndsAfterNineHundredHeardSeconds)
{
    click (panel->listenButton);
    int fed = 0;
    // A batch is 20 heard seconds. 45 batches make exactly 900 s and the checks below ask for more
    // than 900 and at most 920, so listening must end on the 46th batch, at 184000 frames. The
    // bound of 200000 frames ends the loop if it does not stop.
    while (panel->isListening() && fed < 200000)
    {
        feedFrames (4000);
        fed += 4000;
        now += 0.05;
        tick();
    }
    EXPECT_FALSE (panel->isListening());
    EXPECT_GT (fed * 0.005, 900.0);
    EXPECT_LE (fed * 0.005, 920.0);
    // Collects the final job that the automatic stop started. The script is empty, so its default
    // result is what gets displayed: a final result is shown even when it names no key.
    tick();
    EXPECT_EQ (askedFrames.back(), (std::size_t) fed) << "the final job saw every heard frame";
    EXPECT_NE (panel->displayed, nullptr);
}

TEST_F (ScaleFinderListening, ClearKeepsListeningAndRestartsDetectionFromNewAudio)
{
    click (panel->listenButton);
    feedFrames (1000);
    tick();
    // The count is taken after the job has ended, so that a late entry is not mistaken for a job
    // started after Clear.
    waitForJobs();
    const auto jobsBefore = askedFrames.size();
    click (panel->clearButton);
    EXPECT_TRUE (panel->isListening());
    EXPECT_TRUE (panel->history.empty());
    EXPECT_EQ (panel->voicedSeconds, 0.0);

    // The 5 s heard before Clear must not count. 399 new frames are too few on their own, and the
    // job started at 401 sees those 401 and not 1401.
    feedFrames (399);
    tick();
    EXPECT_EQ (askedFrames.size(), jobsBefore) << "the first job after Clear waits for 2 more seconds";
    feedFrames (2);
    tick();
    waitForJobs();
    ASSERT_EQ (askedFrames.size(), jobsBefore + 1);
    EXPECT_EQ (askedFrames.back(), 401u);
}

TEST_F (ScaleFinderListening, HidingDiscardsWhatWasHeardAndEscapeWithAModifierDoesNotHide)
{
    // Showing the panel starts its timer, which the fixture otherwise avoids by keeping it hidden.
    panel->setVisible (true);
    EXPECT_TRUE (panel->isTimerRunning());

    const auto shift = juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0);
    // Returning false leaves the key to other handlers, so shift with escape and plain letters
    // pass through without hiding the panel.
    EXPECT_FALSE (panel->keyPressed (shift));
    EXPECT_TRUE (panel->isVisible());
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a')));

    const auto shown = result (3, 2);
    // A result planted by hand, compared by pointer below. Starting to listen has to drop it.
    panel->displayed = shown;
    click (panel->listenButton);
    feedFrames (500);
    tick();
    EXPECT_EQ (panel->displayed, nullptr) << "listening starts from nothing";
    // Planted again because the click removed it. Hiding throws away the unfinished take but must
    // keep the result that was on show, also when the panel is shown again.
    panel->displayed = shown;

    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel->isVisible());
    EXPECT_FALSE (panel->isTimerRunning());
    EXPECT_FALSE (processor.scaleFinderListening.load());
    EXPECT_FALSE (panel->listenButton.getToggleState());
    EXPECT_EQ (panel->finalJob, nullptr) << "no final analysis after hiding";
    EXPECT_TRUE (panel->history.empty());
    EXPECT_EQ (panel->displayed, shown);

    panel->setVisible (true);
    EXPECT_FALSE (panel->listenButton.getToggleState());
    EXPECT_EQ (panel->displayed, shown);
}

TEST_F (ScaleFinderListening, ListenClearHideStopAndDestructionNeverWaitLongForARunningJob)
{
    // A key finder that would run for a minute unless told to stop: an action that waited
    // for it without stopping it would return only once it ran out.
    auto ranOut = std::make_shared<std::atomic<bool>> (false);
    // The flag is shared with the lambda by value, so it stays valid for a job's thread whatever
    // becomes of the panel. Checking it instead of measuring the action keeps a slow machine from
    // failing the test.
    panel->keyFinder = [ranOut] (const auto&, double, const ScaleFinderPanel::Job::ProgressCallback& keepGoing)
        -> std::shared_ptr<const Result>
    {
        const auto start = std::chrono::steady_clock::now();
        while (secondsSince (start) < 60.0)
        {
            if (! keepGoing (0.5f))
                return {};
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        *ranOut = true;
        return std::make_shared<const Result>();
    };

    struct Action
    {
        const char* name;
        std::function<void()> run;
    };
    // The order matters. Listen again stops and restarts, so listening stays on for Clear; hide
    // and stop leave it off, and the loop turns it on again. Destruction comes last because the
    // loop uses the panel at its start.
    const Action actions[] = {
        { "Listen again", [&] { click (panel->listenButton); click (panel->listenButton); } },
        { "Clear", [&] { click (panel->clearButton); } },
        { "hide", [&] { panel->setVisible (false); } },
        { "stop", [&] { click (panel->listenButton); } },
        { "destruction", [&] { panel.reset(); } },
    };
    for (const auto& action : actions)
    {
        SCOPED_TRACE (action.name);
        panel->setVisible (true);
        if (! panel->isListening())
            click (panel->listenButton);
        // 401 fresh frames are enough for a live job, even when the action before threw the
        // history away.
        feedFrames (401);
        // Calls the callback directly. tick would first wait up to 10 s for running jobs, and here
        // a job has to be running when the action comes.
        panel->timerCallback();
        ASSERT_NE (panel->liveJob, nullptr);
        // Gives the job time to enter its loop, so that the action meets work in progress.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

        action.run();
        EXPECT_FALSE (ranOut->load()) << "the action waited for a job it did not stop";
    }
}

TEST_F (ScaleFinderListening, TheKeyFinderStopsBeforeWorkingWhenToldSoAndIsShortOverNineHundredSeconds)
{
    ScaleFinderPanel::Frames frames;
    for (const auto& frame : kelmora::test::melodyKeyFrames (2, 900.0, 11))
        ScaleFinderPanel::appendKeyFrame (frames, frame);
    int asked = 0;
    // The first question is answered with no. The null result and the count of one show that it is
    // put before any work and that nothing is asked after the refusal.
    EXPECT_EQ (ScaleFinderPanel::findKeyOf (frames, 0.005, [&] (float) { return ++asked > 1; }), nullptr);
    EXPECT_EQ (asked, 1);

    // The key finder asks as it goes: deleting a job over 900 s of singing waits for little
    // work, wherever it stands. Counted rather than timed (the time is
    // BM_ScaleFinderKeyFinderQuestionGap's): it counts the frames it copies, segments and
    // weighs and the notes it weighs and scores, and between two questions come at most a
    // piece of the frame copy (8192 frames) and 512 notes.
    kelmora::test::QuestionSpacing spacing;
    // Agreeing to every question lets the search run to its end, so the spacing covers all of its
    // stages.
    const auto found = ScaleFinderPanel::findKeyOf (frames, 0.005, [&] (float p)
                                                    {
                                                        spacing.asked (p);
                                                        return true;
                                                    });
    spacing.ended();
    ASSERT_NE (found, nullptr);
    std::cout << "[ measured ] " << spacing.describe() << "\n";
    const auto notes = (std::int64_t) found->input.notes.size();
    EXPECT_GE (spacing.total().frames, 3 * (std::int64_t) frames.size()) << "every frame copied, segmented and weighed";
    EXPECT_GE (spacing.total().notes, 3 * notes) << "every note tuned, folded in and scored";
    EXPECT_LE (spacing.frames.amount, 8192) << spacing.describe();
    EXPECT_LE (spacing.notes.amount, 512) << spacing.describe();

    // A refusal at any question ends the search (each later stage only asks once more on its way out).
    const int questions = spacing.questions;
    // The points lie near the start, around a third, halfway and near the end, so that the refusal
    // falls into different stages.
    for (const int refusedAt : { 2, questions / 3, questions / 2, questions - 1 })
    {
        SCOPED_TRACE (refusedAt);
        int asked = 0;
        // Answers yes until question number refusedAt, which gets the first no: with refusedAt 2,
        // question 1 passes and question 2 is refused. Later questions are refused as well.
        EXPECT_EQ (ScaleFinderPanel::findKeyOf (frames, 0.005, [&] (float) { return ++asked < refusedAt; }), nullptr);
        EXPECT_LE (asked, refusedAt + 2) << "went on after a refusal";
    }
}

TEST_F (ScaleFinderListening, AMelodySungThroughTheProcessorEndsWithItsKeyOfferedAndSet)
{
    // Four phrases in D major, each ending on D, sung twice (about 20 s).
    const std::vector<std::vector<int>> phrases { { 62, 66, 69, 66, 64, 62 },
                                                  { 69, 71, 69, 67, 66, 64, 62 },
                                                  { 62, 64, 66, 67, 69, 71, 73, 74 },
                                                  { 74, 73, 71, 69, 67, 66, 64, 62 } };
    auto voice = kelmora::test::SyntheticVoice::tenor (44100.0);
    voice.notes.clear();
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& phrase : phrases)
            for (std::size_t i = 0; i < phrase.size(); ++i)
                voice.notes.push_back ({ (double) phrase[i], i + 1 == phrase.size() ? 0.7 : 0.32, i + 1 == phrase.size() ? 0.4 : 0.0 });
    const auto clip = kelmora::test::SyntheticVoice::render (voice);

    // Replaces the scripted answers with the real analysis, so the audio, the processor, the jobs
    // and the panel are tested together.
    panel->keyFinder = ScaleFinderPanel::findKeyOf;
    panel->setVisible (true);
    panel->stopTimer(); // the test ticks
    click (panel->listenButton);

    // The host plays the take; the panel ticks every 50 ms of audio.
    const double start = now;
    double nextTick = 0.05;
    kelmora::test::OfflineRunOptions options;
    options.beforeBlock = [&] (int, juce::int64 startSample, juce::MidiBuffer&)
    {
        // The clock follows the position in the audio, not real time, because the take is
        // processed faster or slower than it would play. The tick comes before the block and so
        // sees what earlier blocks delivered.
        now = start + (double) startSample / clip.sampleRate;
        if (now - start >= nextTick)
        {
            nextTick += 0.05;
            panel->timerCallback();
        }
    };
    kelmora::test::OfflineProcessorRunner::run (processor, clip.toBuffer (2), clip.sampleRate, options);
    EXPECT_TRUE (panel->isListening());
    EXPECT_GT (panel->voicedSeconds, 12.0);
    EXPECT_EQ (panel->shownKey, 2) << "live results found D major while it played";

    // Playback ended: no more audio while the transport flag still says playing.
    for (int k = 0; k < 40 && panel->isListening(); ++k)
    {
        now += 0.05;
        panel->timerCallback();
    }
    ASSERT_FALSE (panel->isListening()) << "listening stops by itself";
    // The analysis of the whole take may still be running, so wait for it and then let the panel
    // show its result.
    tick();
    ASSERT_NE (panel->displayed, nullptr);
    EXPECT_EQ (panel->displayed->status, 0);
    EXPECT_EQ (panel->displayed->key, 2);
    ASSERT_EQ (panel->candidateCount, 1);
    EXPECT_TRUE (panel->applyButton.isEnabled());

    // Moves the scale away from the expected value 1, so that the check below proves that the
    // button wrote it.
    parameter ("scale").setValueNotifyingHost (parameter ("scale").convertTo0to1 (0.0f));
    click (panel->applyButton);
    EXPECT_FLOAT_EQ (plain ("key"), 2.0f);
    EXPECT_FLOAT_EQ (plain ("scale"), 1.0f);
    EXPECT_FALSE (panel->isVisible());
}

//==============================================================================
TEST_F (ScaleFinderPicking, PickedNotesListTheBestCoveringScalesInEnumerationOrder)
{
    struct Case
    {
        std::vector<int> picks;
        std::vector<const char*> expected;
    };
    // The percentage is the share of a scale's notes that were picked, among scales that hold all
    // the picks. C, E and G are 3 of 5 notes in C Major Pentatonic, 60%, 3 of 6 in A Blues, 50%,
    // and 3 of 7 in C Major, 43%. Equal shares are ordered by tonic, then by scale. Eight buttons
    // limit the list: A# Major Pentatonic also holds C but no longer fits.
    const Case cases[] = {
        { { 0 },
          { "C Major Pentatonic   20%", "C Minor Pentatonic   20%", "D Minor Pentatonic   20%", "D# Major Pentatonic   20%",
            "F Major Pentatonic   20%", "F Minor Pentatonic   20%", "G Minor Pentatonic   20%", "G# Major Pentatonic   20%" } },
        { { 0, 4, 7 },
          { "C Major Pentatonic   60%", "A Minor Pentatonic   60%", "A Blues   50%", "C Major   43%", "C Lydian   43%",
            "C Mixolydian   43%", "D Natural Minor   43%", "D Dorian   43%" } },
        { { 0, 2, 4, 5, 7, 9, 11 },
          { "C Major   100%", "D Dorian   100%", "E Phrygian   100%", "F Lydian   100%", "G Mixolydian   100%",
            "A Natural Minor   100%", "B Locrian   100%", "C Chromatic   58%" } },
        { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },
          { "C Chromatic   100%", "C# Chromatic   100%", "D Chromatic   100%", "D# Chromatic   100%", "E Chromatic   100%",
            "F Chromatic   100%", "F# Chromatic   100%", "G Chromatic   100%" } },
    };

    for (const auto& c : cases)
    {
        click (panel->clearButton);
        for (int i : c.picks)
            click (panel->noteKeys[(size_t) i]);
        SCOPED_TRACE (shownResults().joinIntoString (" | ").toStdString());
        const auto shown = shownResults();
        ASSERT_EQ (shown.size(), (int) c.expected.size());
        for (int k = 0; k < shown.size(); ++k)
            EXPECT_EQ (shown[k], juce::String (c.expected[(size_t) k]));
        EXPECT_TRUE (panel->resultButtons[0].getToggleState()) << "the best candidate is preselected";
        EXPECT_EQ (panel->selected, 0);
        EXPECT_TRUE (panel->applyButton.isEnabled());
        // Bit i of pickedMask stands for the note i semitones above C, and the key's toggle state
        // has to agree with it.
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ (panel->noteKeys[(size_t) i].getToggleState(), ((panel->pickedMask >> i) & 1) != 0);
    }

    click (panel->clearButton);
    EXPECT_TRUE (shownResults().isEmpty());
    EXPECT_FALSE (panel->applyButton.isEnabled());
}

TEST_F (ScaleFinderPicking, PickingANoteDiscardsTheShownResultAndListeningHidesTheMatches)
{
    // Puts a detected result on show without a job; refreshResults then rebuilds the candidates
    // from it.
    panel->displayed = result (7, 2);
    panel->refreshResults();
    pick ({ 0 });
    EXPECT_EQ (panel->displayed, nullptr);
    EXPECT_EQ (shownResults().size(), 8);

    click (panel->listenButton);
    EXPECT_TRUE (shownResults().isEmpty());
    EXPECT_EQ (panel->candidateCount, 8) << "the picked notes still rank while listening";
    click (panel->listenButton);
    EXPECT_TRUE (shownResults().isEmpty()) << "the final analysis hides them too";
}

//==============================================================================
TEST_F (ScaleFinderApply, SetToPluginWritesKeyAndScaleAsGesturesAndCloses)
{
    struct Case
    {
        std::vector<int> picks;
        const char* choose;
        int key, scale, mask; // mask -1: left as it was
    };
    // Scale 7 takes its notes from the mask, where bit n is the note n semitones above the tonic.
    // D Dorian has steps 0, 2, 3, 5, 7, 9 and 10: 1 + 4 + 8 + 32 + 128 + 512 + 1024 = 1709. Scales
    // with a number of their own leave the mask alone.
    const Case cases[] = {
        { { 0, 2, 4, 5, 7, 9, 11 }, "D Dorian   100%", 2, 7, 1709 },
        { { 0, 2, 4, 5, 7, 9, 11 }, "A Natural Minor   100%", 9, 2, -1 },
        { { 0, 4, 7 }, "A Blues   50%", 9, 7, 1257 },
        { { 0 }, "D# Major Pentatonic   20%", 3, 5, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.choose);
        // 100 matches none of the masks expected here, so an untouched mask can be told from a
        // written one.
        parameter ("customScaleMask").setValueNotifyingHost (parameter ("customScaleMask").convertTo0to1 (100.0f));
        panel->setVisible (true);
        click (panel->clearButton);
        for (int i : c.picks)
            click (panel->noteKeys[(size_t) i]);
        auto* chosen = std::find_if (panel->resultButtons.begin(), panel->resultButtons.end(),
                                     [&] (auto& b) { return b.getButtonText() == c.choose; });
        ASSERT_NE (chosen, panel->resultButtons.end());
        // Replaces the preselected first candidate, so the values written must come from the
        // user's choice.
        click (*chosen);
        EXPECT_TRUE (chosen->getToggleState());

        // Created after the setup, so that it records the changes made by the apply button and not
        // those above.
        GestureRecorder host (processor);
        click (panel->applyButton);
        EXPECT_FALSE (panel->isVisible());
        EXPECT_FLOAT_EQ (plain ("key"), (float) c.key);
        EXPECT_FLOAT_EQ (plain ("scale"), (float) c.scale);
        EXPECT_FLOAT_EQ (plain ("customScaleMask"), c.mask < 0 ? 100.0f : (float) c.mask);

        std::vector<int> order; // parameter index of each gesture, begin to end around one change
        for (std::size_t i = 0; i + 2 < host.events.size(); i += 3)
        {
            EXPECT_EQ (host.events[i].kind, GestureRecorder::Kind::begin);
            EXPECT_EQ (host.events[i + 1].kind, GestureRecorder::Kind::change);
            EXPECT_EQ (host.events[i + 2].kind, GestureRecorder::Kind::end);
            order.push_back (host.events[i].index);
        }
        // The mask comes before the scale, so that scale 7 finds its notes in place the moment it
        // is switched on.
        std::vector<int> expected { parameter ("key").getParameterIndex() };
        if (c.mask >= 0)
            expected.push_back (parameter ("customScaleMask").getParameterIndex());
        expected.push_back (parameter ("scale").getParameterIndex());
        EXPECT_EQ (order, expected);
    }
}

TEST_F (ScaleFinderApply, WithoutASelectionSetToPluginDoesNothing)
{
    panel->setVisible (true);
    GestureRecorder host (processor);
    ASSERT_TRUE (panel->applyButton.onClick != nullptr);
    // Calls the handler directly, past the button's enabled state. The handler itself has to
    // notice that nothing is selected.
    panel->applyButton.onClick();
    EXPECT_TRUE (panel->isVisible());
    EXPECT_TRUE (host.events.empty());

    // High confidence does not help a result whose status is not 0.
    panel->displayed = result (5, 2, 1); // too little audio: nothing to offer
    panel->refreshResults();
    EXPECT_FALSE (panel->applyButton.isEnabled());
    EXPECT_EQ (panel->candidateCount, 0);
}

//==============================================================================
TEST_F (ScaleFinderLayout, RectanglesFollowThePanelSize)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> dial, results, gauge, status, listen, listenButton, keyboard;
        int cellWidth, cellHeight, firstCellY, keyY, keyHeight;
    };
    // At 820 x 820 the space between y 88 and the bottom margin at 784 is 696. Less the 150 high
    // middle row and two gaps of 16, that leaves 514, shared as 257 each by dial and keyboard. At
    // 1000 high the dial stops at 260 and the keyboard takes the remaining 434.
    const Case cases[] = {
        { 820, 820, { 44, 88, 732, 257 }, { 44, 361, 596, 150 }, { 44, 361, 225, 150 }, { 293, 361, 347, 150 },
          { 656, 361, 120, 150 }, { 656, 366, 120, 120 }, { 44, 527, 732, 257 }, 192, 38, 385, 567, 209 },
        { 820, 800, { 44, 88, 732, 247 }, { 44, 351, 596, 150 }, { 44, 351, 225, 150 }, { 293, 351, 347, 150 },
          { 656, 351, 120, 150 }, { 656, 356, 120, 120 }, { 44, 517, 732, 247 }, 192, 38, 375, 557, 199 },
        { 1200, 1000, { 44, 88, 1112, 260 }, { 44, 364, 976, 150 }, { 44, 364, 225, 150 }, { 293, 364, 727, 150 },
          { 1036, 364, 120, 150 }, { 1036, 369, 120, 120 }, { 44, 530, 1112, 434 }, 318, 38, 388, 570, 386 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        panel->setSize (c.width, c.height);
        EXPECT_EQ (panel->dialArea, c.dial);
        EXPECT_EQ (panel->resultsArea, c.results);
        EXPECT_EQ (panel->gaugeArea, c.gauge);
        EXPECT_EQ (panel->statusArea, c.status);
        EXPECT_EQ (panel->listenArea, c.listen);
        EXPECT_EQ (panel->listenButton.getBounds(), c.listenButton);
        EXPECT_EQ (panel->keyboardArea, c.keyboard);
        EXPECT_EQ (panel->backButton.getBounds(), juce::Rectangle<int> (20, 22, 88, 32));
        EXPECT_EQ (panel->applyButton.getBounds(), juce::Rectangle<int> (c.width - 152, 22, 132, 32));
        EXPECT_EQ (panel->clearButton.getBounds(), juce::Rectangle<int> (c.width - 244, 22, 84, 32));
        // Three cells to a row with 10 between them: (596 - 20) / 3 = 192. For the wide panel (976
        // - 20) / 3 is cut to 318.
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ (panel->resultButtons[(size_t) k].getBounds(),
                       juce::Rectangle<int> (44 + (k % 3) * (c.cellWidth + 10), c.firstCellY + (k / 3) * (c.cellHeight + 6),
                                             c.cellWidth, c.cellHeight));
        // Takes off a margin of 10 at both ends and 11 gaps of 5 between the 12 keys.
        const float keyWidth = ((float) c.keyboard.getWidth() - 20.0f - 55.0f) / 12.0f;
        for (int i = 0; i < 12; ++i)
        {
            const float left = 54.0f + (float) i * (keyWidth + 5.0f);
            const auto bounds = panel->noteKeys[(size_t) i].getBounds();
            // Left and right edges are rounded separately, so key widths may differ by a pixel
            // while rounding errors do not add up along the keyboard.
            EXPECT_EQ (bounds.getX(), (int) std::nearbyint (left));
            EXPECT_EQ (bounds.getRight(), (int) std::nearbyint (left + keyWidth));
            EXPECT_EQ (bounds.getY(), c.keyY);
            EXPECT_EQ (bounds.getHeight(), c.keyHeight);
        }
    }

    // The 820 x 820 keys, spelled out: 54.75 px wide from x 54, edges rounded halves to even.
    panel->setSize (820, 820);
    EXPECT_EQ (panel->noteKeys[0].getBounds(), juce::Rectangle<int> (54, 567, 55, 209));
    EXPECT_EQ (panel->noteKeys[1].getBounds(), juce::Rectangle<int> (114, 567, 54, 209)); // 113.75 .. 168.5 -> 114 .. 168

    panel->setSize (100, 60); // far too small: nothing negative
    for (const auto& r : { panel->dialArea, panel->resultsArea, panel->statusArea, panel->keyboardArea })
    {
        EXPECT_GE (r.getWidth(), 0);
        EXPECT_GE (r.getHeight(), 0);
    }
}

TEST_F (ScaleFinderLayout, TheListenButtonIgnoresClicksInItsCorners)
{
    // The fixture's 820 x 820 panel makes this button 120 x 120, so its centre is (60, 60). The
    // clickable disc reaches somewhere between 52.3 and 54 from there.
    auto& button = panel->listenButton;
    EXPECT_TRUE (button.hitTest (60, 60));
    EXPECT_TRUE (button.hitTest (60, 8));    // 52 from the centre
    EXPECT_FALSE (button.hitTest (60, 6));   // 54
    EXPECT_FALSE (button.hitTest (4, 4));
    EXPECT_FALSE (button.hitTest (116, 116));
    EXPECT_TRUE (button.hitTest (97, 97));   // 52.3 on the diagonal
}

//==============================================================================
TEST_F (ScaleFinderDrawing, NeedleAndGaugeEaseTowardsTheirTargets)
{
    // The interval is the time one animation step stands for, here a sixtieth of a second.
    kelmora::ui::theme::Motion motion;
    motion.interval = 1.0 / 60.0;

    // Parked without a result; G major sits at dial position 1, E minor too.
    EXPECT_EQ (ScaleFinderPanel::dialPosition (7), 1);
    EXPECT_EQ (ScaleFinderPanel::dialPosition (16), 1);
    EXPECT_EQ (ScaleFinderPanel::dialPosition (0), 0);
    EXPECT_EQ (ScaleFinderPanel::dialPosition (5), 11);
    EXPECT_EQ (ScaleFinderPanel::dialPosition (21), 0); // A minor beside C major

    // The needle is parked at -1 and heads for position 1, so one step takes it to -0.86; the
    // gauge goes from 0 to 0.035.
    panel->displayed = result (7, 1);
    panel->stepAnimation (motion);
    EXPECT_NEAR (panel->needle, -1.0f + 2.0f * 0.07f, 1e-5f) << "one frame moves 7 % of the way";
    EXPECT_NEAR (panel->gauge, 0.5f * 0.07f, 1e-5f) << "Medium confidence points at the middle";
    for (int i = 0; i < 400; ++i)
        panel->stepAnimation (motion);
    EXPECT_EQ (panel->needle, 1.0f) << "snaps onto the target";
    EXPECT_EQ (panel->gauge, 0.5f);

    struct Case
    {
        float inputLevel;
        float gauge;
    };
    // While listening the gauge shows the input level on a scale from -48 to 0 dB: 0.1 is -20 dB,
    // which gives 28 / 48. 0.001 is -60 dB and 2.0 about +6 dB, so both are held at the ends, and
    // a level of zero must give 0 as well.
    const Case levels[] = { { 0.1f, 28.0f / 48.0f }, { 0.0f, 0.0f }, { 1.0e-6f, 0.0f }, { 2.0f, 1.0f }, { 0.001f, 0.0f } };
    // With reduced motion a single step reaches the target, so one call per level is enough.
    motion.reduceMotion = true;
    click (panel->listenButton);
    for (const auto& c : levels)
    {
        processor.liveReadout.inputLevel.store (c.inputLevel);
        panel->stepAnimation (motion);
        EXPECT_NEAR (panel->gauge, c.gauge, 1e-5f) << "input level " << c.inputLevel;
    }
    EXPECT_EQ (panel->needle, -1.0f) << "listening from nothing parks the needle";
}
