/*
 * Pins down the limits of two judgements: whether new audio still carries the performance the
 * notes were made from, and whether detected notes look too doubtful to rely on. For the first,
 * notes and analysis frames share one time grid, so a case can spoil a chosen pitch or onset while
 * the rest keeps matching. For the second, frames are counted out by kind and judged together with
 * a pair of notes or none.
 */
#include "manual/session/BindChecks.h"

#include "manual/analysis/AnalysisFrameFixtures.h"
#include "manual/document/DocumentFixtures.h"

#include <gtest/gtest.h>

namespace kelmora::manual::bind_checks_test
{
namespace
{
using Note = ManualDocument::Note;

constexpr int kNotes = 10;
constexpr int kRestFrames = 20; // 0.1 s between notes
constexpr int kNoteFrames = 40; // 0.2 s notes

// Each note follows its own rest: note 0 starts after 20 frames (0.1 s), note 1 after 80 (0.4 s),
// note 9 after 560 (2.8 s). newAnalysis adds its frames in the same order, so the two layouts must
// change together.
double noteStart (int k)
{
    return (kRestFrames + k * (kRestFrames + kNoteFrames)) * test::FrameBuilder::hop;
}

std::vector<Note> tenNotesAt60()
{
    std::vector<Note> notes;
    for (int k = 0; k < kNotes; ++k)
    {
        Note note;
        note.id = k + 1;
        note.start = noteStart (k);
        note.end = note.start + kNoteFrames * test::FrameBuilder::hop;
        note.centre = 60.0f;
        notes.push_back (note);
    }
    return notes;
}

/** The new audio's analysis: the notes sung at 60 + shift[k], the rest before note k voiced when voicedBefore[k]. */
Analysis newAnalysis (std::vector<float> shift, std::vector<bool> voicedBefore)
{
    // Padding lets a case name just the leading notes it spoils: { 0.5f } moves note 0 and leaves
    // the other nine alone.
    shift.resize (kNotes, 0.0f);
    voicedBefore.resize (kNotes, false);
    test::FrameBuilder frames;
    // A voiced rest holds pitch 60 up to the onset, which spoils the onset without touching a
    // frame inside the note.
    for (int k = 0; k < kNotes; ++k)
        frames.add (voicedBefore[(size_t) k] ? 60.0f : 0.0f, kRestFrames).add (60.0f + shift[(size_t) k], kNoteFrames);
    frames.add (0.0f, kRestFrames);

    Analysis analysis;
    analysis.sampleRate = 44100.0;
    analysis.hopSeconds = test::FrameBuilder::hop;
    analysis.frames = std::move (frames.frames);
    analysis.duration = 10.0;
    return analysis;
}

TEST (PerformanceComparison, NinetyPercentOfPitchesAndOnsetsMustStillHold)
{
    const auto take = test::tenSecondTake();
    // With another id and hash, a match has to rest on the format, the pitches and the onsets.
    auto renamed = take;
    renamed.id = "take-2";
    renamed.hash = "0000000000000002";

    struct Case
    {
        const char* name;
        std::vector<float> shift;
        std::vector<bool> voicedBefore;
        bool same;
    };
    // Nine of ten is exactly 90 % and passes, eight of ten fails. The pitch tolerance lies between
    // 0.14 and 0.16. Pitches and onsets are spoiled in separate cases because either one alone
    // must be able to fail the comparison.
    const Case cases[] = {
        { "unchanged", {}, {}, true },
        { "one pitch of ten moved", { 0.5f }, {}, true },
        { "two pitches of ten moved", { 0.5f, 0.5f }, {}, false },
        { "every centre 0.14 away", std::vector<float> (kNotes, 0.14f), {}, true },
        { "every centre 0.16 away", std::vector<float> (kNotes, 0.16f), {}, false },
        { "one onset of ten already voiced", {}, { false, true }, true },
        { "two onsets of ten already voiced", {}, { false, true, true }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isSamePerformance (tenNotesAt60(), take, renamed, newAnalysis (c.shift, c.voicedBefore)), c.same)
            << c.name;
}

TEST (PerformanceComparison, OtherFormatsAndUnpitchedNotesAreNeverTheSame)
{
    const auto take = test::tenSecondTake();
    const auto analysis = newAnalysis ({}, {});

    auto otherRate = take;
    otherRate.sampleRate = 48000.0;
    otherRate.length = 480000;
    auto longer = take;
    longer.length += 45; // 1.02 ms
    auto barelyLonger = take;
    barelyLonger.length += 44; // 0.998 ms
    EXPECT_FALSE (isSamePerformance (tenNotesAt60(), take, otherRate, analysis));
    EXPECT_FALSE (isSamePerformance (tenNotesAt60(), take, longer, analysis));
    EXPECT_TRUE (isSamePerformance (tenNotesAt60(), take, barelyLonger, analysis));

    // From here on the take is compared with itself, so a refusal can come only from the notes or
    // the analysis.
    auto octaveFixed = tenNotesAt60();
    for (auto& note : octaveFixed)
        note.octaveFix = 1;
    EXPECT_FALSE (isSamePerformance (octaveFixed, take, take, analysis)) << "no pitched note to compare";

    auto unpitched = tenNotesAt60();
    for (auto& note : unpitched)
        note.centre = 0.0f;
    EXPECT_FALSE (isSamePerformance (unpitched, take, take, analysis));
    EXPECT_FALSE (isSamePerformance ({}, take, take, analysis));
    EXPECT_FALSE (isSamePerformance (tenNotesAt60(), take, take, Analysis {}));
}

//==============================================================================
Analysis framesOfVoicing (int silent, int sounding, int voiced)
{
    // Frames added at pitch 0 stand for sound without pitch; silence needs voicing 0 as well. The
    // cases with frames total 100, so counts read as percentages.
    test::FrameBuilder frames;
    frames.add (0.0f, sounding).add (60.0f, voiced);
    for (int i = 0; i < silent; ++i)
    {
        frames.frames.push_back ({});
        frames.frames.back().voicing = 0;
    }
    Analysis analysis;
    analysis.frames = std::move (frames.frames);
    return analysis;
}

std::vector<Note> notesOfConfidence (float confidence)
{
    // The pair straddles the mean: 0.66 gives 0.56 and 0.76, still reliable although one note is
    // below 0.65.
    Note a, b;
    a.confidence = confidence - 0.1f;
    b.confidence = confidence + 0.1f;
    return { a, b };
}

TEST (UnreliableNotes, ThresholdsOfConfidenceAndVoicing)
{
    const auto reliable = framesOfVoicing (10, 10, 80);
    struct Case
    {
        const char* name;
        AlgorithmKind kind;
        std::vector<Note> notes;
        Analysis analysis;
        bool unreliable;
    };
    // Unpitched sound condemns the notes only when it exceeds 0.2 while silence is under 0.02: 21
    // and 1 of 100 do, 20 and 1 or 30 and 2 do not.
    const Case cases[] = {
        { "confident notes", AlgorithmKind::soloMelody, notesOfConfidence (0.66f), reliable, false },
        { "mean confidence just below 0.65", AlgorithmKind::soloMelody, notesOfConfidence (0.649f), reliable, true },
        { "no notes", AlgorithmKind::soloMelody, {}, reliable, true },
        { "engine events are never judged", AlgorithmKind::rhythmic, {}, reliable, false },
        { "general neither", AlgorithmKind::general, notesOfConfidence (0.1f), reliable, false },
        { "no frames", AlgorithmKind::soloMelody, {}, Analysis {}, false },
        { "much unpitched sound, nearly no silence", AlgorithmKind::soloMelody, notesOfConfidence (0.9f),
          framesOfVoicing (1, 21, 78), true },
        { "unpitched share exactly 0.2", AlgorithmKind::soloMelody, notesOfConfidence (0.9f), framesOfVoicing (1, 20, 79),
          false },
        { "silence share exactly 0.02", AlgorithmKind::soloMelody, notesOfConfidence (0.9f), framesOfVoicing (2, 30, 68),
          false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (notesLookUnreliable (c.kind, c.notes, &c.analysis), c.unreliable) << c.name;
    EXPECT_FALSE (notesLookUnreliable (AlgorithmKind::soloMelody, {}, nullptr));
}
} // namespace
} // namespace kelmora::manual
