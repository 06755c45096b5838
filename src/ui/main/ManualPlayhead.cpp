/*
 * Works out where the playhead stands in the take and whether it is moving, from the last host
 * transport snapshot and the bridge's own report. readBridge() copies the bridge's state into a
 * plain value, which rulerTip() turns into a hint and estimate() weighs against the transport.
 * Both sources give host seconds, which toTake() converts to take seconds.
 */
#include "ui/main/ManualPlayhead.h"

#include "manual/render/TakeTimeMap.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
constexpr double kFreshTransportMs = 100.0;
constexpr double kMaxRunOnSeconds = 0.1;
} // namespace

// A null bridge is allowed: the state then says only whether the option is on, and present keeps
// its default.
ManualPlayhead::Bridge ManualPlayhead::readBridge (bool enabled, const host::FLStudioBridge* bridge)
{
    Bridge state;
    state.enabled = enabled;
    if (bridge == nullptr)
        return state;
    state.present = true;
    state.portsPresent = bridge->hasInputPort() && bridge->hasOutputPort();
    state.responding = bridge->isResponding();
    state.seekRejected = bridge->wasLastSeekRejected();
    state.seekAnswered = bridge->isLastSeekAnswered();
    state.report = bridge->readSeekConfirmation();
    return state;
}

juce::String ManualPlayhead::rulerTip (const Bridge& bridge)
{
    if (! bridge.enabled)
        return "Enable FL Studio Playhead Bridge in View to seek the DAW";
    if (! bridge.present)
        return "FL Studio Playhead Bridge is on, but this host is not FL Studio: the ruler cannot seek it";

    juce::String status;
    // The first obstacle in the chain is the one reported: ports, then a response, then the
    // outcome of the last seek. Later states say little while an earlier one fails.
    if (! bridge.portsPresent)
        status = "FL bridge: virtual MIDI ports unavailable";
    else if (! bridge.responding)
        status = "FL bridge: waiting for controller script / MIDI routing";
    else if (bridge.seekRejected)
        status = "FL bridge: seek rejected (use Song mode; stop recording)";
    else if (bridge.seekAnswered)
        status = "FL bridge: connected";
    else
        status = "FL bridge: seek not yet confirmed";
    return status + ". Click or drag the ruler to seek FL Studio.";
}

// A published, non-empty warp map takes precedence over the plain offset, since under a warp host
// and take seconds no longer differ by a constant. The map works from its own start, which is
// subtracted first.
double ManualPlayhead::toTake (double hostSeconds, const Placement& placement)
{
    if (placement.warp != nullptr && placement.warp->has_value() && ! (*placement.warp)->map.empty())
        return manual::mapToSource ((*placement.warp)->map, hostSeconds - (*placement.warp)->start);
    return hostSeconds + placement.takeOffset;
}

ManualPlayhead::Estimate ManualPlayhead::estimate (const std::optional<TransportSnapshot::Values>& transport,
                                                   double nowMs, const Placement& placement, const Bridge& bridge,
                                                   bool radialMenuOpen)
{
    // The playing flag comes from the transport alone; the bridge report at the end can replace
    // only the playhead.
    Estimate result;
    if (transport.has_value())
    {
        const auto& t = *transport;
        const bool running = t.playing && ! t.offline;
        double h = t.hostSeconds;
        // Runs the position on from the snapshot, so the playhead moves between audio blocks. The
        // step is at least 0 and at most one block or 0.1 s: 30 ms after a 10 ms block adds just
        // 10 ms.
        if (running)
            h += std::min (std::max (0.001 * (nowMs - t.wallClockMs), 0.0), std::min (kMaxRunOnSeconds, t.blockSeconds));
        // One value that isn't finite would spoil h, so h is used only after all its inputs have
        // passed this test.
        const bool usable = std::isfinite (t.hostSeconds) && std::isfinite (t.wallClockMs) && std::isfinite (nowMs)
                            && std::isfinite (t.blockSeconds) && t.blockSeconds >= 0.0;
        // The region includes its start but not its end. Outside it, the transport sets no
        // playhead.
        if (usable && placement.regionStart <= h && h < placement.regionEnd)
            result.playhead = toTake (h, placement);
        // A snapshot 100 ms old or more no longer counts as playing, which covers a host that
        // stops calling without reporting a stop. An open radial menu also holds the flag at
        // false, though the position is still given.
        result.playing = running && nowMs - t.wallClockMs < kFreshTransportMs && ! radialMenuOpen;
    }

    // FL Studio's own report wins over the host transport when it is newer; it
    // is not held to the region.
    if (bridge.enabled && bridge.present && bridge.responding && bridge.report.has_value()
        && (! transport.has_value() || bridge.report->atMs > transport->wallClockMs))
        result.playhead = toTake (bridge.report->seconds, placement);
    return result;
}
} // namespace kelmora::ui
