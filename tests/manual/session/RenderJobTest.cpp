#include "manual/session/RenderJob.h"

#include "manual/document/DocumentFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>

namespace kelmora::manual
{
namespace
{
constexpr double rate = 8000.0;

std::shared_ptr<const juce::AudioBuffer<float>> toneOfOneSecond()
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (1, (int) rate);
    for (int i = 0; i < buffer->getNumSamples(); ++i)
        buffer->setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
    return buffer;
}

std::shared_ptr<const RenderSnapshot> renderedOver (std::shared_ptr<const juce::AudioBuffer<float>> base, bool withTile)
{
    auto snapshot = std::make_shared<RenderSnapshot>();
    snapshot->base = std::move (base);
    snapshot->sampleRate = rate;
    snapshot->frames = { { 0.25, 0.5, 60.0f, 60.0f, 1.0f } };
    if (withTile)
    {
        auto tile = std::make_shared<RenderTile>();
        tile->key = 42;
        tile->start = 2000;
        tile->audio.setSize (1, 1000);
        tile->audio.clear();
        snapshot->tiles.push_back (tile);
    }
    return snapshot;
}

const TimeMap twiceAsLong { { 0.0, 0.0 }, { 2.0, 1.0 } };

TEST (RenderJobWarp, WithoutAMapOfTwoPointsTheRenderIsPassedOnAsItCame)
{
    const auto snapshot = renderedOver (toneOfOneSecond(), true);
    EXPECT_EQ (warpSnapshot (snapshot, 1, nullptr, { { 0.0, 0.0 } }, {}), snapshot);
    EXPECT_EQ (warpSnapshot (snapshot, 1, nullptr, {}, {}), snapshot);
    EXPECT_EQ (snapshot->timeMapHash, 0u);
    EXPECT_EQ (warpSnapshot (nullptr, 1, nullptr, twiceAsLong, {}), nullptr);
}

TEST (RenderJobWarp, TheWholeTakeIsStretchedAndItsFramesMoveToWarpedTime)
{
    for (const bool withTile : { false, true })
    {
        const auto snapshot = renderedOver (toneOfOneSecond(), withTile);
        const auto warped = warpSnapshot (snapshot, 1, nullptr, twiceAsLong, {});
        ASSERT_NE (warped, nullptr);
        EXPECT_NE (warped->timeMapHash, 0u);
        EXPECT_EQ (warped->base->getNumSamples(), 2 * (int) rate);
        EXPECT_EQ (snapshot->base->getNumSamples(), (int) rate) << "the render it came from is untouched";

        if (withTile)
        {
            // The tile's 1000 samples from 2000, twice as late and long, with splices 70 .. 300 ms outside it.
            ASSERT_EQ (warped->tiles.size(), 1u) << "one tile for the edited span";
            const auto& tile = *warped->tiles[0];
            EXPECT_LE (tile.start, 2 * (2000 - 560));
            EXPECT_GE (tile.start, 2 * (2000 - 2400 - 160));
            EXPECT_GE (tile.end(), 2 * (3000 + 560));
            EXPECT_LE (tile.end(), 2 * (3000 + 2400 + 160));
        }
        else
        {
            EXPECT_TRUE (warped->tiles.empty());
        }
        ASSERT_EQ (warped->frames.size(), 1u);
        EXPECT_NEAR (warped->frames[0].start, 0.5, 1e-12);
        EXPECT_NEAR (warped->frames[0].end, 1.0, 1e-12);
    }
}

/** Zero crossings per second of channel 0 of a snapshot as played over [from, to). */
double crossingRate (const RenderSnapshot& snapshot, int from, int to)
{
    juce::AudioBuffer<float> played (1, to - from);
    snapshot.read (played.getArrayOfWritePointers(), 1, 0, from, to - from, true);
    int crossings = 0;
    for (int i = 1; i < played.getNumSamples(); ++i)
        crossings += (played.getSample (0, i - 1) < 0.0f) != (played.getSample (0, i) < 0.0f) ? 1 : 0;
    return crossings * rate / played.getNumSamples();
}

TEST (RenderJobWarp, AnEditedSpanIsStretchedAsPlayedAndSplicedInAtTheQuietestPlaceNearby)
{
    // 220 Hz with a pause at 1100 .. 1300; the edit plays 330 Hz over 2000 .. 3000.
    auto base = std::make_shared<juce::AudioBuffer<float>> (*toneOfOneSecond());
    base->clear (1100, 200);
    auto snapshot = std::make_shared<RenderSnapshot>();
    snapshot->base = base;
    snapshot->sampleRate = rate;
    auto tile = std::make_shared<RenderTile>();
    tile->start = 2000;
    tile->audio.setSize (1, 1000);
    for (int i = 0; i < 1000; ++i)
        tile->audio.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * (2000 + i) / rate));
    snapshot->tiles.push_back (tile);

    const auto warped = warpSnapshot (snapshot, 1, nullptr, twiceAsLong, {});
    ASSERT_NE (warped, nullptr);
    ASSERT_EQ (warped->tiles.size(), 1u);
    const auto& spliced = *warped->tiles[0];
    EXPECT_GE (spliced.start, 2 * 1100) << "the splice lies in the pause";
    EXPECT_LE (spliced.start + 2 * 160, 2 * 1300);

    EXPECT_NEAR (crossingRate (*warped, 4400, 5600), 2 * 330.0, 10.0) << "the edit, twice as long";
    EXPECT_NEAR (crossingRate (*warped, 400, 2000), 2 * 220.0, 10.0) << "before the edit: the warped base";
    EXPECT_NEAR (crossingRate (*warped, 8000, 15000), 2 * 220.0, 10.0) << "after it, past the splice back";
}

