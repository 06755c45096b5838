#include "manual/render/RegionOwner.h"
#include "manual/render/ShapeCurves.h"
#include "manual/render/ShiftLimits.h"

#include "manual/analysis/AnalysisFrameFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace kelmora::test::shape_curves_test
{
using kelmora::manual::Analysis;
using kelmora::manual::kMaxShift;
using kelmora::manual::regionOwner;
using kelmora::manual::shapeCurves;
using kelmora::manual::UnvoicedAnalysis;
using kelmora::manual::UnvoicedRegion;
using kelmora::test::FrameBuilder;
using Note = kelmora::manual::ManualDocument::Note;
using AutoTune = kelmora::manual::ManualDocument::AutoTune;

namespace
{
constexpr double hop = FrameBuilder::hop;

Analysis analysisOf (const FrameBuilder& builder)
{
    Analysis analysis;
    analysis.sampleRate = 48000.0;
    analysis.hopSeconds = hop;
    analysis.frames = builder.frames;
    analysis.duration = (double) builder.frames.size() * hop;
    return analysis;
}

/** A note over frames [first, end) of the 5 ms grid (its edges half a hop before the frames). */
Note noteOver (int first, int end, float centre = 60.0f)
{
    Note note;
    note.start = (first - 0.5) * hop;
    note.end = (end - 0.5) * hop;
    note.centre = centre;
    return note;
}

UnvoicedAnalysis regionsOf (std::vector<UnvoicedRegion> regions)
{
    UnvoicedAnalysis unvoiced;
    unvoiced.regions = std::move (regions);
    return unvoiced;
}

UnvoicedRegion region (double start, double end, std::uint8_t kind)
{
    UnvoicedRegion r;
    r.start = start;
    r.end = end;
    r.kind = kind;
    return r;
}

float raisedCosine (int k, int half) { return 0.5f - 0.5f * std::cos ((float) ((k + half + 0.5) * M_PI / (2.0 * half))); }

double meanOf (const std::vector<double>& values)
{
    return std::accumulate (values.begin(), values.end(), 0.0) / (double) values.size();
}

double deviationOf (const std::vector<double>& values)
{
    const auto mean = meanOf (values);
    double sum = 0.0;
    for (auto v : values)
        sum += (v - mean) * (v - mean);
    return std::sqrt (sum / (double) values.size());
}
} // namespace

TEST (ShapeCurves, EmptyInputsGiveEmptyOrNeutralCurves)
{
    const auto none = shapeCurves (Analysis {}, { noteOver (0, 10) }, AutoTune {}, nullptr);
    EXPECT_TRUE (none.pitch.empty() && none.formant.empty() && none.gainDb.empty());

    const auto analysis = analysisOf (FrameBuilder().add (60.0f, 50).add (0.0f, 20));
    const auto unvoiced = regionsOf ({ region (0.26, 0.34, 0), region (0.27, 0.3, 2) });
    const auto curves = shapeCurves (analysis, {}, AutoTune {}, &unvoiced);
    ASSERT_EQ (curves.pitch.size(), 70u);
    for (std::size_t k = 0; k < 70; ++k)
        EXPECT_TRUE (curves.pitch[k] == 0.0f && curves.formant[k] == 0.0f && curves.gainDb[k] == 0.0f) << k;
}

TEST (ShapeCurves, GlidesFollowARaisedCosineLimitedByNeighbouringChanges)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, double>> notes; // (first frame, transpose); each note runs to the next
        int change;                                // frame of the checked change point
        int expectedHalf;                          // 0: no glide there
    };
    const std::vector<Case> cases {
        { "default 40 ms glide", { { 0, 0.0 }, { 40, 2.0 } }, 40, 4 },
        { "equal steps do not glide", { { 0, 2.0 }, { 40, 2.0 } }, 40, 0 },
        { "short middle note halves the glide", { { 0, 0.0 }, { 40, 2.0 }, { 46, -1.0 } }, 40, 3 },
    };

    for (const auto& c : cases)
    {
        std::vector<Note> notes;
        for (std::size_t i = 0; i < c.notes.size(); ++i)
        {
            const auto end = i + 1 < c.notes.size() ? c.notes[i + 1].first : 80;
            notes.push_back (noteOver (c.notes[i].first, end));
            notes.back().transpose = c.notes[i].second;
            notes.back().glide = 0.04;
        }
        const auto curves = shapeCurves (analysisOf (FrameBuilder().add (60.0f, 80)), notes, AutoTune {}, nullptr);

        const auto from = (float) c.notes[0].second, to = (float) c.notes[1].second;
        for (int k = c.change - 8; k < c.change + 3; ++k)
        {
            const auto offset = k - c.change;
            float expected = k < c.change ? from : to;
            if (c.expectedHalf > 0 && offset >= -c.expectedHalf && offset < c.expectedHalf)
                expected = from + (to - from) * raisedCosine (offset, c.expectedHalf);
            EXPECT_NEAR (curves.pitch[(size_t) k], expected, 1.0e-6) << c.name << " frame " << k;
        }
    }
}

