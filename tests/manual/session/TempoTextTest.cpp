/*
 * Checks the text form in which a tempo map is stored in a ValueTree. One test writes maps with
 * writeTempo and reads them back with readTempo, expecting every number to return bit for bit. The
 * other feeds readTempo handwritten texts, from odd spacing to impossible tempos, and checks which
 * pieces are skipped, which counts are clamped and which texts give an empty map.
 */
#include "manual/session/TempoText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelmora::manual
{
namespace
{
// Sets the two properties by hand, so that readTempo can also be given malformed text that
// writeTempo would not be asked to produce.
juce::ValueTree tempoTree (const char* points, const char* signatures)
{
    juce::ValueTree tree ("TAKE_TEMPO");
    tree.setProperty ("points", points, nullptr);
    tree.setProperty ("signatures", signatures, nullptr);
    return tree;
}

TEST (TempoText, WritesSeventeenDigitPairsAndTriplesThatReadBackExactly)
{
    TempoMap map;
    map.points = { { 0.0, 0.0 }, { 2.0, 4.0 } };
    map.signatures = { { 0.0, 4, 4 }, { 16.0, 3, 4 } };
    juce::ValueTree tree ("TAKE_TEMPO");
    writeTempo (tree, map);
    EXPECT_EQ (tree["points"].toString(), "0,0 2,4");
    EXPECT_EQ (tree["signatures"].toString(), "0,4,4 16,3,4");
    EXPECT_EQ (tree.getPropertyName (0).toString(), "points") << "points before signatures";

    // Values that need all 17 digits survive the text.
    map.points = { { 0.1, 0.2 }, { 1.0 / 3.0, 2.0 / 3.0 + 1.0 }, { 7.25, 1.0e-300 + 20.0 } };
    map.signatures = { { 1.0 / 7.0, 5, 8 } };
    writeTempo (tree, map);
    // At 17 digits 0.1 shows its binary rounding, while the whole numbers above stay as short as
    // "2,4": digits are written where the value needs them, without padding.
    EXPECT_EQ (tree["points"].toString().upToFirstOccurrenceOf (" ", false, false), "0.10000000000000001,0.20000000000000001");
    const auto read = readTempo (tree);
    ASSERT_EQ (read.points.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        // Compared with EXPECT_EQ rather than a tolerance, because a loss in the last digit is
        // what this test is for.
        EXPECT_EQ (read.points[i].time, map.points[i].time);
        EXPECT_EQ (read.points[i].beat, map.points[i].beat);
    }
    ASSERT_EQ (read.signatures.size(), 1u);
    EXPECT_EQ (read.signatures[0].beat, 1.0 / 7.0);
    EXPECT_EQ (read.signatures[0].numerator, 5);
    EXPECT_EQ (read.signatures[0].denominator, 8);

    // The tree still holds the previous map here, so writing an empty map has to overwrite both
    // properties instead of leaving them alone.
    writeTempo (tree, TempoMap {});
    EXPECT_EQ (tree["points"].toString(), "");
    EXPECT_EQ (tree["signatures"].toString(), "");
}

TEST (TempoText, ReadsTheTextFormsAndRefusesMapsThatDescribeNoTempo)
{
    struct Case
    {
        const char* name;
        const char* points;
        const char* signatures;
        size_t pointCount;
        std::vector<std::pair<int, int>> counts; // numerator, denominator of each signature read
    };
    // The tempo of a segment is 60 * beats / seconds. So "120,1.9" is 0.95 bpm and refused while
    // "60,1" is exactly 1 bpm and kept; "1,17" is 1020 bpm and refused while "3,50" is exactly
    // 1000 bpm and kept.
    const Case cases[] = {
        { "plain", "0,0 2,4", "0,4,4 16,3,4", 2, { { 4, 4 }, { 3, 4 } } },
        { "double space between pairs", "0,0  2,4", "", 2, {} },
        { "surrounding and trailing blanks", " 0,0 2,4 ", "", 2, {} },
        { "one pair is no map", "0,0", "0,4,4", 0, {} },
        { "nothing", "", "0,4,4", 0, {} },
        { "pieces of the wrong shape are skipped", "0,0 1 1,2,3 2,4", "0,4 1,2,3,4 4,3,4", 2, { { 3, 4 } } },
        { "a field that is no number reads as 0", "x,0 2,4", "", 2, {} },
        { "numerator 0 becomes 1", "0,0 2,4", "0,0,7", 2, { { 1, 7 } } },
        { "64 becomes 32", "0,0 2,4", "0,64,4", 2, { { 32, 4 } } },
        { "negative and text counts become 1", "0,0 2,4", "0,-3,x", 2, { { 1, 1 } } },
        { "counts far past int stay in range", "0,0 2,4", "0,99999999999999999999,4", 2, { { 32, 4 } } },
        { "atoi reads leading digits", "0,0 2,4", "0,6x,8", 2, { { 6, 8 } } },
        // Maps that would size the warped take from nonsense.
        { "times not rising", "0,0 2,4 2,6", "", 0, {} },
        { "beats not rising", "0,0 2,4 3,4", "", 0, {} },
        { "time going back", "1,0 0,4", "", 0, {} },
        { "infinite value", "0,0 1e999,4", "", 0, {} },
        { "tempo below 1 bpm", "0,0 120,1.9", "", 0, {} },
        { "tempo of 1 bpm", "0,0 60,1", "", 2, {} },
        { "tempo above 1000 bpm", "0,0 1,17", "", 0, {} },
        { "tempo of 1000 bpm", "0,0 3,50", "", 2, {} },
        { "infinite signature beat", "0,0 2,4", "1e999,4,4", 0, {} },
    };
    for (const auto& c : cases)
    {
        const auto map = readTempo (tempoTree (c.points, c.signatures));
        EXPECT_EQ (map.points.size(), c.pointCount) << c.name;
        // Rows such as "one pair is no map" carry a valid signature text, yet unusable points drop
        // the signatures too.
        if (c.pointCount == 0)
        {
            EXPECT_TRUE (map.signatures.empty()) << c.name << ": an empty map has no signatures either";
            continue;
        }
        ASSERT_EQ (map.signatures.size(), c.counts.size()) << c.name;
        for (size_t i = 0; i < c.counts.size(); ++i)
        {
            EXPECT_EQ (map.signatures[i].numerator, c.counts[i].first) << c.name;
            EXPECT_EQ (map.signatures[i].denominator, c.counts[i].second) << c.name;
        }
    }

    // Signatures keep the order they were written in.
    const auto unsorted = readTempo (tempoTree ("0,0 2,4", "16,3,4 0,4,4"));
    ASSERT_EQ (unsorted.signatures.size(), 2u);
    EXPECT_EQ (unsorted.signatures[0].beat, 16.0);
    EXPECT_TRUE (readTempo (juce::ValueTree()).points.empty()) << "an invalid tree reads as the empty map";
}
} // namespace
} // namespace kelmora::manual
