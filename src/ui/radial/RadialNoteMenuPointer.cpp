/*
 * Turns pointer positions into hits and lets them drive hovering, clicks and drags with the right
 * button. hitAt holds the geometry the handlers share. hover stores what lies under the pointer,
 * moves the keyboard focus along with it and notes which tool is waiting in pendingTool and since
 * when. predictHeading has to run before hover, which reads headingToArc to hold that wait back.
 */
#include "ui/radial/RadialNoteMenu.h"

#include "ui/radial/RadialGeometry.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
using radial::pi;
using radial::wrapAngle;
} // namespace

//==============================================================================
radial::Hit RadialNoteMenu::hitAt (juce::Point<float> point) const
{
    const float d = distanceFromCentre (point);
    const auto rel = point - centre;
    const float theta = std::atan2 (rel.y, rel.x);

    if (d < deadZoneRadius * scale)
        return { radial::Hit::centre, -1 };
    if (d <= ringRadius * scale)
    {
        // Shifting by five eighths of pi puts tool 0 round twelve o'clock: straight up is -90
        // degrees, and (-90 + 112.5) / 45 = 0.5 gives 0, while straight right gives 2.5 and so 2.
        // The limit catches an angle that rounds up to a full turn.
        const int sector = (int) std::floor (wrapAngle (theta + 5.0f * pi / 8.0f) / (pi / 4.0f));
        return { radial::Hit::tool, juce::jlimit (0, 7, sector) };
    }
    if (! arcHasChips())
        return { radial::Hit::outside, -1 };
    if (d < arcInnerRadius * scale)
        return { radial::Hit::gap, -1 };
    if (d > arcOuterRadius * scale)
        return { radial::Hit::outside, -1 };

    // Measured from the arc's start and wrapped, so an arc may cross the jump of atan2: from a
    // start of 170 degrees, an angle of -175 is 15 degrees in.
    const float u = wrapAngle (theta - arc->arcStart);
    if (u < (float) arc->arcCount * arc->arcStep)
        return { radial::Hit::action, juce::jlimit (0, arc->arcCount - 1, (int) std::floor (u / arc->arcStep)) };
    return { radial::Hit::gap, -1 };
}

bool RadialNoteMenu::hitTest (int x, int y)
{
    const juce::Point<float> point ((float) x, (float) y);
    // Claims the whole host area, so that a press beside the ring reaches mouseDown and can close
    // the menu.
    if (hostBounds.contains (point))
        return true;
    const float d = distanceFromCentre (point);
    return d <= ringRadius * scale || (arcHasChips() && d <= arcOuterRadius * scale);
}

void RadialNoteMenu::predictHeading (juce::Point<float> position)
{
    headingToArc = false;
    if (! lastPointer.has_value())
    {
        lastPointer = position;
        return;
    }

    const auto delta = position - *lastPointer;
    const float length = delta.getDistanceFromOrigin();
    // Short moves leave lastPointer alone, so they add up until 4 pixels give a usable direction.
    if (length < 4.0f)
        return;

    if (arcHasChips() && length >= 0.001f)
    {
        const auto dir = delta / length;
        const auto rel = position - centre;
        const float radius = (arcInnerRadius + arcOuterRadius) * 0.5f * scale;
        // Finds where the pointer's path leaves the circle through the middle of the band. b is
        // the position along the direction and t the distance still to go: at (100, 0), moving
        // right, with radius 180, b is 100, q is 32400 and t is 80. A negative t means the circle
        // lies behind.
        const float b = rel.x * dir.x + rel.y * dir.y;
        const float q = b * b - (rel.getDistanceSquaredFromOrigin() - radius * radius);
        if (q >= 0.0f)
        {
            const float t = std::sqrt (q) - b;
            if (t >= 0.0f)
            {
                const auto meet = rel + dir * t;
                const float angle = std::atan2 (meet.y, meet.x);
                // Allows half a step beyond either end: 6 chips of 30 degrees accept 210 degrees,
                // beginning 15 before the arc.
                const float span = (float) arc->arcCount * arc->arcStep + arc->arcStep;
                headingToArc = wrapAngle (angle - (arc->arcStart - arc->arcStep * 0.5f)) <= span;
            }
        }
    }
    lastPointer = position;
}

