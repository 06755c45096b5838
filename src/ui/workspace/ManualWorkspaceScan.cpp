// The scan button: one click per phase of a track scan, and the question that makes the
// analysed scan the take. The recording itself is the session's.

#include "ui/workspace/ManualWorkspace.h"

#include "manual/session/ManualSession.h"
#include "manual/session/ManualSessionTransfer.h"
#include "ui/workspace/ScanCoverage.h"

namespace kelmora::ui
{
namespace
{
const juce::String scanUnavailable ("Scan unavailable");
} // namespace

void ManualWorkspace::scanClicked()
{
    if (session.hostRegionMode)
        return;

    const auto s = effectiveScanState (session);
    if (session.transfer != nullptr)
    {
        if (s == manual::scanArmed)
            return session.cancelTrackScan();
        if (s == manual::scanScanning)
            return session.finishTrackScan();
        // The recorder outlived its capture: the audio thread lets go of it, the session closes it.
        session.transferSlot.exchange (nullptr);
        return session.changed();
    }

    if (session.scanUsable)
        return scanTrack();
    if (s == manual::scanAnalysing)
        return;

    const auto started = session.startTrackScan();
    if (started.failed() && showFailure)
        showFailure (scanUnavailable, started.getErrorMessage());
}

void ManualWorkspace::scanTrack()
{
    if (! askToConfirm)
        return;
    juce::Component::SafePointer<ManualWorkspace> self (this);
    askToConfirm ("Use the scan?",
                  "The scan replaces this take and its notes, so the current edits will not apply to it. They are "
                  "kept: \"Restore earlier edits\" in the Algorithm menu brings them back.",
                  "Use Scan and keep edits aside",
                  [self] (int answer)
                  {
                      if (answer != 1 || self == nullptr)
                          return;
                      const auto accepted = self->session.acceptTrackScan();
                      if (accepted.failed() && self->showFailure)
                          self->showFailure (scanUnavailable, accepted.getErrorMessage());
                  });
}
} // namespace kelmora::ui
