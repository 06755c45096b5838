/*
 * Turns key presses into tool changes, view moves, selection changes and document edits, and
 * reacts to focus and window changes. keyPressed refuses keys during analysis, splits the rest on
 * Cmd or Ctrl, and hands longer jobs to the helpers below it. They share tool, view, selection and
 * dragState, so a key can arrive in the middle of a drag. A result of false leaves the key
 * unclaimed, and JUCE then offers it elsewhere.
 */
#include "ui/roll/ManualRoll.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
using Tool = ManualRoll::Tool;
using Note = ManualRoll::Note;

using Canvas = manual::ViewCanvas;

// The key code of a letter may come in either case, so both match. upper must be a capital: 'B' is
// 66, and 66 - 65 + 97 gives 98, which is 'b'.
bool isLetter (const juce::KeyPress& key, char upper)
{
    const auto code = key.getKeyCode();
    return code == upper || code == upper - 'A' + 'a';
}

/** The tool a digit names after a repeat within a second: the family member after the current tool. */
Tool cycledTool (Tool current, Tool picked)
{
    static const std::vector<std::vector<Tool>> families {
        { Tool::pitch, Tool::drift, Tool::modulation, Tool::transition },
        { Tool::timing, Tool::separate, Tool::join },
        { Tool::gain, Tool::formant },
    };
    for (const auto& family : families)
    {
        const auto here = std::find (family.begin(), family.end(), current);
        // Both tools must be in the same family, or the digit's own tool stands. Stepping from
        // current rather than picked lets repeats walk on: with drift active, the digit for pitch
        // gives modulation, then transition, then wraps to pitch.
        if (here == family.end() || std::find (family.begin(), family.end(), picked) == family.end())
            continue;
        picked = std::next (here) == family.end() ? family.front() : *std::next (here);
    }
    return picked;
}
} // namespace

bool ManualRoll::keyPressed (const juce::KeyPress& key)
{
    if (analysing())
        return false;

    const auto mods = key.getModifiers();
    const auto command = mods.isCommandDown() || mods.isCtrlDown();
    const auto anyModifier = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
    const auto code = key.getKeyCode();
    // Guards the keys that edit the selected notes: there must be a selection, and no drag may be
    // under way.
    const auto canAct = ! selection.empty() && dragState == DragState::none;

    if (! command)
    {
        if (code >= '0' && code <= '9')
        {
            selectToolByKey (code);
            return true;
        }
        if (code == '`')
        {
            setTool (previousTool);
            return true;
        }
        if (isLetter (key, 'B'))
        {
            // With no earlier view to go back to, the key stays unclaimed.
            if (viewHistory.empty())
                return false;
            view = viewHistory.back();
            viewHistory.pop_back();
            clampView();
            notifyViewChanged();
            return true;
        }
        // '=' is accepted too, because '+' shares its key on many layouts. The factors 0.8 and
        // 1.25 multiply to 1, so a zoom in and a zoom out cancel.
        if (code == '+' || code == '=')
            return zoom (false, 0.8), true;
        if (code == '-')
            return zoom (false, 1.25), true;
        if (code == juce::KeyPress::tabKey)
            return selectNextNote (mods.isShiftDown()), true;
        if (isLetter (key, 'F'))
        {
            if (mods.isShiftDown())
                fitAll();
            else
                fit();
            return true;
        }
        // The comma expression runs the action and yields true; if canAct is false, the action is
        // skipped and the key is left unclaimed.
        if (isLetter (key, 'R'))
            return canAct && (resetSelection(), true);
        if (isLetter (key, 'Q'))
            return canAct && canQuantize() && (quantizeSelection(), true);
    }
    else
    {
        if (isLetter (key, 'C'))
            return copyEdits(), true;
        if (isLetter (key, 'V'))
            return pasteEdits(), true;
    }

    // Arrow keys sit outside the command branches, so they work with or without Cmd or Ctrl. Alt
    // selects the finer step in both directions.
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        return canAct && (stepSelectionInTime (code == juce::KeyPress::rightKey ? 1 : -1, mods.isAltDown()), true);
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        const auto step = mods.isAltDown() ? 0.1 : 1.0;
        return canAct && (moveSelection (code == juce::KeyPress::upKey ? step : -step), true);
    }
    if ((code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey) && ! anyModifier)
        return canAct && (removeSelection(), true);
    if (code == juce::KeyPress::escapeKey && ! anyModifier)
        return cancelOrDeselect();

    if (command)
    {
        if (isLetter (key, 'Z'))
        {
            if (mods.isShiftDown())
                redo();
            else
                undo();
            return true;
        }
        if (isLetter (key, 'Y'))
            return redo(), true;
        if (isLetter (key, 'J'))
            return selection.size() >= 2 && (joinSelection(), true);
        if (isLetter (key, 'A'))
            return graphCommand (GraphCommand::selectAll), true;
    }
    return false;
}

