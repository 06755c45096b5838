#pragma once

#include "ui/main/ClickFocusKeeper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kelmora::test
{
/** A view that passes its focus changes on to a click-focus keeper, as the editor does. */
struct KeeperView : juce::Component
{
    std::unique_ptr<ui::ClickFocusKeeper> keeper;

    void focusOfChildComponentChanged (FocusChangeType cause) override
    {
        if (keeper != nullptr)
            keeper->ownerFocusChanged (cause);
    }
};
} // namespace kelmora::test
