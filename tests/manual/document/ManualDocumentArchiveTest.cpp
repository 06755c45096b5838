/*
 * Tests how a `ManualDocument` is written to and read from its archive, a tree of properties and
 * children. Most tests save a small bound document, change a copy of that tree and load it,
 * expecting either a refusal with a given message and an untouched document, or a successful load
 * with repaired values and an empty undo history. Others fix the schema number the writer picks,
 * the order of its properties and the exact text of stored fixture files. The last ones push
 * random documents through a round trip and random damage through the loader. A `ValueTree` is a
 * handle to shared data, so tests that reuse one archive must copy it before changing it.
 */
#include "manual/document/DocumentFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <iostream>
#include <random>
#include <set>

namespace kelmora::manual
{
namespace
{
using test::BoundDocument;
using test::snapshotOf;
using Note = ManualDocument::Note;
using Shape = ManualDocument::Shape;

// The result refers to the same data as the parent, so setting a property on it changes the
// archive. A missing type gives an invalid tree.
juce::ValueTree child (juce::ValueTree tree, const char* type)
{
    return tree.getChildWithName (type);
}

// Takes a position, not an id: index 0 is the note with id 1 in the sample archive.
juce::ValueTree noteAt (juce::ValueTree archive, int index)
{
    return child (archive, "NOTES").getChild (index);
}

/** The archive of the bound sample document: notes 1 [0.5, 1), 2 [1, 1.5), 3 [2, 2.5), schema 5. */
juce::ValueTree sampleArchive()
{
    BoundDocument bound;
    return bound.document.save();
}

/** Everything a load replaces or must leave alone, comparable as a whole. */
struct FullState
{
    // The snapshot covers notes, regions and vocal handling. The XML adds the rest of what is
    // saved, such as the source, the id counter and the algorithm, and the last two fields watch
    // the undo history.
    test::DocumentSnapshot content;
    juce::String archiveXml;
    juce::StringArray undoSteps;
    bool canRedo = false;

