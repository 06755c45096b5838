/*
 * One flag carries the verdict through a whole gesture: the press sets it, drags read it and the
 * release clears it, so a gesture is judged by how it began.
 */
#include "ui/controls/SecondaryClick.h"

#include "ui/theme/RightButtonRule.h"

#include <utility>

namespace kelmora::ui
{
SecondaryClick::SecondaryClick (juce::Button& b, std::function<void()> secondary)
    : button (&b), onSecondaryClick (std::move (secondary))
{
    b.addMouseListener (this, false);
}

SecondaryClick::~SecondaryClick()
{
    if (button != nullptr)
        button->removeMouseListener (this);
}

void SecondaryClick::mouseDown (const juce::MouseEvent& e)
{
    secondaryPress = e.mods.isPopupMenu();
    if (secondaryPress)
        release();
}

void SecondaryClick::mouseDrag (const juce::MouseEvent&)
{
    if (secondaryPress)
        release();
}

void SecondaryClick::mouseUp (const juce::MouseEvent& e)
{
    // The flag is cleared on every release, before any early return, so it cannot leak into the
    // next gesture.
    if (! std::exchange (secondaryPress, false) || button == nullptr)
        return;
    // A release dragged off the button, or over a disabled one, runs nothing.
    if (button->isEnabled() && button->getLocalBounds().toFloat().contains (e.getEventRelativeTo (button).position)
        && onSecondaryClick)
        onSecondaryClick();
}

// A button that is not down when the mouse comes up does not click.
void SecondaryClick::release()
{
    if (button != nullptr)
        RightButtonRule::release (*button);
}
} // namespace kelmora::ui
