#pragma once

#include "manual/session/BackgroundJob.h"
#include "manual/session/ManualSession.h"

#include <juce_core/juce_core.h>

namespace kelmora::manual
{
/**
    Reads the take's whole file for the plug-in state on a thread of its own
    ("Kelmora embed"), so that the message thread never waits for up to a
    gibibyte of disk. The result is the file's bytes, its extension and the
    take's hash; none when the file cannot be read to its end or holds
    nothing. The read goes in slices and stops between them once the job is
    deleted. The owner starts and polls it like any BackgroundJob.
*/
class EmbeddedCopyJob : public BackgroundJob<ManualSession::EmbeddedAudio>
{
public:
    EmbeddedCopyJob (const juce::File& file, const juce::String& takeHash);

    /**
        The standalone app's form: writes the take once into its working copy
        (workingCopyFile of the hash and the extension), from `bytes` when
        given (a state that carried them), else from `file`, in slices through
        a temporary file that then takes the copy's name, so that the copy is
        whole or absent. A copy of the right size is kept as it is. The result
        holds no bytes and says that the copy is on disk; none when the copy
        cannot be written or the job is deleted.
    */
    static std::unique_ptr<EmbeddedCopyJob> writingWorkingCopy (const juce::File& file, const juce::String& takeHash,
                                                                const juce::String& extension,
                                                                std::shared_ptr<const juce::MemoryBlock> bytes);

    /** The take the bytes are read for; a job for another take is of no use. */
    const juce::String hash;

private:
    EmbeddedCopyJob (const juce::String& takeHash, JobFunction work);
};
} // namespace kelmora::manual
