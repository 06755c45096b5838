/*
 * Turns pointer input on the note roll into view changes, selections and document edits. A press
 * chooses a DragState and keeps the values the gesture starts from; dragging recomputes preview
 * fields from those press values, and release hands the result to the document if it differs. The
 * separate and join tools are the exception, as they edit on the press itself. Panning,
 * rubber-band selection and zooming act at once on the view or the selection and leave the
 * document alone. The order press, drag, release matters because the drag and commit steps trust
 * the fields that the press filled in.
 */
#include "ui/roll/ManualRoll.h"

#include "ui/radial/RadialNoteMenu.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
using Canvas = manual::ViewCanvas;
using Note = ManualRoll::Note;
using Tool = ManualRoll::Tool;
using DragState = ManualRoll::DragState;
using Shape = ManualRoll::Shape;

// Upper limit of the grab zone at a note edge; boxes under 28 px wide use a quarter of their width
// instead.
constexpr float edgeZoneMaxPx = 7.0f;
constexpr double historyPause = 0.5; // s between zoom gestures that start a new view-history entry

// JUCE treats Command as Ctrl except on macOS, where they are separate keys, so both are tested.
bool selectionModifier (const juce::ModifierKeys& mods)
{
    return mods.isShiftDown() || mods.isCtrlDown() || mods.isCommandDown();
}

/** The shape a shaping tool edits (Modulation edits the vibrato); vibrato for tools that shape nothing. */
Shape shapeOfTool (Tool tool)
{
    switch (tool)
    {
        case Tool::drift: return Shape::drift;
        case Tool::formant: return Shape::formant;
        case Tool::gain: return Shape::gain;
        case Tool::transition: return Shape::glide;
        default: return Shape::vibrato;
    }
}

// Has to be asked before shapeOfTool wherever the tool may shape nothing, because that function
// answers vibrato for such tools.
bool isShapeTool (Tool tool)
{
    return tool == Tool::drift || tool == Tool::modulation || tool == Tool::formant || tool == Tool::gain
           || tool == Tool::transition;
}

/** Per-pixel step of a shape drag. */
double shapeStepOf (Tool tool)
{
    if (tool == Tool::formant || tool == Tool::gain)
        return 0.1;
    return tool == Tool::transition ? 0.001 : 0.01;
}

/** Rounds halves away from zero to a step. */
double roundTo (double value, double step)
{
    // With step 1, 2.5 becomes 3 and -2.5 becomes -3; with step 0.01, 0.347 becomes 0.35.
    return (double) std::llround (value / step) * step;
}
} // namespace

// Linear mapping of the note area onto the visible time span: with 2 s to 6 s shown over 800 px, a
// point 200 px into the area is 3 s. The result is not clamped, so points outside the area give
// times outside the view.
double ManualRoll::timeAtX (float x) const
{
    const auto area = geometry().notes;
    return view.start + (x - area.getX()) / std::max (area.getWidth(), 1.0f) * (view.end - view.start);
}

// Keeps seeks within the take even when the pointer is dragged past either end of the ruler.
double ManualRoll::rulerSeekTime (float x) const
{
    const auto t = timeAtX (x);
    return t < 0.0 ? 0.0 : std::min (t, takeDuration());
}

