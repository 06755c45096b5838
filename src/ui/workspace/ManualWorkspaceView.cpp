// The View menu and the four hidden overlay toggles: the roll's layers, its grid and
// quantize strength, the unvoiced regions, following the playhead and the playhead bridge.

#include "ui/workspace/ManualWorkspace.h"


#include <cmath>

namespace kelmora::ui
{
namespace
{
// Grid steps and strengths are doubles, so the menus tick a row when it lies within this distance
// instead of asking for exact equality.
constexpr double sameStep = 1.0e-9;

// Both mode and step must match, so a row of another mode with an equal step is not ticked.
bool isCurrent (const ManualRoll& roll, const ManualRoll::GridChoice& row)
{
    return row.mode == roll.grid.mode && std::abs (row.step - roll.grid.step) < sameStep;
}

// Rounds to whole percent: 0.75 gives "75 %", and 0.125 gives 12.5, which lround takes away from
// zero to "13 %".
juce::String progressPercentText (double fraction)
{
    return juce::String (std::lround (fraction * 100.0)) + " %";
}
} // namespace

// The roll gets the four states first, whether or not a settings callback is set; the callback
// then hears all four keys, not just the one that changed.
void ManualWorkspace::overlaysToggled()
{
    const auto on = [] (const juce::Button& b) { return b.getToggleState(); };
    roll.setOverlays (on (waveToggle), on (originalPitchToggle), on (gridToggle), on (unsureToggle));
    if (! roll.onSettingChanged)
        return;
    // Paired by index with overlayToggles(), so both must keep one order or a state is reported
    // under another overlay's key.
    const char* keys[] = { "manualWaveform", "manualOriginalCurve", "manualGrid", "manualUnsure" };
    for (size_t i = 0; i < 4; ++i)
        roll.onSettingChanged (keys[i], on (*overlayToggles()[i]));
}

juce::PopupMenu ManualWorkspace::gridMenu()
{
    // An item's action may run after the workspace is gone; the SafePointer is then null and the
    // action does nothing.
    juce::Component::SafePointer<ManualWorkspace> self (this);
    // Fewer than two tempo points count as no host tempo: the rows of mode 1 stay visible but are
    // disabled and say why.
    const auto noTempo = roll.tempoMap.points.size() < 2;
    juce::PopupMenu menu;
    for (const auto& row : ManualRoll::gridChoices())
    {
        const auto musical = row.mode == 1;
        menu.addItem (row.text + (musical && noTempo ? " (no host tempo)" : ""), ! (musical && noTempo),
                      isCurrent (roll, row),
                      [self, mode = row.mode, step = row.step]
                      {
                          if (self == nullptr)
                              return;
                          self->roll.grid = { mode, step };
                          self->roll.repaint();
                      });
    }
    return menu;
}

juce::PopupMenu ManualWorkspace::strengthMenu()
{
    juce::Component::SafePointer<ManualWorkspace> self (this);
    juce::PopupMenu menu;
    for (const auto strength : { 1.0, 0.75, 0.5, 0.25 })
        menu.addItem (progressPercentText (strength), true, std::abs (roll.quantizeStrength - strength) < sameStep,
                      [self, strength]
                      {
                          if (self != nullptr)
                              self->roll.quantizeStrength = juce::jlimit (0.0, 1.0, strength);
                      });
    return menu;
}

juce::PopupMenu ManualWorkspace::viewMenu()
{
    juce::Component::SafePointer<ManualWorkspace> self (this);
    juce::PopupMenu menu;

    // Same order as overlayToggles(), since the index picks both the label and the toggle it
    // flips.
    const char* overlayItems[] = { "Waveform texture", "Original Pitch and Position", "Musical grid",
                                   "Low-Confidence Notes" };
    for (size_t i = 0; i < 4; ++i)
        menu.addItem (overlayItems[i], true, overlayToggles()[i]->getToggleState(),
                      [self, i]
                      {
                          if (self == nullptr)
                              return;
                          auto& toggle = *self->overlayToggles()[i];
                          // The state is read at the click, not when the menu was built. It is
                          // flipped silently and onClick called by hand, so the handler runs once
                          // and already sees the new value.
                          toggle.setToggleState (! toggle.getToggleState(), juce::dontSendNotification);
                          if (toggle.onClick)
                              toggle.onClick();
                      });

    // Stays empty when no row matches the roll's grid; the submenu title then ends after the
    // colon.
    juce::String gridText;
    for (const auto& row : ManualRoll::gridChoices())
        if (isCurrent (roll, row))
            gridText = row.text;
    menu.addSubMenu ("Grid (snap and quantize): " + gridText, gridMenu(), true);
    menu.addSubMenu ("Quantize strength: " + progressPercentText (roll.quantizeStrength), strengthMenu(), true);

    menu.addItem ("Sibilant / unvoiced regions", true, roll.showSibilants, [self]
    {
        if (self != nullptr)
            self->roll.setShowSibilants (! self->roll.showSibilants);
    });
    menu.addSeparator();
    menu.addItem ("Follow Playhead", true, roll.followPlayhead, [self]
    {
        if (self != nullptr)
            self->roll.setFollowPlayhead (! self->roll.followPlayhead);
    });
    // The click only asks for the opposite state through setSeekBridge; seekBridgeEnabled is not
    // changed here, and without a callback nothing happens.
    menu.addItem ("FL Studio Playhead Bridge", true, seekBridgeEnabled, [self]
    {
        if (self != nullptr && self->setSeekBridge)
            self->setSeekBridge (! self->seekBridgeEnabled);
    });
    // A disabled item without an action, used as a line of information while the bridge is on.
    if (seekBridgeEnabled)
        menu.addItem (roll.rulerTip, false, false, nullptr);
    return menu;
}
} // namespace kelmora::ui
