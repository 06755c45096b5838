#include "ui/main/RulerSeek.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
/** Seconds from the warp's start at which the recorded take reaches takeSeconds. */
double offsetInWarp (const std::vector<std::pair<double, double>>& map, double takeSeconds)
{
    if (map.empty())
        return takeSeconds;

    // Pairs are (seconds from the start, take seconds); find the first pair past takeSeconds.
    const auto found = std::upper_bound (map.begin(), map.end(), takeSeconds,
                                         [] (double t, const auto& pair) { return t < pair.second; });
    if (found == map.begin())
        return takeSeconds - map.front().second + map.front().first;
    if (found == map.end())
        return takeSeconds - map.back().second + map.back().first;

    const auto& a = *std::prev (found);
    const auto& b = *found;
    return a.first + (takeSeconds - a.second) * (b.first - a.first) / std::max (b.second - a.second, 1.0e-12);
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