// The first match wins: middle button, popup press, ruler, region edge, fade or time handle, note,
// then empty space. A new target has to be placed in this order with care, since the earlier ones
// hide whatever lies beneath them.
void ManualRoll::mouseDown (const juce::MouseEvent& e)
{
    touchInteraction();
    windowKeys.rollClicked();
    if (analysing())
        return;
    grabKeyboardFocus();
    // Branches that return without choosing a gesture, such as a popup press, rely on this reset
    // to keep the following drag and release without effect.
    dragState = DragState::none;
    pressPos = e.position;
    dragSemitones = 0.0;
    dragTimeOffset = 0.0;

    if (e.mods.isMiddleButtonDown())
    {
        dragState = DragState::pan;
        viewAtPress = view;
        return;
    }
    if (e.mods.isPopupMenu())
        return popupPress (e.position, e.mods);

    // A ruler press ends here even when onSeek declines it; only an accepted one goes on to follow
    // the drag. The second argument of onSeek is true on press and release and false for the moves
    // between.
    if (onSeek && pressInRuler (e.position))
    {
        if (onSeek (rulerSeekTime (e.position.x), true))
            dragState = DragState::rulerSeek;
        return;
    }
    // Fades and time handles give way to a selection modifier, so a modified click near one of
    // them still toggles the note. Region edges are grabbed with or without a modifier.
    if (startRegionEdge (e.position) || (! selectionModifier (e.mods) && startKnobDrag (e.position)))
        return repaint();

    const auto hit = noteAt (e.position);
    if (hit && selectionModifier (e.mods))
    {
        // Toggles the note: erase returns 0 when it was not selected, and then it is added. No
        // drag starts from such a click.
        if (selection.erase (*hit) == 0)
            selection.insert (*hit);
    }
    else if (hit)
        startNoteGesture (*hit, e);
    else
    {
        // The snapshot below is taken after this clear, so a plain band starts from nothing and a
        // modified one adds to the existing selection.
        if (! selectionModifier (e.mods))
            selection.clear();
        dragState = DragState::rubberBand;
        rubberStart = e.position;
        rubberBand = {};
        selectionAtPress = selection;
    }
    notifySelectionChanged();
}

// The strip starts 48 px from the left, ends just before the right edge of the note area and is 24
// px high, or less in a shorter component. A note area ending left of 48 px leaves no strip to
// hit.
bool ManualRoll::pressInRuler (juce::Point<float> p) const
{
    const auto shown = geometry();
    const auto areaWidth = shown.notes.getRight();
    const auto rulerHeight = std::min ((float) getHeight(), 24.0f);
    return p.x >= 48.0f && p.y >= 0.0f && p.x < 48.0f + std::max (areaWidth - 48.0f, 0.0f) && p.y < rulerHeight;
}

// An edge of 0 means the press hit no edge and is left to the later targets. The limits for the
// drag are the nearest neighbour end before the region and the nearest neighbour start after it,
// or the ends of the take. For a region from 1.0 to 1.2 s with neighbours ending at 0.8 and
// starting at 1.5, they are 0.8 and 1.5.
bool ManualRoll::startRegionEdge (juce::Point<float> p)
{
    const auto hit = regionAt (p);
    if (! hit || hit->edge == 0)
        return false;
    dragRegion = hit;
    regionPreview = { hit->start, hit->end, hit->kind, hit->active };
    regionMin = 0.0;
    regionMax = takeDuration();
    if (const auto regions = effectiveRegions())
        for (const auto& u : regions->regions)
        {
            // The tolerance makes a region that touches this one count as a neighbour despite
            // rounding.
            if (hit->start + 1e-9 >= u.end)
                regionMin = std::max (regionMin, u.end);
            if (u.start >= hit->end - 1e-9)
                regionMax = std::min (regionMax, u.start);
        }
    dragState = DragState::regionEdge;
    return true;
}

// Takes a copy of the note as the reference for the whole drag and starts dragValue at the current
// value, so a release without movement has nothing to commit. Returning false lets the press fall
// through to the note below.
bool ManualRoll::startKnobDrag (juce::Point<float> p)
{
    if (const auto fade = fadeAt (p))
    {
        dragNote = session.document.findNote (fade->id);
        if (! dragNote)
            return false;
        const auto value = fade->fadeOut ? dragNote->fadeOutSeconds : dragNote->fadeInSeconds;
        // A stored fade may be longer than the note plays; commitGesture limits its reference
        // value in the same way, so that the two compare equal after a mere click.
        dragValue = std::min (value, Canvas::playLength (*dragNote));
        dragState = fade->fadeOut ? DragState::fadeOut : DragState::fadeIn;
        return true;
    }
    if (const auto handle = handleAt (p))
    {
        dragNote = session.document.findNote (handle->id);
        // The hit is found among the cached notes while this note comes from the document, so the
        // index has to be checked against the latter.
        if (! dragNote || handle->index >= dragNote->handles.size())
            return false;
        dragHandle = handle->index;
        dragValue = dragNote->handles[handle->index].playback;
        dragState = DragState::timeHandle;
        return true;
    }
    return false;
}

