/*
 * Draws the note roll and the overlays on top of it, including a preview of whatever drag is under
 * way. Painting first gathers the sibilant layer and then a copy of the notes with the drag
 * applied. From those notes it derives preview curves, which are cached, and hands everything to
 * the shared view painter by pointer. The snap bubble, cut line, feedback pill and empty-roll
 * message follow, so they lie above the notes. The drag members and the radial preview are only
 * read here, and the document stays untouched until code elsewhere commits a drag.
 */
#include "ui/roll/ManualRoll.h"

#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/render/EffectiveUnvoiced.h"
#include "manual/session/ImportedAudio.h"
#include "ui/roll/ManualViewPainter.h"
#include "ui/roll/PitchZoomBar.h"
#include "ui/roll/RollTexts.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelmora::ui
{
namespace
{
using Canvas = manual::ViewCanvas;
using Tool = ManualRoll::Tool;
using DragState = ManualRoll::DragState;
using Note = ManualRoll::Note;
namespace limits = manual::documentLimits;

// Shared by paint and paintEmptyText, so the message is centred over the same area the notes use.
constexpr float zoomBarWidth = 14.0f;

/** The note field a shape drag of the tool edits. */
double& shapeFieldOf (Note& note, Tool tool)
{
    switch (tool)
    {
        case Tool::drift: return note.drift;
        case Tool::modulation: return note.vibrato;
        case Tool::formant: return note.formant;
        case Tool::gain: return note.gainDb;
        // The transition tool has no case of its own and lands here, as does any tool not listed
        // above. A new tool with a shape drag needs its own case, or it will edit glide.
        default: return note.glide;
    }
}

// Rounds to the nearest integer with halves going away from zero, so 12.5 reads 13 and -12.5 reads
// -13. The value must be finite and fit a 64-bit integer.
juce::String whole (double v)
{
    return juce::String ((juce::int64) std::llround (v));
}


/** The playback fraction at which source fraction u of the note plays, through its time map. */
double playbackFraction (const Note& note, double u)
{
    // The map is walked as straight segments from (0, 0) through its points to an implied end at
    // (1, 1). With one point at source 0.5, playback 0.6, a u of 0.75 falls in the last segment
    // and gives 0.6 + 0.25 / 0.5 * 0.4 = 0.8. The points must be in ascending source order,
    // because the first one at or past u ends the search.
    const auto map = note.internalMap();
    manual::ManualDocument::TimeHandle before { 0.0, 0.0 };
    for (size_t i = 0; i <= map.size(); ++i)
    {
        const auto point = i < map.size() ? map[i] : manual::ManualDocument::TimeHandle { 1.0, 1.0 };
        if (point.source >= u)
        {
            const auto width = point.source - before.source;
            // Two points at the same source position would divide by zero, so a segment without
            // width yields the playback of its end point.
            return width > 0.0 ? before.playback + (u - before.source) / width * (point.playback - before.playback)
                               : point.playback;
        }
        before = point;
    }
    // Reached only when u lies beyond 1, which is past the implied end point.
    return 1.0;
}

/** The region edits with the dragged region in place of those it overlaps, sorted by start. */
std::vector<manual::ManualDocument::RegionEdit> withPreview (std::vector<manual::ManualDocument::RegionEdit> edits,
                                                            const manual::ManualDocument::RegionEdit& preview)
{
    // Both comparisons are strict, so a region that merely touches the preview stays: with a
    // preview of 1.0 to 1.5, a region ending at 1.0 is kept and one ending at 1.1 is removed.
    edits.erase (std::remove_if (edits.begin(), edits.end(),
                                 [&] (const auto& e) { return e.start < preview.end && preview.start < e.end; }),
                 edits.end());
    // Inserting before the first later start keeps the order only if the incoming edits are
    // already sorted. With no later edit, the iterator is the end and the preview is appended.
    const auto at = std::find_if (edits.begin(), edits.end(), [&] (const auto& e) { return e.start > preview.start; });
    edits.insert (at, preview);
    return edits;
}
} // namespace

// Outside a region edge drag this passes on the session's own regions and the document's edits.
// During one, it merges regionPreview into a copy of the edits and recomputes the regions from
// that, so the picture follows the drag without a change to the document.
ManualRoll::UnvoicedLayer ManualRoll::unvoicedLayer() const
{
    const auto& document = session.document;
    if (dragState != DragState::regionEdge || ! dragRegion)
        return { session.getUnvoiced(), document.getRegionEdits() };
    auto edits = withPreview (document.getRegionEdits(), regionPreview);
    auto regions = manual::effectiveUnvoiced (session.unvoicedAnalysis.get(), edits, document.getVocalHandling());
    return { std::move (regions), std::move (edits) };
}

// Picks one source of notes and then lays the drag over the selected ones. A timing plan comes
// first, the radial preview counts only while nothing is dragged, and otherwise the document's
// notes are used. radialUsed reports the second choice, which previewCurvesFor needs to decide
// whether to build curves and what to compare.
std::vector<Note> ManualRoll::notesToPaint (bool& radialUsed) const
{
    radialUsed = false;
    auto notes = session.document.getNotes();
    if (auto planned = timingPreview())
        notes = std::move (*planned);
    else if (radialPreview && dragState == DragState::none)
    {
        notes = *radialPreview;
        radialUsed = true;
    }

    for (auto& note : notes)
    {
        if (selection.count (note.id) == 0)
            continue;
        const auto dragged = dragNote && dragNote->id == note.id;
        switch (dragState)
        {
            case DragState::pitch:
                // The drag is added to the note's present step and clamped per note, so in the
                // preview a note at its limit stops while others keep moving. The two macro fields
                // are cleared together with this, as noteStep has already supplied the starting
                // step.
                note.transpose = std::clamp (manual::noteStep (note) + dragSemitones,
                                             limits::minTranspose, limits::maxTranspose);
                note.macroCentre = note.macroTarget = 0.0;
                break;
            // dragValue is an absolute value, so all selected notes show the same one, unlike a
            // pitch drag, which adds to each note.
            case DragState::shape: shapeFieldOf (note, tool) = dragValue; break;
            case DragState::timeHandle:
                // Handles and fades belong to the note under the pointer, so other selected notes
                // are left alone. The bounds test covers a note that now has fewer handles than
                // when the drag began.
                if (dragged && dragHandle < note.handles.size())
                    note.handles[dragHandle].playback = dragValue;
                break;
            case DragState::fadeIn:
                if (dragged)
                    note.fadeInSeconds = dragValue;
                break;
            case DragState::fadeOut:
                if (dragged)
                    note.fadeOutSeconds = dragValue;
                break;
            default: break;
        }
    }
    return notes;
}

// Returns curves for the previewed notes, or null when the ordinary curves still apply. The result
// points at a member that the next rebuild overwrites, so callers should use it at once and not
// keep it.
const manual::ShapeCurves* ManualRoll::previewCurvesFor (const std::vector<Note>& notes, bool radialUsed)
{
    // Time handle, timing and region drags are left out, so they paint with the curves the roll
    // already holds.
    const auto curveDrag = dragState == DragState::pitch || dragState == DragState::shape || dragState == DragState::fadeIn
                           || dragState == DragState::fadeOut;
    const auto analysis = session.document.getAnalysis();
    if (! (curveDrag || radialUsed) || analysis == nullptr)
        return nullptr;

    // The notes are not compared themselves, so anything that alters them has to show up in one of
    // these fields, or stale curves are drawn. The radial serial is 0 while that preview is
    // unused, which keeps its changes from forcing rebuilds during a drag.
    const PreviewCurvesKey key { analysis.get(),   selection, session.changeCount, (int) tool, (int) dragState,
                                 dragSemitones,    dragValue, radialUsed ? radialPreviewSerial : 0 };
    const auto& old = previewCurvesKey;
    const auto same = old.analysis == key.analysis && old.selection == key.selection && old.changeCount == key.changeCount
                      && old.tool == key.tool && old.dragState == key.dragState && old.semitones == key.semitones
                      && old.value == key.value && old.radialSerial == key.radialSerial;
    if (! same)
    {
        const auto unvoiced = session.getUnvoiced();
        previewCurves = manual::shapeCurves (*analysis, notes, session.document.autoTune, unvoiced.get());
        previewCurvesKey = key;
        // Counts actual rebuilds; a repaint with an unchanged key leaves it as it is.
        ++previewCurveBuilds;
    }
    return &previewCurves;
}

// Order matters here: the frame holds pointers to the layer, the selection, the curves and the
// session's audio, so these have to live until paintManualView returns. notesToPaint must run
// before previewCurvesFor, which takes both its notes and its radial flag.
void ManualRoll::paint (juce::Graphics& g)
{
    const auto& document = session.document;
    const auto& abilities = capabilities();
    if (pitchBar != nullptr)
        pitchBar->setVisible (abilities.pitched);

    // Kept as a local because frame.unvoiced and frame.regionEdits point into it.
    const auto layer = showSibilants ? unvoicedLayer() : UnvoicedLayer {};

    auto frame = extras;
    frame.selection = &selection;
    // A pitch drag reaches the painter through the transpose of the copied notes, so no offset is
    // passed beside it, whatever extras held.
    frame.pitchOffset = 0.0;
    // A negative position means there is no playhead to show and is passed as NaN.
    frame.playheadSeconds = playheadSeconds >= 0.0 ? playheadSeconds : std::numeric_limits<double>::quiet_NaN();
    frame.rubberBand = dragState == DragState::rubberBand ? rubberBand : juce::Rectangle<float>();
    frame.curves = curves.pitch.empty() ? nullptr : &curves;
    const auto* imported = session.imported.get();
    frame.overview = imported != nullptr ? &imported->overview : nullptr;
    frame.samples = imported != nullptr ? &imported->mono : nullptr;
    frame.sampleRate = document.source.sampleRate;
    frame.unvoiced = showSibilants ? layer.regions.get() : nullptr;
    frame.regionEdits = showSibilants ? &layer.edits : nullptr;
    frame.gainTool = tool == Tool::gain;
    frame.unpitchedLabel = abilities.pitched ? nullptr : unpitchedLabel();
    frame.pitchSegmented = ! abilities.engineEvents;
    // Tested from top to bottom: takes without engine events, or with chords, say "note". Of the
    // rest, pitched ones say "hit", those with only pitch editing say "region", and the remainder
    // say "hit".
    frame.noun = ! abilities.engineEvents || abilities.chords ? "note"
                 : abilities.pitched                           ? "hit"
                 : abilities.pitchEdit                         ? "region"
                                                               : "hit";
    frame.duration = takeDuration();

    bool radialUsed = false;
    const auto notes = notesToPaint (radialUsed);
    // Replaces the curves set above only when a preview exists; a null result leaves them in
    // place.
    if (const auto* preview = previewCurvesFor (notes, radialUsed))
        frame.curves = preview;

    // Taking the maximum first keeps the width from going negative: a roll 300 wide leaves 286,
    // and one 10 wide leaves 0.
    const juce::Rectangle<float> area { 0.0f, 0.0f, std::max ((float) getWidth(), zoomBarWidth) - zoomBarWidth, (float) getHeight() };
    manual::paintManualView (g, area, notes, document.getAnalysis().get(), view, frame);

    paintSnapBubble (g);
    paintCutLine (g);
    paintFeedbackPill (g);
    paintEmptyText (g);
    if (hasKeyboardFocus (false))
    {
        // Inside the bounds: a component's painting is clipped to them, so a ring drawn round
        // the outside would not show at all.
        g.setColour (theme::accent);
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 8.0f, 2.0f);
    }
}

