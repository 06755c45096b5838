/*
 * Walks JUCE's component tree, down to a slider's text box or up to a surrounding call-out box,
 * and does nothing when it finds none.
 */
#include "ui/roll/PanelHelpers.h"

namespace kelmora::ui
{
void commitSliderText (juce::Slider& slider)
{
    // The text box is a Label among the slider's children; passing false to hideEditor keeps the
    // typed text instead of discarding it.
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child); box != nullptr && box->isBeingEdited())
            box->hideEditor (false);
}

void dismissEnclosingCallOut (juce::Component& component)
{
    if (auto* box = component.findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}
} // namespace kelmora::ui
