#include <gtest/gtest.h> // before the X11 headers, whose macros (None, ...) it would trip over

// JUCE's X11 declarations come with the X11 headers: compiled on its own (cmake/UnitySolo.cmake).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/main/HostWindow.h"
#include "ui/main/HostWindowConnection.h"

#include "support/DesktopMouse.h"
#include "support/MessagePump.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <sys/socket.h>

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
    void resize (int w, int h)
    {
        XResizeWindow (display.get(), window, (unsigned int) w, (unsigned int) h);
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

/** The plug-in's window, held in the stand-in host's slot while it lives. */
struct PluginWindow final : juce::Component
{
    PluginWindow (StandInHostWindow& host, juce::Point<int> size)
    {
        setSize (size.x, size.y);
        addToDesktop (0, (void*) host.slot);
        setVisible (true);
        syncFramework();
    }
    ~PluginWindow() override
    {
        removeFromDesktop();
        syncFramework();
    }
};

/** A window manager that the user keeps hiding and showing the host's window under, as openbox
    does: each time it shows the window it makes a frame (a title bar of 22 px) and moves the
    window into it, and each time it hides it, it moves the window back to the screen and
    destroys that frame. On a thread and a connection of its own, as another program. */
class RestlessWindowManager
{
public:
    RestlessWindowManager (Display* connection, ::Window client, int cycles)
        : display (connection), window (client), thread ([this, cycles] { run (cycles); })
    {
    }
    ~RestlessWindowManager() { thread.join(); }

    bool done() const { return finished.load(); }
    static constexpr int titleBar = 22;

private:
    void run (int cycles)
    {
        const auto root = DefaultRootWindow (display);
        XWindowAttributes client {};
        XGetWindowAttributes (display, window, &client);
        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            const auto frame = XCreateSimpleWindow (display, root, 0, 0, (unsigned int) client.width,
                                                    (unsigned int) (client.height + titleBar), 0, 0, 0);
            XReparentWindow (display, window, frame, 0, titleBar);
            XMapWindow (display, window);
            XMapWindow (display, frame);
            XSync (display, False);
            if (cycle == cycles - 1)
                break; // left shown
            XReparentWindow (display, window, root, 0, titleBar);
            XDestroyWindow (display, frame);
            XSync (display, False);
        }
        finished = true;
    }

    Display* const display;
    const ::Window window;
    std::atomic<bool> finished { false };
    std::thread thread;
};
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
        { "a main window docking it full width below a tall arrange view", { 0, 0, 1900, 1050 }, { 0, 400, 1900, 650 }, 0,
          { 1900, 1050 } },
    };
    ScopedMessageThread messageThread;
    const auto host = ui::HostWindow::x11 (true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        StandInHostWindow window (c.window, c.plugin);
        PluginWindow plugin (window, { c.plugin.getWidth(), c.plugin.getHeight() });

        EXPECT_EQ (host.frameHeight (plugin), c.frame);
        host.resizeBy (plugin, -380, -40);
        EXPECT_EQ (window.size().toString(), c.resized.toString());
    }
}

