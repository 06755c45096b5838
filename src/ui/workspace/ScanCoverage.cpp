/*
 * Picks where a scan's peaks and state come from: the running recording if there is one, else what
 * the session kept. Both public functions ask runningRecording(), so they follow the same rule for
 * when a recording counts.
 */
#include "ui/workspace/ScanCoverage.h"

#include "manual/session/ManualSessionTransfer.h"

#include <algorithm>
#include <atomic>

namespace kelmora::ui
{
namespace
{
// A recording asked to stop no longer counts, and the positive sample rate protects the divisions
// in scanCoverage().
const manual::ManualSession::Transfer* runningRecording (const manual::ManualSession& session)
{
    const auto* recording = session.transfer.get();
    return recording != nullptr && ! recording->stopRequested && recording->sampleRate > 0.0 ? recording : nullptr;
}
} // namespace

ScanCoverage scanCoverage (const manual::ManualSession& session)
{
    ScanCoverage coverage;
    if (const auto* recording = runningRecording (session))
    {
        coverage.count = recording->peakCount.load (std::memory_order_acquire);
        coverage.origin = (double) recording->startSample.load (std::memory_order_acquire) / recording->sampleRate;
        coverage.interval = recording->samplesPerPeak / recording->sampleRate;
        // The count is capped at the vector's size, so a reader that stays below it cannot index
        // past the peaks.
        coverage.count = std::min (coverage.count, (int) recording->peaks.size());
        coverage.peaks = recording->peaks.data();
        coverage.live = true;
        return coverage;
    }

    // Otherwise the coverage keeps its defaults, with count 0 and no data, and drawable() is
    // false.
    const bool kept = session.scanState == manual::scanAnalysing || session.scanUsable;
    if (kept && ! session.scanPeaks.empty())
    {
        coverage.origin = session.scanPeakStart;
        coverage.interval = session.scanSecondsPerPeak;
        coverage.count = std::min (session.scanPeakCount, (int) session.scanPeaks.size());
        coverage.peaks = session.scanPeaks.data();
    }
    return coverage;
}

int effectiveScanState (const manual::ManualSession& session)
{
    if (const auto* recording = runningRecording (session))
        return recording->state.load (std::memory_order_acquire);
    return session.scanState;
}
} // namespace kelmora::ui
