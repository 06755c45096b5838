#include "manual/render/Fnv1a.h"
#include "manual/render/SoloMelodyRenderer.h"

#include "manual/analysis/AnalysisFrameFixtures.h"
#include "manual/render/SungTake.h"
#include "support/QuestionSpacing.h"
#include "support/ReferencePitchTracker.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <ctime>

namespace kelmora::test::solo_melody_renderer_test
{
using kelmora::manual::Analysis;
using kelmora::manual::buildSnapshot;
using kelmora::manual::Fnv1a;
using kelmora::manual::RenderSnapshot;
using kelmora::manual::SourceAudio;
using kelmora::test::FrameBuilder;
using kelmora::test::QuestionSpacing;
using kelmora::test::ReferencePitchTracker;
using kelmora::test::SyntheticNote;
using kelmora::test::SyntheticVoice;
using Note = kelmora::manual::ManualDocument::Note;
using AutoTune = kelmora::manual::ManualDocument::AutoTune;

namespace
{
constexpr double sampleRate = 48000.0;

/** A sung phrase with its unedited notes. */
struct Take : kelmora::test::SungTake
{
    std::vector<Note> notes;

    Take (int channels, std::vector<SyntheticNote> sung)
        : SungTake (sampleRate, channels, std::move (sung), "0123456789abcdef"), notes (kelmora::test::notesOf (*analysis))
    {
    }

    std::shared_ptr<RenderSnapshot> render (const std::vector<Note>& edited, const RenderSnapshot* previous = nullptr,
                                            const std::function<bool (float)>& progress = {}) const
    {
        return buildSnapshot (audio, *analysis, edited, previous, progress, AutoTune {}, nullptr);
    }
};

const Take& monoTake()
{
    static const Take take (1, { SyntheticNote { 57.0, 0.5, 0.45 }, SyntheticNote { 60.0, 0.5, 0.25 },
                                 SyntheticNote { 62.0, 0.5, 0.25 }, SyntheticNote { 59.0, 0.5, 0.3 } });
    return take;
}

/** Two notes sung legato, so that a tile of the first ends while the voice sounds. */
const Take& legatoTake()
{
    static const Take take (1, { SyntheticNote { 57.0, 0.5, 0.0 }, SyntheticNote { 60.0, 0.5, 0.3 } });
    return take;
}

std::vector<float> played (const RenderSnapshot& snapshot, int channel = 0)
{
    const auto length = snapshot.base->getNumSamples();
    juce::AudioBuffer<float> out (snapshot.base->getNumChannels(), length);
    snapshot.read (out.getArrayOfWritePointers(), out.getNumChannels(), 0, 0, length, true);
    return { out.getReadPointer (channel), out.getReadPointer (channel) + length };
}

/** Median deviation in cents of `output` at times map(t) from `input` at t times 2^(shift/12),
    over the steady middle of [from, to). */
double medianCents (const std::vector<float>& input, const std::vector<float>& output, double from, double to,
                    double shift, const std::function<double (double)>& map)
{
    const ReferencePitchTracker tracker;
    std::vector<double> deviations;
    for (double t = from + 0.08; t < to - 0.08; t += 0.01)
    {
        const auto source = tracker.analyseFrame (input, sampleRate, 60.0, 1200.0, t);
        const auto rendered = tracker.analyseFrame (output, sampleRate, 60.0, 1200.0, map (t));
        if (source.f0Hz > 0.0 && rendered.f0Hz > 0.0)
            deviations.push_back (1200.0 * std::log2 (rendered.f0Hz / source.f0Hz) - 100.0 * shift);
    }
    if (deviations.size() < 10)
        return 1.0e9;
    std::sort (deviations.begin(), deviations.end());
    return deviations[deviations.size() / 2];
}

/** Energy above 12 kHz in 2 ms windows: at a join, against the mean of the windows 5 to 50 ms either side. */
double clickRiseDb (const std::vector<float>& signal, std::int64_t join)
{
    std::vector<float> high (signal);
    for (int pass = 0; pass < 2; ++pass)
    {
        juce::IIRFilter filter;
        filter.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 12000.0));
        filter.processSamples (high.data(), (int) high.size());
    }
    const auto window = (std::int64_t) (0.002 * sampleRate);
    const auto energyAt = [&] (std::int64_t centre)
    {
        double sum = 0.0;
        for (auto i = std::max<std::int64_t> (0, centre - window / 2);
             i < std::min<std::int64_t> ((std::int64_t) high.size(), centre + window / 2); ++i)
            sum += (double) high[(size_t) i] * high[(size_t) i];
        return sum + 1.0e-20;
    };
    double around = 0.0;
    int count = 0;
    for (double offset = 0.005; offset <= 0.05; offset += 0.005)
        for (const int side : { -1, 1 })
        {
            around += energyAt (join + side * (std::int64_t) (offset * sampleRate));
            ++count;
        }
    return 10.0 * std::log10 (energyAt (join) / (around / count));
}

