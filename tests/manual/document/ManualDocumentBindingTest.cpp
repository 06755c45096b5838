/*
 * Checks how a ManualDocument takes in a recording and its analysis, and what survives when either
 * is replaced. Setting a source resets the document and the first analysis set after it builds the
 * notes, so the tests call setSource before setAnalysis. Later analyses, adopted identities and
 * relinked paths must leave existing notes alone. The remaining tests cover what is derived from
 * the bound data: a cached analysis with octave repairs applied, the pitch written to a note, and
 * the capabilities of the algorithm in force.
 */
#include "manual/document/DocumentFixtures.h"

#include "manual/analysis/NoteSegmentation.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelmora::manual
{
namespace
{
using test::BoundDocument;
using test::tenSecondTake;

TEST (ManualDocumentBinding, BindingATakeAndItsAnalysisBuildsTheFirstNotes)
{
    ManualDocument document;
    document.setSource (tenSecondTake());
    document.setAnalysis (test::sungAnalysis());

    const auto notes = document.getNotes();
    ASSERT_EQ (notes.size(), 3u);
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ (notes[i].id, (juce::int64) i + 1);
    EXPECT_EQ (notes[0].start, 0.5);
    EXPECT_EQ (notes[0].end, 1.0);
    EXPECT_EQ (notes[0].centre, 60.25f);
    EXPECT_EQ (notes[0].confidence, 0.9f);
    // Ids 1 to 3 went to the notes just built, so the counter stands at 4, the next free id.
    EXPECT_EQ (document.nextNoteId, 4);
    EXPECT_EQ (document.analysisVersion, 5);
    EXPECT_TRUE (document.notesInitialized);
    // Building the notes belongs to binding and is no edit, so there must be nothing to undo.
    EXPECT_FALSE (document.undoManager.canUndo());
}

TEST (ManualDocumentBinding, ANewTakeClearsEverythingButTheAutoTuneSettings)
{
    BoundDocument bound;
    auto& document = bound.document;
    // State is moved away from its defaults first; a field still at its default could not show
    // that the new take reset it.
    document.transpose ({ 1 }, 1.0);
    document.setRegionEdit ({ 3.0, 3.5, 2, false });
    document.regionEdits.setProperty ("vocal", false, nullptr);
    document.setAutoTune ({ 80.0, 20.0, 10.0, 2, 1, 0xAB5 });
    document.setClassification (AlgorithmKind::general, AlgorithmKind::general, true, 0.4f, { "loud drums" });
    document.algorithmState.requested = AlgorithmKind::rhythmic;

    auto other = tenSecondTake();
    other.id = "take-2";
    document.setSource (other);

    EXPECT_EQ (document.source.id, "take-2");
    EXPECT_EQ (document.analysis, nullptr);
    EXPECT_EQ (document.notes.getNumChildren(), 0);
    EXPECT_TRUE (document.getRegionEdits().empty());
    // The flag was set to false above, so true is the default coming back along with the emptied
    // region edits.
    EXPECT_TRUE (document.getVocalHandling());
    EXPECT_FALSE (document.undoManager.canUndo());
    EXPECT_EQ (document.nextNoteId, 1);
    EXPECT_EQ (document.analysisVersion, 0);
    EXPECT_FALSE (document.notesInitialized);
    EXPECT_EQ (document.algorithmState.requested, AlgorithmKind::automatic);
    // The reset covers both the requested algorithm, which was rhythmic, and the classified
    // choice, which was general.
    EXPECT_EQ (document.algorithmState.choice, AlgorithmKind::soloMelody);
    EXPECT_FALSE (document.algorithmState.classified);
    EXPECT_TRUE (document.algorithmState.reasons.isEmpty());
    EXPECT_EQ (document.autoTune, (ManualDocument::AutoTune { 80.0, 20.0, 10.0, 2, 1, 0xAB5 }));

    // The next analysis builds notes again, numbered from 1.
    document.setAnalysis (test::sungAnalysis());
    EXPECT_EQ (document.getNote (0).id, 1);
}

TEST (ManualDocumentBinding, LaterAnalysesNeverReplaceExistingNotes)
{
    BoundDocument bound;
    auto& document = bound.document;
    document.transpose ({ 2 }, 1.0);
    const auto notes = document.getNotes();

    // The copy is cut to one note, so a rebuild would show up as one note instead of three.
    auto reanalysed = std::make_shared<Analysis> (*test::sungAnalysis());
    reanalysed->notes.resize (1);
    document.setAnalysis (reanalysed);
    EXPECT_EQ (document.analysis, reanalysed);
    EXPECT_EQ (document.getNotes(), notes);
    // Binding an analysis leaves nothing to undo, even directly after an edit.
    EXPECT_FALSE (document.undoManager.canUndo());

    document.setAnalysis (nullptr);
    EXPECT_EQ (document.analysis, nullptr);
    EXPECT_EQ (document.getNotes(), notes);
}

TEST (ManualDocumentBinding, AdoptsOnlyAValidIdentityOfTheSameAudio)
{
    struct Case
    {
        const char* label;
        std::function<void (SourceAsset&)> change;
        bool adopted;
    };
    // The length may differ by up to one millisecond, which is 44.1 samples at 44100 Hz: 44
    // samples pass and 45 do not. The 48000 Hz case still lasts ten seconds, so it is the rate
    // that refuses it.
    const std::vector<Case> cases {
        { "1 ms longer", [] (SourceAsset& a) { a.length += 44; }, true },
        { "45 samples longer", [] (SourceAsset& a) { a.length += 45; }, false },
        { "1 ms shorter", [] (SourceAsset& a) { a.length -= 44; }, true },
        { "other rate", [] (SourceAsset& a) { a.sampleRate = 48000.0; a.length = 480000; }, false },
        { "no id", [] (SourceAsset& a) { a.id = {}; }, false },
        { "three channels", [] (SourceAsset& a) { a.channels = 3; }, false },
        { "rate not finite", [] (SourceAsset& a) { a.sampleRate = std::nan (""); }, false },
        { "new id, name and hash", [] (SourceAsset& a) { a.id = "host-7"; a.name = "Vox"; a.hash = "ff"; }, true },
    };
    for (const auto& c : cases)
    {
        // A new document per case, because an adopted asset becomes the source that the next case
        // would be compared with.
        BoundDocument bound;
        auto asset = tenSecondTake();
        c.change (asset);
        EXPECT_EQ (bound.document.adoptSource (asset), c.adopted) << c.label;
        // A refused asset must leave the old id and length in place, not a half-copied mixture.
        EXPECT_EQ (bound.document.source.id, c.adopted ? asset.id : tenSecondTake().id) << c.label;
        EXPECT_EQ (bound.document.source.length, c.adopted ? asset.length : tenSecondTake().length) << c.label;
        EXPECT_EQ (bound.document.notes.getNumChildren(), 3) << c.label;
    }
}

TEST (ManualDocumentBinding, RelinkTakesOverPathAndNameOfTheSameHashOnly)
{
    BoundDocument bound;
    auto moved = tenSecondTake();
    moved.id = "other-id";
    moved.path = "/elsewhere/take.wav";
    moved.name = "Moved";
    bound.document.relink (moved);
    EXPECT_EQ (bound.document.source.path, "/elsewhere/take.wav");
    EXPECT_EQ (bound.document.source.name, "Moved");
    // Unlike adoptSource, relink keeps the document's own id although the moved asset carries
    // another.
    EXPECT_EQ (bound.document.source.id, "take-1");

    moved.hash = "different";
    moved.path = "/third/take.wav";
    bound.document.relink (moved);
    EXPECT_EQ (bound.document.source.path, "/elsewhere/take.wav");
}

/** Frames at 0.5, 1.0, 1.5 (unvoiced), 1.99, 2.0 and 2.5 s, all at A4. */
std::shared_ptr<const Analysis> sparseAnalysis()
{
    auto analysis = std::make_shared<Analysis>();
    analysis->hopSeconds = 0.5;
    // 1.0 and 2.0 are the edges of the note used below and 1.99 lies just inside its end, so the
    // frames tell an included edge from an excluded one. There are no analysis notes, which leaves
    // the document empty until the test adds its own.
    for (const double time : { 0.5, 1.0, 1.5, 1.99, 2.0, 2.5 })
    {
        AnalysisFrame frame;
        frame.time = time;
        frame.clarity = 0.9f;
        if (time != 1.5)
        {
            frame.voicing = 2;
            frame.f0Hz = 440.0f;
            frame.midi = 69.0f;
        }
        analysis->frames.push_back (frame);
    }
    return analysis;
}

TEST (ManualDocumentBinding, OctaveRepairsShowInACachedCopyOfTheAnalysis)
{
    ManualDocument document;
    document.setSource (tenSecondTake());
    const auto bound = sparseAnalysis();
    document.setAnalysis (bound);
    auto note = ManualDocument::makeNote (1, 1.0, 2.0, 0.0);
    note.setProperty ("octaveFix", -1, nullptr);
    document.notes.appendChild (note, nullptr);

    const auto repaired = document.getAnalysis();
    ASSERT_NE (repaired, bound);
    // One octave down halves 440 Hz to 220 and lowers MIDI 69 to 57. The repair covers the frame
    // at the note's start but not the one at its end, and the unvoiced frame at 1.5 s stays at 0.
    const std::vector<float> f0 { 440.0f, 220.0f, 0.0f, 220.0f, 440.0f, 440.0f };
    const std::vector<float> midi { 69.0f, 57.0f, 0.0f, 57.0f, 69.0f, 69.0f };
    for (size_t i = 0; i < f0.size(); ++i)
    {
        EXPECT_EQ (repaired->frames[i].f0Hz, f0[i]) << i;
        EXPECT_EQ (repaired->frames[i].midi, midi[i]) << i;
    }
    EXPECT_EQ (bound->frames[1].f0Hz, 440.0f); // the shared analysis is never changed
    // Asking again without a change returns the same object, not an equal new one.
    EXPECT_EQ (document.getAnalysis(), repaired);

    note.setProperty ("octaveFix", 1, nullptr);
    EXPECT_NE (document.getAnalysis(), repaired);
    // The new copy starts from the bound analysis, not from the last repair: 440 doubled is 880,
    // whereas doubling the repaired 220 would give 440.
    EXPECT_EQ (document.getAnalysis()->frames[1].f0Hz, 880.0f);

    // With no repair left there is nothing to copy, so the bound analysis itself comes back.
    note.removeProperty ("octaveFix", nullptr);
    EXPECT_EQ (document.getAnalysis(), bound);
}

TEST (ManualDocumentBinding, OriginalPitchFollowsTheAlgorithm)
{
    struct Case
    {
        AlgorithmKind requested;
        bool written;
        double centre, confidence;
    };
    // Note 3's span holds 100 voiced frames at 64 with clarity 0.9.
    const std::vector<Case> cases {
        { AlgorithmKind::soloMelody, true, 64.0, 0.9 },
        { AlgorithmKind::automatic, true, 64.0, 0.9 },
        { AlgorithmKind::general, true, 60.0, 1.0 },
        { AlgorithmKind::rhythmic, true, 60.0, 1.0 },
        { AlgorithmKind::tunedRhythm, false, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        BoundDocument bound;
        auto& document = bound.document;
        document.algorithmState.requested = c.requested;
        auto note = ManualDocument::makeNote (9, 2.0, 2.5, 0.0);
        document.notes.appendChild (note, nullptr);

        // The caller opens the transaction and writeOriginalPitch adds to it. The description read
        // below is therefore "Split note" if something was written, and empty if nothing was.
        document.undoManager.beginNewTransaction ("Split note");
        document.writeOriginalPitch (note, 2.0, 2.5);
        // General and rhythmic get a fixed 60 with confidence 1, although the frames measure 64.
        // The tolerance is needed because values measured as float, such as 0.9f, are not exact as
        // double.
        EXPECT_NEAR ((double) note["centre"], c.centre, 1.0e-6) << (int) c.requested;
        EXPECT_NEAR ((double) note["confidence"], c.confidence, 1.0e-6) << (int) c.requested;
        EXPECT_EQ (document.undoManager.getUndoDescription(), c.written ? "Split note" : "") << (int) c.requested;
    }

    ManualDocument unanalysed;
    auto note = ManualDocument::makeNote (1, 0.0, 1.0, 0.0);
    unanalysed.writeOriginalPitch (note, 0.0, 1.0);
    EXPECT_EQ ((double) note["centre"], 0.0);
}

TEST (ManualDocumentBinding, CapabilitiesFollowTheUsableAlgorithm)
{
    ManualDocument document;
    EXPECT_EQ (document.capabilities(), algorithmInfo (AlgorithmKind::soloMelody).capabilities);

    // No algorithm has been requested, so the classified choice decides.
    document.setClassification (AlgorithmKind::general, AlgorithmKind::general, false, 0.8f, {});
    EXPECT_EQ (document.capabilities(), algorithmInfo (AlgorithmKind::general).capabilities);

    // The switch is not part of the document, so the test sets it itself. With it off, polyAttack
    // cannot be used and the classified general takes over.
    setExperimentalAlgorithms (false);
    document.algorithmState.requested = AlgorithmKind::polyAttack;
    EXPECT_EQ (document.capabilities(), algorithmInfo (AlgorithmKind::general).capabilities);

    // A value outside the enumeration falls back to soloMelody, not to the classified choice,
    // which is still general.
    document.algorithmState.requested = static_cast<AlgorithmKind> (42);
    EXPECT_EQ (document.capabilities(), algorithmInfo (AlgorithmKind::soloMelody).capabilities);
}
} // namespace
} // namespace kelmora::manual