/** Channel 0 of the whole of a snapshot as played (with its tiles) or as its base alone. */
std::vector<float> playedWhole (const RenderSnapshot& snapshot, bool withTiles)
{
    juce::AudioBuffer<float> played (1, snapshot.base->getNumSamples());
    snapshot.read (played.getArrayOfWritePointers(), 1, 0, 0, played.getNumSamples(), withTiles);
    return { played.getReadPointer (0), played.getReadPointer (0) + played.getNumSamples() };
}

/** The largest step between neighbouring samples of x over [from, to). */
float largestStep (const std::vector<float>& x, int from, int to)
{
    float largest = 0.0f;
    for (int i = std::max (1, from); i < to; ++i)
        largest = std::max (largest, std::abs (x[(size_t) i] - x[(size_t) i - 1]));
    return largest;
}

double rmsOf (const float* x, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / count);
}

/** The lag in [-range, range] at which `span` (standing for played position `at`) best matches `whole`. */
int bestLag (const std::vector<float>& whole, const float* span, int at, int count, int range)
{
    int best = 0;
    double bestScore = -1.0e30;
    for (int lag = -range; lag <= range; ++lag)
    {
        double score = 0.0;
        for (int i = 0; i < count; ++i)
            score += (double) span[i] * whole[(size_t) (at + i + lag)];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// The splices themselves, in sound rather than in a pause: a steady tone on both sides
// of the edit, so a click, a dip of the level or a span out of line with the base shows.
TEST (RenderJobWarp, ASpliceInSoundHasNoStepNoDipAndLinesUpWithTheBase)
{
    // Two seconds of 220 Hz; the edit plays 330 Hz over 6000 .. 7000, so both splices lie inside the take.
    const auto sine = [] (double hz, int i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate); };
    auto tone = std::make_shared<juce::AudioBuffer<float>> (1, 2 * (int) rate);
    for (int i = 0; i < tone->getNumSamples(); ++i)
        tone->setSample (0, i, sine (220.0, i));
    auto snapshot = std::make_shared<RenderSnapshot>();
    snapshot->base = tone;
    snapshot->sampleRate = rate;
    auto edit = std::make_shared<RenderTile>();
    edit->start = 6000;
    edit->audio.setSize (1, 1000);
    for (int i = 0; i < 1000; ++i)
        edit->audio.setSample (0, i, sine (330.0, 6000 + i));
    snapshot->tiles.push_back (edit);

    const auto warped = warpSnapshot (snapshot, 1, nullptr, { { 0.0, 0.0 }, { 4.0, 2.0 } }, {});
    ASSERT_NE (warped, nullptr);
    ASSERT_EQ (warped->tiles.size(), 1u);
    const auto& tile = *warped->tiles[0];
    const auto played = playedWhole (*warped, true);
    const auto base = playedWhole (*warped, false);

    const int fade = 2 * (int) (0.02 * rate); // each cross-fade, in warped samples
    const int period = (int) std::lround (rate / 220.0);
    struct Seam
    {
        const char* name;
        int fadeStart;
        int marginStart; // unedited audio of the span alone, next to the fade
    };
    const Seam seams[] = { { "into the span", (int) tile.start, (int) tile.start + fade },
                           { "back to the base", (int) tile.end() - fade, (int) tile.end() - fade - 4 * period } };
    ASSERT_GT (seams[0].fadeStart, 4 * period);
    ASSERT_LT (seams[0].marginStart + 4 * period, 2 * 6000 - 2 * 40) << "an unedited margin before the edit";
    ASSERT_GT (seams[1].marginStart, 2 * 7000 + 2 * 40) << "and after it";
    ASSERT_LT (tile.end() + 4 * period, (std::int64_t) played.size());

    for (const auto& seam : seams)
    {
        SCOPED_TRACE (seam.name);
        const int first = seam.fadeStart, last = seam.fadeStart + fade;

        // No step beyond the largest the base has next to the seam.
        EXPECT_LE (largestStep (played, first - period, last + period), 1.05f * largestStep (base, first - 4 * period, last + 4 * period));

        // The level over each period across the fade within 1 dB of the base's.
        for (int at = first - period; at <= last; at += period / 4)
        {
            const double db = juce::Decibels::gainToDecibels (rmsOf (played.data() + at, period) / rmsOf (base.data() + at, period));
            EXPECT_NEAR (db, 0.0, 1.0) << "at warped sample " << at;
        }

        // The span's own audio lines up with the base within a sample or two.
        const int lag = bestLag (base, tile.audio.getReadPointer (0, seam.marginStart - (int) tile.start), seam.marginStart, 4 * period, period / 2);
        EXPECT_LE (std::abs (lag), 2);
    }
}

/** Cents by which the tone in x[from, to) runs above `hz` at `sampleRate`: the slope of its phase
    against a tone of exactly `hz`, read every eighth of a two-period window and fitted by a line. */
double centsAbove (const std::vector<float>& x, int from, int to, double hz, double sampleRate)
{
    const double pi = juce::MathConstants<double>::pi;
    const int window = (int) std::lround (2.0 * sampleRate / hz);
    std::vector<double> times, phases;
    for (int at = from; at + window <= to; at += window / 8)
    {
        std::complex<double> sum;
        for (int i = 0; i < window; ++i)
        {
            const double weight = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / window);
            sum += weight * (double) x[(size_t) (at + i)] * std::polar (1.0, -2.0 * pi * hz * (at + i) / sampleRate);
        }
        auto phase = std::arg (sum);
        if (! phases.empty())
            phase += 2.0 * pi * std::round ((phases.back() - phase) / (2.0 * pi));
        times.push_back (at + 0.5 * window);
        phases.push_back (phase);
    }
    if (times.size() < 3)
        return std::nan ("");

    const auto mean = [] (const std::vector<double>& v) { return std::accumulate (v.begin(), v.end(), 0.0) / (double) v.size(); };
    const double meanTime = mean (times), meanPhase = mean (phases);
    double covariance = 0.0, spread = 0.0;
    for (size_t k = 0; k < times.size(); ++k)
    {
        covariance += (times[k] - meanTime) * (phases[k] - meanPhase);
        spread += (times[k] - meanTime) * (times[k] - meanTime);
    }
    const double radiansPerSample = covariance / spread;
    return 1200.0 * std::log2 (1.0 + radiansPerSample * sampleRate / (2.0 * pi * hz));
}