TEST (ShapeCurves, GlidesSkipUnvoicedFramesAndLongGlidesUseTheStartingNote)
{
    // Frames 38..41 are unvoiced: the glide bends only the voiced frames around them.
    const auto analysis = analysisOf (FrameBuilder().add (60.0f, 38).add (0.0f, 2).add (60.0f, 40));
    auto first = noteOver (0, 40);
    auto second = noteOver (40, 80);
    second.transpose = 3.0;
    second.glide = 0.1; // 10 frames either side, from the note starting at the boundary
    const auto curves = shapeCurves (analysis, { first, second }, AutoTune {}, nullptr);

    EXPECT_EQ (curves.pitch[38], 0.0f);
    EXPECT_EQ (curves.pitch[39], 0.0f);
    EXPECT_NEAR (curves.pitch[30], 3.0f * raisedCosine (-10, 10), 1.0e-6);
    EXPECT_NEAR (curves.pitch[49], 3.0f * raisedCosine (9, 10), 1.0e-6);
    EXPECT_EQ (curves.pitch[50], 3.0f);
}

TEST (ShapeCurves, FadesAreCutToTheNoteAndNeverGoBelowMinus120Decibels)
{
    const auto analysis = analysisOf (FrameBuilder().add (60.0f, 120));
    auto note = noteOver (10, 110);
    note.start = analysis.frames[10].time; // the first frame sits on the start: fade factor 0
    note.fadeInSeconds = 10.0;             // longer than the note: cut to its 0.4975 s
    const auto curves = shapeCurves (analysis, { note }, AutoTune {}, nullptr);

    EXPECT_NEAR (curves.gainDb[10], -120.0f, 1.0e-4);
    const double length = note.end - note.start;
    const double elapsed = analysis.frames[60].time - note.start;
    EXPECT_NEAR (curves.gainDb[60], 20.0 * std::log10 (elapsed / length), 1.0e-4);

    auto curved = note;
    curved.fadeInSeconds = 0.0;
    curved.fadeOutSeconds = 0.2;
    curved.fadeCurve = 2.0;
    curved.durationScale = 2.0; // the fade runs on playback time
    const auto out = shapeCurves (analysis, { curved }, AutoTune {}, nullptr);
    const double remaining = length * 2.0 - (analysis.frames[100].time - note.start) * 2.0;
    EXPECT_NEAR (out.gainDb[100], 20.0 * std::log10 (std::pow (remaining / 0.2, 2.0)), 1.0e-3);
    EXPECT_EQ (out.gainDb[50], 0.0f);
}