// Shows the snap text until the clock reaches snapFeedbackUntil. The deadline is only tested while
// painting, so the bubble disappears with the first repaint after it.
void ManualRoll::paintSnapBubble (juce::Graphics& g) const
{
    if (! (clock() < snapFeedbackUntil))
        return;
    const auto font = theme::mono (12.0f);
    const auto inset = getLocalBounds().toFloat().reduced (2.0f);
    const auto w = font.getStringWidthFloat (snapFeedback) + 14.0f;
    // Centred on the snap point with its lower edge 14 pixels above it. For a point at y 100 the
    // box covers 66 to 86; for one at y 10 it would start at -24 and is moved down to the inset's
    // top at 2.
    auto box = juce::Rectangle<float> (snapFeedbackAt.x - w / 2.0f, snapFeedbackAt.y - 34.0f, w, 20.0f);
    box.setSize (std::min (box.getWidth(), std::max (inset.getWidth(), 0.0f)), std::min (box.getHeight(), std::max (inset.getHeight(), 0.0f)));
    box = box.constrainedWithin (inset);
    g.setColour (theme::surface.withAlpha ((juce::uint8) 0xeb));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (theme::accent.withAlpha ((juce::uint8) 0xb2));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    g.setColour (theme::text);
    g.setFont (font);
    g.drawText (snapFeedback, box, juce::Justification::centred, false);
}

