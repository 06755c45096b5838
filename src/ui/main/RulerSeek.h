#pragma once

#include "manual/session/TempoWarp.h"
#include "processor/FLStudioBridge.h"

#include <optional>

namespace kelmora::ui
{
/**
    A seek of the host's playhead from the note roll's ruler: a position in the
    take becomes a position on the host timeline, sent to the host through the
    FL Studio bridge. Message thread.
*/
class RulerSeek
{
public:
    /** The host seconds at which the take reaches takeSeconds. With a tempo warp
        its map is read backwards (take seconds to seconds from its start) and
        continued at slope 1 beyond its ends; without one the take starts at
        timelineStart. Nothing when the result is not finite. */
    static std::optional<double> hostSeconds (const std::optional<manual::TempoWarp>& warp, double timelineStart,
                                              double takeSeconds);

    /** Asks the bridge to move the playhead to hostSeconds; false when the time lies
        outside 0..86400 s or the bridge cannot seek now. */
    static bool send (host::FLStudioBridge& bridge, double hostSeconds, bool immediate);
};
} // namespace kelmora::ui
