#pragma once

#include "ui/radial/RadialAction.h"

#include <vector>

namespace kelmora::ui
{
/** One sector of the radial menu's ring and the arc of actions it opens. */
struct RadialTool
{
    juce::String name;                           ///< sector label, first word of announcements
    juce::String hint;                           ///< tip while hovered or focused
    RadialIcon icon {};
    std::function<void()> click;                 ///< run when the sector is activated; empty: open the arc
    std::vector<RadialAction> actions;           ///< the arc's chips in the builder's order
    int selected = -1;                           ///< preselected (last applied) action, or -1
    juce::String value;                          ///< current value of the targeted notes
    juce::String key;                            ///< shortcut key shown in the tip
    bool modified = false;                       ///< the targets carry edits of this kind
    std::function<bool (int steps, bool repeated)> step; ///< wheel stepping; empty: the wheel passes on

    /** With neither a click nor actions the sector is drawn disabled and does nothing. */
    bool isEmpty() const { return ! click && actions.empty(); }
};
} // namespace kelmora::ui
