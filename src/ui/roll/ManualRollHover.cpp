/*
 * Finds what lies under the pointer in the roll and answers with a cursor, a tooltip and, for the
 * separate tool, a split preview. mouseMove() tries the ruler, unvoiced regions, fades, time
 * handles and notes in that order, and the first hit decides. A hovered note is remembered by id
 * in tipNote, from which getTooltip() builds the text on request. Two further parts plan the
 * timing a drag in progress would give, and snap notes to pitch with a short feedback bubble.
 */
#include "ui/roll/ManualRoll.h"

#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/render/TakeTimeMap.h"
#include "ui/roll/RollTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelmora::ui
{
namespace
{
constexpr float laneHeight = 16.0f;  // the unvoiced lane at the foot of the note area
// Reaches outward as well, so a region can be grabbed slightly outside its bounds.
constexpr float edgeReach = 5.0f;    // px either side of a region edge that grab it
constexpr float minimumHitBox = 12.0f;
constexpr double snapBubbleMs = 1400.0;
// Must stay longer than snapBubbleMs, so that the delayed repaint comes after the bubble's time
// has run out.
constexpr int snapRepaintMs = 1500;

// The %g format drops trailing zeros: 50.0 reads 50 and 12.5 stays 12.5.
juce::String plain (double v)
{
    return juce::String::formatted ("%g", v);
}

// The sign is written separately and the number as its absolute value, so zero gets no sign: 35
// gives "+35 c" and 0 gives "0 c".
juce::String signedCents (long cents)
{
    return (cents > 0 ? juce::String ("+") : cents < 0 ? minus : juce::String()) + juce::String (std::labs (cents)) + " c";
}

} // namespace

std::optional<juce::int64> ManualRoll::noteAt (juce::Point<float> position) const
{
    return noteAmong (noteCache.notes(), position);
}

// Overlapping notes compete by score, the lowest winning. The walk goes from last to first and
// only a strictly lower score replaces the best, so on a tie the later note in the list is found.
std::optional<juce::int64> ManualRoll::noteAmong (const std::vector<Note>& notes, juce::Point<float> p) const
{
    const auto shown = geometry();
    const auto area = shown.notes;
    if (! (area.getX() <= p.x && p.x < area.getRight() && area.getY() <= p.y && p.y < area.getBottom()))
        return std::nullopt;

    const auto scales = canvas();
    const auto row = (float) scales.rowHeight;
    // Notes are taller than their row and centred on it: a 10 px row gives a 16 px note reaching 3
    // px past the row on both sides. Rows under 5 px fall back to the 8 px minimum.
    const auto drawnHeight = std::max (1.6f * row, 8.0f);
    const auto pitched = capabilities().pitched;
    auto best = std::numeric_limits<float>::max();
    std::optional<juce::int64> found;
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
    {
        const auto& note = *it;
        if (isHidden (note))
            continue;
        // Without pitch, every note sits on the same row, 60.
        const auto p0 = pitched ? effectivePitch (note) : 60.0;
        const auto rowTop = scales.y (p0 + 0.5);
        const auto x0 = scales.x (manual::ViewCanvas::playStart (note));
        const auto w = std::max (scales.x (manual::ViewCanvas::playEnd (note)) - x0, 2.0f);
        const juce::Rectangle<float> drawn { x0, rowTop + (row - drawnHeight) / 2.0f, w, drawnHeight };
        // Widens small notes around their centre: one 4 px wide can be hit across 12 px, 4 px more
        // on either side.
        const auto hitBox = drawn.withSizeKeepingCentre (std::max (w, minimumHitBox), std::max (drawnHeight, minimumHitBox));
        if (! hitBox.contains (p))
            continue;
        // The 1000 ranks notes hit only through their widened box behind notes drawn under the
        // pointer. A pointer inside a note, 5 px from its centre line, scores 5; one 3 px left of
        // another note, level with its centre, scores 1003.
        const auto score = std::abs (p.x - std::clamp (p.x, x0, x0 + w)) + std::abs (p.y - drawn.getCentreY())
                           + (drawn.contains (p) ? 0.0f : 1000.0f);
        if (score < best)
        {
            best = score;
            found = note.id;
        }
    }
    return found;
}

// Only the lane at the foot of the note area responds, and only while showSibilants is on.
// Candidates are the effective regions plus the disabled edits, so an ignored region can still be
// hit and restored.
std::optional<ManualRoll::RegionHit> ManualRoll::regionAt (juce::Point<float> p) const
{
    const auto area = geometry().notes;
    if (! showSibilants || area.getHeight() <= 0.0f || p.y < area.getBottom() - laneHeight || p.y > area.getBottom()
        || p.x < area.getX() || p.x >= area.getRight())
        return std::nullopt;

    const auto edits = session.document.getRegionEdits();
    std::vector<RegionHit> candidates;
    const auto unvoiced = effectiveRegions();
    if (unvoiced != nullptr)
        for (const auto& region : unvoiced->regions)
        {
            // Overlap is strict: an edit ending at 1.0 does not mark a region starting at 1.0 as
            // edited.
            const auto edited = std::any_of (edits.begin(), edits.end(), [&] (const auto& e)
                                             { return e.start < region.end && region.start < e.end; });
            candidates.push_back ({ region.start, region.end, region.kind, true, edited, 0 });
        }
    for (const auto& e : edits)
        if (! e.enabled)
            candidates.push_back ({ e.start, e.end, e.kind, false, true, 0 });
    if (candidates.empty())
        return std::nullopt;

    const auto& map = noteCache.timeMap (takeDuration());
    const auto scales = canvas();
    auto best = 1e9f;
    std::optional<RegionHit> found;
    for (auto candidate : candidates)
    {
        // Region bounds pass through the notes' time map before becoming pixels, so the hit area
        // follows timing edits.
        const auto x0 = scales.x (manual::mapToTake (map, candidate.start));
        const auto x1 = scales.x (manual::mapToTake (map, candidate.end));
        if (p.x < x0 - edgeReach || p.x > x1 + edgeReach)
            continue;
        const auto dStart = std::abs (p.x - x0), dEnd = std::abs (p.x - x1);
        // Edge is -1 for the start, 1 for the end and 0 for the body; at equal distance the start
        // wins. Ignored regions keep 0, so they offer no edge to drag.
        if (candidate.active && std::min (dStart, dEnd) < edgeReach)
            candidate.edge = dEnd < dStart ? 1 : -1;
        // Inside a region the score is 0, which beats a neighbour that is merely within reach.
        // Between one region ending at x 100 and another starting at 103, a pointer at 102 scores
        // 2 and 1, so the second is taken by its start.
        const auto score = (x0 <= p.x && p.x <= x1) ? 0.0f : std::min (dStart, dEnd);
        if (score < best)
        {
            best = score;
            found = candidate;
        }
    }
    return found;
}

manual::TimeMap ManualRoll::timeMap() const
{
    return noteCache.timeMap (takeDuration());
}

// Plans the current drag without changing the document. Empty when no timing drag is active, the
// dragged note no longer exists or the planning itself gives no result.
std::optional<std::vector<ManualRoll::Note>> ManualRoll::timingPreview() const
{
    const auto& document = session.document;
    if (dragState == DragState::timeMove)
        return document.planMove ({ selection.begin(), selection.end() }, dragTimeOffset);
    if ((dragState != DragState::leftEdge && dragState != DragState::rightEdge) || ! dragNote)
        return std::nullopt;
    const auto current = document.findNote (dragNote->id);
    if (! current)
        return std::nullopt;
    const auto ps = manual::ViewCanvas::playStart (*current);
    const auto len = manual::ViewCanvas::playLength (*current);
    // Only the dragged edge receives the offset, the other stays pinned. A note playing from 1.0
    // to 1.5 whose right edge is dragged by 0.2 gets the target 1.0 to 1.7.
    const auto left = ps + (dragState == DragState::leftEdge ? dragTimeOffset : 0.0);
    const auto right = ps + len + (dragState == DragState::rightEdge ? dragTimeOffset : 0.0);
    return document.planTiming (document.getNotes(), { { current->id, { left, right } } }, true);
}

// A note outside the selection becomes the whole selection first; otherwise all selected notes are
// snapped together. The feedback describes only the note with the given id.
void ManualRoll::snapAt (juce::int64 id, juce::Point<float> position)
{
    if (selection.count (id) == 0)
    {
        selection = { id };
        if (onSelectionChanged)
            onSelectionChanged();
    }
    auto& document = session.document;
    const auto before = document.findNote (id);
    // A note without a positive centre has no pitch to snap, yet it has already been selected by
    // this point.
    if (! before || before->centre <= 0.0f)
        return;

    const std::vector<juce::int64> ids (selection.begin(), selection.end());
    const auto scale = currentScale ? currentScale() : std::nullopt;
    // With a current scale the notes snap to it; otherwise the pitch macro does the work.
    const auto changed = scale ? document.snapToScale (ids, *scale) : document.applyPitchMacro (ids, 1.0, -1.0, nullptr, true);
    edited (changed);

    const auto after = document.findNote (id);
    if (! after)
        return;
    const auto pitchAfter = effectivePitch (*after);
    // Measured from the pitch before to the pitch after the edit, so it shows the real change:
    // 60.2 snapped to 60.0 gives -20 cents.
    const auto cents = std::lround ((pitchAfter - effectivePitch (*before)) * 100.0);
    snapFeedback = noteName ((double) std::lround (pitchAfter)) + "  " + signedCents (cents)
                   + (changed ? "" : "  (already there)");
    snapFeedbackAt = position;
    snapFeedbackUntil = clock() + snapBubbleMs;
    repaint();
    // The weak reference lets the callback do nothing if the roll was deleted during the delay.
    juce::Timer::callAfterDelay (snapRepaintMs,
                                 [weak = juce::WeakReference<ManualRoll> (this)]
                                 {
                                     if (auto* roll = weak.get())
                                         roll->repaint();
                                 });
}

juce::String ManualRoll::noteTooltip (const Note& note) const
{
    const auto& abilities = capabilities();
    const auto ps = manual::ViewCanvas::playStart (note);
    const auto pe = manual::ViewCanvas::playEnd (note);
    const auto span = fixed (ps, 3) + " - " + fixed (pe, 3) + " s";
    const auto pitch = effectivePitch (note);
    if (! abilities.pitched)
    {
        auto line1 = juce::String (abilities.pitchEdit ? "Region " : "Hit ") + span + dot + "Gain " + fixed (note.gainDb, 1) + " dB";
        const auto shift = pitch - note.centre;
        // Smaller shifts would round to 0.00 at two decimals, so they are left out.
        if (std::abs (shift) > 0.005)
            line1 << dot << "Transpose " << fixed (shift, 2) << " st";
        if (std::abs (note.durationScale - 1.0) > 1e-6)
            line1 << dot << "Stretch " << plain (note.durationScale * 100.0) << "%";
        return line1 + "\nDrag to move in time" + (abilities.stretchEdges ? "; its edges stretch it" : "")
               + ". Right-click for its tools.";
    }
    auto line1 = noteName (pitch) + dot + span + dot + "Confidence " + juce::String (std::lround (note.confidence * 100.0)) + "%";
    if (note.confidence < 0.5f)
        line1 << " (uncertain detection)";
    auto line2 = "Gain " + fixed (note.gainDb, 1) + " dB";
    // The scaled leveling alone, shown beside the note's own gain and not added to it. Amounts up
    // to 0.05 dB are hidden, as they would read as 0.0.
    const auto leveling = note.levelDelta * (note.levelDelta > 0.0 ? note.levelLift : note.levelReduce);
    if (std::abs (leveling) > 0.05)
        line2 << " (leveling " << fixed (leveling, 1) << " dB)";
    line2 << dot << "Formant " << fixed (note.formant, 1) << " st";
    auto line3 = "Drift " + plain (note.drift * 100.0) + "%" + dot + "Vibrato " + plain (note.vibrato * 100.0) + "%"
                 + dot + "Transition " + juce::String (std::lround (note.glide * 1000.0)) + " ms";
    if (std::abs (note.attackSpeed - 1.0) > 1e-9)
        line3 << dot << "Attack " << juce::String (std::lround (note.attackSpeed * 100.0)) << "%";
    return line1 + "\n" + line2 + "\n" + line3;
}

// The note is looked up again on each request, so the text follows edits made while the pointer
// rests. If the note has left the cache, the text set through setTooltip() is used.
juce::String ManualRoll::getTooltip()
{
    if (tipNote)
        if (const auto* note = noteCache.find (*tipNote))
            return noteTooltip (*note);
    return SettableTooltipClient::getTooltip();
}

void ManualRoll::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // Cleared first because tipNote takes precedence in getTooltip(); a leftover id would hide the
    // text set by the branches below.
    tipNote.reset();
    const auto shown = geometry();
    if (shown.ruler.getX() <= p.x && p.x < shown.ruler.getRight() && 0.0f <= p.y && p.y < shown.ruler.getBottom())
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setTooltip (rulerTip);
        return;
    }

    const auto& notes = noteCache.notes();
    const auto hitNote = noteAmong (notes, p);
    if (tool == Tool::separate)
    {
        if (hitNote)
        {
            const auto time = separateAt (*hitNote, p.x, e.mods.isAltDown());
            // Repaints only when the note or split time has changed, not on every mouse move.
            // Control then falls through, so the separate tool still gets its cursor and tooltip
            // below.
            if (! splitPreview || splitPreview->first != *hitNote || splitPreview->second != time)
            {
                splitPreview = std::make_pair (*hitNote, time);
                repaint();
            }
        }
        else if (splitPreview)
        {
            splitPreview.reset();
            repaint();
        }
    }

    // Tested before the notes because the lane lies inside the note area, where a note could be
    // drawn too.
    if (const auto region = regionAt (p))
    {
        setMouseCursor (region->edge != 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
        setTooltip (juce::String (unvoicedKindName (region->kind)) + (region->active ? "" : " (ignored)")
                    + ": drag an edge to correct it; right-click to change its kind, ignore it or restore the detection.");
        return;
    }
    if (const auto fade = fadeAmong (notes, p))
    {
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        setTooltip (juce::String (fade->fadeOut ? "Fade out" : "Fade in")
                    + ": drag to set its length, Escape cancels. The curve is under Formant / gain.");
        return;
    }
    if (handleAmong (notes, p))
    {
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        setTooltip ("Time handle: drag to move what is sung here, Escape cancels. Right-click for reset, delete and exact values.");
        return;
    }
    if (hitNote)
        if (const auto* note = noteCache.find (*hitNote))
        {
            const auto box = shown.noteBox (*note, effectivePitch (*note));
            // The edge zone is a quarter of the width, at most 7 px: 5 px on a 20 px note, 7 px on
            // a 100 px one. Notes narrower than 18 px have no edge zone, which keeps their middle
            // usable for dragging.
            const auto reach = std::min (0.25f * box.getWidth(), 7.0f);
            const auto atEdge = (tool == Tool::main || tool == Tool::timing) && capabilities().stretchEdges
                                && box.getWidth() >= 18.0f
                                && (std::abs (p.x - box.getX()) < reach || std::abs (p.x - box.getRight()) < reach);
            // The timing tool shows the horizontal cursor over the whole note, edge or not.
            setMouseCursor (atEdge || tool == Tool::timing ? juce::MouseCursor::LeftRightResizeCursor
                                                           : juce::MouseCursor::UpDownResizeCursor);
            tipNote = note->id;
            setTooltip ({});
            return;
        }
    setMouseCursor (juce::MouseCursor::NormalCursor);
    setTooltip ({});
}
} // namespace kelmora::ui
