/*
 * Sends a popup press to the region menu, the radial menu or the context menu. For the radial menu
 * it first finds the target note and makes the selection fit it, then builds the model, which
 * therefore sees the updated selection.
 */
#include "ui/roll/ManualRoll.h"

#include "ui/radial/RadialMenuOpening.h"
#include "ui/radial/RadialTarget.h"
#include "ui/roll/RadialModelBuilder.h"

namespace kelmora::ui
{
std::optional<juce::int64> ManualRoll::radialTargetAt (juce::Point<float> point) const
{
    const auto shown = geometry();
    RadialTargetGeometry targetGeometry;
    targetGeometry.noteArea = shown.notes;
    // Counts at least one semitone, so an empty pitch range cannot divide by zero.
    targetGeometry.rowHeight = shown.notes.getHeight() / std::max (view.high - view.low, 1.0f);
    targetGeometry.noteBox = [&shown] (const Note& note) { return shown.noteBox (note, effectivePitch (note)); };
    return ui::radialTargetAt (point, noteAt (point), session.document.getNotes(), selection, targetGeometry);
}

void ManualRoll::showRadialMenu (std::optional<juce::int64> target, juce::Point<float> point)
{
    if (target)
    {
        // A target within a larger selection keeps that selection, so the menu can serve several
        // notes.
        if (selection.count (*target) == 0)
            selection = { *target };
        if (onSelectionChanged)
            onSelectionChanged();
    }
    dragState = DragState::none;
    openRadialMenu (*this, radialMenu, radialModel (point, target.has_value()), point);
    repaint();
}

RadialModel ManualRoll::radialModel (juce::Point<float> point, bool noteTargeted)
{
    return RadialModelBuilder (*this, point, noteTargeted).build();
}

void ManualRoll::popupPress (juce::Point<float> position, juce::ModifierKeys mods)
{
    // A region takes the press even with Shift held or without a menu callback; elsewhere Shift
    // asks for the context menu.
    if (const auto region = regionAt (position))
    {
        if (menuLinks.regionMenu)
            menuLinks.regionMenu (*region, position);
        return;
    }
    if (! mods.isShiftDown() && geometry().notes.contains (position))
        return showRadialMenu (radialTargetAt (position), position);
    if (menuLinks.contextMenu)
        menuLinks.contextMenu (position);
}
} // namespace kelmora::ui
