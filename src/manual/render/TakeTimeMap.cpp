/*
 * Builds the piecewise-linear map between edited take time and recorded time, and reads it back at
 * one instant. takeTimeMap walks the notes in order and, ahead of each note's own points, has
 * fillGap add points for the unvoiced regions in between. fillGap collects them apart and keeps
 * them only if stepsAreUsable accepts the whole gap. mapToSource searches by halving, so it needs
 * increasing take times.
 */
#include "manual/render/TakeTimeMap.h"

#include "manual/render/RegionOwner.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
    using Note = ManualDocument::Note;

    constexpr std::uint8_t kAmbiguousKind = (std::uint8_t) UnvoicedKind::ambiguous;
    constexpr double kSamePointTolerance = 1.0e-9;
    constexpr double kSmallestStep = 1.0e-6;
    // In seconds of source; a shorter step may only keep speed 1.
    constexpr double kShortestChangedSpan = 0.02;
    constexpr double kMaxSpeedChange = 4.0;

    double playedStart (const Note& note) { return note.start + note.timeOffset; }
    double playedLength (const Note& note) { return (note.end - note.start) * note.durationScale; }
    double playedEnd (const Note& note) { return playedStart (note) + playedLength (note); }

    /** Whether every step of the points moves forwards at a speed the stretcher renders well. */
    bool stepsAreUsable (const TimeMap& points)
    {
        for (std::size_t i = 1; i < points.size(); ++i)
        {
            const double takeStep = points[i].first - points[i - 1].first;
            const double sourceStep = points[i].second - points[i - 1].second;
            if (takeStep < kSmallestStep || sourceStep < kSmallestStep)
                return false;

            // Above 1 means slower: 0.1 s of source spread over 0.5 s of take gives 5 and is
            // refused. The 1e-9 slack lets a region that is only moved pass despite rounding.
            const double speed = takeStep / sourceStep;
            if (std::abs (speed - 1.0) > 1.0e-9
                && (sourceStep < kShortestChangedSpan || speed < 1.0 / kMaxSpeedChange || speed > kMaxSpeedChange))
                return false;
        }
        return true;
    }

    // Touching regions with the same shift share an edge; added twice, it would make a zero step
    // and stepsAreUsable would refuse the whole gap. Needs at least one point.
    void appendDistinct (TimeMap& points, std::pair<double, double> point)
    {
        const auto& last = points.back();
        if (std::abs (point.first - last.first) > kSamePointTolerance
            || std::abs (point.second - last.second) > kSamePointTolerance)
            points.push_back (point);
    }

    /** Lets the unvoiced regions between the map's last point and the anchor move with the note
        they belong to: the next note (index nextNote) by its offset, or the previous one by how
        far its end moved. */
    void fillGap (TimeMap& map, std::pair<double, double> anchor, std::size_t nextNote,
                  const std::vector<Note>& notes, const UnvoicedAnalysis* unvoiced)
    {
        if (unvoiced == nullptr)
            return;

        const auto last = map.back();
        TimeMap collected;
        for (const auto& region : unvoiced->regions)
        {
            if (region.kind == kAmbiguousKind)
                continue;
            // A region that reaches into a note adds points only for its part inside the gap.
            const double from = std::max (last.second, region.start);
            const double to = std::min (anchor.second, region.end);
            if (from >= to)
                continue;

            // If the previous note's end moved from 1.0 to 1.2 s, its region from 1.05 to 1.10 s
            // gives (1.25, 1.05) and (1.30, 1.10).
            const auto owner = regionOwner (notes, region.start, region.end);
            double shift = 0.0;
            if (owner >= 0 && (std::size_t) owner == nextNote && nextNote < notes.size())
                shift = notes[nextNote].timeOffset;
            else if (owner >= 0 && (std::size_t) owner + 1 == nextNote)
                shift = playedEnd (notes[(std::size_t) owner]) - notes[(std::size_t) owner].end;
            else
                continue;

            collected.emplace_back (from + shift, from);
            collected.emplace_back (to + shift, to);
        }

        if (collected.empty())
            return;

        TimeMap points { last };
        for (const auto& point : collected)
            appendDistinct (points, point);
        appendDistinct (points, anchor);

        if (! stepsAreUsable (points))
            return;

        // Both ends are left out: the first is already in the map, and the caller appends the
        // anchor next.
        for (std::size_t i = 1; i + 1 < points.size(); ++i)
            map.push_back (points[i]);
    }
} // namespace

TimeMap takeTimeMap (const std::vector<Note>& notes, const UnvoicedAnalysis* unvoiced, double duration)
{
    TimeMap map { { 0.0, 0.0 } };

    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        const double start = playedStart (note);
        const double length = playedLength (note);

        // Must come before the note's start is added, since fillGap takes the map's last point as
        // the gap's beginning.
        fillGap (map, { start, note.start }, i, notes, unvoiced);
        map.emplace_back (start, note.start);
        // Handles are fractions of the note: source 2 to 3 s, played from 2 s at double length,
        // turns playback 0.5 and source 0.25 into (3.0, 2.25).
        for (const auto& handle : note.internalMap())
            map.emplace_back (start + length * handle.playback, note.start + (note.end - note.start) * handle.source);
        map.emplace_back (playedEnd (note), note.end);
    }

    fillGap (map, { duration, duration }, notes.size(), notes, unvoiced);
    map.emplace_back (duration, duration);
    return map;
}

double mapToSource (const TimeMap& map, double takeTime)
{
    if (map.empty())
        return takeTime;

    // Finds the first point later than takeTime, so among points sharing a take time the last one
    // counts.
    const auto next = std::upper_bound (map.begin(), map.end(), takeTime,
                                        [] (double t, const auto& point) { return t < point.first; });
    if (next == map.begin())
        return takeTime - map.front().first + map.front().second;
    if (next == map.end())
        return takeTime - map.back().first + map.back().second;

    // Between (1.0, 1.0) and (3.0, 2.0), take time 2.0 reads as 1.5.
    const auto& previous = *(next - 1);
    return previous.second
           + (takeTime - previous.first) * (next->second - previous.second) / std::max (next->first - previous.first, 1.0e-12);
}
} // namespace kelmora::manual