std::vector<Note> transposed (std::vector<Note> notes, std::initializer_list<std::pair<int, double>> edits)
{
    for (const auto& [index, semitones] : edits)
        notes[(size_t) index].transpose = semitones;
    return notes;
}
} // namespace

TEST (SoloMelodyRenderer, KeysUseTheirOwnStartStatesAndTheFnvPrime)
{
    // The standard 64-bit FNV-1a offset basis and prime give the published hash of "a".
    Fnv1a standard (0xcbf29ce484222325ull);
    standard.addBytes ("a", 1);
    EXPECT_EQ (standard.value(), 0xaf63dc4c8601ec8cull);

    EXPECT_EQ (kelmora::manual::kPitchTileKeyStart, 0x9bda05c183b91c9aull);
    EXPECT_EQ (kelmora::manual::kTimeTileKeyStart, 0xb1145704912707ffull);
    EXPECT_EQ (Fnv1a (kelmora::manual::kPitchTileKeyStart).value(), 0x9bda05c183b91c9aull);

    // Samples enter two at a time as one little-endian word, an odd one byte by byte.
    const float samples[] = { 0.25f, -1.5f, 3.0f };
    Fnv1a words (kelmora::manual::kTimeTileKeyStart);
    words.addSampleWords (samples, 3);
    std::uint64_t word;
    std::memcpy (&word, samples, 8);
    Fnv1a expected ((kelmora::manual::kTimeTileKeyStart ^ word) * Fnv1a::prime);
    expected.addBytes (&samples[2], 4);
    EXPECT_EQ (words.value(), expected.value());
}

TEST (SoloMelodyRenderer, NoEditsRendersNoTilesAndFillsTheTuningFrames)
{
    const auto& take = monoTake();
    ASSERT_EQ (take.notes.size(), 4u);

    int calls = 0;
    const auto snapshot = take.render (take.notes, nullptr, [&calls] (float) { return ++calls, false; });
    ASSERT_NE (snapshot, nullptr);
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (snapshot->tiles.empty() && snapshot->keyedTiles.empty() && snapshot->timeTiles.empty());
    EXPECT_EQ (snapshot->base, take.audio.audio);
    EXPECT_EQ (snapshot->sampleRate, sampleRate);

    std::size_t voiced = 0;
    for (const auto& note : take.notes)
    {
        const auto [a, b] = take.analysis->framesIn (note.start, note.end);
        for (auto k = a; k < b; ++k)
            voiced += take.analysis->frames[k].isVoiced() && take.analysis->frames[k].f0Hz > 0.0f;
    }
    EXPECT_EQ (snapshot->frames.size(), voiced);
    for (const auto& frame : snapshot->frames)
        EXPECT_EQ (frame.targetNote, -1.0f);

    // A note transposed by whole semitones aims at the whole note; a vibrato edit gives no frames.
    auto edited = transposed (take.notes, { { 1, 2.0 } });
    edited[2].vibrato = 0.5;
    const auto tuned = buildSnapshot (take.audio, *take.analysis, edited, nullptr, {}, AutoTune {}, nullptr);
    const auto [a, b] = take.analysis->framesIn (edited[2].start, edited[2].end);
    std::size_t noteTwoFrames = 0;
    for (auto k = a; k < b; ++k)
        noteTwoFrames += take.analysis->frames[k].isVoiced();
    EXPECT_EQ (tuned->frames.size(), voiced - noteTwoFrames);
    const auto target = std::round (take.notes[1].centre + 2.0f);
    EXPECT_EQ (std::count_if (tuned->frames.begin(), tuned->frames.end(), [&] (const auto& f) { return f.targetNote == target; }),
               std::count_if (snapshot->frames.begin(), snapshot->frames.end(), [&] (const auto& f)
                              { return f.start >= take.notes[1].start && f.end <= take.notes[1].end; }));
}