/** Level in dB of x over y across each period from `first` to `last`: the lowest and the highest. */
std::pair<double, double> levelRange (const std::vector<float>& x, const std::vector<float>& y, int first, int last, int period)
{
    double lowest = 0.0, highest = 0.0;
    for (int at = first; at <= last; at += period / 4)
    {
        const double db = juce::Decibels::gainToDecibels (rmsOf (x.data() + at, period) / rmsOf (y.data() + at, period));
        lowest = std::min (lowest, db);
        highest = std::max (highest, db);
    }
    return { lowest, highest };
}

/** A tone of `hz` at 44.1 kHz whose level follows `level (seconds)`, with an edit of it three
    semitones up over [editStart, editStart + editSeconds). */
std::shared_ptr<RenderSnapshot> toneWithARaisedEdit (double hz, double seconds, double editStart, double editSeconds,
                                                     const std::function<double (double)>& level)
{
    constexpr double voiceRate = 44100.0;
    const double pi = juce::MathConstants<double>::pi;
    auto tone = std::make_shared<juce::AudioBuffer<float>> (1, (int) (seconds * voiceRate));
    for (int i = 0; i < tone->getNumSamples(); ++i)
        tone->setSample (0, i, (float) (level (i / voiceRate) * std::sin (2.0 * pi * hz * i / voiceRate)));

    auto edit = std::make_shared<RenderTile>();
    edit->start = std::llround (editStart * voiceRate);
    edit->audio.setSize (1, (int) std::llround (editSeconds * voiceRate));
    const double raised = hz * std::pow (2.0, 3.0 / 12.0);
    for (int i = 0; i < edit->audio.getNumSamples(); ++i)
        edit->audio.setSample (0, i, (float) (level ((edit->start + i) / voiceRate)
                                              * std::sin (2.0 * pi * (hz * edit->start + raised * i) / voiceRate)));
    auto snapshot = std::make_shared<RenderSnapshot>();
    snapshot->base = tone;
    snapshot->sampleRate = voiceRate;
    snapshot->tiles.push_back (edit);
    return snapshot;
}

