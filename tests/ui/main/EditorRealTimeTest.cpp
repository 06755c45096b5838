// The editor is a guest of the audio thread: opening and closing it never waits
// for the audio callback, and with it open the callback allocates nothing, even
// when a wrapper writes the bypass parameter before every block.

#include "ui/main/KelmoraAudioProcessorEditor.h"

#include "../roll/LoadedTake.h"
#include "processor/ManualSessionWait.h"
#include "processor/ProcessorFixtures.h"
#include "support/AllocationGuard.h"
#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "support/OfflineProcessorRunner.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
struct EditorRealTime : ::testing::Test
{
    kelmora::test::HomeSandbox home;
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;

    ~EditorRealTime() override
    {
        kelmora::ui::theme::setPalette (false);
        kelmora::test::dispatchPendingMessages();
    }

    /** Opens an editor on the tuner or the Manual view, runs a few frames, closes it. */
    void openAndClose (bool manual)
    {
        processor.manualSession.setActive (manual);
        auto editor = std::make_unique<KelmoraAudioProcessorEditor> (processor);
        for (int frame = 0; frame < 3; ++frame)
            editor->view->tick(); // the first frame follows the session into the Manual view
        EXPECT_EQ (editor->manualView, manual);
        editor.reset();
    }
};

/** Holds the processor's callback lock on a thread of its own, as a wrapper does
    around a long block, until released or until the deadline passes. */
class CallbackHeld
{
public:
    CallbackHeld (juce::AudioProcessor& processor, std::chrono::milliseconds deadline)
    {
        holder = std::thread ([this, &processor, deadline]
                              {
                                  const juce::ScopedLock lock (processor.getCallbackLock());
                                  held = true;
                                  timedOut = ! released.wait ((int) deadline.count());
                              });
        while (! held)
            std::this_thread::yield();
    }

    /** Lets the lock go; true when it was still held, false when the deadline had passed. */
    bool release()
    {
        released.signal();
        holder.join();
        return ! timedOut;
    }

private:
    std::atomic<bool> held { false };
    bool timedOut = false;
    juce::WaitableEvent released;
    std::thread holder;
};
} // namespace

TEST_F (EditorRealTime, OpensAndClosesInBothViewsWhileTheAudioCallbackIsHeld)
{
    // An editor that waited for the callback would get on only once the holder gave up.
    CallbackHeld wrapper (processor, std::chrono::seconds (60));
    for (const bool manual : { false, true, false, true })
        openAndClose (manual);
    EXPECT_TRUE (wrapper.release()) << "the editor waited for the audio callback";
}

// JUCE's LV2 wrapper sets the bypass (from the host's "enabled" port) before
// every block under the callback lock; a control listening to it would post a
// message from the audio thread. Also with a host that toggles it.
TEST_F (EditorRealTime, TheAudioThreadAllocatesNothingWithTheEditorOpenAndABypassWriteBeforeEveryBlock)
{
    constexpr int kBlocks = 400, kBlockSize = 256;
    processor.setPlayConfigDetails (2, 2, 48000.0, kBlockSize);
    processor.prepareToPlay (48000.0, kBlockSize);
    kelmora::test::dispatchPendingMessages();
    auto editor = std::make_unique<KelmoraAudioProcessorEditor> (processor);
    auto* bypass = processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    for (const bool toggling : { false, true })
    {
        std::atomic<bool> done { false };
        std::size_t heapEvents = 0;
        std::thread audio ([&]
                           {
                               const auto input = kelmora::test::steppedNoise (2, kBlockSize, 5u);
                               juce::AudioBuffer<float> buffer (2, kBlockSize);
                               juce::MidiBuffer midi;
                               for (int block = 0; block < kBlocks; ++block)
                               {
                                   buffer.makeCopyOf (input, true);
                                   const juce::ScopedLock lock (processor.getCallbackLock());
                                   kelmora::test::AllocationGuard guard;
                                   bypass->setValueNotifyingHost (toggling && block % 2 == 1 ? 1.0f : 0.0f);
                                   processor.processBlock (buffer, midi);
                                   heapEvents += guard.count();
                               }
                               done = true;
                           });
        // The message thread keeps running, so anything posted would be delivered and posted again.
        kelmora::test::dispatchMessagesUntil ([&]
                                              {
                                                  editor->view->tick();
                                                  return done.load();
                                              },
                                              60000);
        audio.join();
        EXPECT_EQ (heapEvents, 0u) << (toggling ? "bypass toggled every block" : "bypass written unchanged");
        bypass->setValueNotifyingHost (0.0f);
        kelmora::test::dispatchPendingMessages();
    }
    editor.reset();
    processor.releaseResources();
}

// An offline export waits in the audio callback, under the wrapper's callback
// lock, for the Manual render that the message thread finishes. Opening and
// closing the editor meanwhile must not stop the message thread.
TEST_F (EditorRealTime, AnOfflineWaitFinishesWhileTheEditorOpensAndCloses)
{
    const kelmora::test::LoadedTake take;
    auto& session = processor.manualSession;
    ASSERT_TRUE (take.loadInto (session));
    session.setActive (true);
    // The wait's deadline is a hang guard: an editor that stopped the message thread holds the
    // render until it, and the render then goes ahead marked as too early.
    ProcessorProbe::setOfflineWaitTimeout (processor, 60000.0);

    session.documentChanged(); // an edit: the take renders again
    ASSERT_TRUE (session.workPending.load());

    kelmora::test::OfflineRunOptions options;
    options.nonRealtime = true;
    options.blockSize = 512;
    std::atomic<bool> rendered { false };
    juce::WaitableEvent holding;
    kelmora::onOfflineWaitHolding = [&holding] { holding.signal(); };
    std::thread host ([&]
                      {
                          kelmora::test::OfflineProcessorRunner::run (
                              processor, kelmora::test::steppedNoise (2, 512 * 4, 1u), kelmora::test::LoadedTake::rate,
                              options);
                          rendered = true;
                      });

    // Once the first block is held (the render it waits for ends only at a tick of this
    // thread), the window opens and closes twice.
    const bool held = holding.wait (60000);
    EXPECT_TRUE (held) << "the export never waited";
    EXPECT_FALSE (rendered.load());
    openAndClose (true);
    openAndClose (true);
    EXPECT_TRUE (kelmora::test::dispatchMessagesUntil ([&] { return rendered.load(); }, 60000)) << "the render never ended";
    host.join();
    kelmora::onOfflineWaitHolding = nullptr;

    EXPECT_FALSE (session.offlineExportTooEarly.load()) << "the wait ran out while the editor opened";
    EXPECT_FALSE (session.workPending.load());
}
