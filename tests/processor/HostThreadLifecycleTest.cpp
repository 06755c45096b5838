#include "processor/ProcessorFixtures.h"
#include "support/BackgroundMessageThread.h"
#include "support/BypassEveryBlock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

using namespace kelmora::test;

namespace
{
void processNoise (KelmoraAudioProcessor& processor, int blocks, int blockSize, std::uint32_t seed)
{
    auto buffer = steppedNoise (2, blockSize, seed);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
        processor.processBlock (buffer, midi);
}

/** What the message thread sees of the processor, read there. */
struct MessageThreadView
{
    double playbackRate = 0.0;
    int reportedLatency = 0;
};

MessageThreadView lookFromTheMessageThread (BackgroundMessageThread& messageThread, KelmoraAudioProcessor& processor)
{
    MessageThreadView view;
    messageThread.runAndWait ([&]
                              {
                                  view.playbackRate = processor.manualSession.playbackRate;
                                  view.reportedLatency = processor.getLatencySamples();
                              });
    return view;
}
} // namespace

// A host's thread creates, prepares, runs, saves, restores and deletes the
// processor over and over while the message thread runs the tempo watch, the
// parameter tree's timer and the session's timer and deferred calls. Deleting
// must wait for a callback that is running; the ThreadSanitizer build checks
// that nothing else is shared without order.
TEST (HostThreadLifecycle, FiftyCyclesWhileTheMessageThreadRuns)
{
    const std::uint32_t seed = 0x18c7u;
    std::cout << "seed " << seed << std::endl;
    std::mt19937 random (seed);
    constexpr std::array<double, 3> rates { 44100.0, 48000.0, 96000.0 };

    BackgroundMessageThread messageThread;
    juce::MemoryBlock state;

    for (int cycle = 0; cycle < 50; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        auto processor = std::make_unique<KelmoraAudioProcessor>();
        if (state.getSize() > 0)
            processor->setStateInformation (state.getData(), (int) state.getSize());

        const double rate = rates[random() % rates.size()];
        processor->prepareToPlay (rate, 256);

        // Live mode switched while audio runs: the audio thread asks for a new
        // latency, which the tempo watch tells the host on the message thread.
        setParameter (*processor, "liveMode", cycle % 2 == 0 ? 1.0f : 0.0f);
        processNoise (*processor, 1 + (int) (random() % 6), 256, random());

        // Sometimes the timers tick in the middle, sometimes at the deletion.
        juce::Thread::sleep ((int) (random() % 45));

        state.reset();
        processor->getStateInformation (state);
        processor->setStateInformation (state.getData(), (int) state.getSize());

        if (cycle % 10 == 9)
        {
            const auto view = lookFromTheMessageThread (messageThread, *processor);
            EXPECT_EQ (view.playbackRate, rate) << "the session adopts the rate on the message thread";
        }
        processor.reset();
    }
}

TEST (HostThreadLifecycle, TheTempoWatchTellsTheHostALatencyAskedForByTheAudioThread)
{
    BackgroundMessageThread messageThread;
    auto processor = std::make_unique<KelmoraAudioProcessor>();
    processor->prepareToPlay (44100.0, 256);
    const int normalLatency = lookFromTheMessageThread (messageThread, *processor).reportedLatency;
    ASSERT_GT (normalLatency, 4);

    setParameter (*processor, "liveMode", 1.0f);
    processNoise (*processor, 8, 256, 7u); // fade out, then switch engines
    ASSERT_EQ (processor->getPendingLatency(), 4);

    bool told = false;
    for (int i = 0; i < 200 && ! told; ++i)
    {
        told = lookFromTheMessageThread (messageThread, *processor).reportedLatency == 4;
        juce::Thread::sleep (5);
    }
    EXPECT_TRUE (told) << "the 33 ms tempo watch runs for a processor built on a host's thread";
    processor.reset();
}

// The LV2 wrapper sets the bypass parameter under the callback lock before every
// block, and JUCE then walks the processor's listener list without a lock of its
// own, while the generic editor's rows add and remove themselves as listeners of
// the processor on the message thread: the generic editor is built and torn down
// under the callback lock.
TEST (HostThreadLifecycle, TheEditorOpensAndClosesWhileAWrapperSetsBypassEveryBlock)
{
    BackgroundMessageThread messageThread;
    KelmoraAudioProcessor processor;
    ASSERT_NE (processor.getBypassParameter(), nullptr);
    kelmora::test::BypassEveryBlock wrapper (processor);

    for (int i = 0; i < 5; ++i)
        messageThread.runAndWait ([&]
                                  {
                                      std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
                                      EXPECT_NE (editor, nullptr);
                                      EXPECT_GT (editor->getWidth(), 0);
                                  });
}
