/*
 * Checks edits to a note's pitch, gain, fades and levelling. Values are stored as properties of
 * the note, and several edits remove a property instead of writing a neutral value, so the tests
 * look at raw properties as well as at the decoded note. Return values matter too: most of these
 * edits report false when nothing changes, and the undo history must then stay as it was.
 * BoundDocument supplies three notes detected at 60.25, 62 and 64.
 */
#include "manual/document/DocumentFixtures.h"

#include "dsp/ScaleQuantizer.h"

#include <gtest/gtest.h>

namespace kelmora::manual::manual_document_pitch_edits_test
{
namespace
{
using test::BoundDocument;
using Shape = ManualDocument::Shape;

// Looks at the stored property itself, since a decoded note shows the same value for a missing
// property and for one holding the default. An unknown id also gives false, so callers must use an
// id that exists.
bool holds (const ManualDocument& document, juce::int64 id, const char* property)
{
    for (const auto& child : document.notes)
        if ((juce::int64) child["id"] == id)
            return child.hasProperty (property);
    return false;
}

TEST (ManualDocumentPitchEdits, TransposeFoldsTheMacroAndClamps)
{
    BoundDocument bound; // note 1 sits at 60.25
    bound.setProperty (1, "macroCentre", 1.0);
    bound.setProperty (1, "macroTarget", 60.0);
    ASSERT_TRUE (bound.document.transpose ({ 1 }, 2.0));
    // At full strength the macro pulled the note from 60.25 to 60, a shift of -0.25. That shift
    // joins the transpose, giving -0.25 + 2 = 1.75, and the macro is removed so it cannot count
    // twice.
    EXPECT_DOUBLE_EQ (bound.note (1).transpose, 1.75);
    EXPECT_FALSE (holds (bound.document, 1, "macroCentre"));
    EXPECT_FALSE (holds (bound.document, 1, "macroTarget"));

    // The limits are not symmetrical: 30 up stops at 24, and 30 down stops at about -9.19. The
    // comparison is exact, so a rounded lower limit would fail.
    for (const auto& [semitones, expected] : std::vector<std::pair<double, double>> { { 30.0, 24.0 },
                                                                                      { -30.0, -9.18641798825166 } })
    {
        // Transposing adds to the present value, so each case needs its own document.
        BoundDocument fresh;
        fresh.document.transpose ({ 2 }, semitones);
        EXPECT_EQ (fresh.note (2).transpose, expected);
    }
}

TEST (ManualDocumentPitchEdits, AnUnknownIdRefusesEditsButRestoresSkipIt)
{
    BoundDocument bound;
    bound.setProperty (1, "transpose", 3.0);
    // One unknown id refuses the whole edit, so even the valid note 1 keeps its 3 semitones.
    EXPECT_FALSE (bound.document.transpose ({ 1, 42 }, 1.0));
    EXPECT_EQ (bound.note (1).transpose, 3.0);
    EXPECT_TRUE (bound.document.restorePitch ({ 1, 42 }));
    EXPECT_EQ (bound.note (1).transpose, 0.0);
}

TEST (ManualDocumentPitchEdits, PitchMacroTargets)
{
    struct Case
    {
        float centre;
        double transpose;
        bool includeTransposed;
        bool withScale;
        bool pulled;
        double target;
    };
    // Without a scale the target is the nearest semitone. With one, it is the nearest note of the
    // scale: 61.2 is 0.8 from D and 1.2 from C, so D wins.
    const std::vector<Case> cases {
        { 60.5f, 0.0, false, false, true, 61.0 },  // halves round away from zero
        { 59.5f, 0.0, false, false, true, 60.0 },
        { 60.0f, 0.5, false, false, false, 0.0 },  // transposed notes are left alone...
        { 60.0f, 0.5, true, false, true, 61.0 },   // ...unless asked, then centre + transpose counts
        { 61.2f, 0.0, false, true, true, 62.0 },   // C major: D is nearer than C
        { 61.0f, 0.0, false, true, true, 60.0 },   // C# ties between C and D: the lower wins
        { 0.0f, 0.0, true, false, false, 0.0 },    // no detected pitch
    };
    const dsp::ScaleQuantizer cMajor { 0, 1, 0x0FFF };
    for (const auto& c : cases)
    {
        BoundDocument bound;
        bound.setProperty (1, "centre", c.centre);
        bound.setProperty (1, "transpose", c.transpose);
        // The drift amount of -1 leaves that half of the macro out, so the result depends on the
        // centre half alone.
        const bool done = bound.document.applyPitchMacro ({ 1 }, 0.5, -1.0, c.withScale ? &cMajor : nullptr,
                                                          c.includeTransposed);
        EXPECT_EQ (done, c.pulled) << c.centre << " + " << c.transpose;
        EXPECT_EQ (bound.note (1).macroTarget, c.target) << c.centre << " + " << c.transpose;
        // The strength is stored beside the target and not mixed into it: 60.5 at strength 0.5
        // still has target 61. A note that was not pulled shows 0 for both.
        EXPECT_EQ (bound.note (1).macroCentre, c.pulled ? 0.5 : 0.0);
    }
}

TEST (ManualDocumentPitchEdits, NegativeMacroHalvesAreLeftAloneAndZeroRemoves)
{
    BoundDocument bound;
    bound.setProperty (1, "macroDrift", 0.3);
    ASSERT_TRUE (bound.document.applyPitchMacro ({ 1 }, 0.5, -1.0, nullptr, true));
    EXPECT_EQ (bound.note (1).macroDrift, 0.3);
    EXPECT_EQ (bound.note (1).macroCentre, 0.5);

    // The roles are swapped here: the negative centre keeps its 0.5, while a drift of zero removes
    // the property.
    ASSERT_TRUE (bound.document.applyPitchMacro ({ 1 }, -1.0, 0.0, nullptr, true));
    EXPECT_FALSE (holds (bound.document, 1, "macroDrift"));
    EXPECT_EQ (bound.note (1).macroCentre, 0.5);

    ASSERT_TRUE (bound.document.applyPitchMacro ({ 1 }, 0.0, 0.8, nullptr, true));
    // The target has no meaning without a centre strength, so both properties go together.
    EXPECT_FALSE (holds (bound.document, 1, "macroCentre"));
    EXPECT_FALSE (holds (bound.document, 1, "macroTarget"));
    EXPECT_EQ (bound.note (1).macroDrift, 0.8);
}

TEST (ManualDocumentPitchEdits, SnapPullsTransposedNotesAllTheWayAndKeepsDrift)
{
    BoundDocument bound;
    bound.setProperty (2, "transpose", 1.3); // 63.3 -> E flat is not in C major: E
    bound.setProperty (2, "macroDrift", 0.4);
    ASSERT_TRUE (bound.document.snapToScale ({ 2, 3 }, dsp::ScaleQuantizer { 0, 1, 0x0FFF }));
    EXPECT_EQ (bound.note (2).macroTarget, 64.0);
    EXPECT_EQ (bound.note (2).macroCentre, 1.0);
    EXPECT_EQ (bound.note (2).macroDrift, 0.4);
    // Note 3 already sits on 64, a note of the scale, but still receives the macro with its own
    // pitch as target.
    EXPECT_EQ (bound.note (3).macroTarget, 64.0);
    EXPECT_FALSE (bound.document.snapToScale ({ 2, 9 }, dsp::ScaleQuantizer {}));
}

TEST (ManualDocumentPitchEdits, AMacroAlreadyInPlaceChangesNothing)
{
    BoundDocument bound;
    auto& document = bound.document;
    const dsp::ScaleQuantizer cMajor { 0, 1, 0x0FFF };
    ASSERT_TRUE (document.snapToScale ({ 2, 3 }, cMajor));
    // JUCE reports 0 actions once a new transaction has been opened and nothing added. An
    // unchanged count therefore shows that the refused calls neither wrote anything nor opened a
    // transaction.
    const auto steps = document.undoManager.getNumActionsInCurrentTransaction();
    EXPECT_FALSE (document.snapToScale ({ 2, 3 }, cMajor));
    // Full strength with the drift left out is what the snap already stored, so this call has
    // nothing to change.
    EXPECT_FALSE (document.applyPitchMacro ({ 2 }, 1.0, -1.0, &cMajor, true));
    EXPECT_EQ (document.undoManager.getNumActionsInCurrentTransaction(), steps);

    EXPECT_TRUE (document.applyPitchMacro ({ 2 }, 1.0, 0.5, &cMajor, true)) << "the drift half still changes";
    EXPECT_FALSE (document.applyPitchMacro ({ 2 }, 1.0, 0.5, &cMajor, true));
    EXPECT_TRUE (document.applyPitchMacro ({ 2 }, 0.0, 0.0, nullptr, true));
    EXPECT_FALSE (document.applyPitchMacro ({ 2 }, 0.0, 0.0, nullptr, true)) << "nothing left to remove";
}

TEST (ManualDocumentPitchEdits, RestoresTakePartOnlyWhereTheEditIs)
{
    struct Case
    {
        const char* property;
        double value;
        // A pointer to the restore method under test, so that one loop can cover all four.
        bool (ManualDocument::*restore) (const std::vector<juce::int64>&);
        bool takesPart;
    };
    // Some properties count as an edit by being present, others only when they differ from
    // neutral. Thus levelDelta at 0 takes part, but gainDb at 0 and drift at 1 do not.
    const std::vector<Case> cases {
        { "levelDelta", 0.0, &ManualDocument::restoreGain, true }, // holding the property is enough
        { "gainDb", 0.0, &ManualDocument::restoreGain, false },
        { "macroCentre", 0.5, &ManualDocument::restorePitch, true },
        { "drift", 1.0, &ManualDocument::restoreDrift, false },
        { "macroDrift", 0.2, &ManualDocument::restoreDrift, true },
        { "fadeCurve", 2.0, &ManualDocument::restoreFades, true },
        { "fadeOutSeconds", 0.0, &ManualDocument::restoreFades, false },
    };
    for (const auto& c : cases)
    {
        BoundDocument bound;
        bound.setProperty (1, c.property, c.value);
        EXPECT_EQ ((bound.document.*c.restore) ({ 1 }), c.takesPart) << c.property;
        // This also relies on the fixture's setProperty leaving no undo step of its own.
        EXPECT_EQ (bound.document.undoManager.canUndo(), c.takesPart) << c.property;
    }

    BoundDocument bound;
    bound.setProperty (1, "gainDb", -4.0);
    bound.setProperty (1, "levelDelta", 2.0);
    bound.setProperty (1, "levelLift", 1.0);
    bound.document.restoreGain ({ 1 });
    EXPECT_EQ (bound.note (1).gainDb, 0.0);
    // Restoring the gain also clears the levelling: the measured distance and its strength are
    // removed together.
    EXPECT_FALSE (holds (bound.document, 1, "levelDelta"));
    EXPECT_FALSE (holds (bound.document, 1, "levelLift"));
}

TEST (ManualDocumentPitchEdits, ShapeValuesAreClamped)
{
    BoundDocument bound;
    auto& document = bound.document;
    ASSERT_TRUE (document.setShape ({ 1 }, Shape::fadeCurve, 10.0));
    // Values outside 0.25 to 4 are brought to the nearer limit and still accepted.
    EXPECT_EQ (bound.note (1).fadeCurve, 4.0);
    ASSERT_TRUE (document.setShape ({ 1 }, Shape::fadeCurve, 0.1));
    EXPECT_EQ (bound.note (1).fadeCurve, 0.25);

    // Setting a value already held still counts as done but leaves no step.
    document.undoManager.clearUndoHistory();
    EXPECT_TRUE (document.setShape ({ 1 }, Shape::fadeCurve, 0.25));
    EXPECT_FALSE (document.undoManager.canUndo());

    document.setShape ({ 1, 2 }, Shape::vibrato, 2.0);
    document.undoManager.clearUndoHistory();
    // Both notes are already at the upper limit of 2, so neither can move. Unlike setShape,
    // adjustShape then reports false.
    EXPECT_FALSE (document.adjustShape ({ 1, 2 }, Shape::vibrato, 0.5));
    EXPECT_FALSE (document.undoManager.canUndo());
    EXPECT_TRUE (document.adjustShape ({ 1, 2 }, Shape::vibrato, -2.5));
    // 2.0 - 2.5 would be -0.5, which is held at 0.
    EXPECT_EQ (bound.note (2).vibrato, 0.0);
}

TEST (ManualDocumentPitchEdits, RelativeGainStaysWithinItsRange)
{
    BoundDocument bound;
    bound.setProperty (1, "gainDb", -60.0);
    bound.setProperty (2, "gainDb", -60.0);
    EXPECT_FALSE (bound.document.adjustGain ({ 1, 2 }, -10.0));

    bound.setProperty (2, "gainDb", -20.0);
    // One note that can still move is enough for success; note 1 stays at the -60 dB floor.
    EXPECT_TRUE (bound.document.adjustGain ({ 1, 2 }, -10.0));
    EXPECT_EQ (bound.note (1).gainDb, -60.0);
    EXPECT_EQ (bound.note (2).gainDb, -30.0);
}

TEST (ManualDocumentPitchEdits, LevellingMovesNotesTowardsTheirMedian)
{
    // Notes at -20, -30 and -26 dB: the target is -26.
    BoundDocument bound;
    // The first amount is the strength for raising quiet notes and the second the one for lowering
    // loud notes. The ids are out of time order on purpose, as the median does not depend on it.
    ASSERT_TRUE (bound.document.levelNotes ({ 3, 2, 1 }, 1.0, 0.5));
    // The full distance is stored, -26 - (-20) = -6, with the strength of 0.5 kept separately.
    // Note 2 likewise gets -26 - (-30) = 4.
    EXPECT_DOUBLE_EQ (bound.note (1).levelDelta, -6.0);
    EXPECT_EQ (bound.note (1).levelReduce, 0.5);
    EXPECT_DOUBLE_EQ (bound.note (2).levelDelta, 4.0);
    EXPECT_EQ (bound.note (2).levelLift, 1.0);
    EXPECT_FALSE (holds (bound.document, 3, "levelDelta")); // already at the target

    // No lift: the note that would have to be raised loses its levelling.
    ASSERT_TRUE (bound.document.levelNotes ({ 1, 2, 3 }, 0.0, 1.0));
    EXPECT_FALSE (holds (bound.document, 2, "levelDelta"));
    EXPECT_FALSE (holds (bound.document, 2, "levelLift"));
    EXPECT_EQ (bound.note (1).levelReduce, 1.0);

    // A negative amount keeps each note's stored strength; nothing changes, nothing is recorded.
    bound.document.undoManager.clearUndoHistory();
    // Note 2 has no strength stored to keep, and note 1 already holds a reduction of 1.
    EXPECT_FALSE (bound.document.levelNotes ({ 1, 2, 3 }, -1.0, 1.0));
    EXPECT_FALSE (bound.document.undoManager.canUndo());
}

TEST (ManualDocumentPitchEdits, LevellingMeasuresOnlyNotesWithEnoughClearFrames)
{
    // Note 2's inner span (1.075..1.425 s, 70 frames) needs at least half of them clear.
    for (const auto& [clearFrames, measured] : std::vector<std::pair<int, bool>> { { 35, true }, { 34, false } })
    {
        auto analysis = std::make_shared<Analysis> (*test::sungAnalysis());
        const auto [first, last] = analysis->framesIn (1.075, 1.425);
        // The counts 35 and 34 test the half-way limit only while the span holds 70 frames, so a
        // different frame spacing must stop the test here.
        ASSERT_EQ (last - first, 70u);
        // Frames from this point on become unclear, including those of note 3. Note 1 lies earlier
        // and stays measurable.
        for (auto i = first + (size_t) clearFrames; i < analysis->frames.size(); ++i)
            analysis->frames[i].clarity = 0.5f;

        ManualDocument document;
        document.setSource (test::tenSecondTake());
        document.setAnalysis (analysis);
        // With 34 clear frames note 2 drops out. Note 1 is then alone and has no distance from its
        // own median, so nothing is levelled.
        EXPECT_EQ (document.levelNotes ({ 1, 2 }, 1.0, 1.0), measured) << clearFrames;
    }

    ManualDocument unanalysed;
    unanalysed.setSource (test::tenSecondTake());
    unanalysed.notes.appendChild (ManualDocument::makeNote (1, 0.5, 1.0, 0.0), nullptr);
    unanalysed.notes.appendChild (ManualDocument::makeNote (2, 1.0, 1.5, 0.0), nullptr);
    // Levels are measured on analysis frames, so without an analysis there is nothing to level.
    EXPECT_FALSE (unanalysed.levelNotes ({ 1, 2 }, 1.0, 1.0));
}

TEST (ManualDocumentPitchEdits, OctaveRepairMovesTheCentreFromItsDetectedValue)
{
    BoundDocument bound; // note 2 detected at 62
    auto& document = bound.document;
    ASSERT_TRUE (document.setOctaveFix ({ 2 }, 3));
    // The request for 3 octaves is held at 2, so the centre moves by 24 semitones, from 62 to 86.
    EXPECT_EQ (bound.note (2).octaveFix, 2);
    EXPECT_EQ (bound.note (2).centre, 86.0f);
    // The value already held changes nothing, and the edit reports false.
    EXPECT_FALSE (document.setOctaveFix ({ 2 }, 2));

    ASSERT_TRUE (document.setOctaveFix ({ 2 }, -1));
    // Counted from the detected 62, not from the current 86: 62 - 12 = 50. Switching between
    // repairs therefore never adds up.
    EXPECT_EQ (bound.note (2).centre, 50.0f);
    ASSERT_TRUE (document.setOctaveFix ({ 2 }, 0));
    EXPECT_EQ (bound.note (2).centre, 62.0f);
    EXPECT_FALSE (holds (document, 2, "octaveFix"));

    document.algorithmState.requested = AlgorithmKind::rhythmic; // events without pitch
    EXPECT_FALSE (document.setOctaveFix ({ 2 }, 1));
}
} // namespace
} // namespace kelmora::manual
