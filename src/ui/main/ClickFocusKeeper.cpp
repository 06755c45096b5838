#include "ui/main/ClickFocusKeeper.h"

namespace kelmora::ui
{
ClickFocusKeeper::ClickFocusKeeper (juce::Component& componentInWindow) : owner (componentInWindow)
{
    owner.addComponentListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    followWindow();
}

ClickFocusKeeper::~ClickFocusKeeper()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    owner.removeComponentListener (this);
    detach();
}

void ClickFocusKeeper::followWindow()
{
    auto* top = owner.getTopLevelComponent();
    if (top == window)
        return;
    detach();
    window = top;
    if (window == nullptr)
        return;
    window->addMouseListener (this, true);
    window->addKeyListener (this);
    if (window != &owner)
        window->addComponentListener (this);
}

void ClickFocusKeeper::detach()
{
    if (window == nullptr)
        return;
    window->removeMouseListener (this);
    window->removeKeyListener (this);
    if (window != &owner)
        window->removeComponentListener (this);
    window = nullptr;
    clicked = nullptr;
    earlier = nullptr;
    focusAway = pressedWhileAway = false;
}

void ClickFocusKeeper::componentBeingDeleted (juce::Component& component)
{
    if (&component == window)
        detach();
}

void ClickFocusKeeper::ownerFocusChanged (juce::Component::FocusChangeType cause)
{
    if (window == nullptr)
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != window && ! window->isParentOf (focused))
        focusAway = true; // the window's focus-in will hand the focus back to what held it
    // A press brings the focus in too (the window takes it as it comes to the front, then the
    // clicked component does): mouseDown judges that. Otherwise the window's focus-in came,
    // or the program gave the keys back: either way the window has its focus.
    else if (cause != juce::Component::focusChangedByMouseClick && juce::Desktop::getInstance().getNumDraggingMouseSources() == 0)
        focusAway = false;
}

void ClickFocusKeeper::mouseDown (const juce::MouseEvent&)
{
    pressedWhileAway = focusAway;
    focusAway = false;
    noteClickedFocus();
}

void ClickFocusKeeper::noteClickedFocus()
{
    clicked = nullptr;
    earlier = nullptr;
    if (! pressedWhileAway)
        return; // the window had its focus: no focus-in follows this click
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr || focused == nullptr || ! window->isParentOf (focused))
        return;
    // The window hands the focus back to its record of the last holder, or to itself when
    // it has none; only a record other than the clicked component can take the focus away.
    auto* record = peer->getLastFocusedSubcomponent();
    if (record == focused || record == window)
        return;
    clicked = focused;
    earlier = record;
}

void ClickFocusKeeper::restoreClickedFocus()
{
    if (clicked == nullptr || earlier == nullptr)
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == clicked.get())
        return; // the window's focus has not come back yet, or came back to the click's choice
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    const auto handedBack = focused == earlier.get() && peer != nullptr && peer->getLastFocusedSubcomponent() == focused;
    auto* target = clicked.get();
    clicked = nullptr;
    earlier = nullptr;
    // Any other change of focus is the user's own (a Tab, a control taking it) and stands.
    if (handedBack && target->isShowing() && target->getWantsKeyboardFocus())
        target->grabKeyboardFocus();
}

bool ClickFocusKeeper::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // A key's press is announced before it is delivered: a focus handed back that has not been
    // announced yet is put right before the key reaches the wrong component.
    if (isKeyDown)
        restoreClickedFocus();
    return false;
}
} // namespace kelmora::ui
