/*
 * Drives the timed side of the radial menu: fades, delayed arcs, the tip and the preview of an
 * action on the notes. timerCallback takes these in a fixed order on each tick, and a closing menu
 * only fades. updateTip and updatePreview find the active action by the same rule, hover before
 * visible focus, and record when it last changed; later ticks compare that time with now(), in
 * milliseconds, to decide when to show the result.
 */
#include "ui/radial/RadialNoteMenu.h"

#include "ui/radial/RadialGeometry.h"

namespace kelmora::ui
{
namespace
{
using radial::easeOutCubic;
using radial::pi;
using radial::toolDirection;
} // namespace

//==============================================================================
void RadialNoteMenu::setAlphaIfChanged (float alpha)
{
    // Compares in the 255 steps of an 8-bit alpha, so a change too small to show is skipped: 0.600
    // and 0.601 both round to 153.
    if (juce::roundToInt (alpha * 255.0f) != juce::roundToInt (getAlpha() * 255.0f))
        setAlpha (alpha);
}

void RadialNoteMenu::timerCallback()
{
    const double t = now();
    const float target = altDown ? 0.12f : 1.0f;

    if (closing)
    {
        // The closing fade scales down from target, so a menu closed while altDown is set starts
        // at 0.12 and not at full opacity.
        const float faded = easeOutCubic ((float) ((t - closeStartedAt) / 100.0));
        setAlphaIfChanged ((1.0f - faded) * target);
        repaint();
        if (faded >= 1.0f)
        {
            stopTimer();
            setVisible (false);
            if (! closedNotified)
                postClosed();
        }
        return;
    }

    // Validity is asked on every sixth tick only. Once it fails, the return keeps the steps below
    // from using the outdated model.
    if (model.isValid && ++validityTicks >= 6)
    {
        validityTicks = 0;
        if (! model.isValid())
        {
            close (false);
            return;
        }
    }

    if (pendingTool != -1 && t - pendingSince >= hoverDelayMs)
    {
        // Cleared before acting so that one hover opens or closes an arc once. A pending index
        // that is no valid tool, or a tool without actions, closes the open arc instead.
        const int pending = pendingTool;
        pendingTool = -1;
        if (validTool (pending) && ! model.tools[(size_t) pending].actions.empty())
            openTool_ (pending, true);
        else if (arc.has_value())
            closeTool();
    }

    if (! tipVisible && tipText.isNotEmpty() && t - tipChangedAt >= 400.0)
    {
        tipVisible = true;
        repaintMenu();
    }

    // Polled on each tick because the 150 ms wait must also run out while the pointer rests.
    updatePreview (false);

    if (paintedOpacity != getSurfaceOpacity())
        repaint();

    const bool reduced = motionReduced();
    if (! reduced && t - openedAt < 170.0)
    {
        // The ease lasts 150 ms but this branch runs to 170 ms; after that the other branch sets
        // target exactly.
        setAlphaIfChanged (target * easeOutCubic ((float) ((t - openedAt) / 150.0)));
        repaint();
    }
    else
    {
        setAlphaIfChanged (target);
        if (! reduced && arc.has_value() && t - arcOpenedAt < 150.0)
            repaintMenu();
    }
}

//==============================================================================
void RadialNoteMenu::updateTip()
{
    // Focus counts only while focusVisible is set, and a focused tool only when no action is
    // active.
    const int action = hoveredAction >= 0 ? hoveredAction : (focusVisible ? focusAction : -1);
    const int tool = hoveredTool >= 0 ? hoveredTool : (focusVisible && action < 0 ? focusTool : -1);

    juce::String text, key;
    float angle = pi / 2.0f;
    if (centreHovered)
    {
        if (arc.has_value())
        {
            text = "Back to the tools (Escape)";
        }
        else
        {
            text = "Close (Escape). Right-click the menu for every option as a list.";
            if (const auto again = repeatable())
            {
                const auto& t = model.tools[(size_t) again->first];
                text = "Return repeats " + t.name + ": " + t.actions[(size_t) again->second].label + ". " + text;
            }
        }
    }
    else if (arc.has_value() && validAction (openTool, action))
    {
        const auto& chip = model.tools[(size_t) openTool].actions[(size_t) action];
        text = chip.hint;
        if (! chip.enabled)
            text << " (" << model.unavailableReason << ")";
        else if (chip.preview)
            text << (text.endsWith (".") ? " " : ". ") << "Hold Alt to see it on the notes.";
        // Points at the middle of the chip: with arcStart 1.0 and arcStep 0.2, action 2 gives 1.5.
        angle = arc->arcStart + ((float) action + 0.5f) * arc->arcStep;
    }
    else if (validTool (tool))
    {
        text = model.tools[(size_t) tool].hint;
        key = model.tools[(size_t) tool].key;
        angle = toolDirection (tool);
    }

    if (text != tipText || key != tipKey || angle != tipAngle)
    {
        // Read before the tip is overwritten, since a tip that was on screen needs a repaint even
        // when the new one is empty or still waiting. With visible focus the new tip shows at
        // once; otherwise timerCallback reveals it after 400 ms.
        const bool wasShown = tipVisible && tipText.isNotEmpty();
        tipText = text;
        tipKey = key;
        tipAngle = angle;
        tipChangedAt = now();
        tipVisible = focusVisible;
        if (wasShown || (tipVisible && tipText.isNotEmpty()))
            repaintMenu();
    }
    setHelpText (tipText);
}

void RadialNoteMenu::updatePreview (bool immediately)
{
    int key = -1;
    if (! closing && arc.has_value())
    {
        const int action = hoveredAction >= 0 ? hoveredAction : (focusVisible ? focusAction : -1);
        if (validAction (openTool, action))
        {
            const auto& chip = model.tools[(size_t) openTool].actions[(size_t) action];
            // Packs both indices into one number: tool 2, action 5 gives 133, and 133 / 64 and 133
            // % 64 give them back. This holds for action indices below 64; -1 means no preview.
            if (chip.enabled && chip.preview)
                key = openTool * 64 + action;
        }
    }

    if (key != previewCandidate)
    {
        previewCandidate = key;
        previewCandidateSince = now();
    }

    if (previewTool >= 0)
    {
        // A preview of another action is dropped at once, before the new candidate has waited its
        // 150 ms.
        if (previewTool * 64 + previewAction == key)
            return;
        dropPreview();
    }

    if (key >= 0 && (immediately || now() - previewCandidateSince >= 150.0))
    {
        previewTool = key / 64;
        previewAction = key % 64;
        // Calls a copy, which stays alive even if the call changes the model.
        auto show = model.tools[(size_t) previewTool].actions[(size_t) previewAction].preview;
        show();
        repaint();
    }
}

void RadialNoteMenu::dropPreview()
{
    // Reset before the callback, so that code it runs already sees no active preview.
    previewTool = previewAction = -1;
    if (model.clearPreview)
        model.clearPreview();
    repaint();
}
} // namespace kelmora::ui
