#include "ui/main/RulerSeek.h"

#include "manual/render/TakeTimeMap.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
/** Seconds from the warp's start at which the recorded take reaches takeSeconds: the
    warp's (from start, take) pairs read the other way round. */
double offsetInWarp (const std::vector<std::pair<double, double>>& map, double takeSeconds)
{
    manual::TimeMap backwards;
    backwards.reserve (map.size());
    for (const auto& [fromStart, take] : map)
        backwards.emplace_back (take, fromStart);
    return manual::mapToSource (backwards, takeSeconds);
}
} // namespace

std::optional<double> RulerSeek::hostSeconds (const std::optional<manual::TempoWarp>& warp, double timelineStart,
                                              double takeSeconds)
{
    const double h = warp.has_value() ? warp->start + offsetInWarp (warp->map, takeSeconds)
                                      : takeSeconds + timelineStart;
    if (! std::isfinite (h))
        return std::nullopt;
    return h;
}

bool RulerSeek::send (host::FLStudioBridge& bridge, double hostSeconds, bool immediate)
{
    if (! std::isfinite (hostSeconds) || hostSeconds < 0.0 || hostSeconds > 86400.0)
        return false;
    return bridge.requestSeek ((std::uint64_t) std::llround (hostSeconds * 1000.0), immediate);
}
} // namespace kelmora::ui
