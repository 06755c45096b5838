#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kelmora::manual
{
/**
    A WAV or AIFF file written through a pipe: the program that wrote it could
    not go back to fill in its lengths, so its header holds a placeholder
    (0x7f000000 bytes of samples or more, less at most one frame; 0x7ffff000
    and 0xFFFFFFFF are common) that runs past the end of the file. The length
    of such a file is simply not known, and its samples are what the file
    holds, less the byte that pads an odd-sized chunk.

    `patchesFor` reads the chunk headers of such a file and gives the header
    fields that, written over the file's own, announce exactly what it holds
    (the container's size, the sample chunk's size and, for AIFF, the frame
    count); none for any other file, including one whose lengths are merely
    too large (a file cut short). Any thread; reads a few chunk headers.
*/
class StreamedAudioHeader
{
public:
    /** Four bytes of the header as they should read. */
    struct Patch
    {
        juce::int64 offset = 0;
        std::array<std::uint8_t, 4> bytes {};
    };

    static std::vector<Patch> patchesFor (juce::InputStream& file);

    /** Writes the patches that fall inside [position, position + count) over what was read there. */
    static void apply (const std::vector<Patch>& patches, juce::int64 position, void* bytes, int count);

    /** Whether sampleBytes of samples, as a size field announces them, is as large as a pipe's
        placeholder (0x7f000000 bytes, less at most one frame to round it to whole frames). */
    static bool isPlaceholder (std::uint64_t sampleBytes, int bytesPerFrame);
};
} // namespace kelmora::manual
