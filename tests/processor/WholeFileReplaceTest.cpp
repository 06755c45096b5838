#include "platform/WholeFileReplace.h"

#include "support/EndedProcess.h"
#include "support/OtherProcessLock.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace kelmora::test::whole_file_replace_test
{
using kelmora::WholeFileReplace;

const juce::String kGood = juce::String::repeatedString ("<good/>", 2000); // 14,000 bytes
const juce::String kNew = juce::String::repeatedString ("<new/>", 3000);   // 18,000 bytes

TEST (WholeFileReplace, ReplacesTheFileWithEveryByteAndLeavesNothingBeside)
{
    ScratchFolder scratch ("replace");
    const auto target = scratch.file ("made/on/demand/Settings.settings");

    ASSERT_TRUE (WholeFileReplace::replaceWithText (target, kGood).wasOk());
    EXPECT_TRUE (target.loadFileAsString() == kGood);

    {
        // Exactly the room the new file needs is enough.
        WholeFileReplace::DiskRoomForTests disk ((juce::int64) kNew.getNumBytesAsUTF8());
        const auto replaced = WholeFileReplace::replaceWithText (target, kNew);
        ASSERT_TRUE (replaced.wasOk()) << replaced.getErrorMessage();
    }
    EXPECT_TRUE (target.loadFileAsString() == kNew);
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                  | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").size(), 0)
        << "a new file was left beside the target";
}

// Every way a disk fails a write: the good file stays as it was, nothing is left beside it,
// and the reason is the system's sentence.
TEST (WholeFileReplace, AFailedWriteKeepsTheGoodFileAndSaysWhy)
{
    struct Case
    {
        const char* what;
        juce::int64 bytesFree;
        int error;
        bool lies;
        const char* reason;
    };
    const Case cases[] = {
        { "short write, then a full disk", 8194, ENOSPC, false, "No space left on device" },
        { "no room at all", 0, ENOSPC, false, "No space left on device" },
        { "room for all but the last byte", 17999, ENOSPC, false, "No space left on device" },
        { "an input/output error", 4096, EIO, false, "Input/output error" },
        { "a write that reports bytes it did not keep", 8194, ENOSPC, true, "The file was written with 8194 of its 18000 bytes" },
    };

    for (const auto& c : cases)
    {
        ScratchFolder scratch ("replace");
        const auto target = scratch.file ("Settings.settings");
        ASSERT_TRUE (WholeFileReplace::replaceWithText (target, kGood).wasOk());

        juce::Result result = juce::Result::ok();
        {
            WholeFileReplace::DiskRoomForTests disk (c.bytesFree, c.error, c.lies);
            result = WholeFileReplace::replaceWithText (target, kNew);
        }
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.reason)) << c.what;
        EXPECT_TRUE (target.loadFileAsString() == kGood) << c.what << ": the good file was replaced";
        EXPECT_EQ (scratch.entries(), juce::StringArray ("Settings.settings")) << c.what << ": "
                                                                                << scratch.entries().joinIntoString (", ");
    }
}

TEST (WholeFileReplace, ATargetThatIsAFolderOrInAFolderThatCannotBeMadeIsRefused)
{
    ScratchFolder scratch ("replace");
    ASSERT_TRUE (scratch.file ("folder").createDirectory().wasOk());
    EXPECT_TRUE (WholeFileReplace::replaceWithText (scratch.file ("folder"), kNew).failed());
    EXPECT_TRUE (scratch.file ("folder").isDirectory());

    ASSERT_TRUE (scratch.file ("plain").replaceWithText ("x"));
    EXPECT_TRUE (WholeFileReplace::replaceWithText (scratch.file ("plain/inside"), kNew).failed());
    EXPECT_EQ (scratch.file ("plain").loadFileAsString(), "x");
}
// A write that broke off between its new file's creation and its rename (its process killed, a
// crash) leaves that file beside the target. It goes at the next write of the same file, or when
// the app's folders are swept; a write still under way, in this process or another, keeps its
// file, and nothing but the writer's own hidden names is touched.
TEST (WholeFileReplace, WhatABrokenOffWriteLeftGoesButAWriteUnderWayStays)
{
    ScratchFolder scratch ("replace");
    const auto target = scratch.file ("Settings.settings");
    ASSERT_TRUE (WholeFileReplace::replaceWithText (target, kGood).wasOk());
    // Their writers are gone, and their locks with them.
    const auto gone = juce::String (endedProcessId());
    const auto leftover = scratch.file (".Settings.settings.new-" + gone + "-7-1f2e3d");
    const auto anotherFilesLeftover = scratch.file (".Bright.kmpreset.new-" + gone + "-9-1f2e40");
    const auto otherProcesses = scratch.file (".Settings.settings.new-" + juce::String (endedProcessId()) + "-0-abc");
    // An earlier version's write holds no lock: its running process is what keeps it.
    const auto earlierVersionsWrite = scratch.file (".Bright.kmpreset.new-" + juce::String (::getppid()) + "-0-abc");
    const juce::StringArray notTheWritersOwn { ".Settings.settings.new-4242-7", ".Settings.settings.new-x-7-1f",
                                               ".Settings.settings.new-4242-7-xyz", "Settings.settings.new-4242-7-1f2e3d",
                                               "notes.txt" };
    for (const auto& file : { leftover, anotherFilesLeftover, otherProcesses, earlierVersionsWrite })
        ASSERT_TRUE (file.replaceWithText (kNew));
    for (const auto& name : notTheWritersOwn)
        ASSERT_TRUE (scratch.file (name).replaceWithText ("the user's"));
    OtherProcessLock otherWrite (otherProcesses, LOCK_EX);
    ASSERT_TRUE (otherWrite.holding());

    // A write of this process waits for its disk on another thread while the folder is swept.
    juce::WaitableEvent syncReached (true), diskAnswers (true);
    juce::Result written = juce::Result::fail ("not yet");
    {
        const WholeFileReplace::SyncForTests slowDisk ([&] (int descriptor)
        {
            syncReached.signal();
            diskAnswers.wait (20000);
            return ::fsync (descriptor);
        });
        std::thread writer ([&] { written = WholeFileReplace::replaceWithText (target, kNew); });
        ASSERT_TRUE (syncReached.wait (20000));
        EXPECT_FALSE (leftover.exists()) << "the same file's goes as it is written again";
        EXPECT_EQ (WholeFileReplace::removeLeftovers (scratch.folder), 1);
        diskAnswers.signal();
        writer.join();
    }
    EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
    EXPECT_TRUE (target.loadFileAsString() == kNew);
    EXPECT_FALSE (anotherFilesLeftover.exists());
    EXPECT_TRUE (otherProcesses.existsAsFile()) << "another process's write is under way";
    EXPECT_TRUE (earlierVersionsWrite.existsAsFile()) << "an earlier version's write is under way";

    // That process is killed: its lock goes with it, and its file at the next write.
    otherWrite.kill();
    ASSERT_TRUE (WholeFileReplace::replaceWithText (target, kGood).wasOk());
    EXPECT_FALSE (otherProcesses.exists());

    auto expected = notTheWritersOwn;
    expected.add (target.getFileName());
    expected.add (earlierVersionsWrite.getFileName());
    expected.sort (false);
    EXPECT_EQ (scratch.entries(), expected) << scratch.entries().joinIntoString (", ");
}
} // namespace kelmora::test::whole_file_replace_test
