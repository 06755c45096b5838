#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelmora::ui
{
/**
    Repaints a window whole when one of the program's other desktop windows (a file
    chooser, a dialog, a menu, a tooltip) closes, or when the program takes the keyboard
    back from another one (a chooser run by zenity or kdialog, which JUCE's file chooser
    uses where one is installed), and once more a little later.

    Without a compositing window manager, what a closed window uncovers keeps its image
    until the window below redraws it. JUCE 7.0.5 reads X events on its connection's
    file descriptor only: an Expose event that Xlib has already taken into its queue
    during another call (the sync that destroys the closed window, the check for
    finished shared-memory paints) waits there until some later event arrives, which
    may be never. The second repaint covers the window manager's frame of the closed
    window, which goes after the window itself. Message thread only.
*/
class UncoveredWindowRepaint
{
public:
    /** countWindows: how many windows the program has on the desktop now;
        inForeground: whether one of them has the keyboard. */
    explicit UncoveredWindowRepaint (std::function<int()> countWindows = defaultCount,
                                     std::function<bool()> inForeground = juce::Process::isForegroundProcess);

    /** One display frame at time t (seconds): repaints window whole when due. */
    void frame (double t, juce::Component& window);

    static int defaultCount();

private:
    std::function<int()> countWindows;
    std::function<bool()> inForeground;
    int lastCount = -1;
    bool wasInForeground = true;
    double secondRepaintAt = -1.0; // negative: none due
};
} // namespace kelmora::ui