// The host's windows around the plug-in's are watched: each change of theirs is told once the
// message loop runs, also one that a reading of them took off the connection meanwhile, and the
// reading gives what they show of the plug-in's window, the holder's size and the room around it.
TEST (HostWindow, AWatchTellsEachChangeOfTheHostsWindowsAndWhatTheyGive)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ScopedMessageThread messageThread;
    StandInHostWindow window ({ 0, 0, 820, 720 }, { 0, 22, 820, 820 }); // jalv.qt5 at open, its menu bar above
    PluginWindow plugin (window, { 820, 820 });

    int told = 0;
    const auto host = ui::HostWindow::x11 (false);
    const auto watch = host.watch (plugin, [&] { ++told; });
    ASSERT_NE (watch, nullptr);
    const auto geometry = [&]
    {
        const auto g = watch->geometry();
        return (g ? g->shown.toString() + " / " + g->holder.toString() + " / " + g->room.toString() : juce::String ("none"))
            .toStdString();
    };
    EXPECT_EQ (geometry(), "0 0 820 698 / 820, 820 / 820, 698");
    dispatchPendingMessages();

    const auto toldAfter = [&] (std::function<void()> change)
    {
        told = 0;
        change();
        dispatchMessagesUntil ([&] { return told > 0; }, 2000);
        return told;
    };
    EXPECT_EQ (toldAfter ([&] { window.resize (1600, 1000); }), 1) << "the user drags the host's window";
    EXPECT_EQ (geometry(), "0 0 820 820 / 820, 820 / 1600, 978") << "the holder shows no more";
    EXPECT_EQ (toldAfter ([&] {
                   window.resize (700, 600);
                   geometry(); // reads the change's event off the connection into Xlib's queue
               }),
               1)
        << "a change read off the connection by a reading";
    EXPECT_EQ (geometry(), "0 0 700 578 / 820, 820 / 700, 578");
    EXPECT_EQ (toldAfter ([&] {
                   window.resize (760, 600);
                   host.frameHeight (plugin); // reads the same windows on the same connection
               }),
               1)
        << "a change read off the connection by the frame's measure";
}
} // namespace kelmora::test::host_window_test

namespace kelmora::test::host_window_test
{
// The watch walks the windows around the plug-in's at every change of theirs, while the window
// manager destroys and makes them: a window gone between two requests raises no X error that
// reaches the program's handler (a strict host's, Ardour's, ends the program on one), and once
// the windows settle, the watch reads them as they are. Neither do the frame's measure and the
// resize, which read the same windows.
TEST (HostWindow, WindowsDestroyedAroundThePluginsWhileTheyAreReadRaiseNoXError)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ScopedMessageThread messageThread;
    StandInHostWindow window ({ 0, 0, 820, 720 }, { 0, 0, 820, 720 });
    PluginWindow plugin (window, { 820, 720 });

    int told = 0;
    const auto host = ui::HostWindow::x11 (true);
    const auto watch = host.watch (plugin, [&] { ++told; });
    ASSERT_NE (watch, nullptr);
    {
        RestlessWindowManager windowManager (window.display.get(), window.window, 300);
        while (! windowManager.done())
        {
            dispatchPendingMessages (1);
            watch->geometry();
            host.frameHeight (plugin);
            host.resizeBy (plugin, 0, 0);
        }
    }
    XSync (window.display.get(), False);
    const auto settled = [&]
    {
        const auto g = watch->geometry();
        return g ? g->shown.toString() + " / " + g->holder.toString() + " / " + g->room.toString() : juce::String ("none");
    };
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return settled() == "0 0 820 720 / 820, 720 / 820, 720"; }, 5000))
        << settled();
    EXPECT_GT (told, 0);
    EXPECT_EQ (host.frameHeight (plugin), RestlessWindowManager::titleBar);

    watch->geometry();}
} // namespace kelmora::test::host_window_test

namespace kelmora::test::host_window_test
{
// A connection the server broke off (the server went, or dropped the client) is read no more: the
// framework's event loop stops waiting on it, instead of being woken by it at every turn.
TEST (HostWindow, AWatchWhoseConnectionBreaksLetsGoOfIt)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ScopedMessageThread messageThread;
    StandInHostWindow window ({ 0, 0, 820, 720 }, { 0, 0, 820, 720 });
    PluginWindow plugin (window, { 820, 720 });
    const auto connection = ui::HostWindowConnection::open();
    ASSERT_NE (connection, nullptr);
    const auto watch = ui::HostWindowWatch::x11 (connection, plugin, [] {});
    ASSERT_NE (watch, nullptr);
    dispatchPendingMessages();

    ::shutdown (connection->fileDescriptor(), SHUT_RDWR);
    EXPECT_LT (dispatchPendingMessages (1000), 1000) << "the broken connection keeps waking the event loop";
    EXPECT_TRUE (connection->isBroken());
    EXPECT_FALSE (watch->geometry().has_value());
}
} // namespace kelmora::test::host_window_test
