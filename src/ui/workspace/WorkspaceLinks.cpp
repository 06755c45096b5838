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

const std::vector<GridRow>& gridRows()
{
    static const std::vector<GridRow> rows {
        { 0, 0.0, "Off (free timing)" }, { 1, 0.0, "Bars" },           { 1, 2.0, "1/2" },
        { 1, 1.0, "1/4" },               { 1, 0.5, "1/8" },            { 1, 0.25, "1/16" },
        { 1, 0.125, "1/32" },            { 1, 1.0 / 3.0, "1/8 triplet" }, { 1, 1.0 / 6.0, "1/16 triplet" },
        { 2, 0.01, "10 ms" },            { 2, 0.05, "50 ms" },         { 2, 0.1, "100 ms" },
        { 2, 0.25, "250 ms" },
    };
    return rows;
}

void setRollOverlays (ManualRoll& roll, bool waveform, bool originalCurve, bool gridLines, bool unsure)
{
    roll.extras.showWaveform = waveform;
    roll.extras.showOriginalCurve = originalCurve;
    roll.extras.showGrid = gridLines;
    roll.extras.showUnsure = unsure;
    if (! unsure)
    {
        // Hidden notes leave the selection.
        for (auto it = roll.selection.begin(); it != roll.selection.end();)
        {
            const auto note = roll.session.document.findNote (*it);
            it = note && roll.isHidden (*note) ? roll.selection.erase (it) : std::next (it);
        }
        if (roll.onSelectionChanged)
            roll.onSelectionChanged();
    }
    roll.repaint();
}

void setRollShowSibilants (ManualRoll& roll, bool show)
{
    if (show == roll.showSibilants)
        return;
    roll.showSibilants = show;
    if (roll.onSettingChanged)
        roll.onSettingChanged ("showSibilants", show);
    roll.repaint();
}

void setRollFollowPlayhead (ManualRoll& roll, bool follow)
{
    if (follow == roll.followPlayhead)
        return;
    roll.followPlayhead = follow;
    if (roll.onSettingChanged)
        roll.onSettingChanged ("manualFollowPlayhead", follow);
}
} // namespace kelmora::ui
