#include "manual/session/EmbeddedCopyJob.h"

#include "manual/session/EmbeddedAudioFolder.h"

#include <algorithm>

namespace kelmora::manual
{
namespace
{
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

/** Writes `size` bytes, handed out slice by slice by `nextSlice` (which gives the bytes read, 0 or
    less at an error), to `file`. */
bool writeSlicesTo (const juce::File& file, juce::int64 size, const std::function<bool (float)>& progress,
                    const std::function<int (juce::OutputStream&, int)>& nextSlice)
{
    juce::FileOutputStream out (file);
    if (out.failedToOpen())
        return false;
    for (juce::int64 written = 0; written < size;)
    {
        if (! progress ((float) ((double) written / (double) size)))
            return false;
        const int slice = nextSlice (out, (int) std::min<juce::int64> (kSliceBytes, size - written));
        if (slice <= 0)
            return false;
        written += slice;
    }
    out.flush();
    return out.getStatus().wasOk();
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

/** Writes `size` bytes, handed out slice by slice by `nextSlice`, to `target` through a temporary
    file. The temporary file is moved or deleted here, asking about a cancel between the tries,
    so that its own deletion finds nothing left to retry. */
bool writeInSlices (const juce::File& target, juce::int64 size, const std::function<bool (float)>& progress,
                    const std::function<int (juce::OutputStream&, int)>& nextSlice)
{
    if (target.getParentDirectory().createDirectory().failed())
        return false;

    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto& written = temporary.getFile();
    if (writeSlicesTo (written, size, progress, nextSlice)
        && tryFiveTimes ([&] { return written.replaceFileIn (target); }, progress))
        return true;

    tryFiveTimes ([&] { return written.deleteFile(); }, progress);
    return false;
}

/** The working copy of the take at `target`, from `bytes` when given, else from `file`; true once it is there. */
bool writeWorkingCopy (const juce::File& target, const juce::File& file, const juce::MemoryBlock* bytes,
                       const std::function<bool (float)>& progress)
{
    const juce::int64 size = bytes != nullptr ? (juce::int64) bytes->getSize() : file.getSize();
    if (size <= 0)
        return false;
    if (target.getSize() == size)
        return true; // written before; its content is not compared

    if (bytes != nullptr)
    {
        juce::int64 offset = 0;
        return writeInSlices (target, size, progress,
                              [bytes, &offset] (juce::OutputStream& out, int count)
                              {
                                  if (! out.write (static_cast<const char*> (bytes->getData()) + offset, (size_t) count))
                                      return 0;
                                  offset += count;
                                  return count;
                              });
    }

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return false;
    juce::HeapBlock<char> slice (kSliceBytes);
    return writeInSlices (target, size, progress,
                          [&in, &slice] (juce::OutputStream& out, int count)
                          {
                              const int read = in.read (slice.get(), count);
                              return read > 0 && out.write (slice.get(), (size_t) read) ? read : 0;
                          });
}
} // namespace

EmbeddedCopyJob::EmbeddedCopyJob (const juce::File& file, const juce::String& takeHash)
    : BackgroundJob<EmbeddedAudio> ("Kelmora embed",
                                    [file, takeHash] (const ProgressCallback& progress) -> std::shared_ptr<const EmbeddedAudio>
                                    {
                                        auto bytes = readWholeFile (file, progress);
                                        if (bytes == nullptr)
                                            return nullptr;
                                        return std::make_shared<const EmbeddedAudio> (
                                            EmbeddedAudio { std::move (bytes), file.getFileExtension(), takeHash, false });
                                    }),
      hash (takeHash)
{
}

EmbeddedCopyJob::EmbeddedCopyJob (const juce::String& takeHash, JobFunction work)
    : BackgroundJob<EmbeddedAudio> ("Kelmora embed", std::move (work)), hash (takeHash)
{
}

std::unique_ptr<EmbeddedCopyJob> EmbeddedCopyJob::writingWorkingCopy (const juce::File& file, const juce::String& takeHash,
                                                                      const juce::String& extension,
                                                                      std::shared_ptr<const juce::MemoryBlock> bytes)
{
    auto work = [file, takeHash, extension, bytes] (const ProgressCallback& progress) -> std::shared_ptr<const EmbeddedAudio>
    {
        const auto target = workingCopyFile (takeHash, extension);
        if (target == juce::File() || ! writeWorkingCopy (target, file, bytes.get(), progress))
            return nullptr;
        return std::make_shared<const EmbeddedAudio> (EmbeddedAudio { nullptr, extension, takeHash, true });
    };
    return std::unique_ptr<EmbeddedCopyJob> (new EmbeddedCopyJob (takeHash, std::move (work)));
}
} // namespace kelmora::manual
