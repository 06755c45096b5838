/*
 * Checks the scale table: its parameter rows must carry the masks ScaleQuantizer computes, and
 * each mask must use only the low twelve bits, with the root's bit 0 set.
 */
#include "dsp/ScaleCatalogue.h"
#include "dsp/ScaleQuantizer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST (ScaleCatalogue, TheParameterScalesKeepTheQuantizersMasksAndEveryRowHoldsItsRoot)
{
    using kelmora::dsp::kCatalogue;
    for (int row = 0; row <= kelmora::dsp::kLastParameterScale; ++row)
        EXPECT_EQ (kCatalogue[(size_t) row].mask, kelmora::dsp::ScaleQuantizer::relativeMask (row, 0)) << kCatalogue[(size_t) row].name;

    std::set<std::string> names;
    std::set<int> masks;
    for (const auto& scale : kCatalogue)
    {
        EXPECT_EQ (scale.mask & 1, 1) << scale.name;
        EXPECT_EQ (scale.mask & ~0xfff, 0) << scale.name;
        names.insert (scale.name);
        masks.insert (scale.mask);
    }
    // Sets drop duplicates, so a repeated name or mask makes one smaller than the catalogue.
    EXPECT_EQ (names.size(), kCatalogue.size());
    EXPECT_EQ (masks.size(), kCatalogue.size());
}