    bool operator== (const FullState&) const = default;
};

FullState fullStateOf (const ManualDocument& document)
{
    // Saving inside the comparison relies on `save` leaving the document as it is. Otherwise
    // taking the first state would already alter what the second one is compared with.
    return { snapshotOf (document), document.save().toXmlString(), document.undoManager.getUndoDescriptions(),
             document.undoManager.canRedo() };
}

/** A bound document with one undo step, the state every failing load must leave alone. */
struct EditedDocument : BoundDocument
{
    // The transposed note and its undo step differ from anything in the sample archive, so a load
    // that replaced the notes or cleared the history before failing would show.
    EditedDocument() { document.transpose ({ 2 }, 1.0); }
};

//==============================================================================
TEST (ManualDocumentArchive, EveryBrokenArchiveIsRefusedWithItsMessageAndChangesNothing)
{
    using Mutation = std::function<juce::ValueTree (juce::ValueTree)>;
    // Spoils one property of one note, chosen by position. The default schema 13 admits the newer
    // properties, so the value itself is what gets refused. A lower schema turns the same helper
    // into a version check: `sibilantDb` at -3 is refused under schema 6 because it needs 7.
    const auto set = [] (int note, const char* property, juce::var value, int schema = 13) -> Mutation
    {
        // Captures by value, because the mutation is stored in the table and runs long after the
        // helper's arguments are gone.
        return [=] (juce::ValueTree archive)
        {
            archive.setProperty ("schema", schema, nullptr);
            noteAt (archive, note).setProperty (property, value, nullptr);
            return archive;
        };
    };
    // Changes a property of the archive's root. A void value, written as `{}` in the table,
    // removes the property instead of setting it.
    const auto root = [] (const char* property, juce::var value) -> Mutation
    {
        return [=] (juce::ValueTree archive)
        {
            if (value.isVoid())
                archive.removeProperty (property, nullptr);
            else
                archive.setProperty (property, value, nullptr);
            return archive;
        };
    };
    const auto takeProperty = [] (const char* property, juce::var value) -> Mutation
    {
        return [=] (juce::ValueTree archive)
        {
            child (archive, "SOURCE").setProperty (property, value, nullptr);
            return archive;
        };
    };
    // Adds handles to the third note, each as a pair of source and playback positions within the
    // note, where 0.5 is the middle. Another `type` checks that foreign children are refused.
    const auto handles = [] (std::vector<std::pair<juce::var, juce::var>> points, const char* type = "TIME_HANDLE") -> Mutation
    {
        return [=] (juce::ValueTree archive)
        {
            archive.setProperty ("schema", 13, nullptr);
            // The note comes from the archive by handle, so children appended to it appear in the
            // archive that is returned.
            auto note = noteAt (archive, 2);
            for (const auto& [source, playback] : points)
            {
                juce::ValueTree handle (type);
                handle.setProperty ("source", source, nullptr);
                handle.setProperty ("playback", playback, nullptr);
                note.appendChild (handle, nullptr);
            }
            return archive;
        };
    };
    // Each entry holds start, end and kind. The kind travels as a double so that all three fit in
    // one array.
    const auto regions = [] (std::vector<std::array<double, 3>> list, int schema = 13) -> Mutation
    {
        return [=] (juce::ValueTree archive)
        {
            archive.setProperty ("schema", schema, nullptr);
            juce::ValueTree edits ("REGION_EDITS");
            for (const auto& [start, end, kind] : list)
            {
                juce::ValueTree region ("REGION");
                region.setProperty ("start", start, nullptr);
                region.setProperty ("end", end, nullptr);
                region.setProperty ("kind", kind, nullptr);
                edits.appendChild (region, nullptr);
            }
            archive.appendChild (edits, nullptr);
            return archive;
        };
    };
    const auto withoutChild = [] (const char* type) -> Mutation
    {
        return [=] (juce::ValueTree archive)
        {
            archive.removeChild (archive.getChildWithName (type), nullptr);
            return archive;
        };
    };

    struct Case
    {
        const char* what;
        Mutation mutate;
        const char* message;
    };
    // The expected message shows which check refused the archive, so a row should break one rule
    // and pass the checks made before it. The sums behind some rows: moving note 1 from 0.5 s by
    // -0.6 s starts it before 0, moving note 3 by 7.6 s ends it at 10.1 s in a 10 s take, and a
    // handle from 0.1 to 0.5 stretches the first part fivefold.
    const std::vector<Case> cases {
        { "other type", [] (juce::ValueTree a) { juce::ValueTree other ("KELMORA_MANUAL_SESSION");
                                                 // Carries over the whole content, so that the root's
                                                 // type is the one thing that differs.
                                                 other.copyPropertiesAndChildrenFrom (a, nullptr);
                                                 return other; },
          "Not a Manual Mode archive" },
        { "fractional schema", root ("schema", 7.5), "Unsupported Manual archive schema" },
        { "no schema", root ("schema", {}), "Manual Mode archive has no schema version" },
        { "schema 0", root ("schema", 0), "Manual Mode archive has no schema version" },
        { "schema as a word", root ("schema", "five"), "Manual Mode archive has no schema version" },
        { "schema 14", root ("schema", 14), "Manual Mode archive is from a newer version (schema 14)" },
        { "no source", withoutChild ("SOURCE"), "Manual Mode archive has no valid source" },
        { "three channels", takeProperty ("channels", 3), "Manual Mode archive has no valid source" },
        { "1.5 channels", takeProperty ("channels", 1.5), "Manual Mode archive has no valid source" },
        { "empty take", takeProperty ("length", 0), "Manual Mode archive has no valid source" },
        { "over-long take", takeProperty ("length", (juce::int64) 2147483648LL), "Manual Mode archive has no valid source" },
        { "low rate", takeProperty ("sampleRate", 7999.0), "Manual Mode archive has no valid source" },
        { "no id", takeProperty ("id", ""), "Manual Mode archive has no valid source" },
        { "no notes", withoutChild ("NOTES"), "Manual Mode archive has no notes" },
        { "foreign child", [] (juce::ValueTree a) { child (a, "NOTES").appendChild (juce::ValueTree ("NOTEX"), nullptr);
                                                   return a; },
          "Manual Mode archive has a damaged note" },
        { "no centre", [] (juce::ValueTree a) { noteAt (a, 0).removeProperty ("centre", nullptr); return a; },
          "Manual Mode archive has a damaged note" },
        { "hex id", set (0, "id", "0x10"), "Manual Mode archive has a damaged note" },
        { "vibrato 3", set (1, "vibrato", 3.0), "Manual Mode archive has a damaged note" },
        { "sibilance before schema 7", set (1, "sibilantDb", -3.0, 6), "Manual Mode archive has a damaged note" },
        { "transition before schema 11", set (1, "levelTransition", 0.05, 10), "Manual Mode archive has a damaged note" },
        { "id 0", set (0, "id", 0), "Invalid note identity" },
        { "id beyond the largest", set (0, "id", (juce::int64) 9007199254740991LL), "Invalid note identity" },
        { "fractional id", set (0, "id", 1.5), "Manual Mode archive has overlapping or invalid notes" },
        { "repeated id", set (1, "id", 1), "Manual Mode archive has overlapping or invalid notes" },
        { "overlap", set (1, "start", 0.9), "Manual Mode archive has overlapping or invalid notes" },
        { "20 ms note", set (2, "end", 2.02), "Manual Mode archive has overlapping or invalid notes" },
        { "past the take", set (2, "end", 10.01), "Manual Mode archive has overlapping or invalid notes" },
        { "transpose 25", set (2, "transpose", -25.0), "Manual Mode archive has overlapping or invalid notes" },
        { "offset as a word", set (0, "timeOffset", "soon"), "Invalid timing data" },
        { "macro before schema 10", set (0, "macroCentre", 0.5, 9), "Invalid pitch macro" },
        { "macro target 141", set (0, "macroTarget", 141.0), "Invalid pitch macro" },
        { "hard start 2", set (1, "hardStart", 2), "Invalid timing separation" },
        { "hard start before 13", set (1, "hardStart", true, 12), "Invalid timing separation" },
        { "leveling before 12", set (0, "levelDelta", 1.0, 11), "Invalid leveling macro" },
        { "lift 2", set (0, "levelLift", 2.0), "Invalid leveling macro" },
        { "octave repair 0", set (0, "octaveFix", 0), "Invalid octave repair" },
        { "octave repair before 9", set (0, "octaveFix", 1, 8), "Invalid octave repair" },
        { "half an octave", set (0, "octaveFix", 0.5), "Invalid octave repair" },
        { "attack 3", set (0, "attackSpeed", 3.0), "Invalid attack speed" },
        { "attack before 6", set (0, "attackSpeed", 1.5, 5), "Invalid attack speed" },
        { "foreign note child", handles ({ { 0.5, 0.5 } }, "HANDLE"), "Invalid time handle" },
        { "handle as a word", handles ({ { "half", 0.5 } }), "Invalid time handle" },
        { "handle at the end", handles ({ { 1.0, 1.0 } }), "Invalid time-handle ordering or stretch" },
        { "handles backwards", handles ({ { 0.6, 0.6 }, { 0.4, 0.4 } }), "Invalid time-handle ordering or stretch" },
        { "handle stretching 5x", handles ({ { 0.1, 0.5 } }), "Invalid time-handle ordering or stretch" },
        { "regions before 8", regions ({ { 1.0, 2.0, 0 } }, 7),
          "Manual Mode archive has region corrections from a newer version" },
        { "region kind 5", regions ({ { 1.0, 2.0, 5 } }), "Invalid region correction" },
        { "4 ms region", regions ({ { 1.0, 1.004, 0 } }), "Invalid region correction" },
        { "overlapping regions", regions ({ { 1.0, 2.0, 0 }, { 1.5, 3.0, 1 } }), "Invalid region correction" },
        { "region past the take", regions ({ { 9.0, 10.1, 0 } }), "Invalid region correction" },
        { "scale 2.5", set (2, "durationScale", 2.5), "Overlapping or invalid playback timing" },
        { "plays before the take", set (0, "timeOffset", -0.6), "Overlapping or invalid playback timing" },
        { "plays into the note before", set (1, "timeOffset", -0.1), "Overlapping or invalid playback timing" },
        { "plays past the take", set (2, "timeOffset", 7.6), "Overlapping or invalid playback timing" },
    };

    const auto base = sampleArchive();
    // Shows that the unchanged archive loads, so that each refusal below is due to its mutation.
    ASSERT_TRUE (ManualDocument().load (base).wasOk());

    for (const auto& test : cases)
    {
        // A new document per case keeps one wrong outcome from affecting the cases after it.
        EditedDocument edited;
        const auto before = fullStateOf (edited.document);
        // The mutation gets a deep copy. Passing `base` itself would let the changes of all cases
        // pile up in it.
        const auto result = edited.document.load (test.mutate (base.createCopy()));
        EXPECT_TRUE (result.failed()) << test.what;
        EXPECT_EQ (result.getErrorMessage(), juce::String (test.message)) << test.what;
        // Holds the loader to all or nothing: even when a late check such as playback timing
        // fails, notes, source, counters and undo steps must be as before.
        EXPECT_TRUE (fullStateOf (edited.document) == before) << test.what;
    }
}

TEST (ManualDocumentArchive, TheReaderAcceptsTextNumbersAndRepairsWhatItMay)
{
    using Check = std::function<void (const ManualDocument&)>;
    // `mutate` changes the archive in place, and `check` looks at the document after a load that
    // has to succeed.
    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&)> mutate;
        Check check;
    };
    const std::vector<Case> cases {
        { "schema as text with spaces", [] (juce::ValueTree& a) { a.setProperty ("schema", " 12 ", nullptr); },
          [] (const ManualDocument& d) { EXPECT_EQ (d.getNotes().size(), 3u); } },
        { "old schema reads like 5", [] (juce::ValueTree& a) { a.setProperty ("schema", 2, nullptr); },
          [] (const ManualDocument& d) { EXPECT_EQ (d.getNotes().size(), 3u); } },
        { "id as 1e3", [] (juce::ValueTree& a) { noteAt (a, 2).setProperty ("id", "1e3", nullptr); },
          [] (const ManualDocument& d)
          {
              // Text in exponent form is read as a whole number, and the id counter moves just
              // past it.
              EXPECT_EQ (d.getNote (2).id, 1000);
              EXPECT_EQ (d.nextNoteId, 1001);
          } },
        { "next id below the largest", [] (juce::ValueTree& a)
          {
              // A stored counter of 3 would hand out id 7 a second time later on, so the loader
              // raises it to one above the largest id, which is 8.
              a.setProperty ("nextNoteId", 3, nullptr);
              noteAt (a, 2).setProperty ("id", 7, nullptr);
          },
          [] (const ManualDocument& d) { EXPECT_EQ (d.nextNoteId, 8); } },
        { "centre and confidence clamped", [] (juce::ValueTree& a)
          {
              noteAt (a, 0).setProperty ("centre", 150.0, nullptr);
              noteAt (a, 0).setProperty ("confidence", "-1", nullptr);
          },
          [] (const ManualDocument& d)
          {
              // Out-of-range centre and confidence are pulled to their limits, 150 to 140 and -1
              // to 0, where an out-of-range transpose is refused.
              EXPECT_EQ (d.getNote (0).centre, 140.0f);
              EXPECT_EQ (d.getNote (0).confidence, 0.0f);
          } },
        { "unknown property dropped", [] (juce::ValueTree& a) { noteAt (a, 0).setProperty ("colour", "red", nullptr); },
          [] (const ManualDocument& d) { EXPECT_FALSE (d.notes.getChild (0).hasProperty ("colour")); } },
        { "hard start as text 0", [] (juce::ValueTree& a)
          {
              // A false value is legal but is not kept: the note then has no `hardStart` property
              // at all, so a file's spelled-out 0 leaves no trace in the next save.
              a.setProperty ("schema", 13, nullptr);
              noteAt (a, 1).setProperty ("hardStart", "0", nullptr);
          },
          [] (const ManualDocument& d) { EXPECT_FALSE (d.notes.getChild (1).hasProperty ("hardStart")); } },
        { "hard start as text 1", [] (juce::ValueTree& a)
          {
              a.setProperty ("schema", 13, nullptr);
              noteAt (a, 1).setProperty ("hardStart", "1", nullptr);
          },
          [] (const ManualDocument& d) { EXPECT_TRUE (d.getNote (1).hardStart); } },
        { "sibilance 0 at schema 6", [] (juce::ValueTree& a)
          {
              // Below schema 7 a sibilance of 0 is accepted, while -3 under the same schema is
              // refused as damage.
              a.setProperty ("schema", 6, nullptr);
              noteAt (a, 1).setProperty ("sibilantDb", 0, nullptr);
          },
          [] (const ManualDocument& d) { EXPECT_EQ (d.getNote (1).sibilantDb, 0.0); } },
        { "macro at schema 10", [] (juce::ValueTree& a)
          {
              a.setProperty ("schema", 10, nullptr);
              noteAt (a, 0).setProperty ("macroCentre", 0.5, nullptr);
          },
          [] (const ManualDocument& d) { EXPECT_EQ (d.getNote (0).macroCentre, 0.5); } },
        { "no algorithm means solo melody", [] (juce::ValueTree& a) { a.removeProperty ("algorithm", nullptr); },
          [] (const ManualDocument& d) { EXPECT_EQ (d.algorithmState.requested, AlgorithmKind::soloMelody); } },
        { "missing settings take their defaults", [] (juce::ValueTree& a)
          {
              // Loading fills in each of these when it is absent. The id counter becomes 4 because
              // the largest id in the sample is 3.
              for (const auto* name : { "autoRetuneMs", "autoMask", "notesInitialized", "nextNoteId", "analysisVersion" })
                  a.removeProperty (name, nullptr);
              // Converting such a number straight to an integer would be undefined in C++, so it
              // has to be limited first. It ends up as key 11.
              a.setProperty ("autoKey", 1.0e300, nullptr); // clamped, not overflowed
          },
          [] (const ManualDocument& d)
          {
              EXPECT_EQ (d.autoTune.retuneMs, 50.0);
              EXPECT_EQ (d.autoTune.mask, 0xFFF);
              EXPECT_EQ (d.autoTune.key, 11);
              EXPECT_TRUE (d.notesInitialized);
              EXPECT_EQ (d.nextNoteId, 4);
              EXPECT_EQ (d.analysisVersion, 0);
          } },
        { "vocal handling off and a region", [] (juce::ValueTree& a)
          {
              // The sample is saved as schema 5, and region corrections are refused below 8, so
              // the number must be raised along with them.
              a.setProperty ("schema", 8, nullptr);
              juce::ValueTree edits ("REGION_EDITS");
              edits.setProperty ("vocal", "0", nullptr);
              juce::ValueTree region ("REGION");
              region.setProperty ("start", "1", nullptr);
              region.setProperty ("end", 2.0, nullptr);
              region.setProperty ("kind", 4, nullptr);
              edits.appendChild (region, nullptr);
              a.appendChild (edits, nullptr);
          },
          [] (const ManualDocument& d)
          {
              EXPECT_FALSE (d.getVocalHandling());
              // The archive leaves the fourth field out, and it is read as true. The start given
              // as text comes back as the number 1.
              EXPECT_EQ (d.getRegionEdits(), (std::vector<ManualDocument::RegionEdit> { { 1.0, 2.0, 4, true } }));
          } },
    };

