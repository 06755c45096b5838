#include "platform/Utf8Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kelmora
{
namespace
{
/** The length of the well-formed sequence at bytes[at], or 0 when there is none. */
size_t sequenceLength (const std::uint8_t* bytes, size_t size, size_t at)
{
    const auto lead = bytes[at];
    if (lead < 0x80)
        return 1;

    // The range of the second byte narrows for the leads that could start an overlong form,
    // a surrogate or a code point above U+10FFFF.
    size_t length = 0;
    std::uint8_t low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    }
    else
        return 0; // a continuation byte, an overlong two-byte lead, or beyond U+10FFFF

    if (size - at < length || bytes[at + 1] < low || bytes[at + 1] > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if ((bytes[at + k] & 0xc0) != 0x80)
            return 0;
    return length;
}

bool loadBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    return file.existsAsFile() && file.loadFileAsData (bytes);
}
} // namespace

bool isValidUtf8 (const void* data, size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    for (size_t at = 0; at < size;)
    {
        const auto length = sequenceLength (bytes, size, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

juce::String utf8Text (const void* data, size_t size)
{
    // A JUCE string ends at its first zero byte: what follows is never read as text.
    if (const auto* zero = size == 0 ? nullptr : std::memchr (data, 0, size))
        size = (size_t) (static_cast<const char*> (zero) - static_cast<const char*> (data));
    if (size == 0 || ! isValidUtf8 (data, size))
        return {};
    // A byte-order mark, as some editors write it, is no text (the XML parser reading a file skipped it too).
    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
    {
        data = static_cast<const char*> (data) + 3;
        size -= 3;
    }
    return juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (data)),
                         juce::CharPointer_UTF8 (static_cast<const char*> (data) + size));
}

std::unique_ptr<juce::XmlElement> parseXmlText (const void* data, size_t size)
{
    const auto text = utf8Text (data, size);
    return text.isEmpty() ? nullptr : juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! loadBytes (file, bytes))
        return nullptr;
    return parseXmlText (bytes.getData(), bytes.getSize());
}

bool fileIsUtf8 (const juce::File& file)
{
    // A file that cannot be read gives the parser nothing either.
    juce::MemoryBlock bytes;
    return ! loadBytes (file, bytes) || isValidUtf8 (bytes.getData(), bytes.getSize());
}

bool fileIsBlank (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! loadBytes (file, bytes))
        return false;
    const auto* text = static_cast<const char*> (bytes.getData());
    return std::all_of (text, text + bytes.getSize(), [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

juce::File setAsideUnlessUtf8 (const juce::File& file, bool& readable)
{
    readable = true;
    if (fileIsUtf8 (file))
        return {};

    auto aside = file.getSiblingFile (file.getFileName() + ".damaged");
    if (aside.exists())
        aside = aside.getNonexistentSibling();
    if (file.moveFileTo (aside))
        return aside;
    readable = false;
    return {};
}
} // namespace kelmora
