/*
 * Controls which part of a take the note editor shows, and runs the graph commands on view,
 * selection and document. Zooming, fitting and stepping back write raw bounds into `view`, then
 * call clampView() and notifyViewChanged() in that order, so the notification goes out with
 * corrected bounds. rememberView() has to run before `view` changes, because it stores the current
 * value for previousView to pop. Document edits open an undo transaction first and end in
 * edited().
 */
#include "ui/roll/ManualRoll.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelmora::ui
{
namespace
{
constexpr std::size_t historyLimit = 32;
constexpr double shortestSpan = 0.25;   // seconds
constexpr double earliestStart = -0.5;  // seconds
constexpr double narrowestRange = 6.0;  // semitones
// Equals highestPitch - lowestPitch (108 - 12). It must not grow beyond that, or the upper limit
// for `low` in clampView() falls below its lower one, which std::clamp doesn't allow.
constexpr double widestRange = 96.0;
constexpr double lowestPitch = 12.0;
constexpr double highestPitch = 108.0;

bool sameView (const manual::ViewRange& a, const manual::ViewRange& b)
{
    return a.start == b.start && a.end == b.end && a.low == b.low && a.high == b.high;
}

/** A pitch that counts for a fit: finite, above 0, at most 127. */
bool usablePitch (double p)
{
    return std::isfinite (p) && p > 0.0 && p <= 127.0;
}

/** The take duration a fit shows: at least 0.5 s, 1 s when not finite. */
double fitDuration (double duration)
{
    return std::isfinite (duration) ? std::max (duration, 0.5) : 1.0;
}

/** The min/max pitch rule: centred on the detected and corrected pitches of the notes,
    ceil(hi) - floor(lo) + 6 semitones wide within 12..96; 48..72 without any. */
std::pair<float, float> minMaxPitchRange (const std::vector<manual::ManualDocument::Note>& notes)
{
    // The bounds start crossed, so lo > hi after the loop means no usable pitch was found. Pitches
    // 57.3 and 64.8 give 65 - 57 + 6 = 14 semitones around 61.05.
    double lo = 1000.0, hi = -1000.0;
    for (const auto& note : notes)
    {
        if (std::isnormal (note.centre) && note.centre > 0.0f && note.centre <= 127.0f)
        {
            lo = std::min (lo, (double) note.centre);
            hi = std::max (hi, (double) note.centre);
        }
        const auto p = effectivePitch (note);
        if (usablePitch (p))
        {
            lo = std::min (lo, p);
            hi = std::max (hi, p);
        }
    }
    if (lo > hi)
        return { 48.0f, 72.0f };
    const auto range = std::clamp (std::ceil (hi) - std::floor (lo) + 6.0, 12.0, widestRange);
    const auto mid = (hi + lo) / 2.0;
    return { (float) (mid - range / 2.0), (float) (mid - range / 2.0 + range) };
}

// Where the note sounds after its edits: a note at 1.0..1.5 with timeOffset 0.1 and durationScale
// 2 plays from 1.1 to 2.1.
double playStart (const manual::ManualDocument::Note& n)
{
    return n.start + n.timeOffset;
}

double playLength (const manual::ManualDocument::Note& n)
{
    return (n.end - n.start) * n.durationScale;
}
} // namespace

void ManualRoll::clampView()
{
    // Scanned audio can reach past the take's duration, so its end widens the time limit. The
    // callback's answer wins over the stored peaks. The end is a timeline position, hence the
    // subtraction of timelineStart below; the extra 10 s leave room to the right.
    std::optional<double> scanEnd;
    if (recordingScanEnd)
        scanEnd = recordingScanEnd();
    if (! scanEnd && session.scanPeakCount > 0 && (session.scanState == 3 || session.scanUsable))
        scanEnd = session.scanPeakStart + session.scanPeakCount * session.scanSecondsPerPeak;

    auto duration = std::max (takeDuration(), 1.0);
    if (scanEnd)
        duration = std::max (duration, *scanEnd - session.timelineStart.load() + 10.0);

    auto span = view.end - view.start;
    // std::clamp would hand NaN back unchanged, so it gets its own branch. A 10 s take allows a
    // span of up to 11 s, and at that span the start has to be -0.5.
    span = std::isnan (span) ? shortestSpan : std::clamp (span, shortestSpan, duration + 1.0);
    view.start = std::clamp (view.start, earliestStart, std::max (earliestStart, duration + 0.5 - span));
    view.end = view.start + span;

    if (! capabilities().pitched)
    {
        view.low = 57.0f;
        view.high = 63.0f;
        return;
    }
    const auto range = std::clamp ((double) view.high - (double) view.low, narrowestRange, widestRange);
    view.low = (float) std::clamp ((double) view.low, lowestPitch, highestPitch - range);
    view.high = (float) (view.low + range);
}

// Skips a view equal to the newest entry, so a command repeated without effect doesn't fill the
// history; beyond historyLimit the oldest entry goes.
void ManualRoll::rememberView()
{
    if (! viewHistory.empty() && sameView (viewHistory.back(), view))
        return;
    viewHistory.push_back (view);
    if (viewHistory.size() > historyLimit)
        viewHistory.erase (viewHistory.begin());
}

void ManualRoll::showRange (double start, double end)
{
    touchInteraction();
    rememberView();
    view.start = start;
    view.end = end;
    clampView();
    notifyViewChanged();
}

void ManualRoll::zoomTime (float anchorX, double factor)
{
    const auto shown = geometry();
    const auto span = view.end - view.start;
    const auto duration = takeDuration();
    // The factor is limited beforehand because cutting the span later in clampView() would move
    // the anchor. With 4 s visible of a 10 s take it may be 0.0625 to 2.75.
    const auto largest = std::max (1.0, (duration > 1.0 ? duration + 1.0 : 2.0) / span);
    const auto smallest = shortestSpan / span;
    factor = factor < smallest ? smallest : std::min (factor, largest);
    const auto a = view.start + span * (anchorX - shown.notes.getX()) / std::max (shown.notes.getWidth(), 1.0f);
    view.start = a - (a - view.start) * factor;
    view.end = a + (view.end - a) * factor;
}

void ManualRoll::zoomPitch (float anchorY, double factor)
{
    const auto shown = geometry();
    const auto span = (double) view.high - (double) view.low;
    const auto smallest = narrowestRange / span;
    factor = factor < smallest ? smallest : std::min (factor, std::max (widestRange / span, 1.0));
    const auto p = (double) (shown.notes.getBottom() - anchorY) / std::max (shown.notes.getHeight(), 1.0f) * span + view.low;
    view.low = (float) (p - (p - view.low) * factor);
    view.high = (float) (p + (view.high - p) * factor);
}

// Anchors on the first selected note if the document still has it, pulled to the nearest edge when
// it is off-screen. Otherwise time uses the playhead while it is visible, and the centre of the
// area serves in the remaining cases.
void ManualRoll::zoom (bool pitchAxis, double factor)
{
    touchInteraction();
    const auto shown = geometry();
    const auto area = shown.notes;
    const auto first = selection.empty() ? std::nullopt : session.document.findNote (*selection.begin());
    if (pitchAxis)
    {
        auto anchorY = area.getCentreY();
        if (first)
        {
            const auto range = std::max ((double) view.high - (double) view.low, 1.0);
            const auto y = area.getBottom() - (effectivePitch (*first) - view.low) / range * area.getHeight();
            anchorY = (float) std::clamp (y, (double) area.getY(), (double) area.getBottom());
        }
        zoomPitch (anchorY, factor);
    }
    else
    {
        auto anchorX = area.getCentreX();
        const auto span = std::max (view.end - view.start, 1e-6);
        const auto xOf = [&] (double t) { return area.getX() + (t - view.start) / span * area.getWidth(); };
        if (first)
            anchorX = (float) std::clamp (xOf (playStart (*first)), (double) area.getX(), (double) area.getRight());
        else if (view.start <= playheadSeconds && playheadSeconds <= view.end)
            anchorX = (float) xOf (playheadSeconds);
        zoomTime (anchorX, factor);
    }
    clampView();
    notifyViewChanged();
}

// Frames the selected notes by their played times, or the whole take without a selection. The
// second case leaves out hidden notes and weighs the others by played length and confidence, so a
// few stray notes don't squeeze the rest.
void ManualRoll::fit()
{
    rememberView();
    auto notes = session.document.getNotes();
    const auto duration = fitDuration (takeDuration());
    if (! selection.empty())
    {
        std::erase_if (notes, [this] (const Note& n) { return selection.count (n.id) == 0; });
        if (notes.empty())
            view = { 0.0, duration, 48.0f, 72.0f };
        else
        {
            std::tie (view.low, view.high) = minMaxPitchRange (notes);
            auto first = std::numeric_limits<double>::max(), last = 0.0;
            for (const auto& n : notes)
            {
                first = std::min (first, playStart (n));
                last = std::max (last, playStart (n) + playLength (n));
            }
            view.start = std::max (0.0, first - 0.2);
            view.end = last + 0.2;
        }
    }
    else
    {
        std::erase_if (notes, [this] (const Note& n) { return isHidden (n); });
        std::vector<std::pair<double, double>> weighted;
        for (const auto& n : notes)
        {
            const auto p = effectivePitch (n);
            const auto length = playLength (n);
            if (usablePitch (p) && std::isfinite (length) && length > 0.0 && std::isfinite (n.confidence)
                && n.confidence > 0.0f)
                weighted.emplace_back (p, length * std::min ((double) n.confidence, 1.0));
        }
        if (weighted.empty())
            std::tie (view.low, view.high) = minMaxPitchRange (notes);
        else
        {
            std::sort (weighted.begin(), weighted.end());
            auto total = 0.0;
            for (const auto& pair : weighted)
                total += pair.second;
            // Walks up the sorted pitches until the given share of the total weight is reached.
            // With weights 0.5, 19 and 0.5 at pitches 50, 60 and 84 the total is 20, and both the
            // 5 % and the 95 % point fall on 60. The width of 6 is then raised to 12, giving
            // 54..66.
            const auto quantile = [&] (double share)
            {
                auto sum = 0.0;
                for (const auto& [p, w] : weighted)
                    if ((sum += w) >= share * total)
                        return p;
                return weighted.back().first;
            };
            const auto lo = quantile (0.05), hi = quantile (0.95);
            const auto range = std::clamp (std::ceil (hi) - std::floor (lo) + 6.0, 12.0, widestRange);
            view.low = (float) ((lo + hi - range) / 2.0);
            view.high = (float) (view.low + range);
        }
        view.start = 0.0;
        view.end = duration;
    }
    clampView();
    notifyViewChanged();
}

void ManualRoll::fitAll()
{
    rememberView();
    view.start = 0.0;
    view.end = fitDuration (takeDuration());
    std::tie (view.low, view.high) = minMaxPitchRange (session.document.getNotes());
    clampView();
    notifyViewChanged();
}

// Leaves the visible time alone. Two semitones are added on either side before rounding outwards:
// 57.3 and 64.8 give 67 - 55 = 12 semitones, and a single note at 60 gets 57..63. Without a usable
// note the view stays and no notification is sent.
void ManualRoll::fitPitch()
{
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    for (const auto& n : session.document.getNotes())
    {
        if ((! selection.empty() && selection.count (n.id) == 0) || isHidden (n))
            continue;
        const auto p = effectivePitch (n);
        if (! std::isfinite (p) || p <= 0.0)
            continue;
        lo = std::min (lo, p);
        hi = std::max (hi, p);
    }
    if (lo > hi)
        return;
    const auto range = std::clamp (std::ceil (hi + 2.0) - std::floor (lo - 2.0), narrowestRange, widestRange);
    view.low = (float) ((hi + lo) / 2.0 - range / 2.0);
    view.high = (float) (view.low + range);
    clampView();
    notifyViewChanged();
}

// graphCommand() asks this first, which is what makes viewHistory.back() valid there. A value
// outside the enumeration passes the switch and gives false.
bool ManualRoll::canRun (GraphCommand command) const
{
    const auto& document = session.document;
    switch (command)
    {
        case GraphCommand::selectAll: return document.notes.isValid() && document.notes.getNumChildren() > 0;
        case GraphCommand::deselect: return ! selection.empty();
        case GraphCommand::fit:
        case GraphCommand::fitPitch: return true;
        case GraphCommand::previousView: return ! viewHistory.empty();
        case GraphCommand::toggleVocalHandling: return document.source.isValid();
        case GraphCommand::restoreDetected: return document.getAnalysis() != nullptr;
    }
    return false;
}

void ManualRoll::graphCommand (GraphCommand command)
{
    if (! canRun (command))
        return;
    auto& document = session.document;
    switch (command)
    {
        case GraphCommand::selectAll:
            for (const auto& n : document.getNotes())
                selection.insert (n.id);
            notifySelectionChanged();
            return;
        case GraphCommand::deselect:
            selection.clear();
            notifySelectionChanged();
            return;
        case GraphCommand::fit: fit(); return;
        case GraphCommand::previousView:
            view = viewHistory.back();
            viewHistory.pop_back();
            clampView();
            notifyViewChanged();
            return;
        case GraphCommand::fitPitch: fitPitch(); return;
        case GraphCommand::toggleVocalHandling:
        {
            // Switching on removes the property instead of storing true, so its absence is what
            // stands for "on".
            static const juce::Identifier vocal ("vocal");
            if (document.getVocalHandling())
            {
                document.undoManager.beginNewTransaction ("Vocal handling off");
                document.regionEdits.setProperty (vocal, false, &document.undoManager);
            }
            else
            {
                document.undoManager.beginNewTransaction ("Vocal handling on");
                document.regionEdits.removeProperty (vocal, &document.undoManager);
            }
            edited (true);
            return;
        }
        case GraphCommand::restoreDetected:
        {
            const auto analysis = document.getAnalysis();
            if (analysis == nullptr)
            {
                pruneSelection();
                return;
            }
            document.undoManager.beginNewTransaction ("Restore detected notes");
            for (auto i = document.notes.getNumChildren(); --i >= 0;)
                document.notes.removeChild (i, &document.undoManager);
            for (const auto& detected : analysis->notes)
            {
                // Each restored note takes a fresh id, and the counter isn't wound back by undo.
                // Its properties bypass the undo manager because the note isn't in the tree yet;
                // appendChild() records the addition in the same transaction as the removals.
                auto note = manual::ManualDocument::makeNote (document.nextNoteId++, detected.start, detected.end, 0.0);
                note.setProperty ("centre", (double) detected.centre, nullptr);
                note.setProperty ("confidence", (double) detected.confidence, nullptr);
                document.notes.appendChild (note, &document.undoManager);
            }
            edited (true);
            return;
        }
    }
}

// Lines are counted on the timeline, so the offset is added before rounding and taken off again.
// With offset 0.3, step 0.5 and a take time of 1.0, 1.3 / 0.5 rounds to 3 and the answer is 1.5 -
// 0.3 = 1.2. Empty when no grid applies.
std::optional<double> ManualRoll::gridLine (double takeSeconds) const
{
    const auto offset = extras.timelineOffset;
    if (grid.mode == 2 && grid.step > 0.0)
        return (double) std::llround ((takeSeconds + offset) / grid.step) * grid.step - offset;
    if (grid.mode == 1 && tempoMap.points.size() >= 2)
        return tempoMap.nearestLine (takeSeconds + offset, grid.step) - offset;
    return std::nullopt;
}

// Whether a line exists depends on the grid settings and the tempo map, not on the time, so asking
// at 0 answers for the whole take.
bool ManualRoll::canQuantize() const
{
    return gridLine (0.0).has_value();
}
} // namespace kelmora::ui