    for (const auto& test : cases)
    {
        auto archive = sampleArchive();
        test.mutate (archive);
        EditedDocument edited;
        const auto result = edited.document.load (archive);
        // Stops at the first archive that fails to load, since the checks below would then look at
        // the old content.
        ASSERT_TRUE (result.wasOk()) << test.what << ": " << result.getErrorMessage();
        // `EditedDocument` starts with one undo step, so this shows that the load cleared it. An
        // old step applied to new notes would make no sense.
        EXPECT_FALSE (edited.document.undoManager.canUndo()) << test.what;
        // The old analysis goes as well, so it has to be set again after a load.
        EXPECT_EQ (edited.document.analysis, nullptr);
        test.check (edited.document);
    }
}

TEST (ManualDocumentArchive, OverlapRulesFollowTheStoredAlgorithm)
{
    // Under chords notes may overlap while their starts go forward; under engine events
    // playback may overlap once it starts 30 ms after the previous start.
    struct Case
    {
        const char* algorithm;
        double secondStart, secondOffset;
        bool loads;
    };
    // Note 1 covers 0.5 to 1 s. A second note at 0.9 s overlaps it, which `polySustain` allows and
    // `soloMelody` does not, and one at 0.4 s goes backwards, which `polyAttack` refuses too.
    // Under `general` an offset of -0.45 plays the second note at 0.55 s, 50 ms after the first,
    // and loads. With -0.48 it is 20 ms after and is refused.
    const std::vector<Case> cases {
        { "soloMelody", 0.9, 0.0, false },  { "polySustain", 0.9, 0.0, true }, { "polyAttack", 0.4, 0.0, false },
        { "general", 1.0, -0.45, true },    { "general", 1.0, -0.48, false }, { "soloMelody", 1.0, -0.45, false },
    };
    for (const auto& test : cases)
    {
        auto archive = sampleArchive();
        archive.setProperty ("algorithm", test.algorithm, nullptr);
        noteAt (archive, 1).setProperty ("start", test.secondStart, nullptr);
        noteAt (archive, 1).setProperty ("timeOffset", test.secondOffset, nullptr);
        ManualDocument document;
        EXPECT_EQ (document.load (archive).wasOk(), test.loads) << test.algorithm << " " << test.secondStart;
    }
}

