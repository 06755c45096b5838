#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Text from outside (a host's project, a settings or preset file) reaches JUCE's
// XML parser only through here. JUCE 7's parser steps over a multi-byte UTF-8
// sequence by what its lead byte announces, so text that stops inside one makes
// it read past its end: bytes that are not well-formed UTF-8 are refused first.

namespace kelmora
{
/** Whether the bytes are well-formed UTF-8: no sequence cut short, no overlong form, no
    surrogate, nothing above U+10FFFF, no continuation byte without its lead. Any thread. */
bool isValidUtf8 (const void* data, size_t size);

/** The bytes up to the first zero byte (or all `size` of them) as text; empty when they are
    not valid UTF-8. Reads nothing past `size`. */
juce::String utf8Text (const void* data, size_t size);

/** The XML in the bytes; null when they are not valid UTF-8 or not XML. Any thread. */
std::unique_ptr<juce::XmlElement> parseXmlText (const void* data, size_t size);

/** The XML in a file; null when it cannot be read, is not valid UTF-8 or is not XML. Any thread. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file);

/** Whether the file's bytes are valid UTF-8; a missing or unreadable file has none to refuse. Any thread. */
bool fileIsUtf8 (const juce::File& file);

/** Whether the file holds nothing but white space (or nothing at all). Any thread. */
bool fileIsBlank (const juce::File& file);

/**
    A properties file is parsed as soon as it is opened: one whose bytes are not valid UTF-8
    is first moved beside itself as "<name>.damaged" (or a free name like it), so that it
    opens as a new file and the bytes are kept. Returns where it went; juce::File() when it
    was left in place (valid, missing, or it could not be moved: then `readable` is false).
*/
juce::File setAsideUnlessUtf8 (const juce::File& file, bool& readable);
} // namespace kelmora