// A tuned note plays at the pitch it was tuned to after a tempo change: the span spliced around
// an edit is the stretcher's own audio, moved by whole samples, never sped up or slowed down to
// meet the base. Steady tones of low and high voices, warped slower and faster, with a short and
// a long edit three semitones up in the middle; the unedited audio of the span on both sides of
// the edit (away from the stretcher's window around it and from the fades) is measured against
// the tone, and so is the warped base alone (within a cent here). Two shallow dips in the tone
// place the splices about 0.25 s from the edit, so that there is audio enough to measure.
TEST (RenderJobWarp, ASplicedSpanPlaysAtThePitchOfTheTone)
{
    constexpr double voiceRate = 44100.0, length = 1.6;
    for (const double hz : { 82.0, 98.0, 110.0, 147.0, 220.0 })
        for (const double speed : { 0.5, 0.8, 1.25, 2.0 })
            for (const double editSeconds : { 0.05, 0.3 })
            {
                SCOPED_TRACE (juce::String (hz) + " Hz at speed " + juce::String (speed) + ", an edit of " + juce::String (editSeconds) + " s");
                const double editStart = 0.5 * (length - editSeconds), editEnd = editStart + editSeconds;
                const auto level = [&] (double t)
                {
                    const auto dip = [] (double d) { return 0.3 * std::exp (-d * d / (2.0 * 0.015 * 0.015)); };
                    return 0.5 * (1.0 - dip (t - (editStart - 0.25)) - dip (t - (editEnd + 0.25)));
                };
                const auto snapshot = toneWithARaisedEdit (hz, length, editStart, editSeconds, level);
                const auto warped = warpSnapshot (snapshot, 1, nullptr, { { 0.0, 0.0 }, { length / speed, length } }, {});
                ASSERT_NE (warped, nullptr);
                ASSERT_EQ (warped->tiles.size(), 1u);
                const auto& tile = *warped->tiles[0];
                const auto played = playedWhole (*warped, true);
                const auto base = playedWhole (*warped, false);

                const int fade = (int) std::lround (0.02 * voiceRate / speed);
                const int clear = (int) std::lround ((0.04 + 0.03 / speed) * voiceRate); // beyond the stretcher's window around the edit
                const int before = (int) tile.start + fade, editFrom = (int) std::lround (editStart / speed * voiceRate);
                const int after = (int) std::lround (editEnd / speed * voiceRate) + clear, back = (int) tile.end() - fade;
                ASSERT_GT (editFrom - clear - before, (int) (0.06 * voiceRate)) << "audio enough to measure before the edit";
                ASSERT_GT (back - after, (int) (0.06 * voiceRate)) << "and after it";

                EXPECT_NEAR (centsAbove (base, before, editFrom - clear, hz, voiceRate), 0.0, 1.0) << "the warped base";
                EXPECT_NEAR (centsAbove (played, before, editFrom - clear, hz, voiceRate), 0.0, 3.0) << "the span before the edit";
                EXPECT_NEAR (centsAbove (played, after, back, hz, voiceRate), 0.0, 3.0) << "the span after the edit";

                // The partials the edit turned need not meet the base's again: what is left is
                // shared by the two fades, which keep the level and make no step.
                const int period = (int) std::lround (voiceRate / hz);
                for (const auto& [first, last] : { std::pair { (int) tile.start - period, before }, std::pair { back - period, (int) tile.end() } })
                {
                    const auto [lowest, highest] = levelRange (played, base, first, last, period);
                    EXPECT_GT (lowest, -2.0) << "fade from " << first;
                    EXPECT_LT (highest, 2.0) << "fade from " << first;
                    EXPECT_LE (largestStep (played, first, last + period), 1.1f * largestStep (base, first - 4 * period, last + 4 * period))
                        << "fade from " << first;
                }
            }
}

