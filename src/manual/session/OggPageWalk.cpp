#include "manual/session/OggPageWalk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelmora::manual
{
namespace
{
constexpr int kPageHeaderBytes = 27;
constexpr std::uint8_t kBeginsStream = 0x02, kEndsStream = 0x04;
// A cancel is asked about after each 64 KiB read: on a slow (network) disk a mebibyte may take seconds.
constexpr juce::int64 kBytesBetweenQuestions = 1 << 16;

/** CRC-32 of an Ogg page (polynomial 0x04c11db7, no reflection, no final xor), its checksum field read as zero. */
std::uint32_t pageChecksum (const std::vector<unsigned char>& page)
{
    static const auto table = []
    {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            auto r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (size_t i = 0; i < page.size(); ++i)
    {
        const auto byte = i >= 22 && i < 26 ? (unsigned char) 0 : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
    }
    return crc;
}

enum class PageRead
{
    whole,
    cut,        // the file ends inside it
    noPage,     // no capture pattern where a page should start
    badChecksum
};

struct Page
{
    juce::int64 granule = -1;
    std::uint8_t flags = 0;
};

/** Reads the page that starts at the stream's position into bytes. */
PageRead readPage (juce::InputStream& in, std::vector<unsigned char>& bytes, Page& page)
{
    bytes.resize (kPageHeaderBytes);
    if (in.read (bytes.data(), kPageHeaderBytes) < kPageHeaderBytes)
        return PageRead::cut;
    if (std::memcmp (bytes.data(), "OggS", 4) != 0)
        return PageRead::noPage;

    const int segments = bytes[26];
    bytes.resize ((size_t) (kPageHeaderBytes + segments));
    if (in.read (bytes.data() + kPageHeaderBytes, segments) < segments)
        return PageRead::cut;
    int body = 0;
    for (int k = 0; k < segments; ++k)
        body += bytes[(size_t) (kPageHeaderBytes + k)];
    const auto headerSize = bytes.size();
    bytes.resize (headerSize + (size_t) body);
    if (in.read (bytes.data() + headerSize, body) < body)
        return PageRead::cut;

    if (pageChecksum (bytes) != juce::ByteOrder::littleEndianInt (bytes.data() + 22))
        return PageRead::badChecksum;
    page.granule = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes.data() + 6);
    page.flags = bytes[5];
    return PageRead::whole;
}

/** Moves the stream to the stream's first page: the first whole page that begins a stream,
    at the start or after bytes that are no page (a tag). False when there is none. */
bool findFirstPage (juce::InputStream& in, std::vector<unsigned char>& bytes, const std::function<bool()>& keepGoing,
                    bool& cancelled)
{
    std::uint32_t window = 0;
    const auto pattern = juce::ByteOrder::bigEndianInt ("OggS");
    for (juce::int64 searched = 0; ! in.isExhausted(); ++searched)
    {
        if (searched % kBytesBetweenQuestions == 0 && keepGoing && ! keepGoing())
        {
            cancelled = true;
            return false;
        }
        window = (window << 8) | (std::uint8_t) in.readByte();
        if (searched < 3 || window != pattern)
            continue;

        const auto start = in.getPosition() - 4;
        Page page;
        if (in.setPosition (start) && readPage (in, bytes, page) == PageRead::whole && (page.flags & kBeginsStream) != 0)
            return in.setPosition (start);
        in.setPosition (start + 4);
    }
    return false;
}
} // namespace

OggPageWalk OggPageWalk::of (const juce::File& file, const std::function<bool()>& keepGoing)
{
    juce::FileInputStream source (file);
    if (source.openedOk())
        return of (source, keepGoing);
    OggPageWalk walk;
    walk.damaged = true;
    return walk;
}

OggPageWalk OggPageWalk::of (juce::InputStream& source, const std::function<bool()>& keepGoing)
{
    OggPageWalk walk;
    juce::BufferedInputStream in (source, 1 << 16);
    std::vector<unsigned char> bytes;
    if (! findFirstPage (in, bytes, keepGoing, walk.cancelled))
    {
        walk.damaged = ! walk.cancelled;
        return walk;
    }

    for (auto askedAt = in.getPosition(); ! in.isExhausted();)
    {
        if (in.getPosition() - askedAt >= kBytesBetweenQuestions)
        {
            askedAt = in.getPosition();
            if (keepGoing && ! keepGoing())
            {
                walk.cancelled = true;
                return walk;
            }
        }

        Page page;
        switch (readPage (in, bytes, page))
        {
            case PageRead::cut: walk.cutInsidePage = true; return walk;
            case PageRead::noPage:
            case PageRead::badChecksum: walk.damaged = true; return walk;
            case PageRead::whole: break;
        }
        if (page.granule >= 0)
            walk.lastGoodGranule = page.granule;
        walk.ended = (page.flags & kEndsStream) != 0;
        if (walk.ended)
            break;
    }
    return walk;
}

} // namespace kelmora::manual
