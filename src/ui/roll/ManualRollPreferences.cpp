/*
 * Applies display settings to the roll. The two single switches ignore unchanged values and report
 * real changes through onSettingChanged, while the overlay setter reports none but may shrink the
 * selection.
 */
#include "ui/roll/ManualRoll.h"

namespace kelmora::ui
{
void ManualRoll::setShowSibilants (bool show)
{
    if (show == showSibilants)
        return;
    showSibilants = show;
    if (onSettingChanged)
        onSettingChanged ("showSibilants", show);
    repaint();
}

void ManualRoll::setFollowPlayhead (bool follow)
{
    if (follow == followPlayhead)
        return;
    followPlayhead = follow;
    if (onSettingChanged)
        onSettingChanged ("manualFollowPlayhead", follow);
}

void ManualRoll::setOverlays (bool waveform, bool originalCurve, bool grid, bool unsure)
{
    extras.showOriginalCurve = originalCurve;
    extras.showWaveform = waveform;
    extras.showGrid = grid;
    // Read before the flag is overwritten, since only the change from shown to hidden deselects
    // notes with a confidence below 0.5.
    const bool hidUnsure = extras.showUnsure && ! unsure;
    extras.showUnsure = unsure;

    if (hidUnsure)
    {
        const auto before = selection.size();
        for (auto it = selection.begin(); it != selection.end();)
        {
            const auto note = session.document.findNote (*it);
            // Selected ids that the document cannot find are kept.
            it = note.has_value() && note->confidence < 0.5f ? selection.erase (it) : std::next (it);
        }
        if (selection.size() != before)
            notifySelectionChanged();
    }
    repaint();
}
} // namespace kelmora::ui
