#include "manual/analysis/PolyphonicAnalysis.h"
#include "manual/render/ChordRenderer.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using kelmora::manual::Analysis;
using kelmora::manual::buildPolySnapshot;
using kelmora::manual::chordFftSize;
using kelmora::manual::PolyAnalysis;
using kelmora::manual::PolyTrack;
using kelmora::manual::SourceAudio;
using Note = kelmora::manual::ManualDocument::Note;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int analysisHop = 512;
constexpr int analysisFft = 4096;

double hzOf (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }

/** Stereo take of sustained tones at the given MIDI pitches (three partials each) and a little
    noise (seed printed). */
SourceAudio makeChord (const std::vector<double>& pitches, double seconds = 2.0, unsigned seed = 61)
{
    const auto length = (int) std::llround (seconds * sampleRate);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, length);
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.002f);
    for (int i = 0; i < length; ++i)
    {
        double sum = 0.0;
        for (const auto midi : pitches)
            for (int h = 1; h <= 3; ++h)
                sum += 0.15 / h * std::sin (twoPi * hzOf (midi) * h * i / sampleRate + h);
        buffer->setSample (0, i, (float) sum + noise (random));
        buffer->setSample (1, i, 0.7f * (float) sum + noise (random));
    }
    std::cout << "chord noise seed " << seed << "\n";

    SourceAudio source;
    source.audio = buffer;
    source.sampleRate = sampleRate;
    source.hash = "00000000000000aa";
    return source;
}

/** A track at `midi` from `from` to `to` seconds; frequency 0 leaves it without a comb. */
PolyTrack makeTrack (float midi, double from, double to, float frequency, float salience = 1.0f)
{
    PolyTrack track;
    track.midi = midi;
    track.firstFrame = std::max<std::int64_t> (0, std::llround ((from * sampleRate - analysisFft / 2.0) / analysisHop));
    const auto frames = (size_t) std::max<std::int64_t> (1, std::llround ((to - from) * sampleRate / analysisHop));
    track.frequencies.assign (frames, frequency);
    track.salience.assign (frames, salience);
    return track;
}

Analysis makeAnalysis (std::vector<PolyTrack> tracks)
{
    auto poly = std::make_shared<PolyAnalysis>();
    poly->sampleRate = sampleRate;
    poly->fftSize = analysisFft;
    poly->hopSize = analysisHop;
    poly->tracks = std::move (tracks);
    Analysis analysis;
    analysis.sampleRate = sampleRate;
    analysis.poly = poly;
    return analysis;
}

Note makeNote (float centre, double start, double end)
{
    Note note;
    note.centre = centre;
    note.start = start;
    note.end = end;
    return note;
}

/** Amplitude of a frequency over [from, from + count) of channel 0, by correlation. */
double amplitudeAt (const juce::AudioBuffer<float>& audio, double hz, int from, int count)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (twoPi * i / count);
        re += audio.getSample (0, from + i) * w * std::cos (twoPi * hz * i / sampleRate);
        im += audio.getSample (0, from + i) * w * std::sin (twoPi * hz * i / sampleRate);
    }
    return 4.0 * std::hypot (re, im) / count;
}
} // namespace

TEST (ChordRenderer, FftSizeFollowsTheRate)
{
    struct Case
    {
        double rate;
        int size;
    };
    for (const auto& [rate, size] : { Case { 8000.0, 1024 }, Case { 22050.0, 2048 }, Case { 44100.0, 4096 }, Case { 48000.0, 4096 },
                                      Case { 88200.0, 8192 }, Case { 96000.0, 8192 }, Case { 192000.0, 16384 }, Case { 384000.0, 32768 } })
        EXPECT_EQ (chordFftSize (rate), size) << rate << " Hz";
}

// With every mask 0 (the matched component has no comb; sustained, so no attack share) the
// residual is the take itself: the tile spans the note widened by the FFT length on both sides
// and equals the take.
TEST (ChordRenderer, ZeroMasksGiveTheTakeBack)
{
    const auto take = makeChord ({ 60.0, 67.0 });
    auto note = makeNote (60.0f, 0.8, 1.2);
    note.gainDb = 6.0;

    for (const auto rate : { 44100.0, 96000.0 })
    {
        auto source = take;
        source.sampleRate = rate; // the same samples taken at another rate: another FFT length
        const auto fftSize = chordFftSize (rate);
        auto analysis = makeAnalysis ({ makeTrack (60.0f, 0.0, 2.0, 0.0f) });
        const auto snapshot = buildPolySnapshot (source, analysis, { note }, {}, false);
        ASSERT_NE (snapshot, nullptr);
        ASSERT_EQ (snapshot->tiles.size(), 1u);
        EXPECT_EQ (snapshot->renderedTiles, 1);
        const auto& tile = *snapshot->tiles[0];
        EXPECT_EQ (tile.start, std::llround (0.8 * rate) - fftSize);
        EXPECT_EQ (tile.end(), std::min<std::int64_t> (std::llround (1.2 * rate) + fftSize, take.audio->getNumSamples()));
        EXPECT_EQ (tile.key, 0u);

        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tile.audio.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (tile.audio.getSample (c, i) - take.audio->getSample (c, (int) tile.start + i)));
        EXPECT_LT (worst, 1.0e-5f) << rate << " Hz";
    }
}

