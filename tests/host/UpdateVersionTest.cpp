/*
 * Pins down how version texts become integer parts and how two versions compare: malformed text
 * yields an empty array, and a comparison with a malformed version on either side answers false.
 */
#include "processor/UpdateVersion.h"

#include <gtest/gtest.h>

namespace
{
using kelmora::update::isNewerVersion;
using kelmora::update::parts;

TEST (UpdateVersion, PartsOfWellFormedVersions)
{
    EXPECT_EQ (parts (" 1.2.3\t\n"), juce::Array<int> ({ 1, 2, 3 }));
    EXPECT_EQ (parts ("1.2.3.4"), juce::Array<int> ({ 1, 2, 3, 4 }));
    EXPECT_EQ (parts ("123456"), juce::Array<int> ({ 123456 }));
    EXPECT_EQ (parts ("0.000010"), juce::Array<int> ({ 0, 10 }));
}

TEST (UpdateVersion, NoPartsForMalformedVersions)
{
    // Several entries sit just past a limit the test above reaches: five parts where four pass,
    // seven digits where six pass. Whitespace is accepted around a version but not inside it.
    for (const auto* text : { "1.2.3.4.5", "1..2", "1.2.", ".1", "a1.2", "1.2-beta", "1234567",
                              "", "   ", "1.-2", "+1", "1 .2", "1,2", "v1" })
        EXPECT_TRUE (parts (text).isEmpty()) << '"' << text << '"';
}

TEST (UpdateVersion, ComparesPartByPartWithMissingPartsAsZero)
{
    struct Case
    {
        const char* latest;
        const char* running;
        bool newer;
    };
    // Parts compare as numbers, so 1.10 is newer than 1.9 although it sorts lower as text.
    const Case cases[] = {
        { "1.0.5", "1.0.4", true },   { "1.1", "1.0.4", true },     { "2", "1.9.9.9", true },
        { "1.0.4", "1.0.4", false },  { "1.0.4.0", "1.0.4", false }, { "1.0.3", "1.0.4", false },
        { "1.0", "1.0.0", false },    { "1.0.0.1", "1.0", true },    { "1.10", "1.9", true },
        { "2.0-beta", "1.0", false }, { "2.0", "", false },         { "", "1.0", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isNewerVersion (c.latest, c.running), c.newer) << c.latest << " vs " << c.running;
}

} // namespace
