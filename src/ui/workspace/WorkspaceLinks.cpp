#include "ui/workspace/WorkspaceLinks.h"

namespace kelmora::ui
{
bool sessionHasManualEdits (const manual::ManualSession& session)
{
    const auto& document = session.document;
    return ! document.getRegionEdits().empty() || document.undoManager.canUndo();
}

void restoreEarlierEdits (manual::ManualSession&)
{
    // The session brings set-aside edits back once it can put them on the take.
}

juce::String acceptScanAsTake (manual::ManualSession& session)
{
    if (session.hostRegionMode)
        return "Use the host's ARA audio for this session";
    // Until the session can make a scan the take, no scan counts as ready to use.
    return "Wait for a usable scan to finish analysing";
}

} // namespace kelmora::ui
