/*
 * Maps recorded time to beats along the take's tempo, then those beats to time along the chosen
 * tempo. The breakpoints are gathered first, in recorded time; each is then sent through both maps
 * and stored relative to the take's start on either timeline.
 */
#include "manual/session/TempoWarp.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
constexpr double kSameTime = 1.0e-9;

/** The recorded times where the warp needs a breakpoint, within [start, end], ascending, merged. */
std::vector<double> breakpointTimes (const TempoMap& takeTempo, const TempoMap& chosenTempo, double start, double end)
{
    std::vector<double> times { start, end };
    for (const auto& point : takeTempo.points)
        times.push_back (point.time);
    for (const auto& point : chosenTempo.points)
        times.push_back (takeTempo.timeAt (point.beat));

    // Written as a negation so that NaN goes too, which std::sort could not order.
    std::erase_if (times, [start, end] (double t) { return ! (t >= start && t <= end); });
    std::sort (times.begin(), times.end());

    std::vector<double> kept;
    for (const double t : times)
        if (kept.empty() || t - kept.back() >= kSameTime)
            kept.push_back (t);
    return kept;
}
} // namespace

std::optional<TempoWarp> tempoWarpBetween (const TempoMap& takeTempo,
                                           const TempoMap& chosenTempo,
                                           double timelineStart,
                                           double duration)
{
    if (takeTempo.points.size() < 2 || chosenTempo.points.size() < 2 || ! (duration > 0.0))
        return std::nullopt;

    const double start = timelineStart;
    const auto times = breakpointTimes (takeTempo, chosenTempo, start, start + duration);
    if (times.size() < 2)
        return std::nullopt;

    TempoWarp warp;
    // The smallest time left is start itself, so the first pair comes out as (0, 0).
    warp.start = chosenTempo.timeAt (takeTempo.beatAt (times.front()));

    // A take that keeps its speed but starts elsewhere still needs a warp.
    bool identity = std::abs (warp.start - start) < kSameTime;
    for (const double t : times)
    {
        // Take a steady 120 bpm recording from 2 s and a steady 60 bpm choice, both with beat 0 at
        // 0 s: warp.start is 4, and recorded time 3 is beat 6, chosen time 6, giving (2, 1).
        const double warped = chosenTempo.timeAt (takeTempo.beatAt (t)) - warp.start;
        const double recorded = t - start;
        identity = identity && std::abs (warped - recorded) < kSameTime;
        warp.map.emplace_back (warped, recorded);
    }

    if (identity)
        return std::nullopt;
    return warp;
}
} // namespace kelmora::manual