TEST (ManualDocumentArchive, ExperimentalChoicesAreKeptAndAppliedAsGeneralWhileTheSettingIsOff)
{
    auto archive = sampleArchive();
    archive.setProperty ("algorithm", "polyAttack", nullptr);
    archive.setProperty ("algorithmDetected", "polySustain", nullptr);
    archive.setProperty ("algorithmChoice", "rhythmic", nullptr);
    // Above the range on purpose, and given as text. The load limits it to 1.
    archive.setProperty ("algorithmConfidence", "1.5", nullptr);
    archive.setProperty ("algorithmReasons", "loud\nsteady", nullptr);

    ManualDocument document;
    ASSERT_TRUE (document.load (archive).wasOk());
    EXPECT_EQ (document.algorithmState.requested, AlgorithmKind::polyAttack);
    // The requested kind stays `polyAttack`, but what the document can do follows `general`. Code
    // that needs the effective behaviour must ask for the capabilities and not read the request.
    EXPECT_EQ (document.capabilities(), algorithmInfo (AlgorithmKind::general).capabilities);
    EXPECT_TRUE (document.algorithmState.classified);
    EXPECT_EQ (document.algorithmState.detected, AlgorithmKind::polySustain); // kept like the choices
    EXPECT_EQ (document.algorithmState.choice, AlgorithmKind::rhythmic);
    // The archive has no `algorithmReview`, which reads as false.
    EXPECT_FALSE (document.algorithmState.review);
    EXPECT_EQ (document.algorithmState.confidence, 1.0f);
    EXPECT_EQ (document.algorithmState.reasons, juce::StringArray ({ "loud", "steady" }));

    setExperimentalAlgorithms (true);
    ManualDocument experimental;
    ASSERT_TRUE (experimental.load (archive).wasOk());
    // The setting lives outside the document, so it is put back to off for what runs afterwards.
    setExperimentalAlgorithms (false);
    EXPECT_EQ (experimental.algorithmState.requested, AlgorithmKind::polyAttack);
}

TEST (ManualDocumentArchive, OverlappingChordNotesSurviveASaveWhileExperimentalAlgorithmsAreOff)
{
    // Chord notes may overlap; general notes may not. Loading such a document while
    // the setting is off and saving it again must give an archive that loads.
    auto archive = sampleArchive();
    archive.setProperty ("algorithm", "polySustain", nullptr);
    // Note 1 ends at 1 s, so the two notes now overlap by 0.1 s.
    noteAt (archive, 1).setProperty ("start", 0.9, nullptr);

    ManualDocument first;
    ASSERT_TRUE (first.load (archive).wasOk());
    const auto saved = first.save();

    ManualDocument second;
    const auto result = second.load (saved);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // The request has to survive the save. Written as `general`, the overlapping notes would fall
    // under stricter rules and the second load would be refused.
    EXPECT_EQ (second.algorithmState.requested, AlgorithmKind::polySustain);
    EXPECT_EQ (second.getNotes().size(), first.getNotes().size());
}

TEST (ManualDocumentArchive, TheWriterPicksTheLowestSchemaThatHoldsTheContent)
{
    struct Case
    {
        const char* what;
        std::function<void (BoundDocument&)> edit;
        int schema;
    };
    // The newest feature in use decides the number, whatever older ones stand beside it: attack
    // speed needs 6 and leveling 12, but together with a hard start the result is 13. Presence can
    // be enough, since an attack speed of 1.0 already asks for 6.
    const std::vector<Case> cases {
        { "never edited", [] (BoundDocument&) {}, 5 },
        { "attack speed 1 present", [] (BoundDocument& b) { b.setProperty (1, "attackSpeed", 1.0); }, 6 },
        { "breath", [] (BoundDocument& b) { b.setProperty (3, "breathDb", -6.0); }, 7 },
        { "vocal handling off", [] (BoundDocument& b) { b.document.regionEdits.setProperty ("vocal", false, nullptr); }, 8 },
        { "a region", [] (BoundDocument& b) { b.document.setRegionEdit ({ 3.0, 3.5, 1, true }); }, 8 },
        { "octave repair", [] (BoundDocument& b) { b.document.setOctaveFix ({ 2 }, 1); }, 9 },
        { "drift macro", [] (BoundDocument& b) { b.setProperty (2, "macroDrift", 0.5); }, 10 },
        { "transition", [] (BoundDocument& b) { b.setProperty (2, "levelTransition", 0.1); }, 11 },
        { "leveling", [] (BoundDocument& b) { b.setProperty (2, "levelDelta", -1.0); }, 12 },
        { "hard start with everything else", [] (BoundDocument& b)
          {
              b.setProperty (2, "levelDelta", -1.0);
              b.setProperty (1, "attackSpeed", 1.5);
              b.setProperty (2, "hardStart", true);
          },
          13 },
    };
    for (const auto& test : cases)
    {
        BoundDocument bound;
        test.edit (bound);
        const auto archive = bound.document.save();
        EXPECT_EQ ((int) archive["schema"], test.schema) << test.what;
        // Picking too low a number would make the reader refuse the writer's own output, so each
        // archive is also loaded.
        ManualDocument loaded;
        EXPECT_TRUE (loaded.load (archive).wasOk()) << test.what;
    }

    // Vocal handling off without corrections still writes the (empty) REGION_EDITS that says so.
    BoundDocument bound;
    bound.document.regionEdits.setProperty ("vocal", false, nullptr);
    const auto edits = child (bound.document.save(), "REGION_EDITS");
    ASSERT_TRUE (edits.isValid());
    EXPECT_EQ (edits.getNumChildren(), 0);
    EXPECT_FALSE ((bool) edits["vocal"]);
    // With vocal handling on and no corrections the child is left out altogether, so older schemas
    // remain possible.
    EXPECT_FALSE (child (BoundDocument().document.save(), "REGION_EDITS").isValid());
}

TEST (ManualDocumentArchive, RootAndNotePropertiesAreWrittenInTheirOrder)
{
    BoundDocument bound;
    // Fills the detected kind, choice, review flag, confidence and reasons, so that the optional
    // root properties show up in the order checked below.
    bound.document.setClassification (AlgorithmKind::rhythmic, AlgorithmKind::general, true, 0.5f, { "a", "b" });
    // Set in the opposite order to the one expected in the archive, so the test would notice a
    // writer that copied properties in the order they were set.
    bound.setProperty (2, "hardStart", true);
    bound.setProperty (2, "attackSpeed", 1.5);
    const auto archive = bound.document.save();

    juce::StringArray rootNames;
    for (int i = 0; i < archive.getNumProperties(); ++i)
        rootNames.add (archive.getPropertyName (i).toString());
    // The root has a fixed order with the schema first. Notes are written alphabetically instead.
    // Both orders decide the text of the archive, so changing either changes the golden files.
    EXPECT_EQ (rootNames.joinIntoString (","),
               "schema,notesInitialized,nextNoteId,analysisVersion,autoAmount,autoRetuneMs,autoHumanize,autoKey,"
               "autoScale,autoMask,algorithm,algorithmDetected,algorithmChoice,algorithmReview,algorithmConfidence,"
               "algorithmReasons");
    EXPECT_EQ (archive["algorithm"].toString(), "automatic");
    // The reasons are joined with line breaks into one property, and the loader splits them the
    // same way.
    EXPECT_EQ (archive["algorithmReasons"].toString(), "a\nb");
    EXPECT_EQ ((int) archive["analysisVersion"], 5);

    juce::StringArray noteNames;
    const auto note = noteAt (archive, 1);
    for (int i = 0; i < note.getNumProperties(); ++i)
        noteNames.add (note.getPropertyName (i).toString());
    EXPECT_EQ (noteNames.joinIntoString (","),
               "attackSpeed,breathDb,centre,confidence,drift,durationScale,end,fadeCurve,fadeInSeconds,"
               "fadeOutSeconds,formant,gainDb,glide,hardStart,id,levelTransition,sibilantDb,start,timeOffset,"
               "transpose,vibrato");

    // Saving is pure: the document's own trees keep their order.
    EXPECT_EQ (bound.document.notes.getChild (1).getPropertyName (0).toString(), "id");
}

