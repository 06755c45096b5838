#include "manual/analysis/TempoMap.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
constexpr double kBpmProbeSeconds = 0.001;
constexpr double kSignatureEpsilon = 1e-9;
constexpr double kGridEpsilon = 1e-9;
constexpr double kMaxBpmDifference = 0.05;
constexpr int kDifferenceSteps = 128;
constexpr double kPointProbeSeconds = 0.01;

using Point = TempoMap::Point;

/** Interpolates `to` at `key` along the segment that the bisection picks: the first point
    from the second to the one before last whose `from` exceeds key, else the last point,
    with the point before it. Outside the points this continues the end segments. */
double interpolate (const std::vector<Point>& points, double key, double Point::*from, double Point::*to)
{
    if (points.empty())
        return 0.0;
    if (points.size() == 1)
        return points.front().*to;

    const auto later = std::upper_bound (points.begin() + 1, points.end() - 1, key,
                                         [from] (double value, const Point& point) { return value < point.*from; });
    const auto& earlier = *(later - 1);
    const double span = (*later).*from - earlier.*from;
    if (! (span > 0.0))
        return earlier.*to;

    return earlier.*to + ((*later).*to - earlier.*to) * (key - earlier.*from) / span;
}

/** A whole number of bars as int64; absurd beats are clamped rather than overflowing
    the conversion, and NaN counts as bar 0. */
std::int64_t toBarNumber (double bars)
{
    constexpr double kLimit = 9.0e18;
    if (std::isnan (bars))
        return 0;
    return static_cast<std::int64_t> (std::clamp (bars, -kLimit, kLimit));
}
} // namespace

double TempoMap::beatAt (double time) const
{
    return interpolate (points, time, &Point::time, &Point::beat);
}

double TempoMap::timeAt (double beat) const
{
    return interpolate (points, beat, &Point::beat, &Point::time);
}

double TempoMap::bpmAt (double time) const
{
    if (points.size() < 2)
        return 0.0;

    return (beatAt (time + kBpmProbeSeconds) - beatAt (time - kBpmProbeSeconds)) / (2.0 * kBpmProbeSeconds) * 60.0;
}

double TempoMap::barLength (const Signature& signature)
{
    // A zero count would divide by zero; maps read from archives are not validated.
    const auto numerator = std::max<std::int32_t> (1, signature.numerator);
    const auto denominator = std::max<std::int32_t> (1, signature.denominator);
    return numerator * 4.0 / denominator;
}

std::pair<std::int64_t, double> TempoMap::barAt (double beat) const
{
    const Signature* const first = signatures.empty() ? &fourFour : &signatures.front();

    if (beat < first->beat || signatures.size() <= 1)
    {
        const double length = barLength (*first);
        const double bar = std::floor ((beat - first->beat) / length);
        return { toBarNumber (bar), first->beat + bar * length };
    }

    // A partial last bar of a section still counts as a whole bar.
    std::int64_t count = 0;
    size_t current = 0;
    while (current + 1 < signatures.size() && signatures[current + 1].beat <= beat)
    {
        const double sectionBars = (signatures[current + 1].beat - signatures[current].beat) / barLength (signatures[current]);
        count += toBarNumber (std::ceil (sectionBars - kSignatureEpsilon));
        ++current;
    }

    const auto& signature = signatures[current];
    const double length = barLength (signature);
    const double bar = std::floor ((beat - signature.beat) / length);
    return { count + toBarNumber (bar), signature.beat + bar * length };
}

const TempoMap::Signature& TempoMap::signatureInForceAt (double beat) const
{
    if (signatures.empty())
        return fourFour;

    const Signature* inForce = &signatures.front();
    for (const auto& signature : signatures)
        if (signature.beat <= beat)
            inForce = &signature;

    return *inForce;
}

double TempoMap::nearestLine (double time, double grid) const
{
    if (points.size() < 2)
        return time;

    const double beat = beatAt (time);
    const double barStart = barAt (beat).second;
    const double nextBar = barStart + barLength (signatureInForceAt (barStart));

    // A signature change inside the bar ends it early.
    double barEnd = nextBar;
    for (const auto& signature : signatures)
    {
        if (signature.beat > barStart + kSignatureEpsilon && signature.beat < nextBar)
        {
            barEnd = signature.beat;
            break;
        }
    }

    double candidate;
    if (grid > kGridEpsilon)
        candidate = std::min (barStart + std::round ((beat - barStart) / grid) * grid, barEnd);
    else
        candidate = beat - barStart < barEnd - beat ? barStart : barEnd;

    const double line = std::abs (barEnd - beat) < std::abs (candidate - beat) ? barEnd : candidate;
    return timeAt (line);
}

std::optional<TempoMap::Difference> TempoMap::firstDifference (const TempoMap& a, const TempoMap& b, double from, double to)
{
    if (a.points.size() < 2 || b.points.size() < 2 || ! (from < to))
        return std::nullopt;

    std::vector<double> candidates;
    candidates.reserve (kDifferenceSteps + 1 + 2 * (a.points.size() + b.points.size()));
    for (int i = 0; i <= kDifferenceSteps; ++i)
        candidates.push_back (from + i * (to - from) / kDifferenceSteps);

    // Probing either side of every point catches a tempo step between the even samples.
    const auto addAroundPoints = [&] (const TempoMap& map)
    {
        for (const auto& point : map.points)
            for (const double probe : { point.time - kPointProbeSeconds, point.time + kPointProbeSeconds })
                if (probe >= from && probe <= to)
                    candidates.push_back (probe);
    };
    addAroundPoints (a);
    addAroundPoints (b);

    std::sort (candidates.begin(), candidates.end());

    for (const double time : candidates)
    {
        const double bpmA = a.bpmAt (time);
        const double bpmB = b.bpmAt (time);
        if (std::abs (bpmA - bpmB) > kMaxBpmDifference)
            return Difference { time, bpmA, bpmB };
    }

    return std::nullopt;
}

TempoMap TempoMap::constantFrom (const TempoMap& source, double time)
{
    if (source.points.size() < 2)
        return {};

    const double bpm = source.bpmAt (time);
    if (! (bpm > 0.0))
        return {};

    const double beat = source.beatAt (time);
    TempoMap constant;
    constant.points = { { time, beat }, { time + 60.0, beat + bpm } };
    constant.signatures = source.signatures;
    return constant;
}

} // namespace kelmora::manual