// Marks where the separate tool would cut. splitPreview holds a note id and a source time, and the
// line has to stand at the playback time of that source position, since notes are drawn where they
// play. Nothing is drawn during a drag or once the note is gone.
void ManualRoll::paintCutLine (juce::Graphics& g) const
{
    if (tool != Tool::separate || ! splitPreview || dragState != DragState::none)
        return;
    const auto note = session.document.findNote (splitPreview->first);
    if (! note)
        return;
    const auto t = splitPreview->second;
    const auto ps = Canvas::playStart (*note);
    // Without handles and at normal attack speed, time stretches evenly, so durationScale is
    // enough: for a note sung from 1.0 and played from 1.1 at scale 1.5, a cut at 1.2 lands at
    // 1.4. Otherwise the time becomes a fraction of the note and goes through its time map.
    const auto plain = note->handles.empty() && std::abs (note->attackSpeed - 1.0) <= 1e-9;
    const auto playback = plain ? ps + (t - note->start) * note->durationScale
                                : ps + Canvas::playLength (*note) * playbackFraction (*note, (t - note->start) / (note->end - note->start));

    const auto scales = canvas();
    const auto x = scales.x (playback);
    const auto row = (float) scales.rowHeight;
    const auto top = scales.y ((capabilities().pitched ? effectivePitch (*note) : 60.0) + 0.5);
    // A refused position still gets its line, only dimmed, so the user sees that the pointer is
    // noticed but no cut is possible there.
    const auto possible = session.document.splitCandidate (note->id, t).has_value();
    g.setColour (possible ? theme::text : theme::textDim.withAlpha ((juce::uint8) 0x80));
    const float dashes[] { 3.0f, 2.0f };
    g.drawDashedLine ({ x, top - row, x, top + 2.0f * row }, dashes, 2, 1.5f);
}

