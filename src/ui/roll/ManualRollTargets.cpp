/*
 * Finds what lies under the pointer beyond the notes themselves: fade ends, time handles and good
 * places to cut. The fade and handle searches share one pixel geometry and pick the nearest target
 * within reach among the selected notes. The cut search gathers candidates from the analysis in
 * source time, thins them out, and separateAt then moves the pointer's time to one that is close
 * enough.
 */
#include "ui/roll/ManualRoll.h"


#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
constexpr float fadeReach = 7.0f;     // px from a fade end that still grab it
constexpr float fadeLineReach = 8.0f; // px from the fade line above the note
constexpr float handleReach = 5.0f;
constexpr float handleRowReach = 6.0f;
constexpr float smallestTarget = 8.0f; // narrower note boxes offer no fades or handles
constexpr double splitSpacing = 0.03;  // s between two natural split points
constexpr double splitPull = 0.04;     // s within which the cut moves to a natural point
constexpr double dipLevelDb = 6.0;
constexpr double dipWindow = 0.05;     // s of frames compared either side of a dip

/** The pixel geometry the fade and handle targets share: note boxes in the note area. */
struct TargetGeometry
{
    manual::ViewCanvas canvas;
    bool pitched;

    float rowTop (const manual::ManualDocument::Note& note) const
    {
        // Rows are centred on their pitch, so the top lies half a semitone higher. Without pitch,
        // notes share the row of 60.
        return canvas.y (pitched ? effectivePitch (note) + 0.5 : 60.5);
    }

    /** Left edge and width (at least 2 px) of the note's box. */
    std::pair<float, float> span (const manual::ManualDocument::Note& note) const
    {
        const auto left = canvas.x (manual::ViewCanvas::playStart (note));
        return { left, std::max (canvas.x (manual::ViewCanvas::playEnd (note)) - left, 2.0f) };
    }
};
} // namespace

std::optional<ManualRoll::FadeHit> ManualRoll::fadeAt (juce::Point<float> position) const
{
    return fadeAmong (noteCache.notes(), position);
}

std::optional<ManualRoll::HandleHit> ManualRoll::handleAt (juce::Point<float> position) const
{
    return handleAmong (noteCache.notes(), position);
}

// Works with the gain tool only. The strict comparison keeps the first of two equally near ends,
// so the fade-in wins over the fade-out of the same note.
std::optional<ManualRoll::FadeHit> ManualRoll::fadeAmong (const std::vector<Note>& notes, juce::Point<float> p) const
{
    if (tool != Tool::gain || selection.empty())
        return std::nullopt;
    const TargetGeometry target { canvas(), capabilities().pitched };
    const auto row = (float) target.canvas.rowHeight;
    auto best = fadeReach;
    std::optional<FadeHit> found;
    for (const auto& note : notes)
    {
        if (selection.count (note.id) == 0 || target.span (note).second < smallestTarget)
            continue;
        // Screen y grows downwards, so the fade line is half a row above the top of the note.
        if (std::abs (p.y - (target.rowTop (note) - 0.5f * row)) > fadeLineReach)
            continue;
        const auto ps = manual::ViewCanvas::playStart (note);
        const auto len = manual::ViewCanvas::playLength (note);
        // Fades longer than the note end at its far edge. A note playing from 2.0 to 3.0 s with
        // fades of 0.2 and 0.3 s has its targets at 2.2 and 2.7 s.
        const auto ends = { std::make_pair (false, target.canvas.x (ps + std::min (note.fadeInSeconds, len))),
                            std::make_pair (true, target.canvas.x (ps + len - std::min (note.fadeOutSeconds, len))) };
        for (const auto& [fadeOut, x] : ends)
            if (const auto distance = std::abs (p.x - x); distance < best)
            {
                best = distance;
                found = FadeHit { note.id, fadeOut };
            }
    }
    return found;
}

