#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelmora::test
{
/**
    Runs open() on the message thread and returns the newest window it put on the
    desktop, or nullptr when none came within a minute (a hang guard, never a
    measure). Messages are delivered only while no new window is there yet, so the
    caller reads the window before any further message: the tests share one X
    display, and while another program holds the keyboard focus a pop-up menu
    closes itself at its next timer tick (a call-out at its next focus check).
*/
juce::Component* windowOpenedBy (const std::function<void()>& open);
} // namespace kelmora::test