// Pressing a selected note keeps the whole selection for the gesture, while pressing another one
// selects it alone. The gesture starts as a pitch drag and the tool then changes that where
// needed.
void ManualRoll::startNoteGesture (juce::int64 id, const juce::MouseEvent& e)
{
    if (selection.count (id) == 0)
        selection = { id };
    dragState = DragState::pitch;
    pitchDragY = e.position.y;
    dragSemitones = 0.0;
    dragNote = session.document.findNote (id);
    if (! dragNote)
        return;

    const auto& abilities = capabilities();
    if (tool == Tool::main || tool == Tool::timing)
    {
        const auto box = geometry().noteBox (*dragNote, effectivePitch (*dragNote));
        if (abilities.stretchEdges && box.getWidth() >= 18.0f)
        {
            // The zone takes at most a quarter of the box, so at least half of it stays free for
            // moving: a 20 px box has 5 px zones and 10 px between them. Boxes under 18 px have no
            // zones.
            const auto zone = std::min (0.25f * box.getWidth(), edgeZoneMaxPx);
            if (std::abs (e.position.x - box.getX()) < zone)
                return void (dragState = DragState::leftEdge);
            if (std::abs (e.position.x - box.getRight()) < zone)
                return void (dragState = DragState::rightEdge);
        }
        // The main tool stays with pitch where pitch can be edited; mouseDrag may still turn that
        // into a time move.
        if (tool == Tool::timing || ! abilities.pitchEdit)
            dragState = DragState::timeMove;
    }
    else if (isShapeTool (tool))
    {
        dragState = DragState::shape;
        dragValue = manual::ManualDocument::shapeValue (*dragNote, shapeOfTool (tool));
    }
    else if (tool == Tool::separate)
    {
        // The cut happens on the press, so the state goes back to none to stop the drag and
        // release from acting as well.
        dragState = DragState::none;
        splitPreview.reset();
        edited (session.document.split (id, separateAt (id, e.position.x, e.mods.isAltDown())));
    }
    else if (tool == Tool::join)
    {
        dragState = DragState::none;
        addJoinPartner();
        joinSelection();
    }
}

// Lets a click on a single note join it to a neighbour: the next note in the document's list, or
// the previous one if it is the last. In a list a, b, c, clicking b adds c and clicking c adds b.
// With several notes selected the selection is used as it is.
void ManualRoll::addJoinPartner()
{
    if (selection.size() != 1)
        return;
    const auto notes = session.document.getNotes();
    const auto here = std::find_if (notes.begin(), notes.end(), [&] (const Note& n) { return n.id == *selection.begin(); });
    if (here == notes.end() || notes.size() < 2)
        return;
    selection.insert (std::next (here) != notes.end() ? std::next (here)->id : std::prev (here)->id);
}