void RadialNoteMenu::hover (radial::Hit hit)
{
    const int previousTool = hoveredTool, previousAction = hoveredAction;
    const bool previousCentre = centreHovered;
    centreHovered = hit.kind == radial::Hit::centre;
    if (hit.kind != radial::Hit::outside)
        focusVisible = false;

    int candidate = -1;
    switch (hit.kind)
    {
        case radial::Hit::action:
            hoveredTool = -1;
            hoveredAction = hit.index;
            focusAction = hit.index;
            break;
        case radial::Hit::gap:
            // hoveredTool is left as it was, so crossing the gap does not drop the sector's
            // highlight.
            hoveredAction = -1;
            break;
        case radial::Hit::tool:
            hoveredTool = hit.index;
            hoveredAction = -1;
            focusTool = hit.index;
            if (hit.index != openTool)
            {
                focusAction = -1;
                candidate = hit.index;
            }
            break;
        case radial::Hit::centre:
            hoveredTool = hoveredAction = -1;
            // -2 marks a wait on the centre while an arc is open, distinct from any tool and from
            // -1 for no wait.
            candidate = arc.has_value() ? -2 : -1;
            break;
        default:
            hoveredTool = hoveredAction = -1;
            break;
    }

    // The clock restarts only when the candidate changes, so resting on one sector lets its wait
    // run on.
    if (candidate != pendingTool)
    {
        pendingTool = candidate;
        pendingSince = now();
    }
    else if (candidate != -1 && headingToArc)
    {
        pendingSince = now(); // on the way to the open arc: crossing sectors switches nothing
    }

    if (hoveredTool != previousTool || hoveredAction != previousAction || centreHovered != previousCentre)
    {
        updateTip();
        repaintMenu();
    }
    updatePreview (false);
}

void RadialNoteMenu::mouseExit (const juce::MouseEvent&)
{
    if (closing)
        return;
    const bool changed = hoveredTool != -1 || hoveredAction != -1 || centreHovered;
    hoveredTool = hoveredAction = -1;
    centreHovered = false;
    pendingTool = -1;
    pendingSince = now();
    if (changed)
    {
        updateTip();
        repaintMenu();
    }
    updatePreview (false);
}

//==============================================================================
void RadialNoteMenu::mouseMove (const juce::MouseEvent& e)
{
    if (closing)
        return;
    trackAlt (e.mods);
    predictHeading (e.position);
    hover (hitAt (e.position));
}

void RadialNoteMenu::mouseDrag (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void RadialNoteMenu::mouseDown (const juce::MouseEvent& e)
{
    if (closing)
        return;

    wheelTool = -1; // a press ends a wheel series
    const auto hit = hitAt (e.position);
    // A click with Ctrl held counts as a right click, here and in mouseUp.
    const bool secondary = e.mods.isRightButtonDown() || e.mods.isCtrlDown();
    if (! secondary)
    {
        if (hit.kind == radial::Hit::outside)
        {
            close (true);
            return;
        }
        pressHit = hit;
        hover (hit);
        return;
    }

    if (hit.kind == radial::Hit::outside)
    {
        // The function and the point are taken before close, so the call afterwards depends on
        // neither the model nor the menu.
        auto outsideRightClick = model.onOutsideRightClick;
        const auto inHost = e.position - hostBounds.getTopLeft();
        close (false);
        if (outsideRightClick)
            outsideRightClick (inHost);
        return;
    }

    auto showAsList = model.showAsList;
    close (false);
    if (showAsList)
        showAsList();
}

void RadialNoteMenu::mouseUp (const juce::MouseEvent& e)
{
    if (closing || e.mods.isRightButtonDown() || e.mods.isCtrlDown())
        return;

    // Cleared at once, so one press serves one release. Sliding to another hit before letting go
    // cancels the click.
    const auto pressed = pressHit;
    pressHit = {};
    const auto hit = hitAt (e.position);
    if (pressed.kind != radial::Hit::outside && hit == pressed)
        activate (hit);
}

void RadialNoteMenu::rightDrag (juce::Point<float> pressPoint, juce::Point<float> point)
{
    if (closing || point.getDistanceFrom (pressPoint) < dragThreshold)
        return;

    predictHeading (point);
    const auto hit = hitAt (point);
    hover (hit);

    const bool fromDeadZone = distanceFromCentre (pressPoint) < deadZoneRadius * scale;
    // Only a drag that began in the dead zone opens an arc, and only while none is open, so
    // passing over further sectors does not switch it.
    if (hit.kind == radial::Hit::tool && ! model.tools[(size_t) hit.index].actions.empty() && ! arc.has_value()
        && fromDeadZone)
    {
        pendingTool = -1;
        openTool_ (hit.index, true);
    }
}

void RadialNoteMenu::rightRelease (juce::Point<float> pressPoint, juce::Point<float> point)
{
    if (closing || point.getDistanceFrom (pressPoint) < dragThreshold)
        return;
    const auto hit = hitAt (point);
    // Letting go over the centre, a gap or outside activates nothing and leaves the menu as it is.
    if (hit.kind == radial::Hit::tool || hit.kind == radial::Hit::action)
        activate (hit);
}

void RadialNoteMenu::modifierKeysChanged (const juce::ModifierKeys& mods)
{
    trackAlt (mods);
}

void RadialNoteMenu::trackAlt (const juce::ModifierKeys& mods)
{
    // Reached from pointer moves as well as modifier changes, so it acts only when Alt really
    // changes. While Alt is held the menu fades to about 12 percent.
    if (mods.isAltDown() == altDown)
        return;
    altDown = mods.isAltDown();
    // During the first 150 ms the fade-in already heads for the right target.
    if (motionReduced() || now() - openedAt >= 150.0)
        setAlpha (altDown ? 31.0f / 255.0f : 1.0f);
}
} // namespace kelmora::ui
