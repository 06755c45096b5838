#include <gtest/gtest.h> // before the X11 headers, whose macros (None, ...) it would trip over

// JUCE's X11 declarations come with the X11 headers: compiled on its own (cmake/UnitySolo.cmake).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/main/QueuedWindowEvents.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "support/DesktopMouse.h"
#include "support/MessagePump.h"

namespace kelmora::test::queued_window_events_test
{
namespace
{
constexpr int keyPressEvent = 2; // X11's KeyPress, a name the framework's headers take back

struct KeyCounter final : juce::Component
{
    int presses = 0;
    KeyCounter() { setWantsKeyboardFocus (true); setSize (100, 60); }
    bool keyPressed (const juce::KeyPress&) override { return ++presses, true; }
};

/** A key press for the window that a round trip to the server reads into Xlib's queue, as a
    paint or a focus query does when the press arrives meanwhile: the connection is left with
    nothing to read. */
void keyReadAhead (juce::Component& component)
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = (::Window) component.getWindowHandle();
    XEvent event {};
    event.xkey.type = keyPressEvent;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = x11->xDefaultRootWindow (display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    event.xkey.keycode = x11->xKeysymToKeycode (display, XK_Up);
    x11->xSendEvent (display, window, False, KeyPressMask, &event);
    x11->xSync (display, False);
}

int callbacks = 0, callbacksWithNothingQueued = 0;

/** JUCE's connection callback, counted, and counted apart when Xlib's queue is empty as it runs. */
void countedConnectionCallback (int connection)
{
    ++callbacks;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) <= 0)
            ++callbacksWithNothingQueued;
    }
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}

struct CountedConnectionCallback
{
    CountedConnectionCallback()
    {
        callbacks = callbacksWithNothingQueued = 0;
        ui::QueuedWindowEvents::setConnectionCallbackForTests (countedConnectionCallback);
    }
    ~CountedConnectionCallback() { ui::QueuedWindowEvents::setConnectionCallbackForTests (nullptr); }
};
} // namespace

TEST (QueuedWindowEvents, AKeyPressReadAheadIntoXlibsQueueIsHandledAtOnce)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    ScopedMessageThread messageThread;
    KeyCounter counter;
    DesktopMouse onDesktop (counter);
    ui::QueuedWindowEvents queued;
    counter.grabKeyboardFocus();
    dispatchMessagesUntil ([] { return false; }, 100); // the window's own first events
    CountedConnectionCallback counted;

    // Forty looks with nothing queued: each callback would flush and read the connection for nothing.
    dispatchMessagesUntil ([] { return false; }, 200);
    EXPECT_EQ (callbacksWithNothingQueued, 0) << "JUCE's callback ran with nothing in Xlib's queue";

    keyReadAhead (counter);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return counter.presses > 0; }, 200))
        << "the press still waits in Xlib's queue";
    EXPECT_EQ (counter.presses, 1);
    EXPECT_GE (callbacks, 1) << "the press came another way than the queued-event check";
}
} // namespace kelmora::test::queued_window_events_test
