#pragma once

#include <string>
#include <vector>

namespace kelmora::test
{
/** A byte sequence that is not UTF-8, for every entry that reads text from outside. */
struct InvalidUtf8
{
    const char* what;
    std::string bytes;
    bool endsTheText; ///< a sequence cut short by the end of the text: nothing may follow it
};

inline const std::vector<InvalidUtf8>& invalidUtf8Cases()
{
    static const std::vector<InvalidUtf8> cases {
        { "a four-byte sequence cut by the end", "\xf4", true },
        { "a three-byte sequence cut by the end", "\xe2\x82", true },
        { "a two-byte sequence cut by the end", "\xc3", true },
        { "a continuation byte at the end", "\xbf", true },
        { "a four-byte sequence cut short", "\xf0\x9f\x98", false },
        { "an overlong two-byte form", "\xc0\xaf", false },
        { "an overlong three-byte form", "\xe0\x80\xaf", false },
        { "an overlong four-byte form", "\xf0\x80\x80\xaf", false },
        { "a surrogate", "\xed\xa0\x80", false },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false },
        { "a lead byte above 0xF4", "\xf5\x80\x80\x80", false },
        { "the byte 0xFF", "\xff", false },
        { "a lone continuation byte", "\x80", false },
    };
    return cases;
}

/**
    The text an entry is given for a case: a sequence cut by the end ends the text `<a b="`
    (so the first case is the 7 bytes `<a b="` + 0xF4); any other sequence takes the place
    of the "@" in `document`, an otherwise well-formed text for that entry.
*/
inline std::string textWith (const InvalidUtf8& bad, const std::string& document)
{
    if (bad.endsTheText)
        return "<a b=\"" + bad.bytes;
    auto text = document;
    text.replace (text.find ('@'), 1, bad.bytes);
    return text;
}
} // namespace kelmora::test