TEST (ManualDocumentArchive, AFailedLoadKeepsTheUndoLimitsAndASuccessfulOneRaisesThem)
{
    // With the framework's limits a long history is trimmed; with the bound limits it is kept.
    const auto historyKept = [] (ManualDocument& document)
    {
        // A throwaway child gives the undo manager something to record without touching a real
        // note. It is added and removed without undo, so the history holds just the numbered
        // steps.
        auto scratch = juce::ValueTree ("SCRATCH");
        document.notes.appendChild (scratch, nullptr);
        for (int step = 0; step < 1500; ++step)
        {
            // Each change gets its own transaction. Without this the changes would gather in one
            // step and the count would say nothing about trimming.
            document.undoManager.beginNewTransaction ("step");
            scratch.setProperty ("value", step, &document.undoManager);
        }
        document.notes.removeChild (scratch, nullptr);
        return document.undoManager.getUndoDescriptions().size();
    };

    // The archive fails for want of a source, and the limits must still be the framework's own,
    // under which part of 1500 steps is thrown away.
    ManualDocument fresh;
    auto broken = sampleArchive();
    broken.removeChild (child (broken, "SOURCE"), nullptr);
    ASSERT_TRUE (fresh.load (broken).failed());
    EXPECT_LT (historyKept (fresh), 1500);

    ManualDocument loaded;
    // The same 1500 steps after a successful load must all remain.
    ASSERT_TRUE (loaded.load (sampleArchive()).wasOk());
    EXPECT_EQ (historyKept (loaded), 1500);
}

//==============================================================================
// Golden archives. Each fixture is the saved form of a document built below; the test
// checks that the writer still produces it byte for byte and that it loads and saves back
// unchanged. Run with TALLOWMERE_REGENERATE_FIXTURES=1 to rewrite them, but only when the
// archive format was changed on purpose and archives of the old form still load: keep a
// copy of the old file as a compatibility fixture before regenerating.

juce::File fixtureFolder()
{
    // The folder is a macro that the build has to define as a path string.
    return juce::File (TALLOWMERE_ARCHIVE_FIXTURES);
}

bool regeneratingFixtures()
{
    // `getenv` gives null for an unset variable, which must be checked before making a string of
    // it. Values other than exactly 1 leave the files alone.
    const char* flag = std::getenv ("TALLOWMERE_REGENERATE_FIXTURES");
    return flag != nullptr && juce::String (flag) == "1";
}

// `schema` is the number the built document should be saved with. It is checked separately from
// the text, so a change in the version choice is reported as such.
struct GoldenDocument
{
    const char* file;
    int schema;
    std::function<void (BoundDocument&)> build;
};

std::vector<GoldenDocument> goldenDocuments()
{
    // Each document mixes its newest feature with older ones. In the last, the hard start needs
    // 13, the transition 11 and vocal handling 8, so the file also pins how older features look
    // under a newer number. In the second, the time handles come along without raising the schema
    // above the 6 that attack speed needs.
    return {
        { "archive-schema05.xml", 5, [] (BoundDocument& b) { b.document.transpose ({ 1 }, 2.0); } },
        { "archive-schema06.xml", 6, [] (BoundDocument& b)
          {
              b.document.setAttackSpeed ({ 3 }, 1.5);
              b.document.setTimeHandles (2, { { 0.5, 0.4 } });
          } },
        { "archive-schema08.xml", 8, [] (BoundDocument& b)
          {
              b.document.setRegionEdit ({ 3.0, 3.25, 2, false });
              b.document.setShape ({ 1 }, Shape::sibilant, -6.0);
              b.document.setAutoTune ({ 75.0, 20.0, 10.0, 9, 6, 0x0A5 });
          } },
        { "archive-schema10.xml", 10, [] (BoundDocument& b)
          {
              b.document.applyPitchMacro ({ 1, 2 }, 0.5, 0.25, nullptr, false);
              b.document.setOctaveFix ({ 3 }, -1);
              b.document.setClassification (AlgorithmKind::soloMelody, AlgorithmKind::soloMelody, true, 0.75f,
                                            { "steady pitch", "one voice" });
          } },
        { "archive-schema13.xml", 13, [] (BoundDocument& b)
          {
              b.document.setHardSeparation ({ 2 }, true);
              b.document.moveTiming ({ 3 }, 0.25);
              b.document.setShape ({ 3 }, Shape::levelTransition, 0.125);
              b.document.regionEdits.setProperty ("vocal", false, nullptr);
              // Set directly on the state, so the file holds a request other than the automatic
              // one with no classification beside it.
              b.document.algorithmState.requested = AlgorithmKind::soloMelody;
          } },
    };
}

TEST (ManualDocumentArchive, GoldenArchivesAreWrittenAndReadBackUnchanged)
{
    const auto folder = fixtureFolder();
    for (const auto& golden : goldenDocuments())
    {
        BoundDocument bound;
        golden.build (bound);
        const auto written = bound.document.save();
        EXPECT_EQ ((int) written["schema"], golden.schema) << golden.file;

        const auto file = folder.getChildFile (golden.file);
        // Rewriting does not skip the checks: the new file is read back and must pass the
        // comparisons below like any other.
        if (regeneratingFixtures())
        {
            folder.createDirectory();
            ASSERT_TRUE (file.replaceWithText (written.toXmlString())) << file.getFullPathName();
        }

        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        const auto text = file.loadFileAsString();
        EXPECT_EQ (written.toXmlString(), text) << golden.file << ": the writer's output changed";

        // The file as the host would hand it back: every value is text now.
        const auto parsed = juce::ValueTree::fromXml (text);
        ManualDocument loaded;
        const auto result = loaded.load (parsed);
        ASSERT_TRUE (result.wasOk()) << golden.file << ": " << result.getErrorMessage();
        // A second save must give the same text, so numbers read from text have to be written with
        // the same digits again.
        EXPECT_EQ (loaded.save().toXmlString(), text) << golden.file;
        // Compares exactly, unlike the tolerances used for random documents. Values in a new
        // golden document must therefore come back from text unchanged.
        EXPECT_EQ (loaded.getNotes(), bound.document.getNotes()) << golden.file;
    }
}

