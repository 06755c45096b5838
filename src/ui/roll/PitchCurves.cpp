/*
 * Draws the pitch curves of the note roll and returns how many analysis frames it visited. It
 * walks the frames around the view in time order, gives each voiced one a point where it was sung
 * and a point where it is heard after the edits, and sorts the links between successive points
 * into paths by kind. The paths are stroked together at the end. The note index only moves forward
 * during the walk, so notes and frames must both be in time order.
 */
#include "manual/render/ShapeCurves.h"
#include "ui/roll/PainterColours.h"
#include "ui/roll/ViewCanvas.h"
#include "ui/theme/Palette.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
using Note = ManualDocument::Note;

// True when the note is heard at other times than it was sung. The take time map is built only if
// this holds for at least one note.
bool movedInTime (const Note& note)
{
    return ! note.handles.empty() || std::abs (note.attackSpeed - 1.0) > 1e-9 || std::abs (note.timeOffset) > 1e-12
        || std::abs (note.durationScale - 1.0) > 1e-12;
}

/** Where source time t inside note is heard, through its own stretch and warp. */
double takeTimeInside (const Note& note, double t)
{
    // With no handles and an unchanged attack the note stretches evenly. Source time 2.5 in a note
    // starting at 2.0, with durationScale 2 and timeOffset 0.1, is heard at 0.5 * 2 + 2.0 + 0.1 =
    // 3.1.
    if (note.handles.empty() && std::abs (note.attackSpeed - 1.0) <= 1e-9)
        return (t - note.start) * note.durationScale + note.start + note.timeOffset;
    // The position in the note as a fraction from 0 to 1. The caller passes only times from start
    // up to, but not including, end, so the length is above zero.
    const auto u = (t - note.start) / (note.end - note.start);
    const auto map = note.internalMap();
    // The note's own ends serve as handles when the map has none on one side of u. The search
    // stops at the first handle at or past u, so the map must be sorted by source.
    ManualDocument::TimeHandle before { 0.0, 0.0 }, after { 1.0, 1.0 };
    for (const auto& h : map)
    {
        if (h.source >= u)
        {
            after = h;
            break;
        }
        before = h;
    }
    // Linear between the two handles: (0.2, 0.3) and (0.6, 0.5) put u = 0.4 at 0.3 + 0.2 * 0.2 /
    // 0.4 = 0.4. Handles at the same source position leave no slope, so the later one's playback
    // position is taken.
    const auto step = after.source - before.source;
    const auto v = step > 0.0 ? before.playback + (u - before.source) * (after.playback - before.playback) / step
                              : after.playback;
    return ViewCanvas::playStart (note) + v * ViewCanvas::playLength (note);
}

/** The source frames worth visiting: a second around the view, widened to the source spans
    of the notes heard in it. */
std::pair<size_t, size_t> frameWindow (const ViewCanvas& c, const std::vector<Note>& notes, const Analysis& analysis)
{
    auto lo = c.view.start - 1.0;
    auto hi = c.view.end + 1.0;
    for (const auto& note : notes)
        if (c.playbackMeetsView (note))
        {
            // The heard span is cut to the view before it is mapped back to source time, so a long
            // note adds only the part that shows, plus a second on each side.
            lo = std::min (lo, note.sourceTime (std::max (ViewCanvas::playStart (note), c.view.start)) - 1.0);
            hi = std::max (hi, note.sourceTime (std::min (ViewCanvas::playEnd (note), c.view.end)) + 1.0);
        }
    return analysis.framesIn (lo, hi);
}

// One path for each stroke style, so a whole group is drawn in one call: the pitch as detected,
// the links between or far from notes, the notes of low confidence, and the other notes.
struct CurvePaths
{
    juce::Path detected, between, unsure, note;
};

// Later strokes cover earlier ones, so the order runs from the faint dashed original up to the
// note curves.
void strokeCurves (juce::Graphics& g, const CurvePaths& paths, bool ultra)
{
    namespace theme = ui::theme;
    const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
    const auto rounded = juce::PathStrokeType::rounded;
    juce::Path dashed;
    const float dashes[] = { 3.0f, 3.0f };
    juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, paths.detected, dashes, 2);
    g.setColour (painterColours::ghost.withAlpha ((juce::uint8) 0x8c));
    g.fillPath (dashed);
    g.setColour (painterColours::curveBetween.withAlpha ((juce::uint8) 0xe6));
    g.strokePath (paths.between, juce::PathStrokeType (1.0f, curved, rounded));
    const auto curveColour = ultra ? theme::pitchCurveUltra : theme::pitchCurve;
    g.setColour (curveColour.withAlpha ((juce::uint8) 0x66));
    g.strokePath (paths.unsure, juce::PathStrokeType (1.2f, curved, rounded));
    // The keyline goes under the note curve and is wider, 2.8 against 1.25 px, so about 0.8 px of
    // it shows on each side.
    if (ultra)
    {
        g.setColour (theme::pitchCurveKeyline.withAlpha ((juce::uint8) 0xb2));
        g.strokePath (paths.note, juce::PathStrokeType (2.8f, curved, rounded));
    }
    g.setColour (curveColour.withAlpha ((juce::uint8) 0xf2));
    g.strokePath (paths.note, juce::PathStrokeType (ultra ? 1.25f : 1.4f, curved, rounded));
}

