/*
 * Checks the algorithm catalogue against a full expected copy of its rows, then the lookups built
 * around it: by kind, by id text, and by what may run under the experimental flag. The integer
 * values of AlgorithmKind tie these together, since they index the expected rows and give the
 * order of the concrete kinds. Kinds outside the known range are covered too, and the lookups
 * treat them differently: the row lookup falls back to solo melody, while the usable-algorithm
 * lookup hands them back unchanged.
 */
#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/analysis/ExperimentalFlag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using kelmora::manual::AlgorithmKind;
using kelmora::manual::Capabilities;

using kelmora::test::ExperimentalFlag;

struct CatalogRow
{
    AlgorithmKind kind;
    const char* id;
    const char* name;
    const char* description;
    bool built;
    // Empty for rows with built set; the two rows without it carry the text that points to
    // Settings.
    const char* experimentalNote;
    // pitched, engineEvents, pitchEdit, pitchShape, unvoicedHandling,
    // formantEdit, gainEdit, stretchEdges, chords, experimental
    Capabilities capabilities;
};

// Rows must stand in the order of the enum values, because the test below indexes them by value.
// The ones and zeros are positional, so reordering the members of Capabilities shifts their
// meaning: the last two ones of polySustain stand for chords and experimental.
const CatalogRow expectedRows[] = {
    { AlgorithmKind::automatic, "automatic", "Automatic", "Any source: chosen from the audio when it is analysed", true,
      "", { 1, 0, 1, 1, 1, 1, 1, 1, 0, 0 } },
    { AlgorithmKind::general, "general", "General", "Mixes, loops, complex audio", true, "",
      { 0, 1, 1, 0, 0, 0, 1, 1, 0, 0 } },
    { AlgorithmKind::rhythmic, "rhythmic", "Rhythmic", "Drum loops, claps, hi-hats", true, "",
      { 0, 1, 0, 0, 0, 0, 1, 0, 0, 0 } },
    { AlgorithmKind::tunedRhythm, "tunedRhythm", "Tuned Rhythm", "808s, tonal toms, tabla", true, "",
      { 1, 1, 1, 0, 0, 0, 1, 0, 0, 0 } },
    { AlgorithmKind::soloMelody, "soloMelody", "Solo Melody", "Lead vocals, speech, bass, flute", true, "",
      { 1, 0, 1, 1, 1, 1, 1, 1, 0, 0 } },
    { AlgorithmKind::polySustain, "polySustain", "Poly Sustain", "Organ, legato strings, pads", false,
      "Experimental: turn on experimental algorithms in Settings to try per-note chord editing",
      { 1, 1, 1, 0, 0, 0, 1, 0, 1, 1 } },
    { AlgorithmKind::polyAttack, "polyAttack", "Poly Attack", "Piano, plucked guitar", false,
      "Experimental: turn on experimental algorithms in Settings to try per-note editing of struck chords",
      { 1, 1, 1, 0, 0, 0, 1, 0, 1, 1 } },
};

TEST (AlgorithmCatalog, RowsCarryTheirTextsAndCapabilities)
{
    // The bound equals the number of expected rows; a new kind needs a row and a higher bound.
    for (int value = 0; value < 7; ++value)
    {
        const auto& expected = expectedRows[value];
        SCOPED_TRACE (expected.id);
        // Stops at a misplaced row, before its texts are compared under the wrong index.
        ASSERT_EQ (static_cast<int> (expected.kind), value);

        const auto& row = kelmora::manual::algorithmInfo (expected.kind);
        EXPECT_EQ (row.kind, expected.kind);
        // Wrapped in std::string to compare the characters; two const char pointers would compare
        // by address.
        EXPECT_EQ (std::string (row.id), expected.id);
        EXPECT_EQ (std::string (row.name), expected.name);
        EXPECT_EQ (std::string (row.description), expected.description);
        EXPECT_EQ (row.built, expected.built);
        EXPECT_EQ (std::string (row.experimentalNote), expected.experimentalNote);
        EXPECT_TRUE (row.capabilities == expected.capabilities);
    }
}

