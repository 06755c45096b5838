#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace kelmora::ui
{
/**
    The editor's one connection to the X server for the host's windows around its own: it reads
    them, watches them for changes and asks the window manager to resize the host's window.

    Those windows are the host's and the window manager's, and any of them may be destroyed
    between two requests (a window manager makes a new frame each time a window is shown). The
    connection is XCB's: an error comes back as the request's value and is dropped here, never
    through Xlib's error handler, which is the host's (Ardour's ends the program on any X error,
    and so does Xlib's default). A reading that meets a window gone gives what it read before it;
    the change that took the window is told like any other, and the windows are read again then.

    Message thread only; closed when the last owner lets it go.
*/
class HostWindowConnection
{
public:
    using WindowId = std::uint32_t;

    /** A window, its place in its parent and size (physical pixels), and whether the window
        manager manages it (WM_STATE: the host's top-level window, not the manager's frame). */
    struct Placed
    {
        WindowId window = 0;
        juce::Rectangle<int> bounds;
        int border = 0;
        bool managed = false;
    };

    /** A window and the windows around it, innermost first, up to the one the screen's root
        holds; complete unless one of them went away while it was read. */
    struct Ancestry
    {
        std::vector<Placed> windows;
        bool complete = false;
    };

    /** Null when the server cannot be reached. */
    static std::shared_ptr<HostWindowConnection> open();

    /** The desktop window of the component's top-level component; 0 without one. */
    static WindowId windowOf (juce::Component& component);
    ~HostWindowConnection();

    HostWindowConnection (const HostWindowConnection&) = delete;
    HostWindowConnection& operator= (const HostWindowConnection&) = delete;

    /** One round trip per window. Changes that came in while it waited for the replies are
        taken and told through changesTaken (nothing would wake the event loop for them). */
    Ancestry ancestry (WindowId window);

    /** Set by the one who watches the windows; called after a reading took changes. */
    std::function<void()> changesTaken;

    /** From now on, each change of the window's size, place, parent or existence is an event
        on this connection (the host's own interest in the window is its own). */
    void watch (WindowId window);
    void stopWatching (WindowId window);

    /** Asks for the window's new size; a window manager takes it as a request for its client. */
    void resize (WindowId window, int width, int height);

    /** Takes every event the connection has, reading it when `readConnection`, else only those a
        reply's wait already read (nothing would wake the event loop for them). Errors of requests
        that have no reply come back here too and are dropped. Returns whether any change came. */
    bool takeEvents (bool readConnection);

    /** The descriptor to wait on for events. */
    int fileDescriptor() const;
    bool isBroken() const;

private:
    explicit HostWindowConnection (xcb_connection_t* connection);
    std::uint32_t managedMark();
    Ancestry readAncestry (WindowId window);

    xcb_connection_t* const connection;
    std::uint32_t wmState = 0; // the WM_STATE atom, once a window manager made it
};
} // namespace kelmora::ui
