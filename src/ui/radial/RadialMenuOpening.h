#pragma once

#include "ui/radial/RadialNoteMenu.h"

#include <memory>

namespace kelmora::ui
{
/**
    Opens a radial menu for owner (the component that was clicked) and keeps it
    in slot, which must be a member of owner: a menu already in the slot is
    closed at once and deleted on a later message; the host is owner's parent
    (owner itself without one); the new menu's anchor is point converted from
    owner to host coordinates; configure (when set) runs before the menu opens
    (tests inject their clock there). The menu's onClosed empties the slot and
    deletes the menu, but only while owner exists and the slot still holds that
    menu. Message thread.
*/
RadialNoteMenu& openRadialMenu (juce::Component& owner, std::unique_ptr<RadialNoteMenu>& slot, RadialModel model,
                                juce::Point<float> point,
                                const std::function<void (RadialNoteMenu&)>& configure = {});
} // namespace kelmora::ui
