#include "manual/session/StreamedAudioHeader.h"

#include <algorithm>
#include <cstring>

namespace kelmora::manual
{
namespace
{
// Programs writing to a pipe put a size near the largest a 32-bit field holds in place of the
// one they cannot know: 0x7f000000 (sox's AIFF), 0x7ffff000 (sox's WAV) or 0xFFFFFFFF bytes,
// cut to whole frames. A file cut short that truly announced so much is taken for one and
// loses only the warning, never a sample.
constexpr std::uint64_t kSmallestStreamedSize = 0x7f000000u;

using Patch = StreamedAudioHeader::Patch;

Patch littleEndianPatch (juce::int64 offset, std::uint64_t value)
{
    Patch patch { offset, {} };
    for (int b = 0; b < 4; ++b)
        patch.bytes[(size_t) b] = (std::uint8_t) ((value >> (8 * b)) & 0xff);
    return patch;
}

Patch bigEndianPatch (juce::int64 offset, std::uint64_t value)
{
    Patch patch { offset, {} };
    for (int b = 0; b < 4; ++b)
        patch.bytes[(size_t) b] = (std::uint8_t) ((value >> (8 * (3 - b))) & 0xff);
    return patch;
}

bool readId (juce::InputStream& in, char (&id)[4])
{
    return in.read (id, 4) == 4;
}

bool is (const char (&id)[4], const char* name)
{
    return std::memcmp (id, name, 4) == 0;
}

/** The bytes of samples in a streamed chunk whose samples start at `start`: the rest of the file,
    less the zero byte that pads a chunk of odd length where it would be read as a frame of its own. */
std::uint64_t heldSampleBytes (juce::InputStream& in, juce::int64 start, juce::int64 fileLength, int bytesPerFrame)
{
    auto held = (std::uint64_t) (fileLength - start);
    if (held >= 2 && held % 2 == 0 && (held - 1) % (std::uint64_t) bytesPerFrame == 0
        && in.setPosition (fileLength - 1) && in.readByte() == 0)
        --held;
    return held;
}

/** A RIFF WAV whose "data" chunk announces a placeholder that runs past the end of the file. */
std::vector<Patch> wavPatches (juce::InputStream& in, juce::int64 fileLength)
{
    const auto riffSize = (std::uint64_t) (std::uint32_t) in.readInt();
    char wave[4];
    if (! readId (in, wave) || ! is (wave, "WAVE"))
        return {};

    int bytesPerFrame = 0;
    for (juce::int64 at = 12; at + 8 <= fileLength;)
    {
        char id[4];
        if (! in.setPosition (at) || ! readId (in, id))
            return {};
        const auto size = (std::uint64_t) (std::uint32_t) in.readInt();
        const auto body = at + 8;

        if (is (id, "fmt ") && size >= 16)
        {
            in.skipNextBytes (2); // format tag
            const auto channels = (int) (std::uint16_t) in.readShort();
            in.skipNextBytes (10); // sample rate, byte rate, block size
            const auto bits = (int) (std::uint16_t) in.readShort();
            bytesPerFrame = channels * bits / 8;
        }
        else if (is (id, "data"))
        {
            const auto held = (std::uint64_t) (fileLength - body);
            if (bytesPerFrame <= 0 || size <= held || ! StreamedAudioHeader::isPlaceholder (size, bytesPerFrame))
                return {};

            std::vector<Patch> patches { littleEndianPatch (at + 4, heldSampleBytes (in, body, fileLength, bytesPerFrame)) };
            if (riffSize + 8 > (std::uint64_t) fileLength)
                patches.push_back (littleEndianPatch (4, (std::uint64_t) fileLength - 8));
            return patches;
        }
        at = body + (juce::int64) (size + (size & 1));
    }
    return {};
}

/** An AIFF whose frame count or "SSND" chunk announces a placeholder that runs past the end of the file. */
std::vector<Patch> aiffPatches (juce::InputStream& in, juce::int64 fileLength)
{
    const auto formSize = (std::uint64_t) (std::uint32_t) in.readIntBigEndian();
    char kind[4];
    if (! readId (in, kind) || ! (is (kind, "AIFF") || is (kind, "AIFC")))
        return {};

    juce::int64 framesAt = -1;
    std::uint32_t frames = 0;
    int bytesPerFrame = 0;
    for (juce::int64 at = 12; at + 8 <= fileLength;)
    {
        char id[4];
        if (! in.setPosition (at) || ! readId (in, id))
            return {};
        const auto size = (std::uint64_t) (std::uint32_t) in.readIntBigEndian();
        const auto body = at + 8;

        if (is (id, "COMM") && size >= 18)
        {
            const auto channels = (int) (std::uint16_t) in.readShortBigEndian();
            framesAt = body + 2;
            frames = (std::uint32_t) in.readIntBigEndian();
            const auto bits = (int) (std::uint16_t) in.readShortBigEndian();
            bytesPerFrame = (channels * bits) / 8;
        }
        else if (is (id, "SSND"))
        {
            // The samples start after the chunk's offset and block size fields and the offset itself.
            const auto offset = (std::uint64_t) (std::uint32_t) in.readIntBigEndian();
            const auto start = body + 8 + (juce::int64) offset;
            if (framesAt < 0 || bytesPerFrame <= 0 || start > fileLength)
                return {};

            const auto held = (std::uint64_t) (fileLength - start);
            const auto announcedByFrames = (std::uint64_t) frames * (std::uint64_t) bytesPerFrame;
            const bool overClaims = announcedByFrames > held || size > (std::uint64_t) (fileLength - body);
            // The chunk's size counts its offset and block size fields as well as the samples.
            const auto announcedByChunk = size >= 8 ? size - 8 : 0;
            if (! overClaims || ! StreamedAudioHeader::isPlaceholder (std::max (announcedByFrames, announcedByChunk), bytesPerFrame))
                return {};

            const auto heldFrames = heldSampleBytes (in, start, fileLength, bytesPerFrame) / (std::uint64_t) bytesPerFrame;
            std::vector<Patch> patches { bigEndianPatch (framesAt, heldFrames),
                                         bigEndianPatch (at + 4, (std::uint64_t) (fileLength - body)) };
            if (formSize + 8 > (std::uint64_t) fileLength)
                patches.push_back (bigEndianPatch (4, (std::uint64_t) fileLength - 8));
            return patches;
        }
        at = body + (juce::int64) (size + (size & 1));
    }
    return {};
}
} // namespace

bool StreamedAudioHeader::isPlaceholder (std::uint64_t sampleBytes, int bytesPerFrame)
{
    const auto frame = (std::uint64_t) std::max (bytesPerFrame, 1);
    return sampleBytes + frame > kSmallestStreamedSize;
}

std::vector<StreamedAudioHeader::Patch> StreamedAudioHeader::patchesFor (juce::InputStream& file)
{
    const auto fileLength = file.getTotalLength();
    char magic[4];
    if (fileLength < 12 || ! file.setPosition (0) || ! readId (file, magic))
        return {};

    auto patches = is (magic, "RIFF") ? wavPatches (file, fileLength)
                   : is (magic, "FORM") ? aiffPatches (file, fileLength)
                                        : std::vector<Patch>();
    file.setPosition (0);
    return patches;
}

void StreamedAudioHeader::apply (const std::vector<Patch>& patches, juce::int64 position, void* bytes, int count)
{
    auto* out = static_cast<std::uint8_t*> (bytes);
    for (const auto& patch : patches)
        for (juce::int64 k = 0; k < 4; ++k)
            if (const auto at = patch.offset + k - position; at >= 0 && at < count)
                out[at] = patch.bytes[(size_t) k];
}
} // namespace kelmora::manual
