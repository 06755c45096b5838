#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kelmora::manual
{
/**
    Where a take is read from: a file, or that file's content held in memory (a take
    carried in saved state whose working copy cannot be written or held), which `file`
    then only names: its extension picks the format, its path becomes the take's path.
    The bytes are shared and never changed. Any thread.
*/
struct TakeSource
{
    TakeSource() = default;
    TakeSource (const juce::File& takeFile) : file (takeFile) {} // a file converts: most takes are read from one
    TakeSource (const juce::File& takeFile, std::shared_ptr<const juce::MemoryBlock> content)
        : file (takeFile), bytes (std::move (content))
    {
    }

    juce::File file;
    std::shared_ptr<const juce::MemoryBlock> bytes; // the file's content; null: read the file

    /** Whether there is something to read: the bytes, or a file at `file`. */
    bool exists() const { return bytes != nullptr || file.existsAsFile(); }

    /** A stream over the content, from its start; null when the file cannot be opened. */
    std::unique_ptr<juce::InputStream> open() const
    {
        if (bytes != nullptr)
            return std::make_unique<juce::MemoryInputStream> (bytes->getData(), bytes->getSize(), false);
        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (stream->failedToOpen())
            return nullptr;
        return stream;
    }
};
} // namespace kelmora::manual
