#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    Has the windowing system's events handled when they were read ahead and left waiting.

    Why: on Linux, JUCE reads the X server's events when its connection to the server has data
    to read. A request that waits for the server's reply (a focus query, a paint that waits to
    complete) also reads the events that arrived meanwhile into Xlib's own queue; once the
    connection has nothing left to read, nothing wakes the event loop for them, and a key press
    waits there until the next event arrives: the second of two quick key presses seems lost.
    A short timer looks into that queue and has JUCE handle what waits in it.

    Message thread only.
*/
class QueuedWindowEvents final : private juce::Timer
{
public:
    QueuedWindowEvents();
    ~QueuedWindowEvents() override;

    /** Has JUCE handle the events waiting in Xlib's queue; returns whether there were any. */
    static bool handleWaiting();

    /** Tests put a stand-in for the callback JUCE runs when its connection to the X server has
        data (it reads and handles every queued event), to count its calls; null gives JUCE's back.
        Message thread. */
    static void setConnectionCallbackForTests (void (*callback) (int connection));

private:
    void timerCallback() override { handleWaiting(); }
};
} // namespace kelmora::ui
