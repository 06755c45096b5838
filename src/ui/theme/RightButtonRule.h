#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    The right button's one rule for every button of the program: a pop-up-menu press
    (the right button, or the left one with Ctrl where the system says so) neither
    clicks nor toggles a button. A button with a secondary meaning gets it from a
    `SecondaryClick` of its own, which opens its menu on the release.

    A JUCE button clicks on any mouse button. The rule listens to every component
    inside a root (the editor, an alert window) after the component's own handlers
    have run, and takes a button's pressed state away again after each such press and
    drag, so that the release does not click. Message thread only.
*/
class RightButtonRule
{
public:
    /** Applies the rule to every button inside root, present and future, for root's lifetime. */
    static void applyTo (juce::Component& root);

    /** Takes a held-down button back to its hover state, so that the release does not click. */
    static void release (juce::Button& button);

    RightButtonRule() = delete;
};
} // namespace kelmora::ui
