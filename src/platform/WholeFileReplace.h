#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// JUCE 7.0.5's FileOutputStream counts a write the disk returned short as a whole one,
// and its temporary file is then renamed over the good file: a full disk turns the last
// good settings into a file cut short. Files whose loss costs the user work are written
// here instead.

namespace kelmora
{
/**
    Replaces a file with new contents only once they are whole on disk. The bytes go to a
    new hidden file beside the target (same folder, so the rename cannot cross file
    systems), ".<name>.new-<pid>-<count>-<ticks>"; every write's result is checked (a short
    write is followed until the disk refuses with its error), the new file's size is
    compared with what was asked, it is synced, and only then renamed over the target. On
    any failure the new file is removed and the target is left exactly as it was.

    A crash or a kill between the new file's creation and its rename leaves it behind.
    The writer holds an exclusive flock on its new file until the rename, which the
    kernel drops when the writer's process ends: removeLeftovers removes only new files
    that no write, in any process, still holds (and, since an earlier version's writer
    holds no lock, none whose writer's process still runs). Each write first removes what broken-off
    writes of the same file left, and the standalone app removes what is left in its own
    folders when it starts.

    The result's error message is the reason alone, as a sentence a status line can show
    after "Not saved: " (e.g. "No space left on device").

    Any thread; blocking file I/O, so never the audio thread. Creates the target's folder
    when it is missing.
*/
class WholeFileReplace
{
public:
    static juce::Result replace (const juce::File& target, const void* data, size_t size);
    static juce::Result replace (const juce::File& target, const juce::MemoryBlock& bytes);

    /** The text as UTF-8, without a byte-order mark. */
    static juce::Result replaceWithText (const juce::File& target, const juce::String& text);

    /** Writes a properties file's values as JUCE writes them (the same XML, so JUCE reads it
        back). WholeSavedSettings writes its values here. */
    static juce::Result replaceWithSettings (const juce::File& target, const juce::StringPairArray& values);

    /** Removes from `folder` the new files of writes that broke off and that no write (in any
        process) still holds: of the file named `targetName`, or of any file when it is empty.
        Nothing else is touched, and a file system that cannot lock keeps them. Returns how many
        went. Any thread. */
    static int removeLeftovers (const juce::File& folder, const juce::String& targetName = {});

    /**
        For tests: while one lives, the disk under every replace() in this process has
        `bytesFree` bytes of room, shared by all writes (the new file's old target is not
        counted free until it is replaced). A write that meets the end of the room returns
        short, the next fails with `errorWhenFull` (ENOSPC by default), as a full disk does.
        With `lieAboutShortWrites`, a write reports every byte written while the file only
        keeps what fitted, as a file system that defers its errors can. One at a time.
    */
    class DiskRoomForTests
    {
    public:
        explicit DiskRoomForTests (juce::int64 bytesFree, int errorWhenFull = 28 /* ENOSPC */,
                                   bool lieAboutShortWrites = false);
        ~DiskRoomForTests();

        /** Gives the disk more (or less) room from now on. */
        void setBytesFree (juce::int64 bytesFree);

        DiskRoomForTests (const DiskRoomForTests&) = delete;
        DiskRoomForTests& operator= (const DiskRoomForTests&) = delete;
    };

    /**
        For tests and benchmarks: while one lives, every sync of replace() in this process (the
        new file's and its folder's) calls `sync` with the descriptor in place of fsync(2), on
        the writing thread: a slow disk, or a look at which thread syncs. One at a time.
    */
    class SyncForTests
    {
    public:
        explicit SyncForTests (std::function<int (int descriptor)> sync);
        ~SyncForTests();

        SyncForTests (const SyncForTests&) = delete;
        SyncForTests& operator= (const SyncForTests&) = delete;
    };
};
} // namespace kelmora
