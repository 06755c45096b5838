#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::test
{
/** Whether an X display is there to put windows on (tests run under xvfb-run). */
bool hasDisplay();

/**
    Puts a component in a window of its own on the desktop for its lifetime and
    moves the one mouse over it through the window's peer, as the windowing
    system would: hover, presses, drags and releases reach the component and
    JUCE's mouse state (isMouseOver, isMouseButtonDown) follows them. Event
    times advance 20 ms per event unless told otherwise. Needs a display and a
    message thread; positions are in the component's own coordinates.
*/
class DesktopMouse
{
public:
    explicit DesktopMouse (juce::Component& component);
    ~DesktopMouse();

    DesktopMouse (const DesktopMouse&) = delete;
    DesktopMouse& operator= (const DesktopMouse&) = delete;

    void move (juce::Point<float> position);
    void press (juce::Point<float> position, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier);
    void drag (juce::Point<float> position);
    void release (juce::Point<float> position);

    /** Press and release at one place. */
    void click (juce::Point<float> position, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier);

    /** Moves the mouse out of the window. */
    void leave();

    /** Lets the next event come this much later than the previous one. */
    void wait (int milliseconds) { time += milliseconds; }

private:
    void send (juce::Point<float> position, juce::ModifierKeys mods);

    juce::Component& component;
    juce::int64 time = 0;
};
} // namespace kelmora::test