// Under a fast warp the splices come close to the edit, and near the take's end the span
// holds little beyond its last splice: what the render measures of the span stays inside it
// (a low tone sped up sixteen times, its edit ending 0.11 s before the take's end, where the
// span's lag at its first splice once made that measure read past the span's end).
TEST (RenderJobWarp, AFastWarpNearTheTakesEndReadsOnlyTheSpan)
{
    constexpr double length = 1.0, hz = 70.0, speed = 16.0;
    constexpr double editStart = 0.8125, editSeconds = 0.08;
    const auto snapshot = toneWithARaisedEdit (hz, length, editStart, editSeconds, [] (double) { return 0.5; });
    const auto warped = warpSnapshot (snapshot, 1, nullptr, { { 0.0, 0.0 }, { length / speed, length } }, {});
    ASSERT_NE (warped, nullptr);
    ASSERT_EQ (warped->tiles.size(), 1u);
    const auto& tile = *warped->tiles[0];
    EXPECT_LT (tile.end(), (std::int64_t) warped->base->getNumSamples()) << "the span rejoins the base before the end";
    const auto played = playedWhole (*warped, true);
    for (const auto sample : played)
        ASSERT_TRUE (std::isfinite (sample));
}

TEST (RenderJobWarp, FramesOutsideTheMapMoveByTheOffsetOfItsNearestEnd)
{
    auto snapshot = std::make_shared<RenderSnapshot> (*renderedOver (toneOfOneSecond(), false));
    snapshot->frames = { { 0.5, 1.5, 60.0f, 60.0f, 1.0f }, { 3.0, 3.5, 60.0f, 60.0f, 1.0f } };
    const TimeMap map { { 1.0, 1.0 }, { 3.0, 2.0 } };
    const auto warped = warpSnapshot (snapshot, 1, nullptr, map, {});
    ASSERT_NE (warped, nullptr);
    EXPECT_NEAR (warped->frames[0].start, 0.5, 1e-12);
    EXPECT_NEAR (warped->frames[0].end, 2.0, 1e-12);
    EXPECT_NEAR (warped->frames[1].start, 4.0, 1e-12);
    EXPECT_NEAR (warped->frames[1].end, 4.5, 1e-12);
}

