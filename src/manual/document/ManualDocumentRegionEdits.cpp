/*
 * Edits the list of corrected time regions, finds sung stretches that no note covers, and stores
 * the auto-tune and classification settings. Region corrections are children of one value tree; a
 * new one displaces those it overlaps and is inserted by start time, with both steps going through
 * the undo manager. The search for a missed note only reads, combining the analysis frames with
 * the spans of the existing notes. Auto-tune and classification values are plain members, written
 * here without an undo step.
 */
#include "manual/document/ManualDocument.h"

#include "manual/document/ManualDocumentIds.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
using namespace documentIds;
namespace limits = documentLimits;

namespace
{
bool isSungFrame (const AnalysisFrame& frame)
{
    return frame.isVoiced() && frame.f0Hz > 0.0f;
}
} // namespace

std::vector<ManualDocument::RegionEdit> ManualDocument::getRegionEdits() const
{
    std::vector<RegionEdit> edits;
    edits.reserve ((size_t) regionEdits.getNumChildren());
    for (const auto& child : regionEdits)
        edits.push_back ({ static_cast<double> (child.getProperty (idStart, 0.0)),
                           static_cast<double> (child.getProperty (idEnd, 0.0)),
                           static_cast<std::uint8_t> (static_cast<int> (child.getProperty (idKind, 0))),
                           static_cast<bool> (child.getProperty (idEnabled, false)) });
    return edits;
}

// Checks the edit completely before opening an undo step, so a refused or already stored edit
// leaves the document as it was. The result tells whether a region was written.
bool ManualDocument::setRegionEdit (const RegionEdit& edit)
{
    // NaN has to be ruled out explicitly, because the range comparisons are all false for it and
    // would let it through.
    if (! std::isfinite (edit.start) || ! std::isfinite (edit.end) || edit.start < 0.0
        || edit.end > source.durationSeconds() + limits::regionEndTolerance
        || edit.end - edit.start < limits::minRegionSeconds || edit.kind >= limits::unvoicedKinds)
        return false;

    const auto existing = getRegionEdits();
    if (std::find (existing.begin(), existing.end(), edit) != existing.end())
        return false;

    beginEdit ("Correct region", false);

    // A new correction replaces every earlier one it touches.
    for (int index = regionEdits.getNumChildren(); --index >= 0;)
    {
        // Counting down keeps the remaining indexes valid after a removal. Both comparisons are
        // strict, so regions that merely meet survive: a new edit from 1.0 to 2.0 keeps one from
        // 2.0 to 3.0 but removes one from 1.9 to 3.0.
        const auto child = regionEdits.getChild (index);
        if ((double) child.getProperty (idStart, 0.0) < edit.end && (double) child.getProperty (idEnd, 0.0) > edit.start)
            regionEdits.removeChild (index, &undoManager);
    }

    // Finds the slot that keeps the children sorted by start: with starts 0.5 and 3.0 left, a new
    // start of 1.0 goes in at index 1.
    int insertAt = 0;
    while (insertAt < regionEdits.getNumChildren()
           && (double) regionEdits.getChild (insertAt).getProperty (idStart, 0.0) < edit.start)
        ++insertAt;

    // The tree is not attached yet, so its properties need no undo entries; undoing the addChild
    // below takes the whole region out.
    juce::ValueTree region (idRegion);
    region.setProperty (idStart, edit.start, nullptr);
    region.setProperty (idEnd, edit.end, nullptr);
    region.setProperty (idKind, (int) edit.kind, nullptr);
    region.setProperty (idEnabled, edit.enabled, nullptr);
    regionEdits.addChild (region, insertAt, &undoManager);
    return true;
}

// Drops every correction overlapping the given span, whatever its kind or enabled flag. With no
// overlap it returns false before an undo step is opened.
bool ManualDocument::restoreDetectedRegion (const RegionEdit& region)
{
    std::vector<int> overlapping;
    for (int index = 0; index < regionEdits.getNumChildren(); ++index)
    {
        const auto child = regionEdits.getChild (index);
        if (child.hasType (idRegion) && (double) child.getProperty (idStart, 0.0) < region.end
            && (double) child.getProperty (idEnd, 0.0) > region.start)
            overlapping.push_back (index);
    }
    if (overlapping.empty())
        return false;

    beginEdit ("Restore detected region", false);
    // The indexes were collected in ascending order, so removing from the back keeps the earlier
    // ones correct.
    for (auto it = overlapping.rbegin(); it != overlapping.rend(); ++it)
        regionEdits.removeChild (*it, &undoManager);
    return true;
}

