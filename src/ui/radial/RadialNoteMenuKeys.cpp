/*
 * Turns wheel and key input into changes of the menu's state. The wheel steps the value of one
 * tool in place, while the keys move a focus round the eight tools or, once an arc is open, along
 * that tool's actions. Both entry points do nothing while the menu is closing. The key helpers end
 * in afterKey, so the tip, the picture and the announcement follow the new focus.
 */
#include "ui/radial/RadialNoteMenu.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
/** The keys of tools 0 to 7, in sector order. */
constexpr juce::juce_wchar toolKeys[RadialModel::toolCount] = { '2', '3', '4', '5', '9', 'r', '7', '6' };
} // namespace

//==============================================================================
int RadialNoteMenu::wheelTarget (juce::Point<float> position) const
{
    const auto hit = hitAt (position);
    if (hit.kind == radial::Hit::tool)
        return hit.index;
    // The dead zone, the gap and the whole band of an open arc step the open tool.
    if (arc.has_value() && hit.kind != radial::Hit::outside)
        return openTool;
    return -1;
}

void RadialNoteMenu::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (closing)
        return;

    const int tool = wheelTarget (e.position);
    if (! validTool (tool) || ! model.tools[(size_t) tool].step)
    {
        juce::Component::mouseWheelMove (e, wheel); // hands it on to the parent
        return;
    }
    // Momentum events over a tool that can step are swallowed here, after the target test, so they
    // neither step it nor reach the parent.
    if (wheel.isInertial)
        return;

    float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        delta = -delta;

    const double time = now();
    // A series is a run of events on one tool, each less than 700 ms after the one before. A new
    // series forgets the fraction left over from the old one.
    const bool repeated = tool == wheelTool && time - wheelAt < 700.0;
    if (! repeated)
    {
        wheelRemainder = 0.0f;
        wheelChanged = false;
    }

    int steps = 0;
    if (wheel.isSmooth)
    {
        // Smooth devices give one step per 0.05 of travel and carry the rest over. A delta of 0.12
        // gives 2 steps and leaves 0.02; a further 0.03 then makes one more. The 0.001 keeps a sum
        // that rounding left just under a whole step from being cut down.
        const float accumulated = delta + wheelRemainder;
        steps = (int) (accumulated / 0.05f + std::copysign (0.001f, accumulated));
        wheelRemainder = accumulated - (float) steps * 0.05f;
    }
    else
    {
        steps = delta > 0.0f ? 1 : (delta < 0.0f ? -1 : 0);
    }
    // Recorded even when no step results, or slow smooth movement would start a new series each
    // time and lose its remainder.
    wheelTool = tool;
    wheelAt = time;
    if (steps == 0)
        return;

    if (! model.stillValid())
    {
        close (false);
        return;
    }

    auto step = model.tools[(size_t) tool].step; // refresh replaces the model's functions
    // One event moves at most four steps, and what exceeds that is dropped. The second argument is
    // true only if an earlier event of this series already changed something.
    const bool changed = step (juce::jlimit (-4, 4, steps), repeated && wheelChanged);
    if (changed)
        wheelChanged = true;
    refresh();

    if (changed && ! closing)
    {
        const auto& stepped = model.tools[(size_t) tool];
        say (stepped.name + " " + (stepped.value.isNotEmpty() ? stepped.value : model.title + " " + model.subtitle));
    }
}

//==============================================================================
bool RadialNoteMenu::keyPressed (const juce::KeyPress& key)
{
    if (closing)
        return false;

    wheelTool = -1; // any key ends a wheel series
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const bool commandHeld = mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
    const bool plain = ! commandHeld && ! mods.isShiftDown();

    if (code == juce::KeyPress::escapeKey && plain)
    {
        if (arc.has_value())
            closeTool();
        else
            close (true);
        return true;
    }

    if (code == juce::KeyPress::returnKey && mods.isShiftDown())
    {
        const int tool = arc.has_value() ? openTool : focusTool;
        if (validTool (tool) && model.tools[(size_t) tool].click)
            activate ({ radial::Hit::tool, tool });
        return true;
    }

    focusVisible = true;

    if (! commandHeld)
    {
        const auto lower = [] (juce::juce_wchar c) { return juce::CharacterFunctions::toLowerCase (c); };
        // Key code and typed character are both compared in lower case, so either may match and
        // Shift does not matter.
        for (int tool = 0; tool < RadialModel::toolCount; ++tool)
            if (lower ((juce::juce_wchar) code) == toolKeys[tool] || lower (key.getTextCharacter()) == toolKeys[tool])
                return handleToolKey (tool);
    }

    if (code == juce::KeyPress::tabKey)
    {
        handleTab (mods.isShiftDown());
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey
        || code == juce::KeyPress::rightKey)
    {
        handleArrow (code);
        return true;
    }
    if (code == juce::KeyPress::returnKey && plain)
    {
        handleReturn();
        return true;
    }

    // Commands and keys without a printable character go to the host, whose answer decides whether
    // the key counts as used.
    if (mods.isCtrlDown() || mods.isCommandDown() || key.getTextCharacter() <= 32)
        return host != nullptr && host->keyPressed (key);
    return true; // other printable keys do nothing, and go nowhere else
}

