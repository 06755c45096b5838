#pragma once

#include "manual/analysis/TempoMap.h"

#include <optional>
#include <utility>
#include <vector>

namespace kelmora::manual
{
/**
    How a take recorded at one tempo is stretched to follow a chosen tempo:
    where it starts on the chosen timeline and the breakpoints between the
    warped and the recorded take. A plain value; copied into render jobs.
*/
struct TempoWarp
{
    /** Seconds on the chosen tempo's timeline at which the take starts. */
    double start = 0.0;

    /** (warped seconds, recorded seconds) from the take's start, increasing; the first is (0, 0). */
    std::vector<std::pair<double, double>> map;

    bool operator== (const TempoWarp&) const = default;
};

/**
    The warp that makes a take lasting `duration` seconds from `timelineStart`,
    recorded along `takeTempo`, follow `chosenTempo`. Breakpoints fall on the
    take's ends, on the take map's points and where the take reaches each
    beat of a chosen point; times less than 1e-9 s apart are merged. Nothing
    when either map has fewer than 2 points, duration is not positive, or the
    warp is the identity. Pure; any thread.
*/
std::optional<TempoWarp> tempoWarpBetween (const TempoMap& takeTempo,
                                           const TempoMap& chosenTempo,
                                           double timelineStart,
                                           double duration);
} // namespace kelmora::manual
