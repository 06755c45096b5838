#include "ui/roll/WindowKeyCatcher.h"

namespace kelmora::ui
{
WindowKeyCatcher::WindowKeyCatcher (juce::Component& rollToServe) : roll (rollToServe) {}

WindowKeyCatcher::~WindowKeyCatcher()
{
    detach();
}

void WindowKeyCatcher::rollLostFocus()
{
    const auto* now = juce::Component::getCurrentlyFocusedComponent();
    if (now != nullptr && now != &roll)
        wanted = false;
}

void WindowKeyCatcher::followWindow()
{
    auto* top = roll.getTopLevelComponent();
    if (top == &roll)
        top = nullptr; // on its own, keys without focus reach the roll anyway
    if (top == window)
        return;
    detach();
    window = top;
    if (window != nullptr)
    {
        window->addKeyListener (this);
        window->addComponentListener (this);
    }
}

void WindowKeyCatcher::detach()
{
    if (window == nullptr)
        return;
    window->removeKeyListener (this);
    window->removeComponentListener (this);
    window = nullptr;
}

void WindowKeyCatcher::componentBeingDeleted (juce::Component& component)
{
    if (&component == window)
        detach();
}

bool WindowKeyCatcher::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! wanted || juce::Component::getCurrentlyFocusedComponent() != nullptr || ! roll.isShowing())
        return false;
    // A key the roll has no use for (space for the host's transport, its shortcuts) stays
    // the host's: the roll takes the focus only with a key it used.
    if (! roll.keyPressed (key))
        return false;
    if (juce::Component::getCurrentlyFocusedComponent() == nullptr)
        roll.grabKeyboardFocus();
    return true;
}
} // namespace kelmora::ui
