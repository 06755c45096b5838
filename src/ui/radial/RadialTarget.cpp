/*
 * Picks the note a click is meant for from its arguments alone, keeping no state: a direct hit
 * wins, then one box around the selection decides.
 */
#include "ui/radial/RadialTarget.h"

namespace kelmora::ui
{
std::optional<juce::int64> radialTargetAt (juce::Point<float> point, std::optional<juce::int64> noteUnderPoint,
                                           const std::vector<manual::ManualDocument::Note>& notes,
                                           const std::set<juce::int64>& selection,
                                           const RadialTargetGeometry& geometry)
{
    if (noteUnderPoint.has_value())
        return noteUnderPoint;
    // Calling an empty noteBox would throw, so it is checked here.
    if (selection.empty() || ! geometry.noteArea.contains (point) || ! geometry.noteBox)
        return std::nullopt;

    juce::Rectangle<float> selectionBox;
    for (const auto& note : notes)
    {
        if (selection.count (note.id) == 0)
            continue;
        const auto box = geometry.noteBox (note);
        if (box.isEmpty())
            continue;
        selectionBox = selectionBox.isEmpty() ? box : selectionBox.getUnion (box);
    }

    // Grows vertically only: a box from y 100 to 140 with 10 px rows accepts 90 to 150.
    if (selectionBox.isEmpty() || ! selectionBox.expanded (0.0f, geometry.rowHeight).contains (point))
        return std::nullopt;
    return *selection.begin();
}
} // namespace kelmora::ui