TEST (SoloMelodyRenderer, AnEditReRendersOnlyItsSegment)
{
    const auto& take = monoTake();
    const auto first = take.render (transposed (take.notes, { { 0, 1.0 }, { 1, 1.0 }, { 2, 1.0 }, { 3, 1.0 } }));
    ASSERT_EQ (first->tiles.size(), 4u);
    EXPECT_EQ (first->renderedTiles, 4);

    const auto second = take.render (transposed (take.notes, { { 0, 1.0 }, { 1, 1.0 }, { 2, 2.0 }, { 3, 1.0 } }), first.get());
    ASSERT_EQ (second->tiles.size(), 4u);
    EXPECT_EQ (second->renderedTiles, 1);
    EXPECT_EQ (second->reusedPitchTiles, 3);
    for (const int i : { 0, 1, 3 })
        EXPECT_EQ (second->tiles[(size_t) i], first->tiles[(size_t) i]) << i;
    EXPECT_NE (second->tiles[2], first->tiles[2]);
    EXPECT_EQ (second->keyedTiles, second->tiles);

    // Other audio under the same analysis and edits: its content hash differs, nothing is reused.
    auto other = take.audio;
    other.hash = "fedcba9876543210";
    const auto elsewhere = buildSnapshot (other, *take.analysis, transposed (take.notes, { { 0, 1.0 }, { 1, 1.0 }, { 2, 2.0 }, { 3, 1.0 } }),
                                          second.get(), {}, AutoTune {}, nullptr);
    EXPECT_EQ (elsewhere->renderedTiles, 4);
    EXPECT_EQ (elsewhere->reusedPitchTiles, 0);
}

TEST (SoloMelodyRenderer, SegmentsCloserThanTheBridgingGapJoinAndTilesStayInsideTheTake)
{
    // Two voiced runs of 40 frames separated by `gap` unvoiced frames; notes over each run.
    for (const int gap : { 6, 7 })
    {
        FrameBuilder frames;
        frames.add (57.0f, 40).add (0.0f, gap, 0.1f).add (57.0f, 40);
        Analysis analysis;
        analysis.sampleRate = sampleRate;
        analysis.hopSeconds = FrameBuilder::hop;
        analysis.frames = frames.frames;

        const auto sine = SyntheticVoice::sine (220.0, (double) frames.frames.size() * FrameBuilder::hop, sampleRate);
        SourceAudio audio;
        audio.audio = std::make_shared<juce::AudioBuffer<float>> (sine.toBuffer (2));
        const auto length = (std::int64_t) audio.audio->getNumSamples();
        audio.mono = std::make_shared<std::vector<float>> (sine.samples);
        audio.sampleRate = sampleRate;
        audio.hash = "00000000000000aa";

        Note left, right;
        left.start = 0.0;
        left.end = 39.5 * FrameBuilder::hop;
        right.start = (39.5 + gap) * FrameBuilder::hop;
        right.end = (double) length / sampleRate;
        left.transpose = right.transpose = 1.0;
        const auto snapshot = buildSnapshot (audio, analysis, { left, right }, nullptr, {}, AutoTune {}, nullptr);

        ASSERT_EQ (snapshot->tiles.size(), gap <= 6 ? 1u : 2u) << "gap " << gap;
        EXPECT_EQ (snapshot->tiles.front()->start, 0) << "pre-roll and margin cut at the start";
        EXPECT_EQ (snapshot->tiles.back()->end(), length) << "margin cut at the end";
        EXPECT_EQ (snapshot->tiles.front()->audio.getNumChannels(), 2);
    }
}

TEST (SoloMelodyRenderer, GainOnlyEditsGetTheirGainAndNoLoudnessCompensation)
{
    const auto& take = monoTake();
    auto notes = take.notes;
    notes[1].gainDb = -6.0;
    const auto snapshot = take.render (notes);
    ASSERT_EQ (snapshot->tiles.size(), 1u);

    const auto& tile = *snapshot->tiles.front();
    const auto factor = std::pow (10.0, -6.0 / 20.0);
    const auto middle = std::llround ((notes[1].start + notes[1].end) / 2.0 * sampleRate);
    double worst = 0.0;
    for (auto x = middle - 4800; x < middle + 4800; ++x)
    {
        const double source = take.audio.audio->getSample (0, (int) x);
        worst = std::max (worst, std::abs (tile.audio.getSample (0, (int) (x - tile.start)) - source * factor));
    }
    EXPECT_LT (worst, 1.0e-4);
}

