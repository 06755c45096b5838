#pragma once

#include "manual/session/ManualSession.h"
#include "ui/roll/ManualRoll.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kelmora::ui
{
/*
    The session and roll operations the workspace's commands call, each reached through one
    small function of its own so that every call site names the operation it needs.
*/

/** Whether the take holds edits the user would lose if its notes were replaced. */
bool sessionHasManualEdits (const manual::ManualSession& session);

/** Brings the newest set-aside edits back onto the take. */
void restoreEarlierEdits (manual::ManualSession& session);

/** Makes the analysed scan the take; empty on success, else the reason for the user. */
juce::String acceptScanAsTake (manual::ManualSession& session);

/** One row of the roll's snap and quantize grid choices. */
struct GridRow
{
    int mode = 0;
    double step = 0.0;
    juce::String text;
};

/** The roll's grid choices, in menu order. */
const std::vector<GridRow>& gridRows();

/** The roll's four overlay layers: waveform, sung pitch curve, grid, low-confidence notes. */
void setRollOverlays (ManualRoll& roll, bool waveform, bool originalCurve, bool gridLines, bool unsure);

/** Shows or hides the roll's unvoiced-region layer, storing "showSibilants". */
void setRollShowSibilants (ManualRoll& roll, bool show);

/** Makes the roll follow the playhead or not, storing "manualFollowPlayhead". */
void setRollFollowPlayhead (ManualRoll& roll, bool follow);
} // namespace kelmora::ui