TEST (AlgorithmCatalog, AutomaticEditsLikeASoloMelody)
{
    EXPECT_TRUE (kelmora::manual::algorithmInfo (AlgorithmKind::automatic).capabilities
                 == kelmora::manual::algorithmInfo (AlgorithmKind::soloMelody).capabilities);
}

TEST (AlgorithmCatalog, UnknownKindsReadTheSoloMelodyRow)
{
    // -1 and 7 lie just outside the valid range of 0 to 6.
    for (const int value : { -1, 7, 1000 })
    {
        const auto& row = kelmora::manual::algorithmInfo (static_cast<AlgorithmKind> (value));
        EXPECT_EQ (row.kind, AlgorithmKind::soloMelody) << value;
    }
}

TEST (AlgorithmCatalog, ConcreteAlgorithmsAreTheSixRealKindsInOrder)
{
    const auto& kinds = kelmora::manual::concreteAlgorithms();
    ASSERT_EQ (kinds.size(), 6u);
    // The offset of 1 skips automatic, whose value is 0: index 0 holds general (1) and index 5
    // holds polyAttack (6).
    for (size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ (static_cast<int> (kinds[i]), static_cast<int> (i) + 1);
    EXPECT_EQ (std::count (kinds.begin(), kinds.end(), AlgorithmKind::automatic), 0);
}

TEST (AlgorithmCatalog, FromIdMatchesExactIdsOnly)
{
    struct Case
    {
        const char* id;
        AlgorithmKind expected;
    };
    // No case below expects rhythmic as a match, so getting it back can only mean that the id was
    // not recognised.
    const auto fallback = AlgorithmKind::rhythmic;
    // The misses cover wrong case, the display name, a trailing space and "4", which is the
    // numeric value of soloMelody rather than its id.
    const Case cases[] = {
        { "automatic", AlgorithmKind::automatic },     { "general", AlgorithmKind::general },
        { "tunedRhythm", AlgorithmKind::tunedRhythm }, { "soloMelody", AlgorithmKind::soloMelody },
        { "polySustain", AlgorithmKind::polySustain }, { "polyAttack", AlgorithmKind::polyAttack },
        { "SoloMelody", fallback },                    { "", fallback },
        { "Solo Melody", fallback },                   { "soloMelody ", fallback },
        { "4", fallback },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kelmora::manual::algorithmFromId (c.id, fallback), c.expected) << '"' << c.id << '"';
}

TEST (AlgorithmCatalog, UsableAlgorithmFollowsTheExperimentalFlag)
{
    struct Case
    {
        AlgorithmKind requested;
        AlgorithmKind flagOff;
        AlgorithmKind flagOn;
    };
    const auto unknown = static_cast<AlgorithmKind> (9);
    // Only the two experimental kinds depend on the flag, giving way to general while it is off.
    // Automatic resolves to soloMelody either way.
    const Case cases[] = {
        { AlgorithmKind::automatic, AlgorithmKind::soloMelody, AlgorithmKind::soloMelody },
        { AlgorithmKind::general, AlgorithmKind::general, AlgorithmKind::general },
        { AlgorithmKind::rhythmic, AlgorithmKind::rhythmic, AlgorithmKind::rhythmic },
        { AlgorithmKind::tunedRhythm, AlgorithmKind::tunedRhythm, AlgorithmKind::tunedRhythm },
        { AlgorithmKind::soloMelody, AlgorithmKind::soloMelody, AlgorithmKind::soloMelody },
        { AlgorithmKind::polySustain, AlgorithmKind::general, AlgorithmKind::polySustain },
        { AlgorithmKind::polyAttack, AlgorithmKind::general, AlgorithmKind::polyAttack },
        { unknown, unknown, unknown },
    };

    for (const bool on : { false, true })
    {
        // Built anew in each pass; the next line confirms that the setting took hold before the
        // cases rely on it.
        const ExperimentalFlag flag (on);
        EXPECT_EQ (kelmora::manual::experimentalAlgorithmsEnabled(), on);
        for (const auto& c : cases)
            EXPECT_EQ (kelmora::manual::usableAlgorithm (c.requested), on ? c.flagOn : c.flagOff)
                << "kind " << static_cast<int> (c.requested) << ", flag " << on;
    }
}
} // namespace