TEST (SoloMelodyRenderer, ATransposedNoteHitsItsTargetWithoutClicksAtTheJoins)
{
    struct Case
    {
        const char* name;
        const Take& take;
        int note;
    };
    for (const auto& c : { Case { "after a rest", monoTake(), 1 }, Case { "legato into the next note", legatoTake(), 0 } })
    {
        const auto& take = c.take;
        ASSERT_GE (take.notes.size(), 2u) << c.name;
        const auto snapshot = take.render (transposed (take.notes, { { c.note, 3.0 } }));
        ASSERT_EQ (snapshot->tiles.size(), 1u) << c.name;
        const auto output = played (*snapshot);

        const auto& note = take.notes[(size_t) c.note];
        const auto cents = medianCents (take.clip.samples, output, note.start, note.end, 3.0, [] (double t) { return t; });
        std::cout << c.name << ", +3 semitones: median " << cents << " cents\n";
        EXPECT_LT (std::abs (cents), 5.0) << c.name;

        for (const auto join : { snapshot->tiles.front()->start, snapshot->tiles.front()->end() })
        {
            const auto rise = clickRiseDb (output, join);
            std::cout << c.name << ", join at " << join << ": " << rise << " dB above 12 kHz over its neighbourhood\n";
            EXPECT_LE (rise, 6.0) << c.name;
        }
    }
}

TEST (SoloMelodyRenderer, CancelGivesNoSnapshot)
{
    const auto& take = monoTake();
    int calls = 0;
    const auto cancelled = take.render (transposed (take.notes, { { 1, 3.0 } }), nullptr, [&calls] (float fraction)
                                        {
                                            ++calls;
                                            EXPECT_EQ (fraction, 0.0f);
                                            return false;
                                        });
    EXPECT_EQ (cancelled, nullptr);
    EXPECT_EQ (calls, 1);

    auto moved = take.notes;
    moved[3].timeOffset = 0.1;
    EXPECT_EQ (take.render (moved, nullptr, [] (float) { return false; }), nullptr);
}

namespace
{
/** Thirty minutes of the legato phrase over and over, with frames and notes copied along. */
struct LongTake
{
    SourceAudio audio;
    Analysis analysis;
    std::vector<Note> notes;

    LongTake()
    {
        const auto& phrase = legatoTake();
        const auto phraseLength = (std::int64_t) phrase.clip.samples.size();
        const auto length = (std::int64_t) (30.0 * 60.0 * sampleRate);
        const auto repeats = (length + phraseLength - 1) / phraseLength;
        const double phraseSeconds = (double) phraseLength / sampleRate;

        auto mono = std::make_shared<std::vector<float>> ((size_t) length);
        for (std::int64_t i = 0; i < length; ++i)
            (*mono)[(size_t) i] = phrase.clip.samples[(size_t) (i % phraseLength)];
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (1, (int) length);
        buffer->copyFrom (0, 0, mono->data(), (int) length);
        audio = { buffer, mono, sampleRate, "1111222233334444" };

        analysis.sampleRate = sampleRate;
        analysis.hopSeconds = phrase.analysis->hopSeconds;
        analysis.duration = (double) length / sampleRate;
        for (std::int64_t r = 0; r < repeats; ++r)
        {
            const double offset = (double) r * phraseSeconds;
            for (auto frame : phrase.analysis->frames)
            {
                frame.time += offset;
                if (frame.time < analysis.duration)
                    analysis.frames.push_back (frame);
            }
            for (auto note : phrase.notes)
            {
                note.start += offset;
                note.end += offset;
                if (note.end < analysis.duration)
                    notes.push_back (note);
            }
        }
    }
};

/** The questions a render of the long take asks: all of them, or up to a refusal at question
    `refuseAt` (0: never), how many came after it, and the work between them (which `spacing`,
    made on this thread, counts). */
struct Questions
{
    int asked = 0;
    int askedAfterRefusal = 0;
    bool gaveNothing = false;
    kelmora::manual::WorkMeter workAfterLastQuestion;
};

Questions countQuestions (const LongTake& take, const std::vector<Note>& notes, int refuseAt, const AutoTune& tune,
                          QuestionSpacing& spacing)
{
    Questions questions;
    const auto progress = [&] (float fraction)
    {
        if (refuseAt > 0 && questions.asked >= refuseAt)
        {
            ++questions.askedAfterRefusal;
            return false;
        }
        spacing.asked (fraction);
        return ++questions.asked != refuseAt;
    };
    questions.gaveNothing = buildSnapshot (take.audio, take.analysis, notes, nullptr, progress, tune, nullptr) == nullptr;
    questions.workAfterLastQuestion = spacing.sinceLastQuestion();
    spacing.ended();
    return questions;
}

/** Nothing at all was counted. */
bool none (const kelmora::manual::WorkMeter& work)
{
    return work.samples == 0 && work.frames == 0 && work.notes == 0;
}
} // namespace