void ManualRoll::mouseDrag (const juce::MouseEvent& e)
{
    // While the radial menu is open, right-button moves belong to it, measured from the original
    // press point and converted to its own coordinates.
    if (e.mods.isPopupMenu() && radialMenu != nullptr && ! radialMenu->isClosing())
    {
        radialMenu->rightDrag (radialMenu->getLocalPoint (this, pressPos), radialMenu->getLocalPoint (this, e.position));
        return;
    }
    touchInteraction();
    switch (dragState)
    {
        case DragState::rulerSeek:
            if (onSeek)
                onSeek (rulerSeekTime (e.position.x), false);
            return;
        case DragState::regionEdge: dragRegionEdge (e.position.x); break;
        case DragState::fadeIn:
        case DragState::fadeOut:
            if (dragNote)
            {
                const auto t = timeAtX (e.position.x);
                // Distance from the note's own end to the pointer, held between 0 and the play
                // length. For a note playing from 2.0 to 3.0 s and a pointer at 2.3 s, the fade-in
                // is 0.3 s and the fade-out 0.7 s.
                const auto v = dragState == DragState::fadeIn ? t - Canvas::playStart (*dragNote) : Canvas::playEnd (*dragNote) - t;
                dragValue = v < 0.0 ? 0.0 : std::min (Canvas::playLength (*dragNote), v);
            }
            break;
        case DragState::pitch:
            // With the main tool the first clear direction decides: 8 px sideways and 3 px up
            // becomes a time move. There is no way back to pitch within the same drag.
            if (tool == Tool::main && std::abs (e.position.x - pressPos.x) > 5.0f
                && std::abs (e.position.x - pressPos.x) > std::abs (e.position.y - pressPos.y))
            {
                dragState = DragState::timeMove;
                dragTime (e);
            }
            else
                dragPitch (e);
            break;
        case DragState::timeMove:
        case DragState::leftEdge:
        case DragState::rightEdge: dragTime (e); break;
        case DragState::shape:
            if (dragNote)
            {
                const auto shape = shapeOfTool (tool);
                // The value is the one at the press plus the whole distance, not a sum of small
                // moves, so pressing Alt midway rescales the entire drag. For gain, 40 px up adds
                // 4.0, or 0.4 with Alt.
                const auto step = shapeStepOf (tool) * (e.mods.isAltDown() ? 0.1 : 1.0);
                const auto [low, high] = manual::ManualDocument::shapeRange (shape);
                dragValue = std::clamp (manual::ManualDocument::shapeValue (*dragNote, shape) + (pressPos.y - e.position.y) * step, low, high);
            }
            break;
        case DragState::pan: dragPan (e.position); return;
        case DragState::rubberBand: dragRubberBand (e.position); return;
        case DragState::timeHandle:
            if (dragNote && dragHandle < dragNote->handles.size())
            {
                const auto [lo, hi] = manual::ManualDocument::handleRange (*dragNote, dragHandle);
                // Handle positions are fractions of the play length: in a note playing from 2.0 to
                // 4.0 s, a pointer at 2.5 s gives 0.25. Equal limits leave no room to move, so the
                // handle keeps its place.
                dragValue = lo == hi ? dragNote->handles[dragHandle].playback
                                     : std::clamp ((timeAtX (e.position.x) - Canvas::playStart (*dragNote))
                                                       / Canvas::playLength (*dragNote),
                                                   lo, hi);
            }
            break;
        case DragState::none: return;
    }
    repaint();
}

// The pointer is in played time and regions are in source time, hence the mapping. The preview is
// rebuilt from the hit on each move, so only the dragged edge can differ from it.
void ManualRoll::dragRegionEdge (float x)
{
    if (! dragRegion)
        return;
    const auto s = manual::mapToSource (timeMap(), timeAtX (x));
    regionPreview = { dragRegion->start, dragRegion->end, dragRegion->kind, dragRegion->active };
    // The end stays at least 5 ms after the start, and this takes precedence over the neighbour
    // limit. Pulling the end of a region starting at 1.000 s back to 0.9 s gives 1.005 s.
    if (dragRegion->edge > 0)
        regionPreview.end = std::max (regionPreview.start + 0.005, std::min (regionMax, s));
    else
        regionPreview.start = s < regionMin ? regionMin : std::min (regionPreview.end - 0.005, s);
}

// Converts the vertical distance to semitones by the height of one row. With 24 semitones over 480
// px a row is 20 px, so 50 px up is 2.5 semitones, rounded to 3, or kept at 2.5 with Alt.
void ManualRoll::dragPitch (const juce::MouseEvent& e)
{
    const auto area = geometry().notes;
    const auto row = area.getHeight() / std::max ((double) view.high - (double) view.low, 1.0);
    const auto raw = (pitchDragY - e.position.y) / std::max (row, 1.0);
    const auto semitones = roundTo (raw, e.mods.isAltDown() ? 0.01 : 1.0);
    const auto [lower, upper] = transposeLimits (std::numeric_limits<double>::infinity());
    // std::clamp needs a low bound no greater than the high one, which the inner min ensures.
    dragSemitones = std::clamp (semitones, std::min (lower, upper), upper);
}

