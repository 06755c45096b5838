/*
 * Drives a component with synthetic mouse events. Moves, presses, drags and releases all end in
 * send(), which advances the shared clock, moves the real pointer and hands the event to the
 * window's peer. The constructor opens that window, and the destructor takes the pointer out of it
 * before closing it.
 */
#include "support/DesktopMouse.h"

#include "support/WindowManagerAtoms.h"

#include <cstdlib>

namespace kelmora::test
{

bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

DesktopMouse::DesktopMouse (juce::Component& c) : component (c), time (juce::Time::currentTimeMillis())
{
    createWindowManagerAtoms();
    component.setTopLeftPosition (40, 40);
    component.addToDesktop (0);
    component.setVisible (true);
}

DesktopMouse::~DesktopMouse()
{
    // Needs the peer, so it must run before the window is removed.
    leave();
    component.removeFromDesktop();
}

void DesktopMouse::send (juce::Point<float> position, juce::ModifierKeys mods)
{
    // Advanced before use: after wait (500) the next event comes 520 ms after the previous one.
    time += 20;
    // JUCE asks the windowing system where the pointer is, so it must really be there.
    juce::Desktop::setMousePosition (component.localPointToGlobal (position).roundToInt());
    if (auto* peer = component.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
}

void DesktopMouse::move (juce::Point<float> position)
{
    send (position, {});
}

void DesktopMouse::press (juce::Point<float> position, juce::ModifierKeys button)
{
    // Hovering first means the button goes down where the mouse already is.
    send (position, {});
    send (position, button);
}

void DesktopMouse::drag (juce::Point<float> position)
{
    send (position, juce::ModifierKeys::leftButtonModifier);
}

void DesktopMouse::release (juce::Point<float> position)
{
    send (position, {});
}

void DesktopMouse::click (juce::Point<float> position, juce::ModifierKeys button)
{
    press (position, button);
    release (position);
}

void DesktopMouse::leave()
{
    send ({ -1000.0f, -1000.0f }, {});
}
} // namespace kelmora::test