TEST (ManualDocumentArchive, CompatibilityArchivesStillLoad)
{
    // Hand-written archives of older writers: schema 3 (read like 5) and a schema-9 file with
    // its numbers padded and signed the way other writers produced them.
    const auto folder = fixtureFolder();
    // The expectations below are shared, so a file added here must hold the same counts, ids and
    // transpose as these two.
    for (const auto* name : { "archive-compat-schema03.xml", "archive-compat-schema09.xml" })
    {
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        ManualDocument loaded;
        const auto result = loaded.load (juce::ValueTree::fromXml (file.loadFileAsString()));
        ASSERT_TRUE (result.wasOk()) << name << ": " << result.getErrorMessage();
        ASSERT_EQ (loaded.getNotes().size(), 2u) << name;
        EXPECT_EQ (loaded.getNote (1).id, 9) << name;
        EXPECT_EQ (loaded.nextNoteId, 12) << name;
        EXPECT_EQ (loaded.getNote (0).transpose, 1.5) << name;

        // Saving brings it to the current form, which loads again into the same notes.
        ManualDocument again;
        // Goes through XML text and not the tree, so the upgraded form is tested the way it is
        // stored.
        ASSERT_TRUE (again.load (juce::ValueTree::fromXml (loaded.save().toXmlString())).wasOk()) << name;
        EXPECT_EQ (again.getNotes(), loaded.getNotes()) << name;
    }
}

TEST (ManualDocumentArchive, ArchivesEarlierVersionsStoredThroughTheHostsTextStillLoad)
{
    // Written by an earlier version and handed back by the host, whose text keeps 15 to 16
    // digits: a note a rounding step under 30 ms, a region a step under 5 ms, and a playback
    // start a step further into its neighbour than the overlap tolerance (where a shortened
    // move stopped). The edits had kept each limit exactly.
    const auto file = fixtureFolder().getChildFile ("archive-compat-text-rounding.xml");
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    const auto archive = juce::ValueTree::fromXml (file.loadFileAsString());
    const auto notes = child (archive, "NOTES");
    // Makes sure the fixture still has the problem it stands for. If the file were rewritten with
    // a length of 30 ms or more, the load would pass without testing the tolerance.
    ASSERT_LT ((double) notes.getChild (2)["end"] - (double) notes.getChild (2)["start"], 0.03);

    ManualDocument loaded;
    const auto result = loaded.load (archive);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (loaded.getNotes().size(), 3u);
    EXPECT_EQ (loaded.getRegionEdits().size(), 1u);
    // Loading and editing must agree on the tolerance. If the editor's check were stricter, a
    // document that had loaded could refuse later changes.
    EXPECT_TRUE (loaded.timingIsValid (loaded.getNotes())); // and it stays editable
    // The short values are kept as they are and not rounded up to the limit, so loading and saving
    // does not move any edges.
    EXPECT_EQ (loaded.save().toXmlString(), file.loadFileAsString());
}

//==============================================================================
/** A document of many notes with every field set to something other than its default. */
void fillRandomly (ManualDocument& document, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    // Each call draws from the shared generator, so adding, removing or moving one changes all
    // values after it for the same seed.
    const auto between = [&] (double low, double high) { return low + (high - low) * unit (random); };

    SourceAsset take;
    take.id = "random-take";
    take.name = "Random ü take";
    take.path = "/takes/random take.wav";
    take.sampleRate = 48000.0;
    take.channels = 2;
    // 600 s is enough room: 300 notes of at most 1.5 s with gaps of at most 0.4 s end by about 570
    // s.
    take.length = 48000 * 600;
    take.hash = "0123456789abcdef";
    document.setSource (take);

    double cursor = 0.25;
    for (juce::int64 id = 1; id <= 300; ++id)
    {
        const double length = between (0.1, 1.5);
        // Ids go up in steps of 3, so code that mistakes a position for an id fails. The shortest
        // note, 0.1 s, is well above the 30 ms limit.
        auto tree = ManualDocument::makeNote (id * 3, cursor, cursor + length, between (-9.0, 24.0));
        // About half the notes touch the next one, which puts the edge case of equal end and start
        // into the document.
        cursor += length + (unit (random) < 0.5 ? 0.0 : between (0.0, 0.4));

        // Playback stays inside the note's own source span, so neighbours never overlap.
        const double scale = between (0.8, 1.0);
        tree.setProperty ("durationScale", scale, nullptr);
        // A note of 1 s at scale 0.8 may be moved by up to 0.2 s, so it ends at 1 s at the latest.
        tree.setProperty ("timeOffset", between (0.0, (1.0 - scale) * length), nullptr);
        tree.setProperty ("centre", between (40.0, 90.0), nullptr);
        tree.setProperty ("confidence", unit (random), nullptr);
        // Walks the document's own list of shapes and their ranges, so a shape added to that list
        // is tested without a change here.
        for (const auto shape : ManualDocument::allShapes)
        {
            const auto [low, high] = ManualDocument::shapeRange (shape);
            tree.setProperty (ManualDocument::shapeProperty (shape), between (low, high), nullptr);
        }
        tree.setProperty ("macroCentre", unit (random), nullptr);
        tree.setProperty ("macroTarget", between (40.0, 90.0), nullptr);
        tree.setProperty ("macroDrift", unit (random), nullptr);
        tree.setProperty ("levelDelta", between (-12.0, 6.0), nullptr);
        tree.setProperty ("levelLift", unit (random), nullptr);
        tree.setProperty ("levelReduce", unit (random), nullptr);
        // 0 is left out because the loader refuses a stored octave repair of 0.
        tree.setProperty ("octaveFix", unit (random) < 0.5 ? -1 : 2, nullptr);
        if (unit (random) < 0.3)
            tree.setProperty ("hardStart", true, nullptr);

        const int handleCount = (int) (unit (random) * 4.0);
        for (int h = 1; h <= handleCount; ++h)
        {
            // Handles are spread evenly, three of them at 0.25, 0.5 and 0.75. The shift of up to
            // 0.02 cannot swap them, as 0.27 is still below 0.48, and stretches the parts only
            // slightly.
            const double source = (double) h / (handleCount + 1);
            juce::ValueTree handle ("TIME_HANDLE");
            handle.setProperty ("source", source, nullptr);
            handle.setProperty ("playback", source + between (-0.02, 0.02), nullptr);
            tree.appendChild (handle, nullptr);
        }
        // The note must be in the document before its attack limits are asked for, because
        // `findNote` searches there. `tree` refers to the same data, so the attack speed set
        // afterwards still reaches the document.
        document.notes.appendChild (tree, nullptr);

        const auto [slowest, fastest] = ManualDocument::attackLimits (*document.findNote (id * 3));
        tree.setProperty ("attackSpeed", between (slowest, fastest), nullptr);
    }

    double regionCursor = 0.0;
    for (int index = 0; index < 40; ++index)
    {
        // A region starts no earlier than the last one ended and is at least 10 ms long, above the
        // 5 ms limit. Forty of them reach 120 s at most, inside the take.
        const double start = regionCursor + between (0.0, 2.0);
        regionCursor = start + between (0.01, 1.0);
        document.setRegionEdit ({ start, regionCursor, (std::uint8_t) (index % 5), unit (random) < 0.5 });
    }
    document.regionEdits.setProperty ("vocal", false, nullptr);

    // Must be above the largest id, 900. A lower value would be raised by the load and the two
    // documents would differ.
    document.nextNoteId = 5000;
    document.analysisVersion = 5;
    document.notesInitialized = true;
    // The braces fix the order of the three draws from left to right, so a seed gives the same
    // values with each compiler. As plain function arguments the order would be open.
    document.setAutoTune ({ between (0, 100), between (0, 200), between (0, 100), 7, 3, 0x5A5 });
    document.algorithmState.requested = AlgorithmKind::general;
    document.setClassification (AlgorithmKind::tunedRhythm, AlgorithmKind::rhythmic, true, 0.625f,
                                { "percussive onsets", "steady tempo" });
    // The setters used above may leave undo steps, and the document should start without any.
    document.undoManager.clearUndoHistory();
}

