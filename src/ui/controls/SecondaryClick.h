#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelmora::ui
{
/**
    Gives a button's pop-up-menu click (the right button, or the left one with Ctrl)
    a meaning of its own. A JUCE button clicks on any mouse button; with this
    listener on it, a pop-up-menu press neither clicks nor toggles the button, and
    its release over the button runs `onSecondaryClick` (nothing when that is
    empty). Every other click, by mouse, key or accessibility, runs the button's
    onClick as before.

    It listens to the button after the button's own handlers have run, so it
    takes the pressed state away again after each press and drag. It may outlive
    the button. Message thread only.
*/
class SecondaryClick : private juce::MouseListener
{
public:
    explicit SecondaryClick (juce::Button& button, std::function<void()> onSecondaryClick = {});
    ~SecondaryClick() override;

private:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void release();

    juce::Component::SafePointer<juce::Button> button;
    std::function<void()> onSecondaryClick;
    bool secondaryPress = false;

    JUCE_DECLARE_NON_COPYABLE (SecondaryClick)
};
} // namespace kelmora::ui
