#pragma once

#include "manual/session/TempoWarp.h"
#include "processor/FLStudioBridge.h"
#include "processor/TransportSnapshot.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace kelmora::ui
{
/**
    Where the Manual view's playhead is between audio blocks, and what the note
    roll's ruler says about the FL Studio playhead bridge. Pure apart from
    readBridge; message thread.
*/
class ManualPlayhead
{
public:
    /** What the view knows of the bridge this frame. */
    struct Bridge
    {
        bool enabled = false;      // the workspace's seek bridge switch
        bool present = false;      // a bridge was obtained (only inside FL Studio)
        bool portsPresent = false; // both virtual MIDI ports exist
        bool responding = false;   // ports present and a ping answered within 3.5 s
        bool seekRejected = false;
        bool seekAnswered = false;
        std::optional<host::FLStudioBridge::SeekConfirmation> report;
    };

    /** The span of the host timeline the shown take covers, and how it maps to the take. */
    struct Placement
    {
        double takeOffset = 0.0; // take time = host time + takeOffset
        double regionStart = -1.0e300;
        double regionEnd = 1.0e300;
        const std::optional<manual::TempoWarp>* warp = nullptr; // the applied warp, if any
    };

    struct Estimate
    {
        double playhead = -1.0;
        bool playing = false;
    };

    static Bridge readBridge (bool enabled, const host::FLStudioBridge* bridge);

    /** The ruler's tooltip for this bridge state. */
    static juce::String rulerTip (const Bridge& bridge);

    /** Host seconds on the take's timeline: through the applied warp when it has a
        map, else shifted by the take offset. */
    static double toTake (double hostSeconds, const Placement& placement);

    /** The playhead from the last good transport copy (run on by the wall clock
        since it was written, at most one block and 0.1 s), or from a newer bridge
        report. nowMs is the high-resolution millisecond counter. */
    static Estimate estimate (const std::optional<TransportSnapshot::Values>& transport, double nowMs,
                              const Placement& placement, const Bridge& bridge, bool radialMenuOpen);
};
} // namespace kelmora::ui
