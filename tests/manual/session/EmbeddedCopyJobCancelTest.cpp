#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/EmbeddedCopyJob.h"

#include <gtest/gtest.h>

namespace kelmora::test::embedded_copy_job_cancel_test
{
using manual::EmbeddedCopyJob;
using manual::JobState;

// A working copy whose place is taken (here by a folder) cannot be moved there: the job tries
// again for a moment, asking about a cancel in between, and leaves no temporary file behind.
TEST (EmbeddedCopyJob, TriesAgainToPutTheCopyInPlaceAskingAboutACancel)
{
    const juce::String hash = "00000000000000ab";
    const auto target = manual::workingCopyFile (hash, ".wav");
    ASSERT_TRUE (target.createDirectory().wasOk());
    ASSERT_TRUE (target.getChildFile ("held").replaceWithText ("in the way"));

    auto job = EmbeddedCopyJob::writingWorkingCopy (juce::File(), hash, ".wav",
                                                    std::make_shared<juce::MemoryBlock> (200000, true), {});
    job->start();
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 60000; // hang guard
    while (job->getState() == JobState::running && job->getProgress() < 1.0f && juce::Time::getMillisecondCounter() < giveUpAt)
        juce::Thread::sleep (1);

    // The whole copy is written once the job asks at 1: what follows are the tries to move it.
    EXPECT_EQ (job->getProgress(), 1.0f) << "no question about a cancel while the copy was put in place";
    const auto watch = job->watch();
    job.reset();
    EXPECT_TRUE (watch.waitForEnd (60000));

    juce::Array<juce::File> left;
    for (const auto& entry : manual::embeddedAudioFolder().findChildFiles (juce::File::findFilesAndDirectories, false))
        if (entry != target)
            left.add (entry);
    EXPECT_TRUE (left.isEmpty()) << left[0].getFullPathName();
    target.deleteRecursively();
}
} // namespace kelmora::test::embedded_copy_job_cancel_test
