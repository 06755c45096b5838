#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    Hands the roll the keys that reach its window while nothing in the window holds the
    keyboard focus, once the roll was the last part of the window to be clicked.

    Why: in a host that embeds the editor in a window of its own, a press and release at
    one instant on a window that was not active both arrive before the window manager
    activates the host's frame; the plug-in's window then loses the focus after the click
    and is not told when the host passes it the keys again, so they reach the window with
    no component focused and the roll never sees them. Taking them is safe where taking
    the focus back at once would not be: a key that reaches the window is meant for it.

    Listens to the roll's top-level component (the window), and follows the roll when it
    moves to another one. Message thread only; owned by the roll.
*/
class WindowKeyCatcher final : private juce::KeyListener, private juce::ComponentListener
{
public:
    explicit WindowKeyCatcher (juce::Component& roll);
    ~WindowKeyCatcher() override;

    /** The roll was pressed: keys that reach the window unfocused from now on are its. */
    void rollClicked() { wanted = true; }
    /** The roll lost the focus; to another component of the window, the keys are no longer its. */
    void rollLostFocus();
    /** Listens to the window the roll is in now. */
    void followWindow();

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void componentBeingDeleted (juce::Component& component) override;
    void detach();

    juce::Component& roll;
    juce::Component* window = nullptr;
    bool wanted = false;
};
} // namespace kelmora::ui
