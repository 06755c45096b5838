#pragma once

#include "manual/analysis/Analysis.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/TakeTimeMap.h"
#include "ui/roll/ViewExtras.h"
#include "ui/roll/ViewRange.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kelmora::manual
{
/**
    The Manual view's bands and its time and pitch scales for one paint: x(t) for take
    seconds, y(p) for MIDI pitch, the row height. Shared by the painter's steps.
*/
struct ViewCanvas
{
    ViewCanvas (juce::Rectangle<float> area, const ViewRange& view);

    juce::Rectangle<float> area, notes, ruler;
    ViewRange view;
    double span = 1.0;       ///< seconds across the note area, at least 1e-6
    double range = 1.0;      ///< semitones up the note area, at least 1
    double rowHeight = 0.0;  ///< pixels per semitone
    float keyWidth = 0.0f;
    float rulerHeight = 0.0f;

    float x (double takeSeconds) const noexcept
    {
        return (float) (notes.getX() + (takeSeconds - view.start) / span * notes.getWidth());
    }

    float y (double pitch) const noexcept
    {
        return (float) (notes.getBottom() - (pitch - view.low) / range * notes.getHeight());
    }

    /** The lowest and highest pitch row that meets the view. */
    int lowRow() const noexcept;
    int highRow() const noexcept;

    static double playStart (const ManualDocument::Note& note) noexcept { return note.start + note.timeOffset; }
    static double playLength (const ManualDocument::Note& note) noexcept
    {
        return (note.end - note.start) * note.durationScale;
    }
    static double playEnd (const ManualDocument::Note& note) noexcept { return playStart (note) + playLength (note); }
    bool playbackMeetsView (const ManualDocument::Note& note) const noexcept
    {
        return playEnd (note) >= view.start && playStart (note) <= view.end;
    }
};

/** Where a source time is heard on the take timeline, through a take time map (the
    inverse of mapToSource); identity for an empty map. */
double mapToTake (const TimeMap& map, double sourceSeconds);

/** The duration the take time map spans: from the samples when given, else the later of the
    last note's end and the view's end. */
double takeDurationForMap (const std::vector<ManualDocument::Note>& notes, const ViewExtras& extras, const ViewRange& view);

/** Whether note's id is in the selection. */
bool isSelected (const ViewExtras& extras, const ManualDocument::Note& note);

/** Note bodies and their edit marks; returns how many bodies were drawn. */
int paintNoteBodies (juce::Graphics& g,
                     const ViewCanvas& canvas,
                     const std::vector<ManualDocument::Note>& notes,
                     const Analysis* analysis,
                     const ViewExtras& extras);

/** The corrected and detected pitch curves; returns how many analysis frames were visited. */
int paintPitchCurves (juce::Graphics& g,
                      const ViewCanvas& canvas,
                      const std::vector<ManualDocument::Note>& notes,
                      const Analysis* analysis,
                      const ViewExtras& extras);
} // namespace kelmora::manual