// One chord note moved up two semitones (transposed when sustained, varispeed when struck): its
// component leaves its pitch and sounds two semitones higher, the other note stays.
TEST (ChordRenderer, ChordNoteMovesInPitchAlone)
{
    const auto take = makeChord ({ 60.0, 67.0 });
    const auto analysis = makeAnalysis ({ makeTrack (60.0f, 0.0, 2.0, (float) hzOf (60.0)), makeTrack (67.0f, 0.0, 2.0, (float) hzOf (67.0)) });
    auto note = makeNote (60.0f, 0.5, 1.5);
    note.transpose = 2.0;

    for (const bool attack : { false, true })
    {
        const auto snapshot = buildPolySnapshot (take, analysis, { note, makeNote (67.0f, 0.5, 1.5) }, {}, attack);
        ASSERT_NE (snapshot, nullptr);
        ASSERT_EQ (snapshot->tiles.size(), 1u);
        EXPECT_EQ (snapshot->clampedNotes, 0);
        const auto& tile = *snapshot->tiles[0];

        const auto from = (int) (std::llround (0.9 * sampleRate) - tile.start), count = 8192;
        const auto before = (int) std::llround (0.9 * sampleRate);
        const auto db = [] (double ratio) { return 20.0 * std::log10 (ratio); };
        const auto kept = db (amplitudeAt (tile.audio, hzOf (67.0), from, count) / amplitudeAt (*take.audio, hzOf (67.0), before, count));
        const auto left = db (amplitudeAt (tile.audio, hzOf (60.0), from, count) / amplitudeAt (*take.audio, hzOf (60.0), before, count));
        const auto moved = db (amplitudeAt (tile.audio, hzOf (62.0), from, count) / amplitudeAt (*take.audio, hzOf (60.0), before, count));
        std::cout << (attack ? "attack" : "sustain") << ": other note " << kept << " dB, old pitch " << left << " dB, new pitch " << moved << " dB\n";
        EXPECT_NEAR (kept, 0.0, 1.0);
        EXPECT_LT (left, -20.0);
        EXPECT_NEAR (moved, 0.0, 2.0);
    }
}

// A note matches a component within half a semitone that overlaps it longest in time; on equal
// overlaps the earlier component wins. A changed note without a match is counted and not rendered.
TEST (ChordRenderer, MatchingToleranceTieRuleAndUnmatchedNotes)
{
    const auto take = makeChord ({ 60.0 });
    const auto silent = [] (float midi, double from, double to) { return makeTrack (midi, from, to, 0.0f); };
    const auto sounding = [] (float midi, double from, double to) { return makeTrack (midi, from, to, (float) hzOf (60.0)); };
    auto note = makeNote (60.0f, 0.6, 1.0);
    note.gainDb = -12.0;

    // The silent component, when chosen, leaves the take as it is; the sounding one lowers it.
    const auto changesTheTake = [&] (std::vector<PolyTrack> tracks)
    {
        const auto snapshot = buildPolySnapshot (take, makeAnalysis (std::move (tracks)), { note }, {}, false);
        EXPECT_EQ (snapshot->clampedNotes, 0);
        const auto& tile = *snapshot->tiles.at (0);
        const auto at = (int) (std::llround (0.8 * sampleRate) - tile.start);
        return std::abs (tile.audio.getSample (0, at) - take.audio->getSample (0, (int) tile.start + at)) > 1.0e-3f;
    };
    EXPECT_FALSE (changesTheTake ({ silent (60.4f, 0.0, 2.0), sounding (60.0f, 0.0, 2.0) })) << "tie: the first listed";
    EXPECT_TRUE (changesTheTake ({ sounding (60.0f, 0.0, 2.0), silent (60.4f, 0.0, 2.0) })) << "tie: the first listed";
    EXPECT_TRUE (changesTheTake ({ silent (60.5f, 0.0, 0.8), sounding (59.5f, 0.0, 2.0) })) << "longer overlap";
    EXPECT_TRUE (changesTheTake ({ silent (60.6f, 0.0, 2.0), sounding (60.0f, 0.5, 1.5) })) << "60.6 is too far";

    struct Case
    {
        const char* what;
        std::vector<PolyTrack> tracks;
        int clamped;
    };
    const std::vector<Case> unmatched {
        { "no tracks", {}, 1 },
        { "pitch too far", { sounding (60.51f, 0.0, 2.0), sounding (59.49f, 0.0, 2.0) }, 1 },
        { "no overlap in time", { sounding (60.0f, 1.1, 2.0) }, 1 },
    };
    for (const auto& [what, tracks, clamped] : unmatched)
    {
        const auto snapshot = buildPolySnapshot (take, makeAnalysis (tracks), { note, makeNote (60.0f, 1.2, 1.4) }, {}, true);
        ASSERT_NE (snapshot, nullptr);
        EXPECT_EQ (snapshot->clampedNotes, clamped) << what;
        EXPECT_TRUE (snapshot->tiles.empty()) << what;
    }

    // Duration scale alone does not make a note changed.
    auto longer = makeNote (60.0f, 0.6, 1.0);
    longer.durationScale = 2.0;
    const auto unchanged = buildPolySnapshot (take, makeAnalysis ({}), { longer }, {}, false);
    EXPECT_EQ (unchanged->clampedNotes, 0);
    EXPECT_TRUE (unchanged->tiles.empty());

    // No polyphonic analysis: base and rate only.
    const auto bare = buildPolySnapshot (take, Analysis {}, { note }, {}, false);
    EXPECT_EQ (bare->base, take.audio);
    EXPECT_EQ (bare->clampedNotes, 0);
    EXPECT_EQ (bare->renderMs, 0.0);
}

