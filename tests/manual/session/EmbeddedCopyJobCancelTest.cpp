#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/EmbeddedCopyJob.h"
#include "support/HomeSandbox.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kelmora::test::embedded_copy_job_cancel_test
{
using manual::EmbeddedCopyJob;
using manual::JobState;

// A working copy whose place is taken (here by a folder) cannot be moved there: the job tries
// again for a moment, asking about a cancel in between, and leaves no temporary file behind.
TEST (EmbeddedCopyJob, TriesAgainToPutTheCopyInPlaceAskingAboutACancel)
{
    const juce::String hash = "00000000000000ab";
    const auto target = manual::workingCopyFile (hash, 200000, ".wav");
    ASSERT_TRUE (target.createDirectory().wasOk());
    ASSERT_TRUE (target.getChildFile ("held").replaceWithText ("in the way"));

    // Shared with the job, so that a job left running by a failed check touches nothing of the test's.
    struct Seen
    {
        juce::WaitableEvent stopped { true }; // a question between the tries, or the writer's return
        juce::WaitableEvent looked { true };  // the test has looked at the job while it was asking
        std::atomic<bool> askedWhileTrying { false }, refused { false };
        std::atomic<int> askedAfterRefusal { 0 };
    };
    const auto seen = std::make_shared<Seen>();

    // The whole copy is written once the writer asks at 1: its questions from then on are those
    // between the tries to move it, and the first of them holds the job until the test has looked.
    auto writer = [seen] (const juce::File& file, const juce::MemoryBlock& bytes, const std::function<bool (float)>& progress)
    {
        const auto written = EmbeddedCopyJob::writeWorkingCopy (file, bytes,
                                                                [&] (float fraction)
                                                                {
                                                                    if (fraction < 1.0f)
                                                                        return progress (fraction);
                                                                    seen->askedAfterRefusal += seen->refused ? 1 : 0;
                                                                    seen->askedWhileTrying = true;
                                                                    seen->stopped.signal();
                                                                    seen->looked.wait (60000); // hang guard
                                                                    const bool goOn = progress (fraction);
                                                                    seen->refused = seen->refused || ! goOn;
                                                                    return goOn;
                                                                });
        seen->stopped.signal();
        return written;
    };

    auto job = EmbeddedCopyJob::writingWorkingCopy (juce::File(), hash, ".wav",
                                                    std::make_shared<juce::MemoryBlock> (200000, true), writer);
    const auto watch = job->watch();
    job->start();
    ASSERT_TRUE (seen->stopped.wait (60000)); // hang guard

    ASSERT_TRUE (seen->askedWhileTrying.load()) << "the tries to put the copy in place asked nothing about a cancel";
    EXPECT_EQ (job->getState(), JobState::running) << "asking while it tries, the job still runs";

    // Cancelled while it asks, the job stops trying at once: no question after the refusal.
    job->cancel();
    seen->looked.signal();
    job.reset();
    ASSERT_TRUE (watch.waitForEnd (60000)) << "the job tries on after its cancel";
    EXPECT_TRUE (seen->refused.load());
    EXPECT_EQ (seen->askedAfterRefusal.load(), 0) << "the job asked again after it was refused";

    juce::Array<juce::File> left;
    for (const auto& entry : manual::embeddedAudioFolder().findChildFiles (juce::File::findFilesAndDirectories, false))
        if (entry != target)
            left.add (entry);
    EXPECT_TRUE (left.isEmpty()) << left[0].getFullPathName();
    target.deleteRecursively();
}
// A disk that takes the copy's last bytes short says nothing through JUCE's stream: such a copy
// never takes the copy's name, and nothing of it is left in the folder.
TEST (EmbeddedCopyJob, ACopyTheDiskCutShortIsNotPutInPlace)
{
    HomeSandbox home;
    const juce::MemoryBlock bytes (200000, true);
    const auto target = manual::workingCopyFile ("00000000000000ac", (juce::int64) bytes.getSize(), ".wav");
    ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
    juce::Result written = juce::Result::ok();
    {
        SmallDisk disk (target.getParentDirectory(), (juce::int64) bytes.getSize() - 100); // the last write comes back short
        written = EmbeddedCopyJob::writeWorkingCopy (target, bytes, [] (float) { return true; });
    }
    EXPECT_TRUE (written.failed()) << "a copy cut short was reported written";
    EXPECT_FALSE (target.exists()) << "a copy cut short took the copy's name";
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
    EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "a temporary file is left";
}
} // namespace kelmora::test::embedded_copy_job_cancel_test