TEST (ShapeCurves, ShortNotesUseTheDefaultVibratoPeriod)
{
    // 60 frames (0.3 s) is below two of the longest vibrato periods: 0.15 s is used, a
    // window of D = 14 frames either side plus the half-weighted frames at 15.
    FrameBuilder builder;
    for (int k = 0; k < 60; ++k)
        builder.add (62.0f + 0.5f * (float) std::sin (2.0 * M_PI * 6.0 * k * hop));
    const auto analysis = analysisOf (builder);
    auto note = noteOver (0, 60, 62.0f);
    note.vibrato = 0.0;
    const auto curves = shapeCurves (analysis, { note }, AutoTune {}, nullptr);

    for (const int l : { 20, 30, 40 })
    {
        double sum = 0.0, weights = 0.0;
        for (int j = l - 15; j <= l + 15; ++j)
        {
            const double weight = std::abs (j - l) <= 14 ? 1.0 : 0.5;
            sum += weight * analysis.frames[(size_t) j].midi;
            weights += weight;
        }
        EXPECT_NEAR (curves.pitch[(size_t) l], -(analysis.frames[(size_t) l].midi - sum / weights), 1.0e-5) << l;
    }
}

TEST (ShapeCurves, VibratoAndDriftScalingOnAMeasuredPeriod)
{
    // A 1.2 s note with a 5.5 Hz vibrato of ±0.6 semitone, sung 1 semitone above its centre.
    const auto vibratoAt = [] (int k) { return 0.6 * std::sin (2.0 * M_PI * 5.5 * k * hop); };
    FrameBuilder builder;
    for (int k = 0; k < 240; ++k)
        builder.add ((float) (61.0 + vibratoAt (k)));
    const auto analysis = analysisOf (builder);

    struct Case
    {
        double vibrato, drift, macroDrift;
        double vibratoGain;  // expected vibrato depth relative to the sung one
        double centreOffset; // expected mean pitch minus the note's centre (60)
    };
    for (const auto& c : { Case { 0.0, 1.0, 0.0, 0.0, 1.0 }, Case { 2.0, 1.0, 0.0, 2.0, 1.0 },
                           Case { 1.0, 0.0, 0.0, 1.0, 0.0 }, Case { 1.0, 1.0, 1.0, 1.0, 0.0 } })
    {
        auto note = noteOver (0, 240, 60.0f);
        note.vibrato = c.vibrato;
        note.drift = c.drift;
        note.macroDrift = c.macroDrift;
        const auto curves = shapeCurves (analysis, { note }, AutoTune {}, nullptr);

        std::vector<double> heard, sung;
        for (int k = 40; k < 200; ++k)
        {
            heard.push_back (analysis.frames[(size_t) k].midi + curves.pitch[(size_t) k]);
            sung.push_back (analysis.frames[(size_t) k].midi);
        }
        // The window holds a fractional number of periods: the vibrato's own mean scales too.
        const double vibratoMean = meanOf (sung) - 61.0;
        EXPECT_NEAR (meanOf (heard) - 60.0, c.centreOffset + c.vibratoGain * vibratoMean, 0.02) << c.vibrato << " " << c.drift;
        EXPECT_NEAR (deviationOf (heard) / deviationOf (sung), c.vibratoGain, 0.1) << c.vibrato << " " << c.drift;
    }

    // Deviations beyond the clamps: vibrato parts at ±2 and drift at 3 semitones.
    FrameBuilder wide;
    for (int k = 0; k < 240; ++k)
        wide.add ((float) (66.0 + 5.0 * vibratoAt (k)));
    auto note = noteOver (0, 240, 60.0f);
    note.vibrato = 0.0;
    note.drift = 0.0;
    const auto curves = shapeCurves (analysisOf (wide), { note }, AutoTune {}, nullptr);
    for (int k = 40; k < 200; ++k)
    {
        const double sungVibrato = 5.0 * vibratoAt (k);
        EXPECT_NEAR (curves.pitch[(size_t) k], -std::clamp (sungVibrato, -2.0, 2.0) - 3.0, 0.35) << k;
    }
}

