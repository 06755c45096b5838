#include "dsp/ScaleQuantizer.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

using kelmora::dsp::ScaleQuantizer;

namespace
{
std::uint16_t bits (std::initializer_list<int> pitchClasses)
{
    std::uint16_t m = 0;
    for (int p : pitchClasses)
        m = static_cast<std::uint16_t> (m | (1u << p));
    return m;
}
} // namespace

TEST (ScaleQuantizer, MasksRotateOntoTheRoot)
{
    struct Case
    {
        int key, scaleType;
        std::uint16_t custom, expected;
    };
    const Case cases[] = {
        { 0, 0, 0, 4095 },
        { 0, 1, 0, 2741 },
        { 0, 2, 0, 1453 },
        { 0, 3, 0, 2477 },
        { 0, 4, 0, 2733 },
        { 0, 5, 0, 661 },
        { 0, 6, 0, 1193 },
        { 9, 1, 0, bits ({ 9, 11, 1, 2, 4, 6, 8 }) },           // A major
        { -3, 1, 0, bits ({ 9, 11, 1, 2, 4, 6, 8 }) },          // keys wrap, also below 0
        { 14, 2, 0, bits ({ 2, 4, 5, 7, 9, 10, 0 }) },          // D minor from key 14
        { 2, 7, 3765, bits ({ 2, 4, 6, 7, 9, 11, 1, 0 }) },     // custom mask relative to D: major plus C
        { 0, 7, 0, 4095 },                                      // an empty custom set is chromatic
        { 5, 7, 0xF001, bits ({ 5 }) },                         // only 12 bits count
        { 0, 8, 0, 4095 },                                      // unknown types allow everything
        { 0, -1, 0, 4095 },
    };
    for (const auto& c : cases)
    {
        const ScaleQuantizer q (c.key, c.scaleType, c.custom);
        EXPECT_EQ (q.mask, c.expected) << "key " << c.key << " type " << c.scaleType << " custom " << c.custom;
        EXPECT_GE (q.root, 0);
        EXPECT_LT (q.root, 12);
    }
}

TEST (ScaleQuantizer, NearestNoteKeepsTheLowerOfTwoEquallyNearNotes)
{
    struct Case
    {
        int key, scaleType;
        std::uint16_t custom;
        float pitch;
        int expected;
    };
    const Case cases[] = {
        { 0, 1, 0, 61.0f, 60 },    // C and D equally near: the lower wins
        { 0, 1, 0, 64.5f, 64 },    // E and F: the lower wins
        { 0, 1, 0, 66.2f, 67 },
        { 0, 1, 0, 66.0f, 65 },    // F and G: lower
        { 9, 1, 0, 60.4f, 61 },    // A major has no C
        { 0, 0, 0, 60.5f, 60 },    // chromatic tie: lower, not the rounded 61
        { 0, 0, 0, 60.51f, 61 },
        { 0, 0, 0, -0.6f, -1 },    // negative pitches
        { 0, 0, 0, -0.5f, -1 },    // negative tie: lower
        { 2, 1, 0, 60.3f, 61 },    // D major: C sharp
        { 2, 7, 3765, 60.3f, 60 }, // D major plus C (relative mask)
        { 0, 5, 0, 70.0f, 69 },    // major pentatonic, A and C: A nearer
        { 0, 7, 0, 61.2f, 61 },    // empty custom: chromatic
    };
    for (const auto& c : cases)
    {
        const ScaleQuantizer q (c.key, c.scaleType, c.custom);
        EXPECT_EQ (q.nearestNote (c.pitch), c.expected) << "key " << c.key << " type " << c.scaleType << " pitch " << c.pitch;
    }
}

TEST (ScaleQuantizer, NearestNoteIsAllowedAndWithinAnOctave)
{
    for (int type = 0; type <= 6; ++type)
        for (int key = 0; key < 12; ++key)
        {
            const ScaleQuantizer q (key, type, 0);
            for (float pitch = -20.0f; pitch < 140.0f; pitch += 0.37f)
            {
                int note = 0;
                EXPECT_NO_ALLOCATION (note = q.nearestNote (pitch));
                ASSERT_TRUE ((q.mask >> (((note % 12) + 12) % 12)) & 1) << pitch;
                ASSERT_LE (std::abs (pitch - static_cast<float> (note)), 2.0f) << pitch; // widest scale gap is 3 semitones
            }
        }
}
