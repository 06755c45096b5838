#pragma once

#include "ui/radial/RadialTool.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kelmora::ui
{
/** The content of one radial note menu, built by the roll for one opening (and
    again after every edit) and moved into the menu, which never reads the
    document itself: every effect goes through the functions held here. Every
    function may be empty. Only ever moved. */
struct RadialModel
{
    static constexpr int toolCount = 8;

    juce::String title;                               ///< headline in the centre
    juce::String subtitle;                            ///< second line in the centre
    std::array<RadialTool, toolCount> tools;          ///< sectors clockwise from straight up
    std::function<bool()> isValid;                    ///< false once the content no longer fits; empty = valid
    std::function<void()> showAsList;                 ///< the same commands as the ordinary pop-up menu
    std::function<bool (juce::Point<float>)> onOutsideRightClick; ///< point in host coordinates
    juce::String unavailableReason { "not available for this selection" };
    int lastTool = -1;                                ///< tool whose selected action Return repeats
    std::function<void (int tool, const juce::String& label)> remember;
    std::function<RadialModel()> rebuild;             ///< a fresh model for the same point and targets
    std::function<void()> clearPreview;               ///< removes an action's preview from the roll

    RadialModel() = default;
    RadialModel (RadialModel&&) = default;
    RadialModel& operator= (RadialModel&&) = default;
    RadialModel (const RadialModel&) = delete;
    RadialModel& operator= (const RadialModel&) = delete;

    /** Whether the content still fits (an unset check counts as valid). */
    bool stillValid() const { return ! isValid || isValid(); }
};
} // namespace kelmora::ui
