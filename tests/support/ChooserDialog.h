#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::test
{
/** The first component of type T inside parent, depth first. */
template <typename T>
T* findInside (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            return found;
        if (auto* found = findInside<T> (*child))
            return found;
    }
    return nullptr;
}

/** The "Cancel" button of JUCE's own file chooser dialog, or nullptr. */
inline juce::Button* chooserCancelButton (juce::Component& dialog)
{
    for (auto* content : dialog.getChildren())
        for (auto* child : content->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Cancel")
                return button;
    return nullptr;
}
} // namespace kelmora::test