// Compares content field by field and exactly. History and analysis are not compared, so a field
// added to the document needs its own line here to be covered.
void expectSameContent (const ManualDocument& a, const ManualDocument& b)
{
    EXPECT_EQ (a.getNotes(), b.getNotes());
    EXPECT_EQ (a.getRegionEdits(), b.getRegionEdits());
    EXPECT_EQ (a.getVocalHandling(), b.getVocalHandling());
    EXPECT_EQ (a.source.id, b.source.id);
    EXPECT_EQ (a.source.name, b.source.name);
    EXPECT_EQ (a.source.path, b.source.path);
    EXPECT_EQ (a.source.sampleRate, b.source.sampleRate);
    EXPECT_EQ (a.source.channels, b.source.channels);
    EXPECT_EQ (a.source.length, b.source.length);
    EXPECT_EQ (a.source.hash, b.source.hash);
    EXPECT_EQ (a.nextNoteId, b.nextNoteId);
    EXPECT_EQ (a.analysisVersion, b.analysisVersion);
    EXPECT_EQ (a.notesInitialized, b.notesInitialized);
    EXPECT_EQ (a.autoTune, b.autoTune);
    EXPECT_EQ (a.algorithmState.requested, b.algorithmState.requested);
    EXPECT_EQ (a.algorithmState.detected, b.algorithmState.detected);
    EXPECT_EQ (a.algorithmState.choice, b.algorithmState.choice);
    EXPECT_EQ (a.algorithmState.classified, b.algorithmState.classified);
    EXPECT_EQ (a.algorithmState.review, b.algorithmState.review);
    EXPECT_EQ (a.algorithmState.confidence, b.algorithmState.confidence);
    EXPECT_EQ (a.algorithmState.reasons, b.algorithmState.reasons);
}

TEST (ManualDocumentArchive, ARandomDocumentSurvivesSaveAndLoad)
{
    constexpr unsigned seed = 20240611;
    std::cout << "random document seed " << seed << std::endl;
    std::mt19937 random (seed);

    ManualDocument original;
    fillRandomly (original, random);
    // Checks the generator before the archive. If this fails, the random document broke the timing
    // rules and the load result would mislead.
    ASSERT_TRUE (original.timingIsValid (original.getNotes()));
    const auto archive = original.save();
    // Holds as long as the seed gives some note a hard start, at a chance of 0.3 for each of 300
    // notes.
    EXPECT_EQ ((int) archive["schema"], 13);

    ManualDocument copy;
    const auto result = copy.load (archive);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    expectSameContent (original, copy);
    // Saving the copy must give an equivalent tree, which also catches saved properties that the
    // field comparison leaves out.
    EXPECT_TRUE (copy.save().isEquivalentTo (archive));

    // Through the XML text of the plug-in state every value comes back as text.
    ManualDocument fromText;
    ASSERT_TRUE (fromText.load (juce::ValueTree::fromXml (archive.toXmlString())).wasOk());
    const auto a = original.getNotes();
    const auto b = fromText.getNotes();
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].id, b[i].id);
        // Decimal text may lose the last digits of a double, so these are compared with a
        // tolerance, while ids, flags and counts must match exactly.
        EXPECT_NEAR (a[i].timeOffset, b[i].timeOffset, 1.0e-12);
        EXPECT_NEAR (a[i].attackSpeed, b[i].attackSpeed, 1.0e-12);
        EXPECT_EQ (a[i].handles.size(), b[i].handles.size());
        EXPECT_EQ (a[i].hardStart, b[i].hardStart);
        EXPECT_EQ (a[i].octaveFix, b[i].octaveFix);
    }
}

//==============================================================================
/** Random damage to an archive: wrong types, extreme numbers, lost or repeated children, deep nesting. */
class ArchiveMutator
{
public:
    // The generator is seeded once and runs on through all cases. A single case therefore cannot
    // be repeated by itself: the run has to start from the first.
    explicit ArchiveMutator (unsigned seed) : random (seed) {}

    // Taking the tree by value still changes the caller's archive, because the copy refers to the
    // same data. One to three kinds of damage are applied on top of each other.
    void mutate (juce::ValueTree archive)
    {
        const int count = 1 + pick (3);
        for (int i = 0; i < count; ++i)
        {
            // Collected anew in each round, since the damage before may have added or removed
            // nodes. The root is always in the list, so there is something to pick.
            auto nodes = allNodes (archive);
            auto node = nodes[(size_t) pick ((int) nodes.size())];
            switch (pick (7))
            {
                // The first two cases are the same, which makes a bad value twice as likely as
                // each other kind of damage.
                case 0: node.setProperty (someProperty (node), badValue(), nullptr); break;
                case 1: node.setProperty (someProperty (node), badValue(), nullptr); break;
                case 2: removeProperty (node); break;
                case 3: removeChild (node); break;
                case 4: duplicateChild (node); break;
                case 5: nest (node); break;
                default: retype (node); break;
            }
        }
    }

private:
    std::mt19937 random;

    // Gives an index from 0 to count - 1. A count of 0 also gives 0, so callers have to check for
    // an empty list themselves.
    int pick (int count) { return std::uniform_int_distribution<int> (0, std::max (0, count - 1)) (random); }

    static std::vector<juce::ValueTree> allNodes (juce::ValueTree root)
    {
        std::vector<juce::ValueTree> nodes { root };
        // Walks breadth first, as the list grows while it is read. The limit is tested before a
        // node's children are added, so the list can end slightly above 2000.
        for (size_t i = 0; i < nodes.size() && nodes.size() < 2000; ++i)
            for (const auto& child : nodes[i])
                nodes.push_back (child);
        return nodes;
    }

    juce::Identifier someProperty (const juce::ValueTree& node)
    {
        static const std::array<const char*, 12> known { "schema", "id",       "start",      "end",
                                                         "centre", "hardStart", "attackSpeed", "octaveFix",
                                                         "source", "playback", "kind",       "sampleRate" };
        // Two times in three an existing property is hit. Otherwise a known name is used, which
        // can put a property on a node where it does not belong, such as `kind` on a note.
        if (node.getNumProperties() > 0 && pick (3) > 0)
            return node.getPropertyName (pick (node.getNumProperties()));
        return known[(size_t) pick ((int) known.size())];
    }

    juce::var badValue()
    {
        // Mixes text that only looks like a number, numbers too large to convert, values that are
        // not finite and types that are not numbers at all. The last two give ordinary numbers,
        // which get past the type checks and reach the rules on ranges and order.
        switch (pick (16))
        {
            case 0: return true;
            case 1: return "nan";
            case 2: return "inf";
            case 3: return "1e400";
            case 4: return "-1e400";
            case 5: return "";
            case 6: return " 0x10 ";
            case 7: return std::numeric_limits<juce::int64>::max();
            case 8: return std::numeric_limits<juce::int64>::min();
            case 9: return 1.0e300;
            case 10: return std::numeric_limits<double>::quiet_NaN();
            case 11: return -std::numeric_limits<double>::infinity();
            case 12: return juce::var (juce::Array<juce::var> { 1, 2 });
            case 13: return juce::var (juce::MemoryBlock (8, true));
            case 14: return std::uniform_real_distribution<double> (-50.0, 50.0) (random);
            default: return juce::String (std::uniform_int_distribution<int> (-3, 20) (random));
        }
    }