// The edge being moved lands on the grid, not the distance: a note starting at 1.03 s and dragged
// by 0.40 s reaches 1.43 s, and a grid line at 1.50 s makes the offset 0.47 s. Alt, or no line
// found, keeps the free offset.
void ManualRoll::dragTime (const juce::MouseEvent& e)
{
    dragTimeOffset = timeAtX (e.position.x) - timeAtX (pressPos.x);
    if (e.mods.isAltDown())
        return;
    const auto anchor = ! dragNote ? 0.0
                        : dragState == DragState::rightEdge ? Canvas::playEnd (*dragNote)
                                                            : Canvas::playStart (*dragNote);
    if (const auto line = gridLine (anchor + dragTimeOffset))
        dragTimeOffset = *line - anchor;
}

// Works from the view at the press and from pixel distances, because timeAtX would read the view
// that this very drag is moving. Starting afresh each time also keeps clamping from building up an
// offset between pointer and content.
void ManualRoll::dragPan (juce::Point<float> p)
{
    const auto area = geometry().notes;
    const auto dt = (pressPos.x - p.x) / std::max (area.getWidth(), 1.0f) * (viewAtPress.end - viewAtPress.start);
    const auto dp = (p.y - pressPos.y) / std::max (area.getHeight(), 1.0f) * (viewAtPress.high - viewAtPress.low);
    view = viewAtPress;
    view.start += dt;
    view.end += dt;
    view.low += (float) dp;
    view.high += (float) dp;
    clampView();
    notifyViewChanged();
}

void ManualRoll::dragRubberBand (juce::Point<float> p)
{
    rubberBand = juce::Rectangle<float> (rubberStart, p);
    // Starting again from the selection at the press lets notes drop out when the band shrinks
    // away from them.
    selection = selectionAtPress;
    const auto area = geometry().notes;
    const auto pitched = capabilities().pitched;
    const auto row = area.getHeight() / std::max ((double) view.high - (double) view.low, 1.0);
    const auto cv = canvas();
    for (const auto& note : session.document.getNotes())
    {
        if (isHidden (note))
            continue;
        const auto x0 = cv.x (Canvas::playStart (note));
        // Very short notes count as 2 px wide so that the band can still catch them.
        const auto x1 = std::max (cv.x (Canvas::playEnd (note)), x0 + 2.0f);
        const auto pitch = pitched ? effectivePitch (note) : 60.0;
        const auto top = area.getBottom() - (pitch + 0.5 - view.low) * row;
        const juce::Rectangle<float> box { x0, (float) top, x1 - x0, (float) row };
        // Contact along an edge is not enough, and a band without width or height selects nothing.
        if (box.intersects (rubberBand) && ! box.getIntersection (rubberBand).isEmpty())
            selection.insert (note.id);
    }
    notifySelectionChanged();
}

void ManualRoll::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && radialMenu != nullptr && ! radialMenu->isClosing())
    {
        radialMenu->rightRelease (radialMenu->getLocalPoint (this, pressPos), radialMenu->getLocalPoint (this, e.position));
        return;
    }
    touchInteraction();
    // A first click on an inactive plug-in window: the window manager activates the host's
    // window after the press and takes the keyboard focus along; take it back (not from a
    // menu that a right press opened).
    if (! e.mods.isPopupMenu() && ! hasKeyboardFocus (true) && ! analysing())
        grabKeyboardFocus();
    if (dragState == DragState::rulerSeek)
    {
        if (onSeek)
            onSeek (rulerSeekTime (e.position.x), true);
        dragState = DragState::none;
        return;
    }
    // commitEdge runs while dragState still names the edge, because timingPreview takes no
    // arguments and has to work from the roll's fields. The other gestures commit after the reset,
    // from these copies; dragTimeOffset is left standing since commitGesture still reads it.
    const auto state = dragState;
    const auto semitones = dragSemitones;
    if (state == DragState::leftEdge || state == DragState::rightEdge)
        commitEdge();
    dragState = DragState::none;
    dragSemitones = 0.0;
    rubberBand = {};
    commitGesture (state, semitones, e.position);
    repaint();
}

