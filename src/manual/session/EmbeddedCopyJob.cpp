#include "manual/session/EmbeddedCopyJob.h"

#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/WorkingCopyLease.h"
#include "platform/DiskRoom.h"

#include <algorithm>
#include <unistd.h>

namespace kelmora::manual
{
namespace embedded_copy_job
{
/** Earlier versions named a copy by the take's hash alone. Where such a copy has the take's
    length, the new name becomes a second name of it (the bytes are checked as the copy is
    taken), so that a small disk need not hold the take twice. */
void nameEarlierCopyAs (const juce::File& earlier, const juce::File& target, size_t takeLength)
{
    if (earlier == target || target.exists() || earlier.getSize() != (juce::int64) takeLength)
        return;
    ::link (earlier.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8());
}

using EmbeddedAudio = ManualSession::EmbeddedAudio;

// A slice is read or written whole before the next question about a cancel: on a slow
// (network) disk, 64 KiB take a moment where a mebibyte may take seconds.
constexpr int kSliceBytes = 1 << 16;

/** The whole content of `file`, read up to its end in slices; empty when a read
    fails, nothing was read, or progress asks to stop. */
std::shared_ptr<juce::MemoryBlock> readWholeFile (const juce::File& file, const std::function<bool (float)>& progress)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return nullptr;

    // The size is only a hint (a file that changes meanwhile is read as it ends
    // up); room for one slice more lets the read find the end without growing.
    const auto expected = std::max<juce::int64> (file.getSize(), 1);
    auto bytes = std::make_shared<juce::MemoryBlock>();
    bytes->ensureSize ((size_t) (expected + kSliceBytes));

    juce::int64 total = 0;
    for (;;)
    {
        if (! progress (std::min (1.0f, (float) ((double) total / (double) expected))))
            return nullptr;

        bytes->ensureSize ((size_t) (total + kSliceBytes));
        const int read = in.read (static_cast<char*> (bytes->getData()) + total, kSliceBytes);
        if (read <= 0)
            break;
        total += read;
    }

    if (in.getStatus().failed() || total == 0)
        return nullptr;
    bytes->setSize ((size_t) total);
    return bytes;
}

/** What an output stream's failure says, or `fallback` when it says nothing. */
juce::String reasonOf (const juce::FileOutputStream& out, const juce::String& fallback)
{
    const auto reason = out.getStatus().getErrorMessage();
    return reason.isNotEmpty() ? reason : fallback;
}

/** Does `attempt` up to five times, 100 ms apart (a file held open for a moment), asking about a
    cancel every 20 ms in between; true once it succeeded. */
bool tryFiveTimes (const std::function<bool()>& attempt, const std::function<bool (float)>& progress)
{
    for (int tries = 1;; ++tries)
    {
        if (attempt())
            return true;
        if (tries == 5)
            return false;
        for (int step = 0; step < 5; ++step)
        {
            if (! progress (1.0f))
                return false;
            juce::Thread::sleep (20);
        }
    }
}
/** Writes `bytes` to `file` (in `folder`) slice by slice, asking about a cancel before each. */
juce::Result writeThrough (const juce::File& file, const juce::File& folder, const juce::MemoryBlock& bytes,
                           const std::function<bool (float)>& progress)
{
    juce::FileOutputStream out (file);
    if (out.failedToOpen())
        return juce::Result::fail ("nothing can be written in " + folder.getFullPathName() + ": "
                                   + reasonOf (out, "the file cannot be made"));
    const auto size = bytes.getSize();
    for (size_t written = 0; written < size;)
    {
        if (! progress ((float) ((double) written / (double) size)))
            return juce::Result::fail ("the write was stopped");
        const auto slice = std::min<size_t> ((size_t) kSliceBytes, size - written);
        if (! out.write (static_cast<const char*> (bytes.getData()) + written, slice))
            return juce::Result::fail (reasonOf (out, "the write failed"));
        written += slice;
    }
    out.flush();
    if (out.getStatus().failed())
        return juce::Result::fail (reasonOf (out, "the write failed"));
    // JUCE's stream counts a write the disk cut short as a whole one: the copy is whole only
    // when the file holds every byte.
    if (const auto kept = file.getSize(); kept != (juce::int64) size)
        return juce::Result::fail ("the disk kept " + juce::String (kept) + " of its " + juce::String ((juce::int64) size) + " bytes");
    return juce::Result::ok();
}
} // namespace embedded_copy_job

