#pragma once

#include "support/ScratchFolder.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace kelmora::test
{
/** Writes through a real file but lets only the first `limit` bytes reach it, reporting success
    all the same: what a disk that fills up while the stream buffers looks like to the writer. */
class DiskFullStream : public juce::OutputStream
{
public:
    DiskFullStream (const juce::File& file, juce::int64 byteLimit) : inner (file), limit (byteLimit) {}

    void flush() override { inner.flush(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override
    {
        position = newPosition;
        return inner.setPosition (std::min (newPosition, limit));
    }
    bool write (const void* data, size_t bytes) override
    {
        const auto kept = (size_t) std::clamp<juce::int64> (limit - position, 0, (juce::int64) bytes);
        if (kept > 0)
            inner.write (data, kept);
        position += (juce::int64) bytes;
        return true;
    }

private:
    juce::FileOutputStream inner;
    juce::int64 limit;
    juce::int64 position = 0;
};

/** A stream whose writes fail outright. */
class RefusingStream : public juce::MemoryOutputStream
{
public:
    bool write (const void*, size_t) override { return false; }
};
} // namespace kelmora::test