// code must be a digit from '0' to '9'. '1' to '9' become tool values 0 to 8 by subtraction, so
// the order of the Tool enum matters here; '0' is mapped by name.
void ManualRoll::selectToolByKey (int code)
{
    auto picked = code == '0' ? Tool::transition : (Tool) (code - '1');
    const auto now = clock() / 1000.0;
    // The time is renewed on each press, so a run of presses keeps cycling as long as no gap
    // reaches a second.
    if (code == lastToolKey && now - lastToolKeyTime < 1.0)
        picked = cycledTool (tool, picked);
    lastToolKey = code;
    lastToolKeyTime = now;
    setTool (picked);
}

// Moves the selection by one shared offset, which is 1 ms when fine, otherwise the distance from
// the earliest selected note to the next grid line, or 10 ms if no line is found.
void ManualRoll::stepSelectionInTime (int direction, bool fine)
{
    const auto step = direction * (fine ? 0.001 : 0.01);
    auto offset = step;

    const auto earliest = earliestSelected();
    if (! fine && earliest)
    {
        const auto start = Canvas::playStart (*earliest);
        // Probes outwards in 5 ms steps, up to 8 s. A line must lie more than 0.1 ms away in the
        // wanted direction, so a note already on a line does not stick to it. From 1.00 s, an
        // answer of 1.00 is refused and 1.25 gives an offset of 0.25.
        if (gridLine (start))
            for (double d = 0.005; d < 8.0; d += 0.005)
                if (const auto line = gridLine (start + direction * d); line && (*line - start) * direction > 0.0001)
                {
                    offset = *line - start;
                    break;
                }
    }
    edited (session.document.moveTiming (selectedIds(), offset));
}

void ManualRoll::selectNextNote (bool backwards)
{
    std::vector<Note> candidates;
    for (const auto& note : session.document.getNotes())
        if (! isHidden (note))
            candidates.push_back (note);
    if (candidates.empty())
        return;
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const Note& a, const Note& b) { return Canvas::playStart (a) < Canvas::playStart (b); });

    std::optional<double> current;
    if (! selection.empty())
        if (const auto note = session.document.findNote (*selection.begin()))
            current = Canvas::playStart (*note);

    // The default covers both an empty selection and wrapping round. With starts at 1, 2 and 3 s
    // and the note at 3 s selected, nothing lies later, so going forwards lands on 1.
    const Note* next = backwards ? &candidates.back() : &candidates.front();
    if (current && ! backwards)
    {
        const auto after = std::find_if (candidates.begin(), candidates.end(),
                                         [&] (const Note& n) { return Canvas::playStart (n) > *current + 1e-9; });
        if (after != candidates.end())
            next = &*after;
    }
    else if (current)
    {
        const auto before = std::find_if (candidates.rbegin(), candidates.rend(),
                                          [&] (const Note& n) { return Canvas::playStart (n) < *current - 1e-9; });
        if (before != candidates.rend())
            next = &*before;
    }

    selection = { next->id };
    const auto start = Canvas::playStart (*next);
    // Scrolls only if the note is not wholly in view, keeping the span and placing the start a
    // quarter of the way in. A view of 0 to 8 s and a note at 10 s give 8 to 16 s.
    if (start < view.start || Canvas::playEnd (*next) > view.end)
    {
        const auto span = view.end - view.start;
        showRange (start - 0.25 * span, start + 0.75 * span);
    }
    notifySelectionChanged();
}

// Escape works in two stages: during a drag it cancels the drag, and otherwise it clears the
// selection. It returns false when there was neither.
bool ManualRoll::cancelOrDeselect()
{
    if (dragState != DragState::none)
    {
        // Rubber band and pan change live state while dragging, so the copy taken at the press is
        // put back. For other drags, zeroing the offsets below drops the pending move.
        if (dragState == DragState::rubberBand)
        {
            selection = selectionAtPress;
            if (onSelectionChanged)
                onSelectionChanged();
        }
        else if (dragState == DragState::pan)
        {
            view = viewAtPress;
            if (onViewChanged)
                onViewChanged();
        }
        dragState = DragState::none;
        dragTimeOffset = 0.0;
        dragSemitones = 0.0;
        rubberBand = {};
        repaint();
        return true;
    }
    if (selection.empty())
        return false;
    selection.clear();
    notifySelectionChanged();
    return true;
}

void ManualRoll::focusGained (FocusChangeType)
{
    repaint(); // the focus ring
}

void ManualRoll::focusLost (FocusChangeType)
{
    windowKeys.rollLostFocus();
    repaint();
}

// JUCE calls this when the roll or one of its parents is moved in the component tree, which is
// when its window can change.
void ManualRoll::parentHierarchyChanged()
{
    windowKeys.followWindow();
}
} // namespace kelmora::ui