TEST (ShapeCurves, AutoTuneRunsOnlyWithAnAmountAndTheClampComesAfterIt)
{
    // Sung 0.4 semitone flat, transposed by the largest upward shift: auto-tune pulls it up
    // by 0.4, and only the final clamp brings it back to the limit.
    const auto analysis = analysisOf (FrameBuilder().add (59.6f, 100).add (59.6f, 20));
    auto note = noteOver (0, 100);
    note.transpose = 24.0;

    AutoTune tune;
    tune.amount = 100.0;
    tune.retuneMs = 0.0;
    tune.humanize = 0.0;
    const auto tuned = shapeCurves (analysis, { note }, tune, nullptr);
    for (int k = 10; k < 95; ++k)
        EXPECT_EQ (tuned.pitch[(size_t) k], kMaxShift) << k;

    auto lower = note;
    lower.transpose = 0.0;
    const auto pulled = shapeCurves (analysis, { lower }, tune, nullptr);
    EXPECT_NEAR (pulled.pitch[50], 0.4f, 0.02f);
    EXPECT_EQ (pulled.pitch[110], 0.0f); // frames outside notes are never tuned

    tune.amount = 0.0;
    const auto off = shapeCurves (analysis, { lower }, tune, nullptr);
    EXPECT_EQ (off.pitch[50], 0.0f);
}

TEST (ShapeCurves, RegionOwnerRules)
{
    const auto at = [] (double start, double end)
    {
        Note n;
        n.start = start;
        n.end = end;
        return n;
    };
    struct Case
    {
        const char* name;
        std::vector<Note> notes;
        double start, end;
        int owner;
    };
    const std::vector<Case> cases {
        { "first overlapping note in document order", { at (0.0, 1.0), at (1.5, 2.0), at (1.2, 1.6) }, 1.4, 1.55, 1 },
        { "next note within 0.15 s", { at (0.0, 0.5), at (1.0, 2.0) }, 0.7, 0.86, 1 },
        { "next note too far, previous within 0.15 s", { at (0.0, 0.5), at (1.0, 2.0) }, 0.6, 0.8, 0 },
        { "only the first following note in document order counts", { at (2.0, 3.0), at (0.9, 1.5) }, 0.5, 0.8, -1 },
        { "previous notes scanned from the last", { at (0.0, 0.45), at (0.1, 0.5) }, 0.6, 0.7, 1 },
        { "nothing near", { at (0.0, 0.5), at (2.0, 3.0) }, 1.0, 1.2, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (regionOwner (c.notes, c.start, c.end), c.owner) << c.name;
}

TEST (ShapeCurves, RegionsTakeTheLevelOfTheirNoteAndTheirOwnBreathOrSibilantLevel)
{
    // Note over frames 0..39, unvoiced frames 40..59, then silence to 100.
    const auto analysis = analysisOf (FrameBuilder().add (60.0f, 40).add (0.0f, 60));
    auto note = noteOver (0, 40);
    note.gainDb = -6.0;
    note.breathDb = -10.0;
    note.levelTransition = 0.0;
    const auto unvoiced = regionsOf ({ region (0.2, 0.3, 2), region (0.3, 0.4, 4), region (0.46, 0.5, 0) });
    const auto curves = shapeCurves (analysis, { note }, AutoTune {}, &unvoiced);

    // Breath: the note's gain, plus its breath level with 10 ms ramps at the region's ends.
    for (int k = 40; k < 60; ++k)
    {
        const double t = analysis.frames[(size_t) k].time;
        const double ramp = std::max (0.0, std::min ((0.3 - t) / 0.01, std::min ((t - 0.2) / 0.01, 1.0)));
        EXPECT_NEAR (curves.gainDb[(size_t) k], -6.0 - 10.0 * ramp, 1.0e-4) << k;
    }
    // The ambiguous region keeps the unedited level; the sibilant lies beyond 0.15 s of the note.
    for (int k = 61; k < 100; ++k)
        EXPECT_EQ (curves.gainDb[(size_t) k], 0.0f) << k;
}
} // namespace kelmora::test::shape_curves_test
