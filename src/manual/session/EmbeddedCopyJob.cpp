#include "manual/session/EmbeddedCopyJob.h"

#include <algorithm>

namespace kelmora::manual
{
namespace
{
using EmbeddedAudio = ManualSession::EmbeddedAudio;

constexpr int kSliceBytes = 1 << 20;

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
} // namespace

EmbeddedCopyJob::EmbeddedCopyJob (const juce::File& file, const juce::String& takeHash)
    : BackgroundJob<EmbeddedAudio> ("Kelmora embed",
                                    [file, takeHash] (const ProgressCallback& progress) -> std::shared_ptr<const EmbeddedAudio>
                                    {
                                        auto bytes = readWholeFile (file, progress);
                                        if (bytes == nullptr)
                                            return nullptr;
                                        return std::make_shared<const EmbeddedAudio> (
                                            EmbeddedAudio { std::move (bytes), file.getFileExtension(), takeHash });
                                    }),
      hash (takeHash)
{
}
} // namespace kelmora::manual