// The first press focuses the tool and opens its arc if it has actions; a second press, with that
// arc open, applies the focused action.
bool RadialNoteMenu::handleToolKey (int tool)
{
    if (arc.has_value() && openTool == tool)
    {
        if (validAction (tool, focusAction))
            apply (tool, focusAction);
    }
    else
    {
        focusTool = tool;
        focusAction = -1;
        if (! model.tools[(size_t) tool].actions.empty())
        {
            pendingTool = -1;
            openTool_ (tool, true);
        }
    }
    afterKey();
    return true;
}

void RadialNoteMenu::handleTab (bool backwards)
{
    if (arc.has_value() && validTool (openTool))
    {
        const int n = (int) model.tools[(size_t) openTool].actions.size();
        if (! validAction (openTool, focusAction))
            focusAction = backwards ? n - 1 : 0;
        else
            focusAction = (focusAction + n + (backwards ? -1 : 1)) % n;
    }
    else
    {
        focusTool = validTool (focusTool) ? (focusTool + (backwards ? 7 : 1)) % RadialModel::toolCount : 0;
        focusAction = -1;
    }
    afterKey();
}

void RadialNoteMenu::handleArrow (int code)
{
    if (arc.has_value() && validTool (openTool))
    {
        const int n = (int) model.tools[(size_t) openTool].actions.size();
        const bool upOrRight = code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey;
        const int direction = upOrRight != arcReversed[(size_t) openTool] ? 1 : -1;
        if (validAction (openTool, focusAction))
            focusAction = juce::jlimit (0, n - 1, focusAction + direction);
        else
            focusAction = direction > 0 ? n / 2 : (n - 1) / 2;
    }
    else
    {
        const int target = code == juce::KeyPress::upKey ? 0 : code == juce::KeyPress::rightKey ? 2 : code == juce::KeyPress::downKey ? 4 : 6;
        if (! validTool (focusTool))
        {
            focusTool = target;
        }
        else
        {
            // Moves one sector along the shorter way to the arrow's own sector. From 7, right
            // gives (2 - 7 + 8) % 8 = 3, so the focus goes clockwise to 0; from 1, left gives 5,
            // so it goes back to 0.
            const int clockwise = (target - focusTool + RadialModel::toolCount) % RadialModel::toolCount;
            if (clockwise == 4)
                focusTool = target; // opposite: straight there
            else if (clockwise != 0)
                focusTool = (focusTool + (clockwise < 4 ? 1 : 7)) % RadialModel::toolCount;
        }
        focusAction = -1;
    }
    afterKey();
}

void RadialNoteMenu::handleReturn()
{
    if (arc.has_value() && validAction (openTool, focusAction))
    {
        apply (openTool, focusAction);
    }
    else if (validTool (focusTool))
    {
        const int tool = focusTool;
        if (model.tools[(size_t) tool].actions.empty())
        {
            activate ({ radial::Hit::tool, tool });
        }
        else
        {
            openTool_ (tool, true);
            const auto& actions = model.tools[(size_t) tool].actions;
            // Looks upwards from the focused action for an enabled one, without wrapping; if there
            // is none, action 0 keeps the focus.
            const int from = validAction (tool, focusAction) ? focusAction : 0;
            focusAction = 0;
            for (int i = from; i < (int) actions.size(); ++i)
                if (actions[(size_t) i].enabled)
                {
                    focusAction = i;
                    break;
                }
        }
    }
    else if (! arc.has_value())
    {
        if (const auto again = repeatable())
            apply (again->first, again->second);
    }
    afterKey();
}

void RadialNoteMenu::afterKey()
{
    // Applying an action may have begun to close the menu, and then nothing is announced.
    if (! closing)
        announce();
    updateTip();
    repaintMenu();
}
} // namespace kelmora::ui
