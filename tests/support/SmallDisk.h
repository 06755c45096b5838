#pragma once

#include <juce_core/juce_core.h>

namespace kelmora::test
{
/**
    A disk with little room under one folder, for what any writer in this process puts
    there (JUCE's own file streams included): while one lives, write(2) to a file below
    `folder` finds `bytesFree` bytes of room shared by all such writes. A write that meets
    the end of the room returns short without an error, and the next fails with ENOSPC, as
    a full file system does. Writes elsewhere (the test's output) pass as they are. One at
    a time; any thread.
*/
class SmallDisk
{
public:
    SmallDisk (const juce::File& folder, juce::int64 bytesFree);
    ~SmallDisk();

    /** Frees (or takes) room from now on. */
    void setBytesFree (juce::int64 bytesFree);

    /** How many writes below the folder returned short or failed so far. */
    int refusedWrites() const;

    SmallDisk (const SmallDisk&) = delete;
    SmallDisk& operator= (const SmallDisk&) = delete;
};
} // namespace kelmora::test