// Writes the start and end that the timing preview planned for the dragged note, so the release
// follows the preview instead of a second calculation. A drag without an offset writes nothing.
void ManualRoll::commitEdge()
{
    if (! dragNote || std::abs (dragTimeOffset) <= 1e-9)
        return;
    const auto plan = timingPreview();
    if (! plan)
        return;
    const auto planned = std::find_if (plan->begin(), plan->end(), [&] (const Note& n) { return n.id == dragNote->id; });
    if (planned != plan->end())
        edited (session.document.setTiming (dragNote->id, Canvas::playStart (*planned), Canvas::playEnd (*planned)));
}

// Writes a finished gesture to the document, and only if it changed something. The edge states are
// empty here because commitEdge has already dealt with them.
void ManualRoll::commitGesture (DragState state, double semitones, juce::Point<float> releasedAt)
{
    auto& document = session.document;
    switch (state)
    {
        case DragState::timeMove:
            if (std::abs (dragTimeOffset) > 1e-9)
                edited (document.moveTiming (selectedIds(), dragTimeOffset));
            break;
        case DragState::pitch:
            if (std::abs (semitones) > 1e-9)
                moveSelection (semitones);
            break;
        case DragState::regionEdge:
            if (dragRegion)
            {
                const auto& hit = *dragRegion;
                // Exact comparison works because the preview began as a copy of the hit, so
                // untouched values are identical.
                const auto moved = regionPreview.start != hit.start || regionPreview.end != hit.end
                                   || regionPreview.kind != hit.kind || regionPreview.enabled != hit.active;
                if (moved)
                    edited (document.setRegionEdit (regionPreview));
            }
            dragRegion.reset();
            break;
        case DragState::shape:
            // The distance is rounded to whole pixels, so under half a pixel counts as a click.
            // Dragging away and back to the press point commits nothing either.
            if (std::lround (releasedAt.getDistanceFrom (pressPos)) > 0)
                shapeSelection (shapeOfTool (tool), dragValue);
            break;
        case DragState::fadeIn:
        case DragState::fadeOut:
            // The note may have gone from the document since the press. The fade is set on the
            // grabbed note alone, not on the whole selection.
            if (dragNote && document.findNote (dragNote->id))
            {
                const auto fadeIn = state == DragState::fadeIn;
                const auto before = std::min (fadeIn ? dragNote->fadeInSeconds : dragNote->fadeOutSeconds,
                                              Canvas::playLength (*dragNote));
                if (std::abs (dragValue - before) > 1e-9)
                    edited (document.setShape ({ dragNote->id }, fadeIn ? Shape::fadeIn : Shape::fadeOut, dragValue));
            }
            break;
        case DragState::timeHandle: commitHandle(); break;
        case DragState::leftEdge:
        case DragState::rightEdge:
        case DragState::rulerSeek:
        case DragState::pan:
        case DragState::rubberBand:
        case DragState::none: break;
    }
}

// The dragged index and fraction only make sense for the note as it was pressed. If its handle
// count or its played start or end has changed since then, the drag is dropped; otherwise the
// other handles keep their present values.
void ManualRoll::commitHandle()
{
    if (! dragNote || dragHandle >= dragNote->handles.size()
        || std::abs (dragValue - dragNote->handles[dragHandle].playback) <= 1e-9)
        return;
    const auto now = session.document.findNote (dragNote->id);
    if (! now || now->handles.size() != dragNote->handles.size()
        || std::abs (Canvas::playStart (*now) - Canvas::playStart (*dragNote)) > 1e-9
        || std::abs (Canvas::playEnd (*now) - Canvas::playEnd (*dragNote)) > 1e-9)
        return;
    auto handles = now->handles;
    handles[dragHandle].playback = dragValue;
    edited (session.document.setTimeHandles (now->id, handles));
}

