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

} // namespace kelmora::ui
