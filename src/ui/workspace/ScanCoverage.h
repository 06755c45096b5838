#pragma once

#include <cstddef>

namespace kelmora::manual
{
class ManualSession;
}

namespace kelmora::ui
{
/**
    What the workspace shows of a track scan: the peaks of the running
    recording while it captures, else the peaks kept from a finished scan
    while it is analysed or waits to be used.

    The running recording's counters and peaks are written by the audio
    thread: they are read without locks, the count first (with acquire) and
    the peaks below it after, so every peak read is complete.
*/
struct ScanCoverage
{
    double origin = 0.0;          ///< host-timeline seconds of the first peak
    double interval = 0.0;        ///< seconds between peaks
    int count = 0;                ///< peaks valid in `peaks`
    const float* peaks = nullptr; ///< borrowed; valid until the session's next pump
    bool live = false;            ///< read from the running recording

    /** The scan's end on the host timeline. */
    double end() const noexcept { return origin + count * interval; }

    /** There is something to draw or follow: peaks, a positive interval and data. */
    bool drawable() const noexcept { return count > 0 && interval > 0.0 && peaks != nullptr; }
};

/** The session's scan coverage, or none (count 0). Message thread. */
ScanCoverage scanCoverage (const manual::ManualSession& session);

/** The running recording's own state while one captures and was not cancelled, else the
    session's scanState. Message thread. */
int effectiveScanState (const manual::ManualSession& session);
} // namespace kelmora::ui
