/*
 * Builds a tempo map from single samples of time, beat, tempo and bar start. Samples that the
 * current map does not predict become anchors, and the map's points are rebuilt from the whole
 * anchor list; time signatures are kept in a list of their own, ordered by beat. Both lists stay
 * sorted, which the binary searches and the point building rely on.
 */
#include "manual/analysis/TempoLearner.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
constexpr double kMaxBpm = 1000.0;
constexpr double kPredictedBeatTolerance = 0.01;
constexpr double kPredictedBpmTolerance = 0.05;
constexpr double kAnchorSpacingSeconds = 0.05;
constexpr double kSameSignatureBeat = 1e-6;
constexpr double kOnBarLineBeat = 0.001;
constexpr double kPointEpsilon = 1e-9;
constexpr double kTempoEpsilon = 1e-9;

// True when time and beat order the two differently. An anchor at 10 s and beat 20 disagrees with
// a sample at 12 s and beat 4, as after a jump back. Equal times never disagree here;
// updateAnchors removes those by distance.
bool disagreesInOrder (const TempoLearner::Anchor& anchor, const TempoLearner::Anchor& sample)
{
    return (anchor.time < sample.time && ! (anchor.beat < sample.beat))
        || (anchor.time > sample.time && ! (anchor.beat > sample.beat));
}
} // namespace

void TempoLearner::add (double time, double beat, double bpm, double barStartBeat, int numerator, int denominator)
{
    // The comparisons on bpm are false for a value that is not a number, so it needs no check of
    // its own.
    const bool usable = std::isfinite (time) && std::isfinite (beat) && std::isfinite (barStartBeat) && bpm > 0.0
                     && bpm < kMaxBpm;
    if (! usable)
        return;

    numerator = std::max (1, numerator);
    denominator = std::max (1, denominator);

    // The usual case while the host plays steadily: the sample lies on the learned line.
    const bool predicted = isPredicted (time, beat, bpm);
    // Skipping predicted samples keeps the anchor list from growing during steady playback.
    if (! predicted)
        updateAnchors ({ time, beat, bpm });

    const bool signaturesChanged = updateSignatures (barStartBeat, numerator, denominator);

    if (predicted && ! signaturesChanged)
        return;

    rebuildPoints();
}

// Tempo is checked besides position, because right at a tempo change the beat still fits the old
// line. At 120 BPM the beat tolerance is 5 ms.
bool TempoLearner::isPredicted (double time, double beat, double bpm) const
{
    return map.points.size() >= 2 && std::abs (map.beatAt (time) - beat) < kPredictedBeatTolerance
        && std::abs (map.bpmAt (time) - bpm) < kPredictedBpmTolerance;
}

void TempoLearner::updateAnchors (const Anchor& sample)
{
    // A nearby anchor is replaced; anchors out of order with the sample mean the host jumped.
    std::erase_if (anchors, [&sample] (const Anchor& anchor) {
        return std::abs (anchor.time - sample.time) <= kAnchorSpacingSeconds || disagreesInOrder (anchor, sample);
    });

    // After the removal the remaining anchors lie more than 50 ms from the sample and agree with
    // it in order, so inserting by time keeps both time and beat strictly rising.
    const auto position = std::upper_bound (anchors.begin(), anchors.end(), sample.time,
                                            [] (double time, const Anchor& anchor) { return time < anchor.time; });
    anchors.insert (position, sample);
}

bool TempoLearner::updateSignatures (double barStartBeat, int numerator, int denominator)
{
    auto& signatures = map.signatures;

    const auto startsHere = [barStartBeat] (const TempoMap::Signature& signature) {
        return std::abs (signature.beat - barStartBeat) <= kSameSignatureBeat;
    };

    if (! signatures.empty())
    {
        const auto& inForce = map.signatureInForceAt (barStartBeat);
        const bool sameSignature = inForce.numerator == numerator && inForce.denominator == denominator;
        // The same signature is still stored again when its bar start is off the known grid. With
        // 4/4 from beat 0, a bar starting at beat 8 changes nothing, but one at beat 6 shifts the
        // bars and needs an entry.
        const bool onKnownBarLine = std::any_of (signatures.begin(), signatures.end(), startsHere)
                                 || std::abs (map.barAt (barStartBeat).second - barStartBeat) <= kOnBarLineBeat;
        if (sameSignature && onKnownBarLine)
            return false;
    }

    // Removing first leaves one signature per position when the one at this beat is replaced.
    std::erase_if (signatures, startsHere);

    const auto position = std::upper_bound (signatures.begin(), signatures.end(), barStartBeat,
                                            [] (double beat, const TempoMap::Signature& signature) {
                                                return beat < signature.beat;
                                            });
    signatures.insert (position, { barStartBeat, numerator, denominator });
    return true;
}

void TempoLearner::rebuildPoints()
{
    auto& points = map.points;
    points.clear();
    if (anchors.empty())
        return;

    // Drops a point that does not advance in both time and beat, so no segment of the map has zero
    // length or runs backwards.
    const auto append = [&points] (double time, double beat) {
        if (points.empty()
            || (time > points.back().time + kPointEpsilon && beat > points.back().beat + kPointEpsilon))
            points.push_back ({ time, beat });
    };

    const auto& first = anchors.front();
    // The extra point a second earlier gives the first anchor's tempo a segment. One anchor at 10
    // s, beat 20 and 120 BPM yields (9, 18), (10, 20) and (11, 22), enough for isPredicted to work
    // after a single sample.
    append (first.time - 1.0, first.beat - first.bpm / 60.0);
    append (first.time, first.beat);

    // Each anchor's tempo holds until its line meets the next anchor's line.
    for (size_t i = 1; i < anchors.size(); ++i)
    {
        const auto& previous = anchors[i - 1];
        const auto& current = anchors[i];
        const double previousSpeed = previous.bpm / 60.0;
        const double currentSpeed = current.bpm / 60.0;

        // Equal speeds mean parallel lines, and the division below would have a divisor near zero.
        if (std::abs (currentSpeed - previousSpeed) > kTempoEpsilon)
        {
            // Solves for the time at which both lines have the same beat. From beat 0 at 0 s with
            // 120 BPM to beat 6 at 4 s with 60 BPM: (0 + 6 - 0 - 4) / (2 - 1) = 2 s, at beat 4.
            const double crossing = (previousSpeed * previous.time + current.beat - previous.beat
                                     - currentSpeed * current.time)
                                  / (previousSpeed - currentSpeed);
            // A crossing outside the two anchors is ignored, and a straight segment then joins
            // them.
            if (previous.time < crossing && crossing < current.time)
                append (crossing, previous.beat + previousSpeed * (crossing - previous.time));
        }

        append (current.time, current.beat);
    }

    const auto& last = anchors.back();
    append (last.time + 1.0, last.beat + last.bpm / 60.0);
}

} // namespace kelmora::manual
