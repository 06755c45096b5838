#include <gtest/gtest.h> // before the X11 headers, whose macros (None, ...) it would trip over

// JUCE's X11 declarations come with the X11 headers: compiled on its own (cmake/UnitySolo.cmake).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/main/HostWindow.h"

#include "support/DesktopMouse.h"
#include "support/MessagePump.h"

#include <memory>

namespace kelmora::test::host_window_test
{
namespace
{
using DisplayPtr = std::unique_ptr<Display, decltype (&XCloseDisplay)>;

/** A host's top-level window, as the window manager marks the windows it manages (WM_STATE),
    holding the plug-in's window at a place of the host's choosing. Its own connection to the
    server, as another program's. */
struct StandInHostWindow
{
    StandInHostWindow (juce::Rectangle<int> bounds, juce::Rectangle<int> pluginArea)
    {
        const auto root = DefaultRootWindow (display.get());
        window = XCreateSimpleWindow (display.get(), root, bounds.getX(), bounds.getY(), (unsigned int) bounds.getWidth(),
                                      (unsigned int) bounds.getHeight(), 0, 0, 0);
        const Atom wmState = XInternAtom (display.get(), "WM_STATE", False);
        const long normalState[] = { 1, 0 };
        XChangeProperty (display.get(), window, wmState, wmState, 32, PropModeReplace, (const unsigned char*) normalState, 2);
        slot = XCreateSimpleWindow (display.get(), window, pluginArea.getX(), pluginArea.getY(),
                                    (unsigned int) pluginArea.getWidth(), (unsigned int) pluginArea.getHeight(), 0, 0, 0);
        XMapWindow (display.get(), slot);
        XSync (display.get(), False);
    }
    ~StandInHostWindow()
    {
        XDestroyWindow (display.get(), window);
        XSync (display.get(), False);
    }
    juce::Point<int> size()
    {
        XSync (display.get(), False);
        XWindowAttributes attributes {};
        XGetWindowAttributes (display.get(), window, &attributes);
        return { attributes.width, attributes.height };
    }

    DisplayPtr display { XOpenDisplay (nullptr), &XCloseDisplay };
    ::Window window = 0, slot = 0;
};

void syncFramework()
{
    XSync (juce::XWindowSystem::getInstance()->getDisplay(), False);
}
} // namespace

// The size answer and the frame are the host's window's only when that window holds the plug-in
// alone under its bars (Ardour's plug-in window: a 34-px toolbar). A host that docks the plug-in
// in its main window has that window neither resized nor counted as frame.
TEST (HostWindow, OnlyAWindowHoldingThePluginAloneIsMeasuredAndResized)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    struct Case
    {
        const char* host;
        juce::Rectangle<int> window, plugin;
        int frame;
        juce::Point<int> resized;
    };
    const Case cases[] = {
        { "a plug-in window", { 0, 0, 1200, 894 }, { 0, 34, 1200, 860 }, 34, { 820, 854 } },
        { "a main window docking it", { 0, 0, 1600, 1000 }, { 300, 150, 820, 820 }, 0, { 1600, 1000 } },
        { "a main window docking it at the bottom", { 0, 0, 1900, 1050 }, { 0, 230, 1200, 820 }, 0, { 1900, 1050 } },
    };
    ScopedMessageThread messageThread;
    const auto host = ui::HostWindow::x11 (true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        StandInHostWindow window (c.window, c.plugin);
        juce::Component plugin;
        plugin.setSize (c.plugin.getWidth(), c.plugin.getHeight());
        plugin.addToDesktop (0, (void*) window.slot);
        plugin.setVisible (true);
        syncFramework();

        EXPECT_EQ (host.frameHeight (plugin), c.frame);
        host.resizeBy (plugin, -380, -40);
        EXPECT_EQ (window.size().toString(), c.resized.toString());
        plugin.removeFromDesktop();
        syncFramework();
    }
}
} // namespace kelmora::test::host_window_test
