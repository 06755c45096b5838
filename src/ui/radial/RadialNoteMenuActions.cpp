/*
 * Opens, places and closes a tool's arc, runs what the user picks and takes in a rebuilt model.
 * activate routes a hit to closeTool, close, openTool_, runAction or apply; apply sends one-shot
 * actions through runAction, which closes the menu first, and keeps the menu for the others by
 * calling refresh. placeArc may store a tool's actions in reverse, recorded in arcReversed, so
 * selected, focusAction and hoveredAction refer to the stored order and refresh must reverse new
 * actions the same way.
 */
#include "ui/radial/RadialNoteMenu.h"

#include "ui/radial/RadialGeometry.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
using radial::pi;
using radial::toolDirection;
using radial::wrapAngle;

// Follows an entry through a reversal: with five entries 1 becomes 3, and -1 for none stays as it
// is.
void mirrorIndex (int& index, int count)
{
    if (index >= 0 && index < count)
        index = count - 1 - index;
}
} // namespace

//==============================================================================
void RadialNoteMenu::openTool_ (int tool, bool animated)
{
    if (! validTool (tool) || model.tools[(size_t) tool].actions.empty() || (arc.has_value() && openTool == tool))
        return;

    openTool = tool;
    // Has to come before focusAction is set, because it can reverse the actions and move selected.
    placeArc (tool);
    arcOpenedAt = animated ? now() : 0.0;
    hoveredAction = -1;
    const auto& t = model.tools[(size_t) tool];
    focusAction = validAction (tool, t.selected) && t.actions[(size_t) t.selected].enabled ? t.selected : -1;
    updateTip();
    updatePreview (false);
    repaintMenu();
}

void RadialNoteMenu::closeTool()
{
    focusTool = openTool;
    openTool = -1;
    arc.reset();
    hoveredAction = focusAction = pendingTool = -1;
    updateTip();
    updatePreview (false);
    repaintMenu();
}

// Tries shifts of up to 180 degrees either way from the tool's direction with five chip widths,
// scores each layout by the sample points that fall inside the menu, and keeps the best as the
// arc.
void RadialNoteMenu::placeArc (int tool)
{
    if (! validTool (tool))
        return;

    auto& t = model.tools[(size_t) tool];
    const int n = (int) t.actions.size();
    const float direction = toolDirection (tool);
    const auto usable = getLocalBounds().toFloat().reduced (6.0f);
    const auto inside = [&usable] (juce::Point<float> p)
    {
        // Right and bottom edges excluded, as Rectangle::contains does.
        return ! usable.isEmpty() && usable.contains (p);
    };

    struct Candidate
    {
        float start = 0.0f, step = 0.0f, fraction = 0.0f;
        int grade = 0;
        float cost = 0.0f;
    };
    std::optional<Candidate> best;
    const float degree = pi / 180.0f;
    const float stepsInDegrees[] = { 30.0f, 27.0f, 24.0f, 22.0f, 20.0f };

    for (int i = 0; i <= 36; ++i)
    {
        // No later layout costs less than its shift, so once a grade 2 layout costs no more than
        // that, nothing can replace it.
        if (best.has_value() && best->grade == 2 && (float) (i * 5) >= best->cost)
            break;

        for (float stepDegrees : stepsInDegrees)
        {
            for (int side : { 1, -1 })
            {
                const float step = stepDegrees * degree;
                const float span = (float) n * step;
                // Centres the arc on the shifted direction: four chips of 30 degrees with no shift
                // start 60 degrees before the tool.
                const float start = direction + (float) side * (float) i * 5.0f * degree - span * 0.5f;

                int insideCount = 0;
                for (int k = 0; k <= 8; ++k)
                {
                    const float angle = start + span * (float) k / 8.0f;
                    // Nine angles on two radii make 18 sample points. getPointOnCircumference
                    // counts from twelve o'clock, hence the added quarter turn.
                    for (float radius : { arcOuterRadius, arcInnerRadius })
                        if (inside (centre.getPointOnCircumference (radius * scale, angle + pi / 2.0f)))
                            ++insideCount;
                }

                Candidate c;
                c.start = start;
                c.step = step;
                c.fraction = (float) insideCount / 18.0f;
                // Grade 2 has all samples inside and spans the tool's own direction, 1 has them
                // inside but is turned away from it, 0 sticks out somewhere.
                c.grade = c.fraction >= 0.999f ? (wrapAngle (direction - start) <= span ? 2 : 1) : 0;
                // Narrowing by 3 degrees costs 24, so a 20 degree shift at full width wins over it
                // and a 25 degree shift loses.
                c.cost = (float) (i * 5) + (30.0f - stepDegrees) * 8.0f;

                // Grade decides first; then layouts that stick out compare by fraction inside and
                // the rest by cost. Ties keep the earlier candidate.
                const bool better = ! best.has_value() || c.grade > best->grade
                                    || (c.grade == best->grade && c.grade == 0 && c.fraction > best->fraction + 1.0e-4f)
                                    || (c.grade == best->grade && c.grade > 0 && c.cost < best->cost - 1.0e-4f);
                if (better)
                    best = c;
            }
        }
    }

    arc = Arc { best->start, n, best->step };

    const float middle = best->start + (float) n * best->step * 0.5f;
    const float sine = std::sin (middle), cosine = std::cos (middle);
    // Angles grow clockwise, which runs right to left below the centre and top to bottom on its
    // right. Reversing there makes the model's first action the leftmost or the lowest chip; an
    // arc pointing straight down has sine 1 and is reversed.
    const bool reversed = std::abs (sine) >= std::abs (cosine) ? sine > 0.0f : cosine > 0.0f;
    // Actions already lie in the recorded order, so they are flipped only when that order changes;
    // flipping on each call would undo it.
    if (reversed != arcReversed[(size_t) tool])
    {
        arcReversed[(size_t) tool] = reversed;
        std::reverse (t.actions.begin(), t.actions.end());
        mirrorIndex (t.selected, n);
        if (tool == openTool)
        {
            mirrorIndex (focusAction, n);
            hoveredAction = -1;
        }
    }
}

