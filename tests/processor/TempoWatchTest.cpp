#include "processor/ProcessorFixtures.h"
#include "support/FakePlayHead.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace kelmora::test;

namespace
{
/** Runs one block of silence with the play head attached. */
void runBlock (KelmoraAudioProcessor& processor, FakePlayHead& head, int numSamples = 512)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.setPlayHead (&head);
    head.beginBlock();
    processor.processBlock (buffer, midi);
    head.endBlock (numSamples);
    processor.setPlayHead (nullptr);
}

/** Counts the latency changes the host is told of. */
struct LatencyListener final : juce::AudioProcessorListener
{
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++changes;
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    int changes = 0;
};
} // namespace

TEST (TempoWatch, ReadsTheLastPublishedHostBeat)
{
    KelmoraAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (processor.readHostBeat().has_value());

    FakePlayHead head (48000.0, { 96000, 90.0, 3, 4, true, false, std::nullopt });
    runBlock (processor, head);
    const auto beat = processor.readHostBeat();
    ASSERT_TRUE (beat.has_value());
    EXPECT_DOUBLE_EQ (beat->timeSeconds, 2.0);
    EXPECT_DOUBLE_EQ (beat->ppqPosition, head.ppqPosition() - 512.0 / 48000.0 * 90.0 / 60.0);
    EXPECT_EQ (beat->bpm, 90.0);
    EXPECT_EQ (beat->numerator, 3);
    EXPECT_EQ (beat->sequence, 2);

    // A host that gives no usable tempo publishes nothing: the last beat stays.
    head.setBpmAt (1, 0.0);
    runBlock (processor, head);
    EXPECT_EQ (processor.readHostBeat()->sequence, 2);
    EXPECT_DOUBLE_EQ (processor.readHostBeat()->timeSeconds, 2.0);
}

TEST (TempoWatch, FeedsTheLearnerOncePerHostBeat)
{
    KelmoraAudioProcessor processor;
    processor.prepareToPlay (44100.0, 4410);
    auto& learner = processor.getTempoLearner();

    processor.tempoWatchTick(); // nothing published yet
    EXPECT_TRUE (learner.anchors.empty());
    EXPECT_EQ (processor.getLastHostBeatSequence(), 0);

    FakePlayHead head (44100.0);
    runBlock (processor, head, 4410);
    processor.tempoWatchTick();
    ASSERT_EQ (learner.anchors.size(), 1u);
    EXPECT_EQ (learner.anchors[0].time, 0.0);
    EXPECT_EQ (learner.anchors[0].bpm, 120.0);
    const int sequence = processor.getLastHostBeatSequence();
    EXPECT_GT (sequence, 0);

    // A second tick without a new block must not give the same beat again
    // (had it done so, the learner would hold an anchor again).
    learner.anchors.clear();
    processor.tempoWatchTick();
    EXPECT_TRUE (learner.anchors.empty());
    EXPECT_EQ (processor.getLastHostBeatSequence(), sequence);

    // The next block is a new beat: 0.1 s later, at a new tempo.
    head.setBpmAt (1, 100.0);
    runBlock (processor, head, 4410);
    processor.tempoWatchTick();
    ASSERT_EQ (learner.anchors.size(), 1u);
    EXPECT_DOUBLE_EQ (learner.anchors[0].time, 0.1);
    EXPECT_EQ (learner.anchors[0].bpm, 100.0);
    EXPECT_GT (processor.getLastHostBeatSequence(), sequence);
}

TEST (TempoWatch, ReportsOnlyAChangedPositiveLatency)
{
    {
        SCOPED_TRACE ("never a latency of 0");
        KelmoraAudioProcessor processor; // not prepared: nothing pending
        ASSERT_EQ (processor.getPendingLatency(), 0);
        processor.setLatencySamples (100);
        LatencyListener listener;
        processor.addListener (&listener);
        processor.tempoWatchTick();
        processor.removeListener (&listener);
        EXPECT_EQ (processor.getLatencySamples(), 100);
        EXPECT_EQ (listener.changes, 0);
    }
    {
        SCOPED_TRACE ("an unchanged latency is not told again; a changed one is");
        KelmoraAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        const int latency = processor.getLatencySamples();
        ASSERT_GT (latency, 4);
        LatencyListener listener;
        processor.addListener (&listener);
        processor.tempoWatchTick();
        EXPECT_EQ (listener.changes, 0);

        setParameter (processor, "liveMode", 1.0f);
        FakePlayHead head (44100.0);
        for (int i = 0; i < 4; ++i) // fade out, then switch engines
            runBlock (processor, head);
        ASSERT_EQ (processor.getPendingLatency(), 4);
        EXPECT_EQ (processor.getLatencySamples(), latency); // the audio thread never tells the host
        processor.tempoWatchTick();
        EXPECT_EQ (processor.getLatencySamples(), 4);
        EXPECT_EQ (listener.changes, 1);
        processor.tempoWatchTick();
        EXPECT_EQ (listener.changes, 1);
        processor.removeListener (&listener);
    }
}

