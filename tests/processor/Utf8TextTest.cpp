#include "platform/Utf8Text.h"

#include "support/InvalidUtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace Utf8TextTest
{
// The gate in front of every XML parser: it must refuse every malformed form and let every
// well-formed one through, the boundaries of each sequence length included.
TEST (Utf8Text, WellFormedTextPassesAndEveryMalformedFormIsRefused)
{
    const std::string wellFormed[] = {
        "",
        "plain <xml/>",
        "\xc2\x80 \xdf\xbf",                         // U+0080, U+07FF
        "\xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf", // U+0800, U+D7FF, U+E000, U+FFFF
        "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf",         // U+10000, U+10FFFF
    };
    for (const auto& text : wellFormed)
        EXPECT_TRUE (kelmora::isValidUtf8 (text.data(), text.size())) << text;

    for (const auto& bad : kelmora::test::invalidUtf8Cases())
    {
        const auto text = textWith (bad, "<a b=\"@\"/>");
        EXPECT_FALSE (kelmora::isValidUtf8 (text.data(), text.size())) << bad.what;
        EXPECT_EQ (kelmora::parseXmlText (text.data(), text.size()), nullptr) << bad.what;
        EXPECT_TRUE (kelmora::utf8Text (text.data(), text.size()).isEmpty()) << bad.what;
    }

    // Text ends at its first zero byte: what follows is not read as text.
    const std::string zeroThenJunk ("<a b=\"\xc5\x93\"/>\0\xf4", 13);
    const auto xml = kelmora::parseXmlText (zeroThenJunk.data(), zeroThenJunk.size());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("b"), juce::String::fromUTF8 ("\xc5\x93"));

    // A byte-order mark in front, as some editors save a file, is not part of the text.
    const std::string withMark ("\xef\xbb\xbf<a b=\"1\"/>");
    const auto marked = kelmora::parseXmlText (withMark.data(), withMark.size());
    ASSERT_NE (marked, nullptr) << "a file saved with a byte-order mark";
    EXPECT_EQ (marked->getIntAttribute ("b"), 1);
}
} // namespace Utf8TextTest
