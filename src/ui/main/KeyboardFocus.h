#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/** Lets the component take focus from the keyboard (Tab) but not from a click,
    so clicking a control never steals the keys from the note roll. */
inline void keyboardFocusOnly (juce::Component& component)
{
    component.setWantsKeyboardFocus (true);
    component.setMouseClickGrabsKeyboardFocus (false);
}
} // namespace kelmora::ui
