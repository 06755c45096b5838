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
    export", "Cannot write " + the target's full path (with " (it is a folder)"
    for a folder), "Cannot replace " + the target's full path.

    Runs on the caller's worker thread; the snapshot is only read.
*/
juce::Result exportWav (const RenderSnapshot& snapshot, const juce::File& target);

/** Refuses a target that is a folder ("Cannot write " + its full path + " (it is a folder)"):
    moving the finished file over it would delete an empty folder. */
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
