#include "ui/main/HostWindowWatch.h"

// After the framework's headers: the X11 headers define None, Bool, Status and more
// (this source is compiled on its own, see cmake/UnitySolo.cmake).
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace kelmora::ui
{
namespace
{
/** A window's place in its parent and its size (physical pixels). */
struct Placed
{
    ::Window window = 0;
    juce::Rectangle<int> bounds;
};

/**
    A connection of its own to the X server, on which every window around the plug-in's is
    watched for changes of size, place and parent (each client's interest in a window is its
    own, so the host's is untouched). The connection's events wake the framework's event loop.
*/
class X11HostWindowWatch final : public HostWindowWatch,
                                 private juce::AsyncUpdater
{
public:
    X11HostWindowWatch (Display* connection, ::Window pluginWindow, double scaleFactor, std::function<void()> onChange)
        : display (connection), plugin (pluginWindow), scale (scaleFactor), changed (std::move (onChange))
    {
        chain();
        juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this] (int) { readEvents(); });
    }

    ~X11HostWindowWatch() override
    {
        cancelPendingUpdate();
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
        XCloseDisplay (display);
    }

    std::optional<Geometry> geometry() override
    {
        const auto windows = chain();
        if (takeQueuedEvents())
            triggerAsyncUpdate(); // told once the reading is done with
        if (windows.size() < 3)
            return std::nullopt; // the plug-in's window is not held by a window of a host's

        // What the windows around the plug-in's show, in its pixels: not bound by the plug-in's
        // own size, which the program may be changing at this moment.
        auto origin = windows[0].bounds.getPosition();
        auto shown = windows[1].bounds.withZeroOrigin() - origin;
        for (size_t i = 2; i < windows.size(); ++i)
        {
            origin += windows[i - 1].bounds.getPosition();
            shown = shown.getIntersection (windows[i].bounds.withZeroOrigin() - origin);
        }
        const auto& holder = windows[1].bounds;
        const auto& around = windows[2].bounds;
        return Geometry { toLogical (shown),
                          toLogical (holder.withZeroOrigin()).getBottomRight(),
                          toLogical ({ around.getWidth() - holder.getX(), around.getHeight() - holder.getY() }).getBottomRight() };
    }

private:
    juce::Rectangle<int> toLogical (juce::Rectangle<int> physical) const
    {
        return (physical.toDouble() / scale).toNearestInt();
    }

    /** The plug-in's window and every window around it up to the screen's own, each watched
        from now on. */
    std::vector<Placed> chain()
    {
        std::vector<Placed> windows;
        for (::Window current = plugin; current != 0;)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            XWindowAttributes attributes {};
            if (XQueryTree (display, current, &root, &parent, &children, &count) == 0
                || XGetWindowAttributes (display, current, &attributes) == 0)
                return {};
            if (children != nullptr)
                XFree (children);
            if (current == root)
                break;
            watch (current);
            windows.push_back ({ current, { attributes.x, attributes.y, attributes.width, attributes.height } });
            current = parent;
        }
        return windows;
    }

    void watch (::Window window)
    {
        if (std::find (watched.begin(), watched.end(), window) != watched.end())
            return;
        watched.push_back (window);
        XSelectInput (display, window, StructureNotifyMask);
    }

    void readEvents()
    {
        if (! takeEvents (&XPending))
            return;
        chain(); // a window the plug-in's was moved into is watched too
        takeQueuedEvents();
        cancelPendingUpdate();
        changed();
    }

    void handleAsyncUpdate() override { changed(); }

    // Events that the round trips of a reading brought into Xlib's queue: nothing would wake the
    // loop for them, as they are no longer on the connection. Returns whether there were any.
    bool takeQueuedEvents() { return takeEvents (&XQLength); }

    /** Takes the events `waiting` counts (all are changes: only those are asked for). */
    bool takeEvents (int (*waiting) (Display*))
    {
        bool any = false;
        while (waiting (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            any = true;
        }
        return any;
    }

    Display* const display;
    const ::Window plugin;
    const double scale;
    const std::function<void()> changed;
    std::vector<::Window> watched;
};
} // namespace

std::unique_ptr<HostWindowWatch> HostWindowWatch::x11 (juce::Component& editor, std::function<void()> changed)
{
    auto* peer = editor.getTopLevelComponent()->getPeer();
    if (peer == nullptr)
        return nullptr;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return nullptr;
    return std::make_unique<X11HostWindowWatch> (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(),
                                                 peer->getPlatformScaleFactor(), std::move (changed));
}
} // namespace kelmora::ui
