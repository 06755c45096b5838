// JUCE's X11 declarations (its display connection and Xlib entry points) come with the X11
// headers, which only a source compiled on its own may include (see cmake/UnitySolo.cmake).
#if defined (__linux__) || defined (__FreeBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "ui/main/QueuedWindowEvents.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace kelmora::ui
{
namespace
{
// Short enough that a key pressed a few milliseconds after another is not noticeably late.
constexpr int checkIntervalMs = 5;

void (*connectionCallbackForTests) (int) = nullptr;
} // namespace

QueuedWindowEvents::QueuedWindowEvents()
{
   #if JUCE_LINUX || JUCE_BSD
    startTimer (checkIntervalMs);
   #endif
}

QueuedWindowEvents::~QueuedWindowEvents()
{
    stopTimer();
}

bool QueuedWindowEvents::handleWaiting()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;
    auto* x11 = juce::X11Symbols::getInstance();
    int waiting = 0, connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        waiting = x11->xEventsQueued (display, QueuedAlready); // counts without reading the connection
        connection = x11->xConnectionNumber (display);
    }
    if (waiting <= 0)
        return false;
    // The callback JUCE runs when the connection has data: it handles every queued event.
    if (connectionCallbackForTests != nullptr)
        connectionCallbackForTests (connection);
    else
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    return true;
   #else
    return false;
   #endif
}

void QueuedWindowEvents::setConnectionCallbackForTests (void (*callback) (int))
{
    connectionCallbackForTests = callback;
}
} // namespace kelmora::ui