    void removeProperty (juce::ValueTree node)
    {
        if (node.getNumProperties() > 0)
            node.removeProperty (node.getPropertyName (pick (node.getNumProperties())), nullptr);
    }

    void removeChild (juce::ValueTree node)
    {
        if (node.getNumChildren() > 0)
            node.removeChild (pick (node.getNumChildren()), nullptr);
    }

    void duplicateChild (juce::ValueTree node)
    {
        // A tree can have only one parent, so the child must be copied before it is added again.
        // The place is drawn from one more than the number of children, which includes the end.
        if (node.getNumChildren() > 0)
            node.addChild (node.getChild (pick (node.getNumChildren())).createCopy(), pick (node.getNumChildren() + 1),
                           nullptr);
    }

    void nest (juce::ValueTree node)
    {
        static const std::array<const char*, 5> types { "NOTE", "TIME_HANDLE", "REGION", "NOTES", "X" };
        auto parent = node;
        // Up to 60 levels, each inside the one before, to see that deep nesting is refused or
        // ignored and does not upset the loader.
        const int depth = 1 + pick (60);
        for (int level = 0; level < depth; ++level)
        {
            juce::ValueTree inner (types[(size_t) pick ((int) types.size())]);
            inner.setProperty ("id", level + 1, nullptr);
            parent.appendChild (inner, nullptr);
            parent = inner;
        }
    }

    void retype (juce::ValueTree node)
    {
        if (node.getNumChildren() == 0)
            return;
        static const std::array<const char*, 6> types { "NOTE", "TIME_HANDLE", "REGION", "SOURCE", "NOTES", "" };
        const int index = pick (node.getNumChildren());
        const auto type = types[(size_t) pick ((int) types.size())];
        juce::ValueTree replacement (juce::String (type).isEmpty() ? juce::Identifier ("X") : juce::Identifier (type));
        // A tree's type cannot be changed after it is made, so the content moves to a new tree
        // that takes the old one's place. The loader then meets familiar properties under the
        // wrong type.
        replacement.copyPropertiesAndChildrenFrom (node.getChild (index), nullptr);
        node.removeChild (index, nullptr);
        node.addChild (replacement, index, nullptr);
    }
};

bool isKnownMessage (const juce::String& message)
{
    // Must be kept in step with the loader: a new or reworded message fails the damage test until
    // it is listed here. The message about a newer version contains a number, so it is matched by
    // its beginning and end.
    static const juce::StringArray known {
        "Not a Manual Mode archive", "Unsupported Manual archive schema", "Manual Mode archive has no schema version",
        "Manual Mode archive has no valid source", "Manual Mode archive has no notes",
        "Manual Mode archive has a damaged note", "Invalid note identity",
        "Manual Mode archive has overlapping or invalid notes", "Invalid timing data", "Invalid pitch macro",
        "Invalid timing separation", "Invalid leveling macro", "Invalid octave repair", "Invalid attack speed",
        "Invalid time handle", "Invalid time-handle ordering or stretch",
        "Manual Mode archive has region corrections from a newer version", "Invalid region correction",
        "Overlapping or invalid playback timing"
    };
    return known.contains (message)
           || (message.startsWith ("Manual Mode archive is from a newer version (schema ") && message.endsWith (")"));
}

/** Ids unique and in range, the counter above them, and the saved form loading again the same. */
void expectSoundAfterLoad (const ManualDocument& document, int caseIndex)
{
    std::set<juce::int64> ids;
    for (const auto& note : document.getNotes())
    {
        // The largest id is 2^53 - 2. The counter, which must be above every id, is then at most
        // 2^53 - 1 and still an exact whole number in a double.
        EXPECT_TRUE (note.id >= 1 && note.id <= 9007199254740990LL) << "case " << caseIndex;
        // `insert` reports false for an id already seen, so this fails on a duplicate.
        EXPECT_TRUE (ids.insert (note.id).second) << "case " << caseIndex;
        EXPECT_GT (document.nextNoteId, note.id) << "case " << caseIndex;
    }

    const auto saved = document.save();
    ManualDocument again;
    const auto result = again.load (saved);
    EXPECT_TRUE (result.wasOk()) << "case " << caseIndex << ": " << result.getErrorMessage();
    // Whatever the loader repaired has to be stable: the saved form loads, and saving again gives
    // an equivalent tree.
    EXPECT_TRUE (again.save().isEquivalentTo (saved)) << "case " << caseIndex;
}

TEST (ManualDocumentArchive, DamagedArchivesNeverCrashNorChangeHalfTheDocument)
{
    constexpr unsigned seed = 7719;
    constexpr int cases = 3000;
    std::cout << "archive fuzz seed " << seed << ", " << cases << " cases" << std::endl;
    ArchiveMutator mutator (seed);

    // A rich archive to damage: every feature, so every check is in reach.
    BoundDocument rich;
    rich.document.setTimeHandles (2, { { 0.5, 0.45 } });
    rich.document.setAttackSpeed ({ 1 }, 1.25);
    rich.document.setHardSeparation ({ 2 }, true);
    rich.document.setRegionEdit ({ 3.0, 3.25, 2, true });
    rich.document.setOctaveFix ({ 3 }, 1);
    rich.document.levelNotes ({ 1, 2, 3 }, 1.0, 1.0);
    rich.document.applyPitchMacro ({ 1 }, 0.5, 0.5, nullptr, false);
    const auto base = rich.document.save();
    // Guards the setup. With a lower schema some damaged properties would be refused for their
    // version and the checks behind that would not be reached.
    ASSERT_EQ ((int) base["schema"], 13);

    // The same document is used for many failing loads in a row. `expected` remains valid because
    // a failed load must change nothing, and if one did, the following cases would report it too.
    auto target = std::make_unique<EditedDocument>();
    auto expected = fullStateOf (target->document);
    int failures = 0;
    for (int index = 0; index < cases; ++index)
    {
        // Deep copy, so that damage does not build up from case to case.
        auto archive = base.createCopy();
        mutator.mutate (archive);

        const auto result = target->document.load (archive);
        if (result.failed())
        {
            ++failures;
            // A refusal has to come from one of the loader's own checks and tell the user
            // something known.
            EXPECT_TRUE (isKnownMessage (result.getErrorMessage())) << "case " << index << ": "
                                                                   << result.getErrorMessage();
            EXPECT_TRUE (fullStateOf (target->document) == expected) << "case " << index;
            continue;
        }

        expectSoundAfterLoad (target->document, index);
        // A successful load has replaced the notes and cleared the history, so a fresh edited
        // document and its state are needed before the next failure can be judged.
        target = std::make_unique<EditedDocument>();
        expected = fullStateOf (target->document);
    }

    // Both outcomes must be exercised for the test to mean anything.
    EXPECT_GT (failures, cases / 4);
    // Of 3000 cases more than 750 must be refused and at least one must load. Otherwise one of the
    // two branches above would hardly be tested or not at all.
    EXPECT_LT (failures, cases);
}
} // namespace
} // namespace kelmora::manual