EmbeddedCopyJob::EmbeddedCopyJob (const juce::File& file, const juce::String& takeHash)
    : BackgroundJob<EmbeddedCopy> ("Kelmora embed",
                                   [file, takeHash] (const ProgressCallback& progress) -> std::shared_ptr<const EmbeddedCopy>
                                   {
                                       auto bytes = embedded_copy_job::readWholeFile (file, progress);
                                       if (bytes == nullptr)
                                           return nullptr;
                                       return std::make_shared<const EmbeddedCopy> (EmbeddedCopy {
                                           { std::move (bytes), file.getFileExtension(), takeHash, false, 0 }, nullptr, {} });
                                   }),
      hash (takeHash)
{
}

EmbeddedCopyJob::EmbeddedCopyJob (const juce::String& takeHash, JobFunction work)
    : BackgroundJob<EmbeddedCopy> ("Kelmora embed", std::move (work)), hash (takeHash)
{
}

juce::Result EmbeddedCopyJob::writeWorkingCopy (const juce::File& target, const juce::MemoryBlock& bytes,
                                                const std::function<bool (float)>& progress)
{
    const auto folder = target.getParentDirectory();
    // A copy that would fill the disk is not started: other programs keep their margin. A disk that
    // does not say how much room it has is tried: the write below finds a full one.
    if (const auto free = bytesFreeAt (folder); ! fitsBesideMargin ((juce::int64) bytes.getSize(), free))
        return juce::Result::fail ("its disk has " + juce::File::descriptionOfSizeInBytes (*free) + " free, and it needs "
                                   + juce::File::descriptionOfSizeInBytes ((juce::int64) bytes.getSize())
                                   + " beside a margin for other programs");
    if (const auto made = folder.createDirectory(); made.failed())
        return juce::Result::fail ("the folder " + folder.getFullPathName() + " cannot be made: " + made.getErrorMessage());

    // The temporary file is moved or deleted here, asking about a cancel between the tries,
    // so that its own deletion finds nothing left to retry.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto& written = temporary.getFile();
    const auto result = embedded_copy_job::writeThrough (written, folder, bytes, progress);
    if (result.wasOk() && embedded_copy_job::tryFiveTimes ([&] { return written.replaceFileIn (target); }, progress))
        return juce::Result::ok();

    embedded_copy_job::tryFiveTimes ([&] { return written.deleteFile(); }, progress);
    return result.failed() ? result : juce::Result::fail ("the copy cannot take its name in " + folder.getFullPathName());
}


std::unique_ptr<EmbeddedCopyJob> EmbeddedCopyJob::writingWorkingCopy (const juce::File& file, const juce::String& takeHash,
                                                                      const juce::String& extension,
                                                                      std::shared_ptr<juce::MemoryBlock> bytes, Writer writer)
{
    if (! writer)
        writer = writeWorkingCopy;

    auto work = [file, takeHash, extension, bytes, writer] (const ProgressCallback& progress) -> std::shared_ptr<const EmbeddedCopy>
    {
        auto content = bytes != nullptr ? bytes : embedded_copy_job::readWholeFile (file, progress);
        if (content == nullptr || content->getSize() == 0)
            return nullptr;

        auto copy = std::make_shared<EmbeddedCopy> (EmbeddedCopy { { content, extension, takeHash, false, 0 }, nullptr, {} });
        const auto target = workingCopyFile (takeHash, (juce::int64) content->getSize(), extension);
        if (target == juce::File())
            copy->writeFailure = "not written: the take's name cannot name a file";
        else
        {
            embedded_copy_job::nameEarlierCopyAs (workingCopyFile (takeHash, 0, extension), target, content->getSize());
            copy->lease = WorkingCopyLease::writeAndTake (target, *content, writer, progress, copy->writeFailure);
        }
        copy->audio.onDisk = copy->lease != nullptr;
        return copy;
    };
    return std::unique_ptr<EmbeddedCopyJob> (new EmbeddedCopyJob (takeHash, std::move (work)));
}
} // namespace kelmora::manual