// Builds the pill text for the current drag, or an empty string when there is nothing to report.
// Shape values, fades and times are held in document units and scaled for display, so a
// dragSemitones of 0.5 reads 50 c and a fade of 0.02 reads 20 ms.
juce::String ManualRoll::feedbackText() const
{
    switch (dragState)
    {
        case DragState::none:
        case DragState::pan:
        case DragState::rubberBand:
        case DragState::rulerSeek: return {};
        case DragState::pitch:
            return dragNote ? noteName (effectivePitch (*dragNote) + dragSemitones) + dot + whole (dragSemitones * 100.0) + " c"
                            : juce::String();
        case DragState::shape:
            if (tool == Tool::drift || tool == Tool::modulation)
                return whole (dragValue * 100.0) + " %";
            if (tool == Tool::transition)
                return fixed (dragValue * 1000.0, 2) + " ms";
            return fixed (dragValue, 2) + (tool == Tool::gain ? " dB" : tool == Tool::formant ? " st" : "");
        case DragState::fadeIn:
        case DragState::fadeOut:
            return juce::String (dragState == DragState::fadeIn ? "Fade in" : "Fade out") + dot + whole (dragValue * 1000.0)
                   + " ms" + dot + "curve " + fixed (dragNote ? dragNote->fadeCurve : 1.0, 2);
        case DragState::regionEdge:
            return juce::String (unvoicedKindName (regionPreview.kind)) + dot + whole (regionPreview.start * 1000.0)
                   + juce::String::fromUTF8 ("\xe2\x80\x93") + whole (regionPreview.end * 1000.0) + " ms" + dot
                   + whole ((regionPreview.end - regionPreview.start) * 1000.0) + " ms long";
        case DragState::timeHandle:
        {
            if (! dragNote || dragHandle >= dragNote->handles.size())
                return {};
            const auto& handles = dragNote->handles;
            const auto i = dragHandle;
            const auto s = handles[i].source;
            // The neighbours bound the two segments that the dragged handle stretches; the note's
            // own ends, (0, 0) and (1, 1), stand in when there is no handle on a side.
            const auto previous = i > 0 ? handles[i - 1] : manual::ManualDocument::TimeHandle { 0.0, 0.0 };
            const auto next = i + 1 < handles.size() ? handles[i + 1] : manual::ManualDocument::TimeHandle { 1.0, 1.0 };
            // Handle positions are fractions of the played note, so this length in milliseconds
            // turns them into times. In a 500 ms note, a handle at source 0.5 dragged to 0.6 reads
            // 250 → 300 ms. With durationScale 1 and no other handles, the factors are 0.6 / 0.5 =
            // 1.20 before it and 0.4 / 0.5 = 0.80 after it.
            const auto length = Canvas::playLength (*dragNote) * 1000.0;
            const auto d = dragNote->durationScale;
            auto text = "Handle " + juce::String ((int) i + 1) + dot + whole (s * length) + juce::String::fromUTF8 (" \xe2\x86\x92 ")
                        + whole (dragValue * length) + " ms" + dot
                        + fixed ((dragValue - previous.playback) * d / (s - previous.source), 2)
                        + juce::String::fromUTF8 ("\xc3\x97 | ")
                        + fixed ((next.playback - dragValue) * d / (next.source - s), 2) + juce::String::fromUTF8 ("\xc3\x97");
            if (i == 0 && std::abs (dragNote->attackSpeed - 1.0) > 1e-9)
                text << dot << "attack " << whole (dragNote->attackSpeed * 100.0) << " %";
            return text;
        }
        case DragState::timeMove:
        case DragState::leftEdge:
        case DragState::rightEdge:
        {
            if (! dragNote)
                return {};
            // A right edge drag reports the note's end, while a move or a left edge drag reports
            // its start.
            const auto anchorOf = [this] (const Note& n)
            { return dragState == DragState::rightEdge ? Canvas::playEnd (n) : Canvas::playStart (n); };
            const auto anchor = anchorOf (*dragNote);
            // The shift is read from the planned notes, not from the pointer, so it shows what the
            // plan grants. Without a plan it stays 0 and the text gives the current position.
            auto delta = 0.0;
            if (const auto plan = timingPreview())
                for (const auto& n : *plan)
                    if (n.id == dragNote->id)
                        delta = anchorOf (n) - anchor;
            return fixed (anchor + delta, 3) + " s" + dot + whole (delta * 1000.0) + " ms";
        }
    }
    return {};
}