TEST (TempoWatch, RunsOnTheMessageThreadTimer)
{
    ScopedMessageThread messageThread;
    // A processor built earlier in this process without a message manager left
    // JUCE's timer thread created but never started; this starts it now.
    juce::Timer::callPendingTimersSynchronously();
    KelmoraAudioProcessor processor; // a message manager exists: the watch starts
    processor.prepareToPlay (44100.0, 512);
    FakePlayHead head (44100.0);
    runBlock (processor, head);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return ! processor.getTempoLearner().anchors.empty(); }, 5000));
}

namespace
{
/** Pushes frames numbered 0..count-1 from a thread of its own, as the audio thread would. */
std::thread pushNumberedFrames (KelmoraAudioProcessor& processor, int count, std::atomic<bool>& done)
{
    return std::thread ([&processor, count, &done] {
        for (int i = 0; i < count; ++i)
            processor.pushKeyFrame ({ (float) i, 0.5f, 0.005f, i % 2 == 0 });
        done = true;
    });
}
} // namespace

TEST (KeyFrames, WithoutAReaderTheFirst4095OfAreKeptInOrder)
{
    KelmoraAudioProcessor processor;
    std::atomic<bool> done { false };
    pushNumberedFrames (processor, 5000, done).join();

    std::vector<KelmoraAudioProcessor::KeyFrame> frames;
    processor.popKeyFrames (frames);
    ASSERT_EQ (frames.size(), 4095u); // one of the 4096 slots always stays free
    for (int i = 0; i < 4095; ++i)
    {
        ASSERT_EQ (frames[(size_t) i].note, (float) i);
        ASSERT_EQ (frames[(size_t) i].voiced, i % 2 == 0);
    }
    EXPECT_EQ (frames.back().seconds, 0.005f);

    // Emptied: what comes next follows on, past the end of the storage.
    processor.popKeyFrames (frames);
    EXPECT_EQ (frames.size(), 4095u);
    processor.pushKeyFrame ({ 1.0f, 0.0f, 0.0f, false });
    processor.pushKeyFrame ({ 2.0f, 0.0f, 0.0f, false });
    frames.clear();
    processor.popKeyFrames (frames);
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_EQ (frames[1].note, 2.0f);
}

TEST (KeyFrames, AReaderOnAnotherThreadGetsEveryKeptFrameOnceAndInOrder)
{
    KelmoraAudioProcessor processor;
    std::atomic<bool> done { false };
    auto writer = pushNumberedFrames (processor, 5000, done);

    std::vector<KelmoraAudioProcessor::KeyFrame> frames;
    while (! done.load())
        processor.popKeyFrames (frames);
    writer.join();
    processor.popKeyFrames (frames);

    // Frames are dropped only while the queue is full; the rest arrive in order, each once.
    ASSERT_GE (frames.size(), 4095u);
    ASSERT_LE (frames.size(), 5000u);
    EXPECT_EQ (frames.front().note, 0.0f);
    for (size_t i = 1; i < frames.size(); ++i)
        ASSERT_GT (frames[i].note, frames[i - 1].note) << i;
}

// The roll numbers bars as the host does, whatever the plug-in format hands over of the bar
// start: the start of the bar (as most VST3 hosts), none (JUCE's LV2 wrapper), or the start
// of the next bar (a VST3 host that gives its 1-based bar number times four). Playback
// starts mid-bar first, where a missing bar start would put a bar line.
TEST (TempoWatch, BarsAreNumberedAsTheHostNumbersThem)
{
    struct FixedPlayHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    };
    struct Case
    {
        const char* name;
        std::function<std::optional<double> (double ppq)> barStart;
    };
    const Case cases[] = {
        { "the bar's start", [] (double ppq) { return std::optional<double> (std::floor (ppq / 4.0) * 4.0); } },
        { "no bar start", [] (double) { return std::optional<double>(); } },
        { "the next bar's start", [] (double ppq) { return std::optional<double> ((std::floor (ppq / 4.0) + 1.0) * 4.0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KelmoraAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        FixedPlayHead head;
        for (const double seconds : { 0.75, 2.0, 5.0, 0.0 }) // 120 bpm in 4/4: a bar every 2 s
        {
            const double ppq = seconds * 2.0;
            head.info = {};
            head.info.setTimeInSamples ((juce::int64) (seconds * 48000.0));
            head.info.setTimeInSeconds (seconds);
            head.info.setBpm (120.0);
            head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            head.info.setPpqPosition (ppq);
            if (const auto start = c.barStart (ppq))
                head.info.setPpqPositionOfLastBarStart (*start);
            head.info.setIsPlaying (true);

            juce::AudioBuffer<float> buffer (2, 512);
            buffer.clear();
            juce::MidiBuffer midi;
            processor.setPlayHead (&head);
            processor.processBlock (buffer, midi);
            processor.setPlayHead (nullptr);
            processor.tempoWatchTick();
        }

        const auto& map = processor.getTempoLearner().map;
        for (const double seconds : { 0.0, 1.0, 1.99, 2.0, 4.5, 7.9 })
        {
            const auto [bar, barBeat] = map.barAt (map.beatAt (seconds));
            EXPECT_EQ (bar + 1, (std::int64_t) std::floor (seconds / 2.0) + 1) << "the ruler's number at " << seconds << " s";
            EXPECT_NEAR (barBeat, std::floor (seconds / 2.0) * 4.0, 1e-9) << seconds << " s";
        }
    }
}