TEST (ChordRenderer, StopRequestsGiveNothing)
{
    const auto take = makeChord ({ 60.0 });
    const auto analysis = makeAnalysis ({ makeTrack (60.0f, 0.0, 2.0, (float) hzOf (60.0)) });
    auto note = makeNote (60.0f, 0.6, 1.0);
    note.transpose = -3.0;

    for (const int allowed : { 0, 2, 5, 40 })
    {
        int calls = 0;
        const auto snapshot = buildPolySnapshot (take, analysis, { note }, [&] (float) { return calls++ < allowed; }, false);
        EXPECT_EQ (snapshot, nullptr) << "stopped after " << allowed << " answers";
    }
}

namespace
{
/** Energy above `fromHz` of (tile - take) over [from, from + 4096), Hann-windowed. */
double changedEnergyAbove (const kelmora::manual::RenderTile& tile, const juce::AudioBuffer<float>& take, std::int64_t from, double fromHz)
{
    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
        data[(size_t) i] = (tile.audio.getSample (0, (int) (from - tile.start) + i) - take.getSample (0, (int) from + i))
                         * (float) (0.5 - 0.5 * std::cos (twoPi * i / size));
    fft.performFrequencyOnlyForwardTransform (data.data(), true);
    double energy = 0.0;
    for (int j = (int) std::ceil (fromHz * size / sampleRate); j <= size / 2; ++j)
        energy += (double) data[(size_t) j] * data[(size_t) j];
    return energy;
}
} // namespace

// Struck chords: near a note's onset the part of the spectrum that no component explains goes to
// the notes starting there, in equal shares. An onset click far above every comb is taken with a
// note only when the take is struck, by a third when three notes start together.
TEST (ChordRenderer, AttackShareSplitsTheUnexplainedOnset)
{
    auto take = makeChord ({}, 1.5);
    auto struck = std::make_shared<juce::AudioBuffer<float>> (*take.audio);
    auto& buffer = *struck;
    const auto onset = std::llround (0.5 * sampleRate);
    std::mt19937 random (7);
    std::normal_distribution<float> click (0.0f, 0.2f);
    std::cout << "click seed 7\n";
    for (std::int64_t i = onset; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
        {
            const auto t = (double) (i - onset) / sampleRate;
            auto value = buffer.getSample (c, (int) i) + (t < 0.02 ? click (random) : 0.0f);
            for (const auto midi : { 60.0, 64.0, 67.0 })
                value += 0.15f * (float) std::sin (twoPi * hzOf (midi) * t);
            buffer.setSample (c, (int) i, value);
        }
    take.audio = struck;

    const auto analysis = makeAnalysis ({ makeTrack (60.0f, 0.5, 1.5, (float) hzOf (60.0)), makeTrack (64.0f, 0.5, 1.5, (float) hzOf (64.0)),
                                          makeTrack (67.0f, 0.5, 1.5, (float) hzOf (67.0)) });
    auto edited = makeNote (60.0f, 0.5, 1.4);
    edited.gainDb = -60.0;

    const auto removedClick = [&] (bool attack, double othersStart)
    {
        const auto snapshot = buildPolySnapshot (take, analysis, { edited, makeNote (64.0f, othersStart, 1.4), makeNote (67.0f, othersStart, 1.4) }, {}, attack);
        return changedEnergyAbove (*snapshot->tiles.at (0), *take.audio, onset - 2048, 6000.0);
    };
    const auto together = removedClick (true, 0.51), alone = removedClick (true, 0.6), sustained = removedClick (false, 0.51);
    std::cout << "removed click energy: alone " << alone << ", one of three " << together << ", sustained " << sustained << "\n";
    EXPECT_GT (together, 0.0);
    EXPECT_NEAR (alone / together, 9.0, 0.5); // a share of 1 against a share of 1/3, in energy
    EXPECT_LT (sustained, 1.0e-4 * together);
}
