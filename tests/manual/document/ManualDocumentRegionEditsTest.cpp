/*
 * Exercises how a document stores hand-made region edits, finds sung runs that no note covers, and
 * takes in settings. Apart from a few empty documents that check behaviour without a take, the
 * tests work on a fresh BoundDocument. Region edits go in through setRegionEdit and out through
 * restoreDetectedRegion. Both report by their return value whether anything changed, and
 * getRegionEdits and the undo history are then compared with that answer. The auto-tune and
 * classification setters change state too, but leave no undo step.
 */
#include "manual/document/DocumentFixtures.h"

#include <gtest/gtest.h>

namespace kelmora::manual
{
namespace
{
using test::BoundDocument;
using Region = ManualDocument::RegionEdit;

TEST (ManualDocumentRegions, RegionEditsMustLieInsideTheTake)
{
    // Each edit is paired with the expected answer. The last one sits just inside two limits: 1.0
    // to 1.0051 lasts 5.1 ms, and kind 4 is accepted where kind 5 is refused.
    const std::vector<std::pair<Region, bool>> cases {
        { { 1.0, 1.004, 0, true }, false },          // shorter than 5 ms
        { { 9.5, 10.1, 0, true }, false },           // ends 0.1 s after the take
        { { 9.5, 10.0 + 1.0e-10, 0, true }, true },  // within the tolerance
        { { 1.0, 2.0, 5, true }, false },            // no such kind
        { { -0.1, 1.0, 0, true }, false },
        { { 1.0, std::nan (""), 0, true }, false },
        { { 1.0, 1.0051, 4, false }, true },
    };
    for (const auto& [edit, accepted] : cases)
    {
        // A new document per case, so the count of 0 or 1 below reflects this edit alone and no
        // earlier one can be overlapped and replaced.
        BoundDocument bound;
        EXPECT_EQ (bound.document.setRegionEdit (edit), accepted) << edit.start << ".." << edit.end;
        EXPECT_EQ (bound.document.getRegionEdits().size(), accepted ? 1u : 0u);
    }

    ManualDocument sourceless; // no take: no length to fit in
    EXPECT_FALSE (sourceless.setRegionEdit ({ 0.0, 0.5, 0, true }));
}

TEST (ManualDocumentRegions, AnEditReplacesTheEditsItOverlapsInOneStep)
{
    BoundDocument bound;
    auto& document = bound.document;
    // The later region goes in first, so that front() below shows sorting by start and not
    // insertion order.
    ASSERT_TRUE (document.setRegionEdit ({ 1.9, 2.5, 1, true }));
    ASSERT_TRUE (document.setRegionEdit ({ 0.5, 1.2, 0, true }));
    EXPECT_FALSE (document.setRegionEdit ({ 0.5, 1.2, 0, true })); // the same edit again
    EXPECT_EQ (document.undoManager.getUndoDescriptions().size(), 2);
    const auto before = document.getRegionEdits();
    EXPECT_EQ (before.front().start, 0.5); // kept in start order

    // Overlaps 0.5 to 1.2 by 0.2 s and 1.9 to 2.5 by 0.1 s. Both are removed whole; their parts
    // outside 1.0 to 2.0 are not kept as trimmed edits.
    ASSERT_TRUE (document.setRegionEdit ({ 1.0, 2.0, 2, false }));
    EXPECT_EQ (document.getRegionEdits(), (std::vector<Region> { { 1.0, 2.0, 2, false } }));
    document.undoManager.undo();
    EXPECT_EQ (document.getRegionEdits(), before);
    // Brings the 1.0 to 2.0 edit back, which the touching case below needs as its neighbour.
    document.undoManager.redo();

    // Touching ends do not overlap.
    ASSERT_TRUE (document.setRegionEdit ({ 2.0, 3.0, 3, true }));
    ASSERT_TRUE (document.setRegionEdit ({ 0.2, 0.4, 3, true }));
    EXPECT_EQ (document.getRegionEdits(),
               (std::vector<Region> { { 0.2, 0.4, 3, true }, { 1.0, 2.0, 2, false }, { 2.0, 3.0, 3, true } }));
}

TEST (ManualDocumentRegions, RestoringADetectedRegionRemovesEveryOverlappingEditInOneStep)
{
    BoundDocument bound;
    auto& document = bound.document;
    ASSERT_TRUE (document.setRegionEdit ({ 0.5, 1.0, 0, true }));
    ASSERT_TRUE (document.setRegionEdit ({ 1.2, 1.4, 2, false }));
    ASSERT_TRUE (document.setRegionEdit ({ 1.5, 1.8, 3, true }));
    ASSERT_TRUE (document.setRegionEdit ({ 2.0, 2.5, 1, true }));
    const auto before = document.getRegionEdits();
    const auto steps = document.undoManager.getUndoDescriptions().size();

    EXPECT_FALSE (document.restoreDetectedRegion ({ 1.0, 1.2, 0, true })) << "touching ends do not overlap";
    EXPECT_EQ (document.undoManager.getUndoDescriptions().size(), steps) << "nothing removed, no step";

    // Overlaps 1.2 to 1.4 and 1.5 to 1.8. Those edits have kinds 2 and 3 while the argument has
    // kind 0, so the time span decides what is removed, not the kind.
    EXPECT_TRUE (document.restoreDetectedRegion ({ 1.3, 1.6, 0, true }));
    EXPECT_EQ (document.getRegionEdits(), (std::vector<Region> { { 0.5, 1.0, 0, true }, { 2.0, 2.5, 1, true } }));
    EXPECT_EQ (document.undoManager.getUndoDescription(), "Restore detected region");
    document.undoManager.undo();
    EXPECT_EQ (document.getRegionEdits(), before) << "one undo brings both back, in order";
}

TEST (ManualDocumentRegions, AbsentPropertiesReadAsDefaults)
{
    ManualDocument document;
    EXPECT_TRUE (document.getVocalHandling());
    // Built by hand because setRegionEdit refuses a document without a take. With only start and
    // end present, the kind reads as 0 and the flag as false.
    juce::ValueTree region ("REGION");
    region.setProperty ("start", 1.0, nullptr);
    region.setProperty ("end", 2.0, nullptr);
    document.regionEdits.appendChild (region, nullptr);
    EXPECT_EQ (document.getRegionEdits(), (std::vector<Region> { { 1.0, 2.0, 0, false } }));

    // The vocal flag is a property of the tree that holds the regions, not of a single region.
    document.regionEdits.setProperty ("vocal", false, nullptr);
    EXPECT_FALSE (document.getVocalHandling());
}

TEST (ManualDocumentRegions, MissedNotesAreVoicedRunsBetweenNotes)
{
    struct Case
    {
        double t;
        bool found;
        double start, end;
    };
    // Half of a 5 ms frame hop. The run around 1.75 is thus expected from 1.5025 to 1.9975, and
    // the one around 3.1 from 2.9975 to 3.2975.
    constexpr double halfHop = 0.0025;
    const std::vector<Case> cases {
        { 0.75, false, 0, 0 },                    // inside note 1
        { 0.25, false, 0, 0 },                    // unvoiced
        // Between notes 2 and 3 the run keeps each frame's half-hop cell off the notes.
        { 1.75, true, 1.5 + halfHop, 2.0 - halfHop },
        { 3.1, true, 3.0 - halfHop, 3.3 - halfHop }, // free run: half a hop either side
        { 3.505, false, 0, 0 },                   // a run of 20 ms is too short
        { 9.0, false, 0, 0 },                     // after the last frame
        { std::nan (""), false, 0, 0 },
    };
    BoundDocument bound;
    for (const auto& c : cases)
    {
        const auto span = bound.document.missedNoteAt (c.t);
        // Stops the test on a mismatch; start and end of a case count only where a span is
        // expected.
        ASSERT_EQ (span.has_value(), c.found) << c.t;
        if (span)
        {
            EXPECT_NEAR (span->first, c.start, 1.0e-9) << c.t;
            EXPECT_NEAR (span->second, c.end, 1.0e-9) << c.t;
        }
    }

    ManualDocument unanalysed;
    EXPECT_FALSE (unanalysed.missedNoteAt (1.0).has_value());
}

TEST (ManualDocumentRegions, SettersClampAndStayOutsideTheHistory)
{
    BoundDocument bound;
    auto& document = bound.document;
    // Every value is out of range and lands on its nearest limit, except the mask, where 0x1FFF
    // loses its thirteenth bit and becomes 0xFFF.
    document.setAutoTune ({ -5.0, 500.0, 150.0, 14, -1, 0x1FFF });
    EXPECT_EQ (document.autoTune, (ManualDocument::AutoTune { 0.0, 200.0, 100.0, 11, 0, 0xFFF }));

    document.setAutoTune ({ std::nan (""), 10.0, 0.0, 0, 0, 0 });
    // The 10.0 in the refused call was valid by itself, yet the 200.0 from the call before stays.
    EXPECT_EQ (document.autoTune.retuneMs, 200.0); // a non-finite setting is refused as a whole

    setExperimentalAlgorithms (false);
    // Detection and choice are stored separately: detected keeps polySustain, while the automatic
    // passed as the choice is resolved to a concrete kind, here soloMelody.
    document.setClassification (AlgorithmKind::polySustain, AlgorithmKind::automatic, true, 0.6f, { "held chords" });
    EXPECT_EQ (document.algorithmState.detected, AlgorithmKind::polySustain);
    EXPECT_EQ (document.algorithmState.choice, AlgorithmKind::soloMelody);
    EXPECT_TRUE (document.algorithmState.classified);
    EXPECT_TRUE (document.algorithmState.review);
    EXPECT_EQ (document.algorithmState.reasons, juce::StringArray { "held chords" });

    document.setClassification (AlgorithmKind::polySustain, AlgorithmKind::polySustain, false, 0.9f, {});
    // With the experimental setting off, a polySustain choice is stored as general. The requested
    // kind is left at automatic, since a classification does not overwrite it.
    EXPECT_EQ (document.algorithmState.choice, AlgorithmKind::general);
    EXPECT_EQ (document.algorithmState.requested, AlgorithmKind::automatic);
    EXPECT_FALSE (document.undoManager.canUndo());
}
} // namespace
} // namespace kelmora::manual
