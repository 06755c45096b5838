#pragma once

#include "manual/session/BackgroundJob.h"
#include "manual/session/ManualSession.h"

#include <juce_core/juce_core.h>

namespace kelmora::manual
{
class WorkingCopyLease;

/** What an EmbeddedCopyJob hands back. */
struct EmbeddedCopy
{
    ManualSession::EmbeddedAudio audio;            // the take's file, read whole (or as given)
    std::shared_ptr<const WorkingCopyLease> lease; // the working copy written, held while the take is in use
    juce::String writeFailure;                     // why there is no held copy ("not written: ...", "not held: ..."); empty when there is
};

/**
    Reads the take's whole file for the plug-in state on a thread of its own
    ("Kelmora embed"), so that the message thread never waits for up to a
    gibibyte of disk. The result is the file's bytes, its extension and the
    take's hash; none when the file cannot be read to its end or holds
    nothing. The read goes in slices and stops between them once the job is
    deleted. The owner starts and polls it like any BackgroundJob.
*/
class EmbeddedCopyJob : public BackgroundJob<EmbeddedCopy>
{
public:
    EmbeddedCopyJob (const juce::File& file, const juce::String& takeHash);

    /** Writes a working copy's bytes to its file; fails with the reason (a phrase for the user). */
    using Writer = ManualSession::WorkingCopyWriter;

    /**
        The standalone app's form: keeps the take's bytes (`bytes` when given, a state
        that carried them, else read from `file`) and writes them once into the take's
        working copy (workingCopyFile of the hash, the length and the extension) with `writer`
        (writeWorkingCopy when empty), then takes a lease on it (WorkingCopyLease::writeAndTake).
        The result holds the bytes, and either the lease with onDisk set or why there
        is none; none when the file cannot be read or the job is deleted.
    */
    static std::unique_ptr<EmbeddedCopyJob> writingWorkingCopy (const juce::File& file, const juce::String& takeHash,
                                                                const juce::String& extension,
                                                                std::shared_ptr<juce::MemoryBlock> bytes, Writer writer);

    /**
        The working copy's writer: `bytes` to `target` in slices through a temporary file
        that then takes the copy's name, so that the copy is whole or absent; not tried where
        it would leave less than diskMarginBytes free (tried where the disk does not say). The failure says why ("the disk is
        full", the folder that cannot be made). Any thread.
    */
    static juce::Result writeWorkingCopy (const juce::File& target, const juce::MemoryBlock& bytes,
                                          const std::function<bool (float)>& progress);

    /** The take the bytes are read for; a job for another take is of no use. */
    const juce::String hash;

private:
    EmbeddedCopyJob (const juce::String& takeHash, JobFunction work);
};
} // namespace kelmora::manual
