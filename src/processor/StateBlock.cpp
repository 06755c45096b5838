#include "processor/StateBlock.h"

#include "manual/session/EmbeddedAudioFolder.h"
#include "platform/Utf8Text.h"

#include <cstring>

namespace kelmora
{
namespace
{
constexpr char kXmlMagic[4] = { 'V', 'C', '2', '!' };
constexpr char kAudioMagic[4] = { 'K', 'M', 'A', 'U' };
constexpr char kReferenceMagic[4] = { 'K', 'M', 'R', 'F' };

/** A little reader over the block that refuses to pass its end. */
class Cursor
{
public:
    Cursor (const char* begin, juce::int64 size, juce::int64 offset) : data (begin), end (size), position (offset) {}

    juce::int64 left() const { return end - position; }

    bool take (const char (&magic)[4])
    {
        if (left() < 4 || std::memcmp (data + position, magic, 4) != 0)
            return false;
        position += 4;
        return true;
    }

    /** The bytes up to the next zero byte, which is passed; false when none is left in the block. */
    bool takeText (juce::MemoryBlock& text)
    {
        const auto* from = data + position;
        const auto* zero = static_cast<const char*> (std::memchr (from, 0, (size_t) left()));
        if (zero == nullptr)
            return false;
        text.replaceAll (from, (size_t) (zero - from));
        position += (zero - from) + 1;
        return true;
    }

    bool takeInt64 (juce::int64& value)
    {
        if (left() < 8)
            return false;
        value = (juce::int64) juce::ByteOrder::littleEndianInt64 (data + position);
        position += 8;
        return true;
    }

    const char* here() const { return data + position; }

private:
    const char* data;
    juce::int64 end, position;
};

/** UTF-8 bytes as text; empty when they are not UTF-8, which no later step could read safely. */
juce::String textOf (const juce::MemoryBlock& bytes)
{
    return utf8Text (bytes.getData(), bytes.getSize());
}

StateBlock::EmbeddedAudio readAudioChunk (const char* data, juce::int64 size, juce::int64 offset)
{
    Cursor cursor (data, size, offset);
    juce::MemoryBlock extensionBytes, hashBytes;
    juce::int64 count = 0;
    if (! cursor.take (kAudioMagic) || ! cursor.takeText (extensionBytes) || ! cursor.takeText (hashBytes)
        || ! cursor.takeInt64 (count) || count <= 0 || count > cursor.left())
        return {};

    const auto extension = textOf (extensionBytes);
    if (! manual::isSafeAudioExtension (extension))
        return {};

    // The count fits inside the block, so the copy is no larger than what the host handed over.
    return { std::make_shared<juce::MemoryBlock> (cursor.here(), (size_t) count), extension, textOf (hashBytes), false, 0 };
}

/** A reference to the take's working copy: no bytes, the copy on disk. */
StateBlock::EmbeddedAudio readReferenceChunk (const char* data, juce::int64 size, juce::int64 offset)
{
    Cursor cursor (data, size, offset);
    juce::MemoryBlock extensionBytes, hashBytes;
    if (! cursor.take (kReferenceMagic) || ! cursor.takeText (extensionBytes) || ! cursor.takeText (hashBytes))
        return {};

    // The file's length follows in states whose copies are named by it; older ones end here.
    juce::int64 fileSize = 0;
    if (! cursor.takeInt64 (fileSize) || fileSize < 0)
        fileSize = 0;

    const auto extension = textOf (extensionBytes);
    const auto hash = textOf (hashBytes);
    if (manual::workingCopyFile (hash, fileSize, extension) == juce::File())
        return {};
    return { nullptr, extension, hash, true, fileSize };
}
} // namespace

void StateBlock::write (const juce::XmlElement& root, const juce::String& childText, const EmbeddedAudio& audio,
                        juce::MemoryBlock& dest)
{
    // One line: the child goes before the closing tag, or the element that closed itself gets one.
    auto opening = root.toString (juce::XmlElement::TextFormat().singleLine());
    juce::String closing;
    if (childText.isNotEmpty())
    {
        closing = "</" + root.getTagName() + ">";
        opening = opening.endsWith (closing) ? opening.dropLastCharacters (closing.length())
                                             : opening.dropLastCharacters (2) + ">";
    }

    const juce::String* xmlParts[] = { &opening, &childText, &closing };
    size_t partBytes[3], xmlBytes = 0;
    for (size_t part = 0; part < 3; ++part)
        xmlBytes += (partBytes[part] = xmlParts[part]->getNumBytesAsUTF8());

    const bool withAudio = audio.bytes != nullptr;
    const bool withReference = ! withAudio && audio.onDisk;
    const auto extensionBytes = audio.extension.getNumBytesAsUTF8() + 1;
    const auto hashBytes = audio.hash.getNumBytesAsUTF8() + 1;
    const size_t total = 8 + xmlBytes + 1 + (withAudio ? 4 + extensionBytes + hashBytes + 8 + audio.bytes->getSize() : 0)
                         + (withReference ? 4 + extensionBytes + hashBytes + 8 : 0);

    // Sized once and filled in place: a state of a long take is copied once, not grown.
    dest.setSize (total, false);
    auto* out = static_cast<char*> (dest.getData());
    const auto put = [&out] (const void* data, size_t size)
    {
        std::memcpy (out, data, size);
        out += size;
    };

    put (kXmlMagic, 4);
    const auto xmlLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) xmlBytes);
    put (&xmlLength, 4);
    for (size_t part = 0; part < 3; ++part)
        put (xmlParts[part]->toRawUTF8(), partBytes[part]);
    *out++ = 0;
    if (! withAudio && ! withReference)
        return;

    put (withAudio ? kAudioMagic : kReferenceMagic, 4);
    put (audio.extension.toRawUTF8(), extensionBytes); // with its terminating zero
    put (audio.hash.toRawUTF8(), hashBytes);
    if (! withAudio)
    {
        const auto fileSize = juce::ByteOrder::swapIfBigEndian ((juce::uint64) audio.fileSize());
        put (&fileSize, 8);
        return;
    }
    const auto count = juce::ByteOrder::swapIfBigEndian ((juce::uint64) audio.bytes->getSize());
    put (&count, 8);
    put (audio.bytes->getData(), audio.bytes->getSize());
}

StateBlock StateBlock::read (const void* data, int sizeInBytes)
{
    StateBlock block;
    const auto* bytes = static_cast<const char*> (data);
    const juce::int64 size = bytes == nullptr ? 0 : sizeInBytes;
    if (size < 9 || std::memcmp (bytes, kXmlMagic, 4) != 0)
        return block;

    const juce::int64 length = juce::ByteOrder::littleEndianInt (bytes + 4); // unsigned 32 bits
    if (length > 0)
    {
        block.xml = parseXmlText (bytes + 8, (size_t) std::min (length, size - 8));
    }

    if (length + 13 < size)
    {
        block.audio = readAudioChunk (bytes, size, 9 + length);
        if (block.audio.bytes == nullptr)
            block.audio = readReferenceChunk (bytes, size, 9 + length);
    }
    return block;
}
} // namespace kelmora