void ManualRoll::paintFeedbackPill (juce::Graphics& g) const
{
    const auto text = feedbackText();
    if (text.isEmpty())
        return;
    const auto font = theme::mono (12.0f);
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The pill ends at the right edge and never starts left of 60, where the text area begins too.
    // In a roll 400 wide, a text of 100 gives a pill from 288 to 400, and the text ends at 396.
    // Longer text is shortened with an ellipsis.
    const auto right = std::max (w, 60.0f);
    const auto left = std::max (right - (font.getStringWidthFloat (text) + 12.0f), 60.0f);
    g.setColour (theme::surface);
    g.fillRoundedRectangle ({ left, 2.0f, right - left, std::max (std::min (h, 22.0f) - 4.0f, 0.0f) }, 3.0f);
    g.setColour (theme::text);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (60.0f, 0.0f, std::max (w - 64.0f, 0.0f), std::min (h, 22.0f)),
                juce::Justification::centredRight, true);
}

// Any note in the document silences the message. Otherwise the session status takes priority when
// the session is busy or in host region mode, with a status given to showSessionStatus preferred
// over the session's own, and the import hint is left for an idle session.
juce::String ManualRoll::emptyText() const
{
    if (session.document.notes.getNumChildren() > 0)
        return {};
    if (session.state != manual::ManualSession::State::idle || session.hostRegionMode)
        return shownSessionStatus.value_or (session.getStatusText());
    return "Import the vocal you recorded (WAV, AIFF, FLAC or Ogg Vorbis) to see and edit its notes.";
}

void ManualRoll::showSessionStatus (const juce::String& status)
{
    // An unset optional never equals a string, so the first status is stored even when it is
    // empty.
    if (shownSessionStatus == status)
        return;
    shownSessionStatus = status;
    // The status appears only in the empty roll, so with notes present a change needs no repaint.
    if (session.document.notes.getNumChildren() == 0)
        repaint();
}

void ManualRoll::paintEmptyText (juce::Graphics& g) const
{
    const auto text = emptyText();
    if (text.isEmpty())
        return;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto a = std::max (w, zoomBarWidth) - zoomBarWidth;
    // The key column and the ruler are left out of the centring. Both are capped by the available
    // size, so a tiny roll yields an empty rectangle and not a negative one.
    const auto keys = std::min (48.0f, a), ruler = std::min (24.0f, h);
    g.setColour (theme::textDim);
    g.setFont (theme::sans (14.0f));
    g.drawText (text, juce::Rectangle<float> (keys, ruler, a - keys, h - ruler), juce::Justification::centred, true);
}
} // namespace kelmora::ui
