#pragma once

#include "manual/render/RenderSnapshot.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kelmora::manual
{
/**
    Writes a rendered take (the base with every tile applied) to `target` as a
    24-bit WAV file at the snapshot's rate with the base's channel count.

    The file is written to a temporary file beside the target first and moves
    over the target only once it was completely written: the stream's status
    and the length that reached the disk are checked, so a full disk cannot
    leave a truncated file behind reported as success. On every failure the
    target stays as it was and no temporary file remains. Failures: "Nothing to
    export", "Cannot write " + the target's full path + ": " + the reason (the
    disk's own, such as "No space left on device", or "The file was written
    with N of its M bytes"), "Cannot write " + the target's full path + " (it is
    a folder)", "Cannot replace " + the target's full path.

    Runs on the caller's worker thread; the snapshot is only read.
*/
juce::Result exportWav (const RenderSnapshot& snapshot, const juce::File& target);

/** "Cannot write " + the target's full path + ": " + reason, the exports' failure to write. */
juce::Result cannotWrite (const juce::File& target, const juce::String& reason);

/** Refuses a target that is a folder ("Cannot write " + its full path + " (it is a folder)"):
    moving the finished file over it would delete an empty folder; and one whose folder does
    not exist (": Its folder does not exist"), which an export does not make. */
juce::Result refuseFolderTarget (const juce::File& target);

/** Opens the stream the export writes its temporary file through; null when it cannot. */
using ExportStreamOpener = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;

/** A buffered stream that replaces `file` from its start; null when the file cannot be opened. */
std::unique_ptr<juce::OutputStream> openFileOutputStream (const juce::File& file, int bufferBytes);

/** The exports' own opener: a file stream with a 16384-byte buffer, null when it cannot be opened. */
std::unique_ptr<juce::OutputStream> openExportFileStream (const juce::File& file);

/** exportWav with the stream opened by `openStream` (tests put failing streams here). */
juce::Result exportWavThrough (const RenderSnapshot& snapshot, const juce::File& target,
                               const ExportStreamOpener& openStream);
} // namespace kelmora::manual