// A cancel is seen at the next question, so on a 30-minute take the render asks as it goes
// and a refusal ends it at once. Counted rather than timed, so that a busy machine cannot
// fail it (the thread CPU time between two questions is BM_RenderQuestionGap30's): the
// render counts the frames it shapes and tunes and the samples it shifts, reads and
// stretches. Between two questions, anywhere in a pass, come at most 16384 samples and
// 16384 frames of that work, and after a refusal none.
TEST (SoloMelodyRenderer, CancelsPromptlyOnAThirtyMinuteTake)
{
    const LongTake take;
    ASSERT_GT (take.notes.size(), 1000u);
    const auto length = (std::int64_t) take.audio.mono->size();
    const auto frames = (std::int64_t) take.analysis.frames.size();
    constexpr std::int64_t mostSamples = 1 << 14, mostFrames = 1 << 14;

    // Pitch edits everywhere with auto-tune on: the pitch pass shifts every note of the take.
    auto edited = take.notes;
    for (auto& note : edited)
        note.transpose = 1.0;
    AutoTune tune;
    tune.amount = 100.0;
    int pitchQuestions = 0;
    {
        QuestionSpacing spacing;
        const auto pitch = countQuestions (take, edited, 0, tune, spacing);
        std::cout << "[ measured ] pitch pass: " << spacing.describe() << "\n";
        EXPECT_FALSE (pitch.gaveNothing);
        EXPECT_GE (spacing.total().frames, frames) << "every frame auto-tuned";
        EXPECT_GE (spacing.total().samples, length / 2) << "the sung half of the take shifted";
        EXPECT_LE (spacing.samples.amount, mostSamples) << spacing.describe();
        EXPECT_LE (spacing.frames.amount, mostFrames) << spacing.describe();
        pitchQuestions = pitch.asked;
    }

    // Refused early, midway and late in the pitch pass: it stops there, asks nothing more and
    // does no more work.
    for (const int refuseAt : { 1, 50, 1000, pitchQuestions / 2 })
    {
        SCOPED_TRACE (refuseAt);
        QuestionSpacing spacing;
        const auto pitch = countQuestions (take, edited, refuseAt, tune, spacing);
        EXPECT_TRUE (pitch.gaveNothing);
        EXPECT_EQ (pitch.asked, refuseAt);
        EXPECT_EQ (pitch.askedAfterRefusal, 0);
        EXPECT_TRUE (none (pitch.workAfterLastQuestion)) << spacing.describe();
    }

    // One note near the end moved: the render writes the tuning frames of the whole take,
    // then the time pass warps one range.
    auto moved = take.notes;
    moved[moved.size() - 3].timeOffset = 0.05;
    QuestionSpacing spacing;
    const auto time = countQuestions (take, moved, 0, AutoTune {}, spacing);
    std::cout << "[ measured ] time pass: " << spacing.describe() << "\n";
    EXPECT_FALSE (time.gaveNothing);
    EXPECT_GE (spacing.total().frames, frames / 2) << "the sung half of the take tuned";
    EXPECT_GE (spacing.total().samples, (std::int64_t) (0.05 * sampleRate)) << "the range read and warped";
    EXPECT_LE (spacing.samples.amount, mostSamples) << spacing.describe();
    EXPECT_LE (spacing.frames.amount, mostFrames) << spacing.describe();

    // A refusal near its end still holds.
    QuestionSpacing lateSpacing;
    const auto late = countQuestions (take, moved, time.asked - 1, AutoTune {}, lateSpacing);
    EXPECT_TRUE (late.gaveNothing);
    EXPECT_EQ (late.askedAfterRefusal, 0);
    EXPECT_TRUE (none (late.workAfterLastQuestion)) << lateSpacing.describe();
}
} // namespace kelmora::test::solo_melody_renderer_test