//==============================================================================
void RadialNoteMenu::activate (radial::Hit hit)
{
    switch (hit.kind)
    {
        case radial::Hit::centre:
            if (arc.has_value())
                closeTool();
            else
                close (true);
            break;
        case radial::Hit::tool:
            if (! validTool (hit.index))
                break;
            if (model.tools[(size_t) hit.index].click)
            {
                runAction (model.tools[(size_t) hit.index].click);
            }
            else
            {
                pendingTool = -1;
                openTool_ (hit.index, true);
            }
            break;
        case radial::Hit::action:
            if (arc.has_value() && validAction (openTool, hit.index))
                apply (openTool, hit.index);
            break;
        case radial::Hit::outside:
            close (true);
            break;
        default:
            break;
    }
}

void RadialNoteMenu::apply (int tool, int action)
{
    if (! validAction (tool, action))
        return;
    const auto& chosen = model.tools[(size_t) tool].actions[(size_t) action];
    if (! chosen.enabled)
        return;

    const auto label = chosen.label;
    const bool staysOpen = chosen.staysOpen;
    auto run = chosen.run; // the model may be replaced while it runs

    if (model.remember)
        model.remember (tool, label);

    if (! staysOpen)
    {
        runAction (run);
        return;
    }
    if (! model.stillValid())
    {
        close (false);
        return;
    }
    if (run)
        run();
    refresh();
    if (! closing && ! focusVisible)
        announce();
}

void RadialNoteMenu::runAction (const std::function<void()>& fn)
{
    auto copy = fn; // closing releases the model's own functions' owners
    if (model.stillValid())
    {
        // Closing first ends the preview and returns the focus before the action runs.
        close (true);
        if (copy)
            copy();
    }
    else
    {
        close (false);
    }
}

// Yields model.lastTool with its selected action, in stored order, or nothing when either index is
// out of range or the action is disabled.
std::optional<std::pair<int, int>> RadialNoteMenu::repeatable() const
{
    if (! validTool (model.lastTool))
        return std::nullopt;
    const auto& tool = model.tools[(size_t) model.lastTool];
    if (! validAction (model.lastTool, tool.selected) || ! tool.actions[(size_t) tool.selected].enabled)
        return std::nullopt;
    return std::make_pair (model.lastTool, tool.selected);
}

//==============================================================================
void RadialNoteMenu::refresh()
{
    if (closing)
        return;
    if (! model.stillValid())
    {
        close (false);
        return;
    }

    if (model.rebuild)
    {
        auto fresh = model.rebuild();
        for (int i = 0; i < RadialModel::toolCount; ++i)
        {
            auto& tool = fresh.tools[(size_t) i];
            // Rebuilt actions arrive in model order; matching the stored reversal keeps the arc's
            // chips and the kept indices in step.
            if (! arcReversed[(size_t) i])
                continue;
            std::reverse (tool.actions.begin(), tool.actions.end());
            mirrorIndex (tool.selected, (int) tool.actions.size());
        }

        const std::optional<int> openCount = arc.has_value() && validTool (openTool)
                                                 ? std::optional<int> ((int) model.tools[(size_t) openTool].actions.size())
                                                 : std::nullopt;
        model.title = std::move (fresh.title);
        model.subtitle = std::move (fresh.subtitle);
        for (size_t i = 0; i < model.tools.size(); ++i)
            model.tools[i] = std::move (fresh.tools[i]);
        model.isValid = std::move (fresh.isValid);
        model.showAsList = std::move (fresh.showAsList);
        model.onOutsideRightClick = std::move (fresh.onOutsideRightClick);
        model.unavailableReason = std::move (fresh.unavailableReason);
        model.lastTool = fresh.lastTool;
        model.remember = std::move (fresh.remember);
        model.rebuild = std::move (fresh.rebuild);
        model.clearPreview = std::move (fresh.clearPreview);

        if (openCount.has_value())
        {
            const int tool = openTool;
            const int count = (int) model.tools[(size_t) tool].actions.size();
            if (count == 0)
            {
                closeTool();
            }
            else if (count != *openCount)
            {
                // openTool_ returns early for a tool whose arc is open, so both are reset to get a
                // new placement and focus.
                arc.reset();
                openTool = -1;
                openTool_ (tool, false);
            }
        }

        const int chips = arc.has_value() && validTool (openTool) ? (int) model.tools[(size_t) openTool].actions.size() : 0;
        if (hoveredAction >= chips)
            hoveredAction = -1;
        if (focusAction >= chips)
            focusAction = -1;
    }

    const bool hadPreview = previewTool >= 0;
    previewCandidate = previewTool = previewAction = -1;
    // After a rebuild this clearPreview is the new model's, and hadPreview then tells
    // updatePreview that a preview was showing.
    if (hadPreview && model.clearPreview)
        model.clearPreview();

    updateTip();
    updatePreview (hadPreview);
    repaintMenu();
}
} // namespace kelmora::ui