// A tree without the property reads as true.
bool ManualDocument::getVocalHandling() const
{
    return static_cast<bool> (regionEdits.getProperty (idVocal, true));
}

std::optional<std::pair<double, double>> ManualDocument::missedNoteAt (double t) const
{
    if (analysis == nullptr || ! std::isfinite (t))
        return std::nullopt;

    const auto frames = getAnalysis();
    const auto& list = frames->frames;
    // Relies on frames sorted by time. It picks the first frame at or after t, not the nearest
    // one, so a t past the last frame finds nothing.
    const auto found = std::lower_bound (list.begin(), list.end(), t,
                                         [] (const AnalysisFrame& frame, double time) { return frame.time < time; });
    if (found == list.end() || ! isSungFrame (*found))
        return std::nullopt;

    // Narrows the free gap to the latest note end at or before t and the earliest note start after
    // it. A note owns its start but not its end, so a t exactly on a note's end still counts as
    // free.
    double lower = 0.0;
    double upper = source.durationSeconds();
    for (const auto& note : notes)
    {
        const double start = note.getProperty (idStart, 0.0);
        const double end = note.getProperty (idEnd, 0.0);
        if (start <= t && t < end)
            return std::nullopt;
        if (end <= t)
            lower = std::max (lower, end);
        if (start > t)
            upper = std::min (upper, start);
    }

    // Grow the voiced run around the frame while each frame's half-hop cell stays between the neighbours.
    const double halfHop = 0.5 * frames->hopSeconds;
    auto first = (size_t) std::distance (list.begin(), found);
    auto last = first;
    while (first > 0 && isSungFrame (list[first - 1]) && list[first - 1].time - halfHop >= lower)
        --first;
    while (last + 1 < list.size() && isSungFrame (list[last + 1]) && list[last + 1].time + halfHop <= upper)
        ++last;

    // The frame found first was not tested against the gap, so its cell may stick out and is cut
    // here. With a hop of 0.01, a lone frame at 1.00 covers 0.995 to 1.005; a note ending at 0.998
    // moves the start to 0.998.
    const double spanStart = std::max (list[first].time - halfHop, lower);
    const double spanEnd = std::min (list[last].time + halfHop, upper);
    if (spanEnd - spanStart < limits::minNoteSeconds)
        return std::nullopt;

    return std::make_pair (spanStart, spanEnd);
}

void ManualDocument::setAutoTune (const AutoTune& settings)
{
    // A non-finite setting would reach the renderer unchanged; such a call is refused as a whole.
    if (! std::isfinite (settings.amount) || ! std::isfinite (settings.retuneMs) || ! std::isfinite (settings.humanize))
        return;

    // Out-of-range values are pulled to the nearest limit rather than refused: an amount of 130 is
    // stored as 100, and a key of 12 as 11.
    autoTune.amount = std::clamp (settings.amount, 0.0, 100.0);
    autoTune.retuneMs = std::clamp (settings.retuneMs, 0.0, 200.0);
    autoTune.humanize = std::clamp (settings.humanize, 0.0, 100.0);
    autoTune.key = std::clamp (settings.key, 0, 11);
    autoTune.scale = std::clamp (settings.scale, 0, 7);
    autoTune.mask = std::clamp (settings.mask, 0, 0xFFF);
}

void ManualDocument::setClassification (AlgorithmKind detectedKind,
                                        AlgorithmKind chosenKind,
                                        bool review,
                                        float confidence,
                                        const juce::StringArray& reasons)
{
    algorithmState.detected = detectedKind;
    // The detected kind is kept as given, while the choice stored is what usableAlgorithm returns,
    // which need not be the kind passed in.
    algorithmState.choice = usableAlgorithm (chosenKind);
    algorithmState.review = review;
    algorithmState.confidence = confidence;
    algorithmState.reasons = reasons;
    algorithmState.classified = true;
}
} // namespace kelmora::manual
