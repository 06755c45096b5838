/*
 * Estimates a musical key from pitch frames. buildInput segments the frames into notes, keeps
 * those with enough clear frames near their centre, derives one tuning offset and spreads each
 * note's weight over two neighbouring pitch classes. findKey scores that histogram for 24 keys in
 * five ways, turns each row of scores into probabilities, blends the rows and ranks the keys. Keys
 * 0..11 are major and 12..23 minor, twelve apart for the same tonic. Nothing is kept between
 * calls; when keepGoing answers false, the work ends and whatever has been filled in so far is
 * returned.
 */
#include "manual/analysis/KeyFinder.h"

#include "dsp/NoteNames.h"
#include "manual/analysis/NoteSegmentation.h"
#include "manual/analysis/WorkMeter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kelmora::manual::key
{
namespace
{
    // Frames or notes handled between two questions to keepGoing, after the segmentation.
    constexpr std::int64_t perQuestion = 512;

    /** Major and minor profile, each indexed by the interval above the tonic. */
    struct ProfilePair
    {
        // The pairs may use unrelated scales (peaks near 6, 0.75 and 22 below), because pearson
        // removes mean and scale.
        std::array<double, 12> major, minor;
    };

    // Probe-tone ratings: C. L. Krumhansl and E. J. Kessler, "Tracing the dynamic
    // changes in perceived tonal organization in a spatial representation of
    // musical keys", Psychological Review 89(4), 1982.
    constexpr ProfilePair kKrumhanslKessler {
        { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 },
        { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 }
    };

    // Pitch-class distributions of the Kostka–Payne corpus: D. Temperley,
    // "Music and Probability", MIT Press, 2007.
    constexpr ProfilePair kTemperleyKostkaPayne {
        { 0.748, 0.060, 0.488, 0.082, 0.670, 0.460, 0.096, 0.715, 0.104, 0.366, 0.057, 0.400 },
        { 0.712, 0.084, 0.474, 0.618, 0.049, 0.460, 0.105, 0.747, 0.404, 0.067, 0.133, 0.330 }
    };

    // Pitch-class distributions of the Essen folk-song collection: B. Aarden,
    // "Dynamic Melodic Expectancy", PhD dissertation, Ohio State University, 2003.
    constexpr ProfilePair kAardenEssen {
        { 17.7661, 0.145624, 14.9265, 0.160186, 19.8049, 11.3587, 0.291248, 22.062, 0.145624, 8.15494, 0.232998, 4.95122 },
        { 18.2648, 0.737619, 14.0499, 16.8599, 0.702494, 14.4362, 0.702494, 18.6161, 4.56621, 1.93186, 7.37619, 1.75623 }
    };

    // Relative keys hold the same seven classes: C major (key 0) and A minor (key 21) get equal
    // sums from inScale, so the scale alone cannot separate them.
    constexpr std::array<int, 7> majorScale { 0, 2, 4, 5, 7, 9, 11 };
    constexpr std::array<int, 7> minorScale { 0, 2, 3, 5, 7, 8, 10 };

    using dsp::note::pitchClassOf;
    // Keys must lie in 0..23; key 21 gives tonic 9 and the minor scale.
    int tonicOf (int key) { return key < 12 ? key : key - 12; }
    const std::array<int, 7>& scaleOf (int key) { return key < 12 ? majorScale : minorScale; }

    /** Sum of a histogram over the scale of a key. */
    double inScale (const std::array<double, 12>& histogram, int key)
    {
        double sum = 0.0;
        for (auto interval : scaleOf (key))
            sum += histogram[(std::size_t) pitchClassOf (tonicOf (key) + interval)];
        return sum;
    }

    /** Share of a note's weight kept by its nearest class; the rest goes to the neighbour on its side. */
    float splitShare (float pitch, int note, float sigma)
    {
        // The note must be the nearest one, so d is 0..0.5 and the ratio of two Gaussians reduces
        // to exp((2d - 1) / (2 sigma²)). Halfway between notes the share is exactly 0.5; with
        // sigma 0.5 a pitch right on the note keeps about 0.88. Sigma must not be 0.
        const float d = std::abs (pitch - (float) note);
        return 1.0f / (1.0f + std::exp ((d * d - (1.0f - d) * (1.0f - d)) / (2.0f * sigma * sigma)));
    }

    /** Adds an amount to the class of the note and its neighbour by the note's split. */
    void addSplit (std::array<double, 12>& histogram, double amount, float pitch, int note, float share)
    {
        // The two parts add up to the amount, so a split never changes the total weight. Pitch
        // 59.8 with note 60 gives the rest to class 11, while a pitch exactly on 60 gives it to
        // class 1.
        histogram[(std::size_t) pitchClassOf (note)] += amount * share;
        histogram[(std::size_t) pitchClassOf (pitch >= (float) note ? note + 1 : note - 1)] += amount * (1.0 - share);
    }

    int nearestNote (float pitch) { return (int) std::lround (pitch); } // halves away from zero

    double pearson (const std::array<double, 12>& x, const std::array<double, 12>& profile, int tonic)
    {
        double meanX = 0.0, meanP = 0.0;
        for (int i = 0; i < 12; ++i)
        {
            meanX += x[(std::size_t) i];
            meanP += profile[(std::size_t) i];
        }
        meanX /= 12.0;
        meanP /= 12.0;
        double cross = 0.0, squaresX = 0.0, squaresP = 0.0;
        for (int i = 0; i < 12; ++i)
        {
            const double dx = x[(std::size_t) i] - meanX;
            // Rotates the profile to the tonic: with tonic 7, class 11 reads interval 4. The
            // difference can be negative, so this relies on pitchClassOf wrapping it: class 2
            // gives -5 and has to read interval 7.
            const double dp = profile[(std::size_t) pitchClassOf (i - tonic)] - meanP;
            cross += dx * dp;
            squaresX += dx * dx;
            squaresP += dp * dp;
        }
        // A flat histogram has no variance; 0 stands for no correlation and avoids a division by
        // zero.
        return squaresX > 0.0 && squaresP > 0.0 ? cross / std::sqrt (squaresX * squaresP) : 0.0;
    }

    void correlate (const std::array<double, 12>& x, const ProfilePair& profiles, std::array<float, 24>& out)
    {
        for (int k = 0; k < 24; ++k)
            out[(std::size_t) k] = (float) pearson (x, k < 12 ? profiles.major : profiles.minor, tonicOf (k));
    }

    /** A kept note before its tuning is known. */
    struct KeptNote
    {
        // The weight is the time in seconds of the frames that counted, not the span from start to
        // end.
        double start = 0.0, end = 0.0, weight = 0.0;
        float centre = 0.0f;
        bool phraseEnd = false;
    };

    /** Tuning offset in cents from the scale fit of 20 offsets between -50 and +45 cents:
        the best fit, or the offset nearest 0 among those within 0.005 of it. */
    float scaleFitTuningCents (const std::vector<KeptNote>& notes, double totalWeight, float sigma, WorkPace& pace)
    {
        std::array<double, 20> fit {};
        for (int i = 0; i < 20; ++i)
        {
            // Offsets are in semitones and i = 10 is zero. +50 cents is left out because it
            // differs from -50 by a whole semitone, which only rotates the histogram and leaves
            // the best fit over all keys the same.
            const float offset = (float) (i - 10) * 0.05f;
            std::array<double, 12> histogram {};
            for (const auto& kept : notes)
            {
                if (! pace.handled (1))
                    return 0.0f;
                const float pitch = kept.centre - offset;
                const int note = nearestNote (pitch);
                addSplit (histogram, kept.weight, pitch, note, splitShare (pitch, note, sigma));
            }
            for (int k = 0; k < 24; ++k)
                fit[(std::size_t) i] = std::max (fit[(std::size_t) i], inScale (histogram, k) / totalWeight);
        }
        int chosen = (int) (std::max_element (fit.begin(), fit.end()) - fit.begin());
        const double best = fit[(std::size_t) chosen];
        // best stays fixed while chosen moves, so the tolerance cannot drift. With 0.900 at -30
        // cents and 0.897 at -5, the result is -5. An offset equally far from 0 does not replace
        // the current choice.
        for (int i = 0; i < 20; ++i)
            if (fit[(std::size_t) i] >= best - 0.005 && std::abs (i - 10) < std::abs (chosen - 10))
                chosen = i;
        return (float) ((chosen - 10) * 5);
    }

    /** Weights of the notes that sound like a resting point: phrase ends, the final note, the heaviest notes. */
    std::array<double, 12> tonalCentreWeights (const Input& input, WorkPace& pace)
    {
        std::array<double, 12> weights {};
        const auto& notes = input.notes;
        const auto add = [&] (const SungNote& note, double amount) { addSplit (weights, amount, note.pitch, note.note, note.share); };

        // The last note is left out here, as it is handled below with a higher limit: a phrase end
        // of 2 s adds 1.5, a final note of 1.2 s adds 2.4. A note can be added again among the
        // heaviest.
        for (std::size_t i = 0; i + 1 < notes.size() && pace.handled (1); ++i)
            if (notes[i].phraseEnd)
                add (notes[i], std::min (1.5, notes[i].duration));
        if (input.finalPhraseEnd)
            add (notes.back(), std::min (3.0, 2.0 * notes.back().duration));

        // Heaviest notes first; equal weights keep their order in time.
        std::vector<std::size_t> order (notes.size());
        std::iota (order.begin(), order.end(), std::size_t { 0 });
        std::stable_sort (order.begin(), order.end(), [&] (auto a, auto b) { return notes[a].weight > notes[b].weight; });
        // 25 notes give 3, 40 give 4 and 85 give 8; the outer min covers takes with fewer than 3
        // notes.
        const auto heaviest = std::min (notes.size(), notes.size() < 40 ? std::size_t { 3 } : notes.size() / 10);
        for (std::size_t i = 0; i < heaviest && pace.handled (1); ++i)
            add (notes[order[i]], std::min (2.0, notes[order[i]].weight));
        return weights;
    }

    void softmax (const std::array<float, 24>& scores, float temperature, std::array<float, 24>& out)
    {
        double mean = 0.0;
        for (auto s : scores)
            mean += s;
        mean /= 24.0;
        double variance = 0.0;
        for (auto s : scores)
            variance += (s - mean) * (s - mean);
        const double sd = std::sqrt (variance / 24.0);
        // Written as a negation so that a NaN deviation also ends in the uniform distribution.
        if (! (sd > 1e-9))
        {
            out.fill (1.0f / 24.0f);
            return;
        }
        std::array<double, 24> e {};
        double sum = 0.0;
        // Dividing by the deviation puts rows with different ranges on one footing before they are
        // blended. A score 2 deviations above the mean at temperature 0.5 gets exp(4), about 55,
        // before normalising; a lower temperature sharpens the row.
        for (std::size_t k = 0; k < 24; ++k)
            sum += e[k] = std::exp ((scores[k] - mean) / sd / temperature);
        for (std::size_t k = 0; k < 24; ++k)
            out[k] = (float) (e[k] / sum);
    }
} // namespace

Input buildInput (const std::vector<AnalysisFrame>& source, double hop, const Settings& settings,
                  const std::function<bool()>& keepGoing)
{
    Input input;
    // The negated test also rejects a NaN hop.
    if (! (hop > 0.0) || source.empty())
        return input;

    // The copy of a long take touches megabytes of fresh memory: it is made in
    // pieces, so that a cancelling caller is answered between them.
    std::vector<AnalysisFrame> frames;
    // Reserving up front keeps emplace_back from moving the frames already copied.
    frames.reserve (source.size());
    constexpr std::size_t piece = 8192;
    const WorkCount work;
    for (std::size_t first = 0; first < source.size(); first += piece)
    {
        const auto last = std::min (source.size(), first + piece);
        for (auto i = first; i < last; ++i)
        {
            // Unusable frames are demoted to voicing 1 rather than removed, so the segmentation
            // still sees every frame at its own time. Only voicing 2 counts towards a note's
            // weight below.
            auto& frame = frames.emplace_back (source[i]);
            if (frame.voicing != 2 || frame.clarity < settings.minFrameClarity || ! std::isfinite (frame.midi) || ! (frame.midi > 0.0f))
                frame.voicing = 1;
        }
        work.frames ((std::int64_t) (last - first));
        if (keepGoing && ! keepGoing())
            return input;
    }

    const auto detected = segmentNotes (frames, hop, AnalysisSettings {}, keepGoing);
    if (detected.empty() || (keepGoing && ! keepGoing()))
        return input;

    // The material is taken to last half a hop beyond the time of its last frame.
    const double materialEnd = frames.back().time + 0.5 * hop;
    std::vector<KeptNote> kept;
    WorkPace weighing (keepGoing, WorkPace::Unit::frames, perQuestion);
    for (std::size_t n = 0; n < detected.size(); ++n)
    {
        const auto& note = detected[n];
        const auto [first, last] = framesIn (frames, note.start, note.end);
        // The extra 1 makes a note without frames count as work too.
        if (! weighing.handled ((std::int64_t) (last - first) + 1))
            return input;
        // Frames that stray from the note's centre, as in a glide, add no weight: 40 matching
        // frames at a hop of 0.01 s weigh 0.4 s, however long the note lasts.
        int counted = 0;
        for (auto i = first; i < last; ++i)
            if (frames[i].voicing == 2 && std::abs (frames[i].midi - note.centre) <= settings.noteToleranceSemitones)
                ++counted;
        const double weight = counted * hop;
        if (weight < settings.minNoteWeight)
            continue;
        // The gap runs to the next detected note, even if that note is then dropped as too light,
        // so a faint note still prevents a phrase end.
        const double nextStart = n + 1 < detected.size() ? detected[n + 1].start : materialEnd;
        kept.push_back ({ note.start, note.end, weight, note.centre, nextStart - note.end >= settings.phraseGapSeconds });
    }
    if (kept.empty() || ! weighing.finish())
        return input;
    // Measured from the last kept note instead, so light notes dropped after it count as silence
    // here.
    input.finalPhraseEnd = materialEnd - kept.back().end >= settings.phraseGapSeconds;

    WorkPace tuning (keepGoing, WorkPace::Unit::notes, perQuestion);
    double total = 0.0, cosines = 0.0, sines = 0.0;
    for (const auto& note : kept)
    {
        if (! tuning.handled (1))
            return input;
        // The fraction is treated as an angle because tuning wraps at a semitone: +0.49 and -0.49
        // are nearly the same tuning, and a plain mean would put them at 0.
        const double fraction = note.centre - std::round ((double) note.centre);
        total += note.weight;
        cosines += note.weight * std::cos (juce::MathConstants<double>::twoPi * fraction);
        sines += note.weight * std::sin (juce::MathConstants<double>::twoPi * fraction);
    }
    // Length of the weighted mean vector: 1 when the notes share one tuning, near 0 when their
    // fractions are spread evenly around the semitone.
    input.coherence = (float) (std::sqrt (cosines * cosines + sines * sines) / total);
    // The angle maps to -50..50 cents: notes at 60.2 and 62.2 both have fraction 0.2, which gives
    // +20 cents. If the notes disagree and the scale fit is off, tuningCents is not set here.
    if (input.coherence >= settings.minCoherence)
        input.tuningCents = (float) (std::atan2 (sines, cosines) * 100.0 / juce::MathConstants<double>::twoPi);
    else if (settings.scaleFitTuning)
    {
        input.tuningCents = scaleFitTuningCents (kept, total, settings.splitWidthSemitones, tuning);
        input.tuningFromScaleFit = true;
    }

    for (const auto& note : kept)
    {
        if (! tuning.handled (1))
            return input;
        SungNote sung;
        sung.start = note.start;
        sung.duration = note.end - note.start;
        sung.weight = note.weight;
        // The tuning has to come off before rounding: 60.6 at +20 cents becomes 60.4 and belongs
        // to note 60, not 61.
        sung.pitch = note.centre - input.tuningCents / 100.0f;
        sung.note = nearestNote (sung.pitch);
        sung.share = splitShare (sung.pitch, sung.note, settings.splitWidthSemitones);
        sung.phraseEnd = note.phraseEnd;
        addSplit (input.weights, sung.weight, sung.pitch, sung.note, sung.share);
        input.totalWeight += sung.weight;
        input.notes.push_back (sung);
    }
    // A class counts from 2 % of the total weight, so 30 s of notes need 0.6 s in it.
    for (auto weight : input.weights)
        input.pitchClassCount += weight >= 0.02 * input.totalWeight ? 1 : 0;
    return input;
}

Result findKey (Input input, const Settings& settings, const std::function<bool()>& keepGoing)
{
    Result result;
    result.input = std::move (input);
    const auto& in = result.input;
    // Too little singing takes precedence over too little variety. Neither status stops the
    // scoring, so a key is still computed for such input as long as it has notes.
    if (in.totalWeight < settings.minSingingSeconds)
        result.status = 1;
    else if ((int) in.notes.size() < settings.minNotes || in.pitchClassCount < settings.minPitchClasses)
        result.status = 2;
    else
        result.status = 0;
    // The code below divides by the total weight and reads the last note, so it needs at least one
    // note.
    if (in.notes.empty())
        return result;

    // Scaled to a sum of 1, so that inScale yields a share and the thirds compared below do not
    // depend on the length of the take.
    std::array<double, 12> x {};
    for (std::size_t i = 0; i < 12; ++i)
        x[i] = in.weights[i] / in.totalWeight;

    correlate (x, kKrumhanslKessler, result.scores[krumhanslKessler]);
    correlate (x, kTemperleyKostkaPayne, result.scores[temperleyKostkaPayne]);
    correlate (x, kAardenEssen, result.scores[aardenEssen]);

    WorkPace pace (keepGoing, WorkPace::Unit::notes, perQuestion);
    const auto centre = tonalCentreWeights (in, pace);
    // A stop here leaves the probabilities, the blend and the key unset.
    if (! pace.going())
        return result;
    const double centreTotal = std::accumulate (centre.begin(), centre.end(), 0.0);
    for (int k = 0; k < 24; ++k)
    {
        const auto t = tonicOf (k);
        // Maps the in-scale share from 0..1 to -1..1: a share of 0.9 scores 0.8.
        result.scores[scaleFit][(std::size_t) k] = (float) (2.0 * inScale (x, k) - 1.0);
        // The centre weight is the same for major and minor on one tonic; the third decides
        // between them. With 0.20 on the major third and 0.04 on the minor, major gains 0.04 and
        // minor loses 0.04.
        const double third = x[(std::size_t) pitchClassOf (t + 4)] - x[(std::size_t) pitchClassOf (t + 3)];
        result.scores[tonalCentre][(std::size_t) k] = (float) ((centreTotal > 0.0 ? centre[(std::size_t) t] / centreTotal : 0.0)
                                                               + 0.25 * (k < 12 ? third : -third));
    }

    for (std::size_t s = 0; s < 5; ++s)
        softmax (result.scores[s], settings.temperature, result.probabilities[s]);

    double weightSum = 0.0;
    for (auto w : settings.scoringWeights)
        weightSum += w;
    for (std::size_t k = 0; k < 24; ++k)
    {
        double blend = 0.0;
        for (std::size_t s = 0; s < 5; ++s)
            blend += settings.scoringWeights[s] * result.probabilities[s][k];
        // Dividing by the weight sum lets the scoring weights have any positive total; the lower
        // bound avoids a division by zero when all are 0.
        result.combined[k] = (float) (blend / std::max (1e-9, weightSum));
    }

    const auto& fit = result.scores[scaleFit];
    const float bestFit = *std::max_element (fit.begin(), fit.end());
    for (std::size_t k = 0; k < 24; ++k)
    {
        // Halving undoes the factor 2 of the scale-fit score, so the margin is a share of in-scale
        // weight: scores 0.9 and 0.8 differ by 0.05. Excluded keys drop to 0 without rescaling the
        // others, so combined may then sum to less than 1.
        if ((bestFit - fit[k]) * 0.5f > settings.scaleFitMargin + 1e-6f)
            result.combined[k] = 0.0f;
        else
            ++result.candidates;
    }

    // Highest first; equal values keep ascending key order.
    std::array<int, 24> order {};
    std::iota (order.begin(), order.end(), 0);
    for (std::size_t i = 1; i < 24; ++i)
        for (auto j = i; j > 0 && result.combined[(std::size_t) order[j]] > result.combined[(std::size_t) order[j - 1]]; --j)
            std::swap (order[j], order[j - 1]);
    result.key = order[0];
    result.secondKey = order[1];
    // When a single candidate remains, the second key is an excluded one at 0, and the confidence
    // equals the winner's whole blended value.
    result.confidence = result.combined[(std::size_t) result.key] - result.combined[(std::size_t) result.secondKey];

    // Counts the scorings, 0..5, that have the chosen key among their best. A tie counts in
    // favour, as the scale fit often ties relative keys.
    for (const auto& row : result.scores)
    {
        const auto top = topKeys (row);
        result.agreement += std::find (top.begin(), top.end(), result.key) != top.end() ? 1 : 0;
    }
    return result;
}

std::vector<int> topKeys (const std::array<float, 24>& scores)
{
    float highest = -std::numeric_limits<float>::infinity();
    for (auto s : scores)
        if (s > highest) // NaN never compares greater
            highest = s;
    std::vector<int> keys;
    // The tolerance admits ties that differ only by float rounding. If every score is NaN, highest
    // stays at minus infinity, no comparison holds and the list is empty.
    for (int k = 0; k < 24; ++k)
        if (scores[(std::size_t) k] >= highest - 1e-6f)
            keys.push_back (k);
    return keys;
}
} // namespace kelmora::manual::key
