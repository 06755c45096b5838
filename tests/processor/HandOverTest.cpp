#include "processor/HostBeat.h"
#include "processor/ProcessorFixtures.h"
#include "processor/TransportSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kelmora::test;

TEST (HandOver, ReadersNeverSeeAHalfWrittenRecord)
{
    // One writer publishes records whose fields all derive from one counter;
    // a reader on another thread must only ever get a matching set.
    kelmora::PublishedHostBeat beat;
    kelmora::TransportSnapshot transport;
    std::atomic<bool> done { false }, readerStarted { false };

    std::thread writer ([&] {
        // On a loaded machine the writer could otherwise finish before the reader runs.
        while (! readerStarted.load())
            std::this_thread::yield();
        for (int k = 1; k <= 200000; ++k)
        {
            const double v = k;
            beat.publish ({ v, 2.0 * v, 1.0 + k % 900, 3.0 * v, 1 + k % 32, 1 + (k + 1) % 32, 0 });
            transport.publish (v, 2.0 * v, 3.0 * v, k % 2 == 0, k % 2 == 1);
        }
        done = true;
    });

    int consistent = 0, previous = 0;
    readerStarted = true;
    while (! done.load() || consistent == 0)
    {
        if (const auto b = beat.read())
        {
            const double v = b->timeSeconds;
            const int k = (int) v;
            ASSERT_EQ (b->ppqPosition, 2.0 * v);
            ASSERT_EQ (b->bpm, 1.0 + k % 900);
            ASSERT_EQ (b->ppqOfLastBarStart, 3.0 * v);
            ASSERT_EQ (b->numerator, 1 + k % 32);
            ASSERT_EQ (b->denominator, 1 + (k + 1) % 32);
            ASSERT_EQ (b->sequence % 2, 0);
            ASSERT_GE (b->sequence, previous);
            previous = b->sequence;
            ++consistent;
        }
        if (const auto t = transport.read())
        {
            const double v = t->hostSeconds;
            const int k = (int) v;
            ASSERT_EQ (t->wallClockMs, 2.0 * v);
            ASSERT_EQ (t->blockSeconds, 3.0 * v);
            ASSERT_EQ (t->playing, k % 2 == 0);
            ASSERT_EQ (t->offline, k % 2 == 1);
        }
    }
    writer.join();
    EXPECT_GT (consistent, 0);
    EXPECT_EQ (beat.read()->sequence, 400000);
}

TEST (HandOver, ATransportWithoutATimeKeepsTheLastOne)
{
    kelmora::TransportSnapshot transport;
    transport.publish (std::nullopt, 1.0, 0.01, true, false);
    EXPECT_FALSE (transport.read().has_value()); // never written: nothing to publish
    EXPECT_FALSE (transport.isValid());

    transport.publish (2.5, 1.0, 0.01, true, false);
    transport.publish (std::nullopt, 7.0, 0.02, true, true);
    const auto t = transport.read();
    ASSERT_TRUE (t.has_value());
    EXPECT_EQ (t->hostSeconds, 2.5);
    EXPECT_EQ (t->wallClockMs, 7.0);
    EXPECT_FALSE (t->playing); // the time was not written this time
    EXPECT_TRUE (t->offline);
    EXPECT_TRUE (transport.isValid());
}

namespace
{
/** A host that prepares the processor again when it hears of a latency change. */
struct ReparingHost final : juce::AudioProcessorListener
{
    explicit ReparingHost (KelmoraAudioProcessor& p) : processor (p) {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged && ! reentered)
        {
            reentered = true;
            processor.prepareToPlay (48000.0, 512);
        }
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    KelmoraAudioProcessor& processor;
    bool reentered = false;
};
} // namespace

TEST (HandOver, AHostMayPrepareAgainFromTheLatencyNotification)
{
    {
        KelmoraAudioProcessor processor;
        ReparingHost host (processor);
        processor.addListener (&host);
        processor.prepareToPlay (44100.0, 512); // would deadlock if the mutex were still held
        processor.removeListener (&host);
        EXPECT_TRUE (host.reentered);
        EXPECT_EQ (processor.getLatencySamples(), 1478);
    }
    {
        KelmoraAudioProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        setParameter (processor, "liveMode", 1.0f);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi); // the Live switch asks for 4 samples
        ReparingHost host (processor);
        processor.addListener (&host);
        processor.reportPendingLatency();
        processor.removeListener (&host);
        EXPECT_TRUE (host.reentered);
        EXPECT_EQ (processor.getLatencySamples(), 4); // re-prepared with Live mode on
    }
}
