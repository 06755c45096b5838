#pragma once

#include "ui/main/HostWindowWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kelmora::ui
{
/**
    The window a host puts the editor in, as the window system sees it: what it adds
    around the editor, and a way to change its size when the host does not follow the
    editor. Only a host window that holds the plug-in alone (under its toolbars) counts:
    in a host that docks the plug-in in its main window, nothing is known or done.
    Empty functions: nothing known, nothing done (the standalone app, tests).
    Message thread only.
*/
struct HostWindow
{
    /** Height the host's window takes on the screen beyond the plug-in's own window (its
        toolbar, the window manager's title bar and border); 0 when unknown. */
    std::function<int (juce::Component& editor)> frameHeight;

    /** Asks the window manager to make the host's window dw x dh larger (negative: smaller), in
        the units of the editor's top-level component (a host's scale factor of the editor applied). */
    std::function<void (juce::Component& editor, int dw, int dh)> resizeBy;

    /** Starts watching the host's windows around the editor's window (see HostWindowWatch);
        changed is called after each change of theirs. */
    std::function<std::unique_ptr<HostWindowWatch> (juce::Component& editor, std::function<void()> changed)> watch;

    /** Through the X server, all three on one connection of their own, which goes with the last
        of them (the editor's watch and this); resizeBy only when asked for (see the editor).
        Nothing known, nothing done when the server cannot be reached. */
    static HostWindow x11 (bool withResize);
};
} // namespace kelmora::ui