std::optional<ManualRoll::HandleHit> ManualRoll::handleAmong (const std::vector<Note>& notes, juce::Point<float> p) const
{
    if ((tool != Tool::main && tool != Tool::timing) || selection.empty())
        return std::nullopt;
    const TargetGeometry target { canvas(), capabilities().pitched };
    const auto row = (float) target.canvas.rowHeight;
    auto best = handleReach;
    std::optional<HandleHit> found;
    for (const auto& note : notes)
    {
        if (note.handles.empty() || selection.count (note.id) == 0 || target.span (note).second < smallestTarget)
            continue;
        // Measured from the middle of the row, this reaches half a row and 6 px beyond the note on
        // both sides; for a 20 px row that is 26 px up or down.
        if (std::abs (p.y - (target.rowTop (note) + 0.5f * row)) > row + handleRowReach)
            continue;
        const auto ps = manual::ViewCanvas::playStart (note);
        const auto len = manual::ViewCanvas::playLength (note);
        for (std::size_t k = 0; k < note.handles.size(); ++k)
            if (const auto distance = std::abs (p.x - target.canvas.x (ps + note.handles[k].playback * len)); distance < best)
            {
                best = distance;
                found = HandleHit { note.id, k };
            }
    }
    return found;
}

// Joins three kinds of candidates: the document's rapid split points, dips in level and the
// middles of unvoiced stretches. It needs an analysis to be present, which separateAt checks
// before calling.
std::vector<double> ManualRoll::naturalSplitPoints (const Note& note) const
{
    const auto& document = session.document;
    auto candidates = document.rapidSplitPoints (note.id, 0.6, 0.06);

    const auto analysis = document.getAnalysis();
    const auto& frames = analysis->frames;
    const auto [first, last] = analysis->framesIn (note.start, note.end);
    const auto hop = analysis->hopSeconds;
    // Number of frames in the window on one side: 10 for a hop of 5 ms, and at least 1. For a tiny
    // or zero hop a fixed count replaces the division.
    const auto n = hop < 1e-4 ? (std::size_t) 500 : std::max<std::size_t> (1, (std::size_t) std::lround (dipWindow / hop));
    // The bounds keep both windows inside the note, so its first and last n frames are not tested
    // as dips.
    for (auto j = first + n; j + n < last; ++j)
    {
        auto before = -200.0f, after = -200.0f;
        for (std::size_t k = 1; k <= n; ++k)
        {
            before = std::max (before, frames[j - k].levelDb);
            after = std::max (after, frames[j + k].levelDb);
        }
        const auto level = frames[j].levelDb;
        // The frame has to lie 6 dB under the lower of the two side peaks and be no louder than
        // its direct neighbours. With peaks of -10 and -14 dB, -20 dB passes and -19 dB does not.
        if (level <= std::min (before, after) - dipLevelDb && level <= frames[j - 1].levelDb && level <= frames[j + 1].levelDb)
            candidates.push_back (frames[j].time);
    }
    for (auto j = first; j < last;)
    {
        if (frames[j].isVoiced())
        {
            ++j;
            continue;
        }
        auto runEnd = j;
        while (runEnd + 1 < last && ! frames[runEnd + 1].isVoiced())
            ++runEnd;
        // runEnd is the last unvoiced frame itself, so a stretch from 1.00 to 1.04 s gives 1.02 s.
        candidates.push_back ((frames[j].time + frames[runEnd].time) / 2.0);
        j = runEnd + 1;
    }

    std::sort (candidates.begin(), candidates.end());
    std::vector<double> kept;
    // Sorting comes first because the spacing is measured from the last point kept. Of 1.00, 1.02
    // and 1.04 s, the middle one falls out if the document accepts the others; a point it refuses
    // does not block those after it.
    for (const auto t : candidates)
        if ((kept.empty() || t >= kept.back() + splitSpacing) && document.splitCandidate (note.id, t))
            kept.push_back (t);
    return kept;
}

// Returns the cut in source time. Alt, or a missing analysis, keeps the exact pointer position,
// and an unknown note gives 0.
double ManualRoll::separateAt (juce::int64 id, float x, bool alt) const
{
    const auto& document = session.document;
    const auto note = document.findNote (id);
    if (! note)
        return 0.0;
    const auto area = geometry().notes;
    const auto t = view.start + (view.end - view.start) * (x - area.getX()) / std::max (area.getWidth(), 1.0f);
    const auto c = note->sourceTime (t);
    if (alt || document.getAnalysis() == nullptr)
        return c;

    auto nearest = c;
    // Only points closer than 40 ms attract the cut, and the nearest wins: a pointer at 1.50 s
    // with points at 1.47 and 1.52 s cuts at 1.52 s.
    auto bestDistance = splitPull;
    for (const auto point : naturalSplitPoints (*note))
        if (const auto distance = std::abs (point - c); distance < bestDistance)
        {
            bestDistance = distance;
            nearest = point;
        }
    return nearest;
}
} // namespace kelmora::ui
