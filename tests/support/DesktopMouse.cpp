#include "support/DesktopMouse.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace kelmora::test
{
namespace
{
// A bare virtual display has no window manager, so the window-manager atoms
// JUCE looks up (without creating them) do not exist and its new windows fail
// with BadAtom. Create them once, on a connection held open for the rest of
// the run (the server forgets its atoms when its last client leaves).
void createWindowManagerAtoms()
{
    static ::Display* const connection = []
    {
        auto* d = XOpenDisplay (nullptr);
        if (d != nullptr)
            for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                      "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                      "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL" })
                XInternAtom (d, name, False);
        if (d != nullptr)
            XSync (d, False);
        return d;
    }();
    juce::ignoreUnused (connection);
}

// Before anything in the test program opens JUCE's own connection, which reads
// the atoms once.
[[maybe_unused]] const bool atomsCreated = (createWindowManagerAtoms(), true);
} // namespace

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
    leave();
    component.removeFromDesktop();
}

void DesktopMouse::send (juce::Point<float> position, juce::ModifierKeys mods)
{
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