// Each link is a sub-path of its own, so a break in the curve or a change of path needs no pen
// position to be remembered.
void addSegment (juce::Path& path, juce::Point<float> from, juce::Point<float> to)
{
    path.startNewSubPath (from);
    path.lineTo (to);
}
} // namespace

int paintPitchCurves (juce::Graphics& g,
                      const ViewCanvas& c,
                      const std::vector<ManualDocument::Note>& notes,
                      const Analysis* analysis,
                      const ViewExtras& extras)
{
    if (analysis == nullptr || analysis->frames.empty() || extras.unpitchedLabel != nullptr || ! extras.pitchSegmented)
        return 0;

    const auto& frames = analysis->frames;
    const auto [first, last] = frameWindow (c, notes, *analysis);
    const auto frameCount = last - first;
    // Thins the frames to roughly the pixel width: 5000 frames over 1000 px visit every fifth one.
    // The floor of 2 px avoids a division by zero while the area has no width.
    const auto stride = std::max<size_t> (1, frameCount / (size_t) std::max (c.notes.getWidth(), 2.0f));
    // The number of frames in 40 ms, at least one: a hop of 0.01 s gives 4. A hop too small to
    // divide by falls back to 400.
    const auto gap = analysis->hopSeconds > 1e-4 ? std::max<long> (1, std::lround (0.04 / analysis->hopSeconds)) : 400l;
    const bool anyMoved = std::any_of (notes.begin(), notes.end(), movedInTime);
    const auto map = anyMoved ? takeTimeMap (notes, extras.unvoiced, takeDurationForMap (notes, extras, c.view)) : TimeMap {};
    const auto* pitchCurve = extras.curves != nullptr ? &extras.curves->pitch : nullptr;
    const auto hidden = [&] (const Note& note) { return note.confidence < 0.5f && ! extras.showUnsure; };

    CurvePaths paths;
    bool havePrev = false, prevActive = false;
    long lastIndex = 0, prevNote = -1;
    float prevPitch = 0.0f;
    juce::Point<float> prevCorrected, prevDetected;
    size_t k = 0;
    int visited = 0;
    for (auto i = first; i < last; i += stride)
    {
        ++visited;
        const auto& frame = frames[i];
        const auto t = frame.time;
        // Stops at the first note that ends after t. Between two notes, current is therefore the
        // coming note and k - 1 the one just passed.
        while (k < notes.size() && t >= notes[k].end)
            ++k;
        const auto* current = k < notes.size() ? &notes[k] : nullptr;
        const bool inside = current != nullptr && t >= current->start;

        // An unusable frame does not break the curve at once; the last good point stays linkable
        // until it is more than gap frames behind.
        if (frame.voicing != 2 || frame.midi <= 0.0f || (inside && hidden (*current)))
        {
            havePrev = havePrev && (long) i - lastIndex <= gap;
            continue;
        }

        auto p = frame.midi;
        // The prepared curve takes the place of the note's constant step. Adding both would shift
        // the pitch twice.
        if (pitchCurve != nullptr && i < pitchCurve->size())
            p += (*pitchCurve)[i];
        else if (inside)
            p += (float) noteStep (*current);
        if (inside && isSelected (extras, *current))
            p += (float) extras.pitchOffset;

        // Outside a note the curve is shown only as a bridge between two visible notes at most 0.3
        // s apart.
        const bool active = inside
                         || (k > 0 && current != nullptr && ! hidden (notes[k - 1]) && ! hidden (*current)
                             && current->start - notes[k - 1].end <= 0.3);
        const auto corrected = inside ? takeTimeInside (*current, t) : mapToTake (map, t);
        const juce::Point<float> detectedPoint (c.x (t), c.y (frame.midi));
        const juce::Point<float> correctedPoint (c.x (corrected), c.y (p));
        // The stride is added because thinning alone already puts points that far apart: with gap
        // 4 and stride 5, points up to 9 frames apart still link. A jump of more than 3 semitones
        // breaks the line.
        const bool connected = havePrev && (long) i - lastIndex <= gap + (long) stride && std::abs (p - prevPitch) <= 3.0f;
        const bool sameNote = inside && prevNote == (long) k;

        if (connected && active && prevActive)
        {
            // A link counts as part of the note only when both its ends lie in that note and
            // within 2.5 semitones of its edited pitch; slides in and out stay in the between
            // path.
            auto* path = &paths.between;
            if (sameNote)
            {
                const auto notePitch = current->centre + noteStep (*current);
                if (std::abs (p - notePitch) <= 2.5 && std::abs (prevPitch - notePitch) <= 2.5)
                    path = current->confidence < 0.5f ? &paths.unsure : &paths.note;
            }
            addSegment (*path, prevCorrected, correctedPoint);
        }
        if (connected && sameNote && extras.showOriginalCurve)
            addSegment (paths.detected, prevDetected, detectedPoint);

        havePrev = true;
        lastIndex = (long) i;
        prevPitch = p;
        prevCorrected = correctedPoint;
        prevDetected = detectedPoint;
        prevActive = active;
        // Outside a note -1 is stored, which no index equals, so the first frame of the next note
        // does not link as if it were inside.
        prevNote = inside ? (long) k : -1;
    }

    strokeCurves (g, paths, extras.ultraNotes);
    return visited;
}
} // namespace kelmora::manual
