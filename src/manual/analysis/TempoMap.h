#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kelmora::manual
{

/** A piecewise-linear map from seconds to quarter-note beats, with the time
    signatures that divide the beats into bars.

    A plain value type. Every member is const and side-effect free, so a map may be
    read on any thread that holds it. A map needs at least two points to have a tempo;
    before its first and after its last point it continues its end segments. */
class TempoMap
{
public:
    struct Point
    {
        double time = 0.0; // seconds
        double beat = 0.0; // quarter notes
    };

    struct Signature
    {
        double beat = 0.0; // quarter-note position where the signature (and a bar) starts
        std::int32_t numerator = 4;
        std::int32_t denominator = 4;
    };

    /** Where two maps first differ in tempo. */
    struct Difference
    {
        double time = 0.0;
        double bpmA = 0.0;
        double bpmB = 0.0;
    };

    /** Stands in wherever a map has no signatures. */
    static constexpr Signature fourFour { 0.0, 4, 4 };

    std::vector<Point> points;         // ascending in time and in beat
    std::vector<Signature> signatures; // ascending in beat

    /** Beat at a time. With no points 0; with one point that point's beat. */
    double beatAt (double time) const;

    /** Time at a beat. With no points 0; with one point that point's time. */
    double timeAt (double beat) const;

    /** Tempo in beats per minute; 0 for a map of fewer than two points. */
    double bpmAt (double time) const;

    /** Bar number and the beat at which that bar starts (4/4 from beat 0 without signatures). */
    std::pair<std::int64_t, double> barAt (double beat) const;

    /** Time of the grid line nearest to time; grid in beats from each bar start, 0 or less
        for bar lines only. Without a tempo the time comes back unchanged. */
    double nearestLine (double time, double grid) const;

    /** The first time in [from, to] at which the two maps' tempos differ by more than
        0.05 bpm, tested on a fixed set of candidate times. Allocates. */
    static std::optional<Difference> firstDifference (const TempoMap& a, const TempoMap& b, double from, double to);

    /** The tempo of source at time, held everywhere, with source's bars; an empty map
        when source has no positive tempo there. */
    static TempoMap constantFrom (const TempoMap& source, double time);

    /** Quarter notes per bar of a signature (counts below 1 are read as 1). */
    static double barLength (const Signature& signature);

    /** The last signature starting at or before beat; the first when all start later,
        `fourFour` when there are none. */
    const Signature& signatureInForceAt (double beat) const;
};

} // namespace kelmora::manual
