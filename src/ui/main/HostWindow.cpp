#include "ui/main/HostWindow.h"

// After the framework's headers: the X11 headers define None, Bool, Status and more
// (this source is compiled on its own, see cmake/UnitySolo.cmake).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace kelmora::ui
{
namespace
{
using DisplayPtr = std::unique_ptr<Display, decltype (&XCloseDisplay)>;

DisplayPtr openDisplay()
{
    return DisplayPtr (XOpenDisplay (nullptr), &XCloseDisplay);
}

::Window nativeWindowOf (juce::Component& editor)
{
    auto* peer = editor.getTopLevelComponent()->getPeer();
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

bool hasProperty (Display* display, ::Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const auto status = XGetWindowProperty (display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                                            &items, &after, &data);
    if (data != nullptr)
        XFree (data);
    return status == Success && type != 0;
}

/** The ancestors of window up to the root's child: the host's top-level window (the
    one the window manager manages, marked by WM_STATE) and the outermost one (the
    window manager's frame around it, or the same window without one). */
struct TopLevels
{
    ::Window client = 0, outermost = 0;
};

TopLevels topLevelsOf (Display* display, ::Window window)
{
    TopLevels found;
    const Atom wmState = XInternAtom (display, "WM_STATE", True);
    for (::Window current = window; current != 0;)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, current, &root, &parent, &children, &count) == 0)
            return {};
        if (children != nullptr)
            XFree (children);
        if (found.client == 0 && wmState != 0 && hasProperty (display, current, wmState))
            found.client = current;
        if (parent == root || parent == 0)
        {
            found.outermost = current;
            if (found.client == 0)
                found.client = current;
            return found;
        }
        current = parent;
    }
    return found;
}

/** A window's area inside another that holds it (physical pixels); empty when it cannot be read. */
juce::Rectangle<int> areaWithin (Display* display, ::Window window, ::Window holder)
{
    XWindowAttributes attributes {};
    ::Window child = 0;
    int x = 0, y = 0;
    if (XGetWindowAttributes (display, window, &attributes) == 0
        || XTranslateCoordinates (display, window, holder, 0, 0, &x, &y, &child) == 0)
        return {};
    return { x, y, attributes.width, attributes.height };
}

constexpr int kHostBorder = 16; // of the host's window, left, right and below the plug-in (physical pixels)
constexpr int kHostBars = 200; // the most the host's toolbars above the plug-in take (physical pixels)

/** Whether the host's top-level window holds the plug-in alone, under at most a few bars: a
    window of its own for the plug-in, whose size follows the plug-in's and whose bars are frame.
    A host that docks the plug-in in its main window is not asked to resize that, and what lies
    above the plug-in there is no frame of the plug-in's. */
bool holdsThePluginAlone (Display* display, ::Window window, ::Window client)
{
    XWindowAttributes host {};
    const auto own = areaWithin (display, window, client);
    if (own.isEmpty() || XGetWindowAttributes (display, client, &host) == 0)
        return false;
    const int sides = std::max ({ std::abs (own.getX()), std::abs (host.width - own.getRight()),
                                  std::abs (host.height - own.getBottom()) });
    return sides <= kHostBorder && own.getY() >= 0 && own.getY() <= kHostBars;
}

/** Top and bottom of a window on the screen (physical pixels); empty when it cannot be read. */
juce::Range<int> screenSpanOf (Display* display, ::Window window)
{
    XWindowAttributes attributes {};
    ::Window child = 0;
    int x = 0, y = 0;
    if (XGetWindowAttributes (display, window, &attributes) == 0
        || XTranslateCoordinates (display, window, attributes.root, 0, 0, &x, &y, &child) == 0)
        return {};
    return { y, y + attributes.height };
}
} // namespace

HostWindow HostWindow::x11 (bool withResize)
{
    HostWindow host;
    host.watch = &HostWindowWatch::x11;
    host.frameHeight = [] (juce::Component& editor)
    {
        const auto window = nativeWindowOf (editor);
        const auto display = openDisplay();
        if (window == 0 || display == nullptr)
            return 0;
        const auto top = topLevelsOf (display.get(), window);
        if (top.outermost == 0 || top.outermost == window || ! holdsThePluginAlone (display.get(), window, top.client))
            return 0;
        // What sits above the plug-in's window (title bar, the host's toolbar) and the window
        // manager's border below the host's window; not the host's window beyond the plug-in's
        // own, which is there only until the host follows the editor's size.
        const auto own = screenSpanOf (display.get(), window);
        const auto client = screenSpanOf (display.get(), top.client);
        const auto outer = screenSpanOf (display.get(), top.outermost);
        if (own.isEmpty() || client.isEmpty() || outer.isEmpty())
            return 0;
        const double scale = editor.getTopLevelComponent()->getPeer()->getPlatformScaleFactor();
        const int frame = (own.getStart() - outer.getStart()) + std::max (0, outer.getEnd() - client.getEnd());
        return std::max (0, juce::roundToInt (frame / scale));
    };
    if (withResize)
        host.resizeBy = [] (juce::Component& editor, int dw, int dh)
        {
            const auto window = nativeWindowOf (editor);
            const auto display = openDisplay();
            if (window == 0 || display == nullptr)
                return;
            const auto top = topLevelsOf (display.get(), window);
            XWindowAttributes attributes {};
            if (top.client == 0 || top.client == window || ! holdsThePluginAlone (display.get(), window, top.client)
                || XGetWindowAttributes (display.get(), top.client, &attributes) == 0)
                return;
            const double scale = editor.getTopLevelComponent()->getPeer()->getPlatformScaleFactor();
            const int width = std::max (1, attributes.width + juce::roundToInt (dw * scale));
            const int height = std::max (1, attributes.height + juce::roundToInt (dh * scale));
            // A window manager takes this as a request for its client, as from a user's drag.
            XResizeWindow (display.get(), top.client, (unsigned int) width, (unsigned int) height);
            XFlush (display.get());
        };
    return host;
}
} // namespace kelmora::ui
