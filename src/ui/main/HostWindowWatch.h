#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace kelmora::ui
{
class HostWindowConnection;

/**
    Watches the windows a host holds the plug-in's window in, and tells what they give it.

    A host may keep its window at a size of its own whatever the plug-in asks for: it may
    show only part of the plug-in's window (a window smaller than the plug-in's, which cuts
    it), or put the plug-in's window into a holder of the asked size while its own window
    has another room for it. Only the window system knows; the plug-in's window hears of
    none of it. The watch is told of every change of those windows (size, place, parent) as
    it happens, whatever the time the host takes, and calls back once per change.

    Geometry, in the units of the plug-in's window (the plug-in wrapper's component that holds
    the editor, on the desktop inside the host's windows):
    - shown: the area, from the plug-in window's top-left corner, that every window around it
      shows (whatever the plug-in window's own size);
    - holder: the size of the window that holds the plug-in's window;
    - room: the room the window around that holder has for it, from the holder's top-left
      corner to its own bottom-right corner.

    Message thread only; made and deleted there.
*/
class HostWindowWatch
{
public:
    struct Geometry
    {
        juce::Rectangle<int> shown;
        juce::Point<int> holder;
        juce::Point<int> room;
    };

    virtual ~HostWindowWatch() = default;

    /** The host's windows as they are now; empty when they cannot be read (the plug-in's
        window is not held in another). */
    virtual std::optional<Geometry> geometry() = 0;

    /** Through the X server, for the desktop window of the editor's top-level component (the
        plug-in's window): changed is called on the message thread after each change. Null
        when the component has no window. */
    static std::unique_ptr<HostWindowWatch> x11 (std::shared_ptr<HostWindowConnection> connection, juce::Component& editor,
                                                 std::function<void()> changed);
};
} // namespace kelmora::ui
