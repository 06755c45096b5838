#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    Keeps the keyboard focus where a click in the window put it when the window's own focus
    returns just after that click and JUCE hands the focus back to what held it earlier.

    Why: JUCE restores the component that had the focus when its window last lost the X focus
    each time the window regains it. Inside a host the click itself moves the X focus: the
    window manager first activates the host's frame (the plug-in's window loses the focus), then
    the click's press gives the plug-in's window the X focus back, and the focus-in for that only
    comes after the click was handled. The click's choice (the note roll, a text field) is then
    replaced by the older component, which is not told it gave way: no focus ring, and keys go
    to the older component. The keeper sees a click's choice replaced by exactly that older
    component and gives the focus back to the clicked one, as soon as the focus change is
    announced and at the latest when the next key goes down.

    Only a click made while the window's focus is away is watched: when the window already has
    its focus (always in the standalone app once it is active), no focus-in follows the click,
    and a later move onto the older component is the program's or the user's own (a menu
    closing and giving the keys back, a Tab) and must stand. JUCE tells no one when a window's
    focus goes and comes back, so the owner passes on its focusOfChildComponentChanged.

    Follows the window its component is in. Message thread only.
*/
class ClickFocusKeeper final : private juce::MouseListener,
                               private juce::KeyListener,
                               private juce::FocusChangeListener,
                               private juce::ComponentListener
{
public:
    explicit ClickFocusKeeper (juce::Component& componentInWindow);
    ~ClickFocusKeeper() override;

    /** The owner's focusOfChildComponentChanged: sees the window's focus go and come back. */
    void ownerFocusChanged (juce::Component::FocusChangeType cause);

private:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override { noteClickedFocus(); }
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;
    void globalFocusChanged (juce::Component*) override { restoreClickedFocus(); }
    void componentParentHierarchyChanged (juce::Component&) override { followWindow(); }
    void componentBeingDeleted (juce::Component& component) override;

    void followWindow();
    void detach();
    void noteClickedFocus();
    void restoreClickedFocus();

    juce::Component& owner;
    juce::Component* window = nullptr;
    juce::WeakReference<juce::Component> clicked; // what the last click gave the focus to
    juce::WeakReference<juce::Component> earlier; // what the window will hand it back to
    bool focusAway = false;      // the window lost the focus; neither its focus-in nor a press came since
    bool pressedWhileAway = false; // the last press came while the window's focus was away
};
} // namespace kelmora::ui