// The clicks have already passed through mouseDown, so after a plain double click the note is part
// of the selection that the shape tools set here. Separate and join did their work on the press
// and have nothing to add.
void ManualRoll::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || analysing())
        return;
    const auto hit = noteAt (e.position);
    if (! hit)
        return;
    switch (tool)
    {
        case Tool::main:
        case Tool::pitch:
        case Tool::timing:
            if (e.mods.isAltDown())
            {
                // Cuts exactly at the pointer, without the pull towards natural split points that
                // separateAt applies.
                if (const auto note = session.document.findNote (*hit))
                    edited (session.document.split (*hit, note->sourceTime (timeAtX (e.position.x))));
            }
            else if (capabilities().pitched)
                snapAt (*hit, e.position);
            break;
        case Tool::drift: shapeSelection (Shape::drift, 1.0); break;
        case Tool::modulation: shapeSelection (Shape::vibrato, 1.0); break;
        case Tool::formant: shapeSelection (Shape::formant, 0.0); break;
        case Tool::gain: shapeSelection (Shape::gain, 0.0); break;
        case Tool::transition: shapeSelection (Shape::glide, 0.04); break;
        case Tool::separate:
        case Tool::join: break;
    }
}

// Has to run before the view changes, so that the old view is what gets remembered. The pause
// counts from the latest event: zooms at 10.0, 10.3 and 10.7 s share one entry, and one at 11.3 s
// starts another.
void ManualRoll::rememberZoomGesture()
{
    const auto now = clock() / 1000.0;
    if (now - lastZoomGesture > historyPause)
        rememberView();
    lastZoomGesture = now;
}

void ManualRoll::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    touchInteraction();
    const auto command = e.mods.isCtrlDown() || e.mods.isCommandDown();
    if (command || e.mods.isAltDown())
        rememberZoomGesture();
    // The exponential makes opposite wheel turns cancel out, as their factors multiply to 1.
    if (command)
        zoomTime (e.position.x, std::exp (-1.5 * wheel.deltaY));
    else if (e.mods.isAltDown())
        zoomPitch (e.position.y, std::exp (-1.5 * wheel.deltaY));
    else
    {
        // Shift makes the vertical wheel scroll through time. Some systems already report a
        // shifted wheel as horizontal, so deltaX serves when deltaY is zero. A delta of 1 moves
        // the view by half its span.
        const auto step = e.mods.isShiftDown() && wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
        const auto dt = (view.end - view.start) * step * 0.5;
        view.start -= dt;
        view.end -= dt;
        if (! e.mods.isShiftDown())
        {
            const auto dp = wheel.deltaY * (view.high - view.low) * 0.5f;
            view.low += dp;
            view.high += dp;
        }
    }
    clampView();
    notifyViewChanged();
}

void ManualRoll::mouseMagnify (const juce::MouseEvent& e, float scale)
{
    touchInteraction();
    rememberZoomGesture();
    // The factor is the inverse of the pinch: a scale of 2 gives 0.5. The floor of 0.1 limits it
    // to 10 and avoids dividing by zero.
    const auto factor = 1.0 / std::max ((double) scale, 0.1);
    // A modifier found in either the event or the current keyboard state is enough to switch from
    // time to pitch.
    const auto keys = juce::ModifierKeys::currentModifiers;
    const auto command = e.mods.isCommandDown() || e.mods.isCtrlDown() || keys.isCommandDown() || keys.isCtrlDown();
    if (command)
        zoomPitch (e.position.y, factor);
    else
        zoomTime (e.position.x, factor);
    clampView();
    notifyViewChanged();
}
} // namespace kelmora::ui
