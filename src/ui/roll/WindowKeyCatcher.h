#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    Hands the roll the keys that reach its window while nothing in the window holds the
    keyboard focus, once the roll was the last part of the window to be clicked.

    Why: inside a host, the plug-in's window loses the X focus whenever the window manager
    activates the host's frame, and JUCE then clears the focused component until the window's
    focus comes back. A host that passes the keys on to the plug-in's window without that
    focus-in (or a window whose focus had nothing to go back to) leaves them reaching a window
    with no component focused, and the roll never sees them. (Where the focus-in does come and
    hands the focus to an older component, ClickFocusKeeper gives it back to the click.) Taking
    the keys is safe where taking the focus back at once would not be: a key that reaches the
    window is meant for it.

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
