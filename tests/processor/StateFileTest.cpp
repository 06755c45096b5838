/*
 * Saves a processor's state with StateFile::save, reads it back with StateFile::load, and checks
 * what survives when either one fails. The first test makes one good save, repeats it under
 * simulated disk failures while comparing the file with the bytes kept from the good save, then
 * loads that file. The second hands load three files it must refuse. In both, the value of
 * retuneSpeed shows which state the processor holds.
 */
#include "processor/StateFile.h"

#include "platform/WholeFileReplace.h"
#include "processor/ProcessorFixtures.h"
#include "support/HomeSandbox.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace kelmora::test::state_file_test
{
using kelmora::StateFile;
using kelmora::WholeFileReplace;

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // A failed read leaves the block empty, so a lost file compares unequal to the saved bytes
    // instead of stopping the test here.
    file.loadFileAsData (bytes);
    return bytes;
}

// "Save current state…" on a full or failing disk: the file saved before stays byte for byte,
// nothing is left beside it, and the message names the file and the disk's reason.
TEST (StateFile, AFailedSaveKeepsTheSavedStateAndSaysWhy)
{
    HomeSandbox home;
    ScratchFolder scratch ("state");
    auto processor = makeStandaloneProcessor();
    const auto file = scratch.file ("Verse.state");

    setParameter (*processor, "retuneSpeed", 120.0f);
    ASSERT_TRUE (StateFile::save (*processor, file).wasOk());
    const auto saved = bytesOf (file);
    // The rows with room for 600 bytes need a state larger than that, or the save would fit and
    // succeed.
    ASSERT_GT (saved.getSize(), 1000u);
    // The state must now differ from the saved one: otherwise a replaced file could pass for the
    // kept one.
    setParameter (*processor, "retuneSpeed", 30.0f);

    struct Row
    {
        const char* disk;
        juce::int64 room;
        int error;
        bool lies;
        const char* reason;
    };
    const Row rows[] = {
        { "full at the first byte", 0, 28, false, "No space left on device" },
        { "full half-way", 600, 28, false, "No space left on device" },
        { "short writes reported whole", 600, 28, true, "The file was written with 600 of its " },
        { "a failing disk", 0, 5, false, "Input/output error" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.disk);
        juce::Result result = juce::Result::ok();
        {
            // The limit covers only the save; result is declared outside this scope to outlive it.
            WholeFileReplace::DiskRoomForTests disk (row.room, row.error, row.lies);
            result = StateFile::save (*processor, file);
        }
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (bytesOf (file) == saved) << "the saved state was replaced by " << file.getSize() << " bytes";
        EXPECT_EQ (scratch.entries(), juce::StringArray ("Verse.state"));
        // Only the start is compared, because the short-write reason goes on with the state's full
        // size, which the table leaves out.
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Couldn't write " + file.getFullPathName() + ": " + row.reason))
            << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().endsWith ("The file that was there is unchanged.")) << result.getErrorMessage();
    }

    // The file kept is the state as it was saved.
    ASSERT_TRUE (StateFile::load (*processor, file).wasOk());
    // The processor held 30 until the load, so 120 can only come from the file.
    EXPECT_FLOAT_EQ (parameterValue (*processor, "retuneSpeed"), 120.0f);
}

// A file that cannot be read whole, or holds no state, changes nothing and says why.
TEST (StateFile, ALoadThatCannotReadTheFileChangesNothingAndSaysWhy)
{
    HomeSandbox home;
    ScratchFolder scratch ("state");
    auto processor = makeStandaloneProcessor();
    setParameter (*processor, "retuneSpeed", 75.0f);

    const auto empty = scratch.file ("empty.state");
    ASSERT_TRUE (empty.create().wasOk());
    const auto notAState = scratch.file ("notes.txt");
    ASSERT_TRUE (notAState.replaceWithText ("a shopping list"));
    const struct
    {
        juce::File file;
        juce::String reason;
    } rows[] = {
        { scratch.file ("missing.state"), "No such file or directory" },
        { empty, "The file is empty" },
        { notAState, "it holds no saved state, or is damaged" },
    };
    for (const auto& row : rows)
    {
        const auto result = StateFile::load (*processor, row.file);
        EXPECT_EQ (result.getErrorMessage(), "Couldn't read " + row.file.getFullPathName() + ": " + row.reason + ".");
        // All rows share one processor, so 75 must outlast each refused load in turn.
        EXPECT_FLOAT_EQ (parameterValue (*processor, "retuneSpeed"), 75.0f);
    }
}
} // namespace kelmora::test::state_file_test