TEST (RenderJobWarp, TheWarpedBaseIsSharedOnlyForTheSameBaseRateAndMap)
{
    const auto base = toneOfOneSecond();
    const auto first = warpSnapshot (renderedOver (base, true), 7, nullptr, twiceAsLong, {});
    ASSERT_NE (first, nullptr);

    const auto again = warpSnapshot (renderedOver (base, true), 7, first.get(), twiceAsLong, {});
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->base, first->base) << "same warp, same base: nothing is stretched again";

    const TimeMap otherTempo { { 0.0, 0.0 }, { 1.5, 1.0 } };
    const auto retimed = warpSnapshot (renderedOver (base, true), 7, first.get(), otherTempo, {});
    ASSERT_NE (retimed, nullptr);
    EXPECT_NE (retimed->base, first->base);
    EXPECT_EQ (retimed->base->getNumSamples(), (int) (1.5 * rate));

    // Another buffer at the very same address (a freed take's memory handed to the next) is
    // told apart by its serial number.
    const auto reused = warpSnapshot (renderedOver (base, true), 8, first.get(), twiceAsLong, {});
    ASSERT_NE (reused, nullptr);
    EXPECT_NE (reused->base, first->base);
}

TEST (RenderJobWarp, AStoppedStretchGivesNothing)
{
    EXPECT_EQ (warpSnapshot (renderedOver (toneOfOneSecond(), false), 1, nullptr, twiceAsLong,
                             [] (float) { return false; }),
               nullptr);
}

TEST (RenderJob, PreviousRenderOnlyOfTheSameRateAndKind)
{
    const auto current = renderedOver (toneOfOneSecond(), false);
    struct Case
    {
        const char* name;
        double sourceRate;
        AlgorithmKind kind, lastKind;
        bool handedOver;
    };
    const Case cases[] = {
        { "same rate and kind", rate, AlgorithmKind::soloMelody, AlgorithmKind::soloMelody, true },
        { "another rate", 48000.0, AlgorithmKind::soloMelody, AlgorithmKind::soloMelody, false },
        { "a rate a hair away", rate + 1e-9, AlgorithmKind::soloMelody, AlgorithmKind::soloMelody, false },
        { "another kind", rate, AlgorithmKind::general, AlgorithmKind::soloMelody, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (previousForRender (current, c.sourceRate, c.kind, c.lastKind) == current, c.handedOver) << c.name;
    EXPECT_EQ (previousForRender (nullptr, rate, AlgorithmKind::soloMelody, AlgorithmKind::soloMelody), nullptr);
}

TEST (RenderJob, SaysWhyItGaveNothing)
{
    SourceAudio source;
    source.audio = toneOfOneSecond();
    source.mono = std::make_shared<const std::vector<float>> ((std::size_t) rate, 0.0f);
    source.sampleRate = rate;

    // A warp far too long to hold is refused by the stretch: no snapshot, and the job says so.
    RenderJob job (source, test::sungAnalysis(), {}, nullptr, {}, nullptr, AlgorithmKind::soloMelody,
                   TimeMap { { 0.0, 0.0 }, { 1.0e12, 1.0 } });
    EXPECT_EQ (job.getFailure(), RenderJob::Failure::none);
    job.start();
    while (job.getState() == JobState::running)
        juce::Thread::sleep (2);
    EXPECT_EQ (job.getState(), JobState::failed);
    EXPECT_EQ (job.getFailure(), RenderJob::Failure::noResult);
}

TEST (RenderJob, RendersTheNotesAndStretchesAlongTheWarp)
{
    const auto analysis = test::sungAnalysis();
    SourceAudio source;
    auto audio = std::make_shared<juce::AudioBuffer<float>> (1, (int) (analysis->duration * rate));
    audio->clear();
    source.audio = audio;
    source.mono = std::make_shared<const std::vector<float>> ((std::size_t) audio->getNumSamples(), 0.0f);
    source.sampleRate = rate;
    source.hash = "0123456789abcdef";
    source.serial = nextAudioSerial();

    const TimeMap slower { { 0.0, 0.0 }, { analysis->duration * 1.25, analysis->duration } };
    RenderJob job (source, analysis, {}, nullptr, {}, nullptr, AlgorithmKind::soloMelody, slower);
    job.start();
    while (job.getState() == JobState::running)
        juce::Thread::sleep (2);

    ASSERT_EQ (job.getState(), JobState::finished);
    const auto result = job.getResult();
    ASSERT_NE (result->base, nullptr);
    EXPECT_NEAR (result->base->getNumSamples(), audio->getNumSamples() * 1.25, 1.0);
    EXPECT_NE (result->timeMapHash, 0u);
}
} // namespace
} // namespace kelmora::manual
