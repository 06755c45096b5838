#pragma once

#include "manual/analysis/Analysis.h"
#include "manual/document/ManualDocument.h"
#include "ui/roll/ViewExtras.h"
#include "ui/roll/ViewRange.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kelmora::manual
{
/** What one paint visited, for checking that the painter stays within the visible part. */
struct ManualViewPaintCounts
{
    int rows = 0;        ///< pitch lanes filled
    int notes = 0;       ///< note bodies drawn
    int curveFrames = 0; ///< analysis frames the pitch curves looked at
};

/**
    Draws the whole Manual canvas into area: background, pitch lanes, ruler and grid, key
    strip, note bodies, pitch curves, unvoiced regions and region edits, rubber band,
    counts of notes above and below the view, and the playhead marker.

    notes are in document order (by start); analysis may be null. Keeps nothing between
    calls except the decoded key images. Saves the graphics state and restores it before
    returning. Message thread only (it draws text in the embedded faces).
*/
ManualViewPaintCounts paintManualView (juce::Graphics& g,
                                       juce::Rectangle<float> area,
                                       const std::vector<ManualDocument::Note>& notes,
                                       const Analysis* analysis,
                                       const ViewRange& view,
                                       const ViewExtras& extras);

/** The pixels a playhead marker at x inside area paints (empty when x is not finite, outside
    area, or area is empty): for repainting only what moves. Pure; any thread. */
/** The width of the box a key strip row's label is right-aligned in, from the strip's left
    edge: the strip less 6 px on a white key; on a black key what the black key of the key
    art covers, less 3 px (the strip less 15 px without the art). */
float keyLabelWidth (float keyWidth, bool blackKey, bool haveKeyArt);

juce::Rectangle<int> playheadMarkerBounds (juce::Rectangle<float> area, float x);

/** Draws the playhead at x over the full height of area: a red glow band, a 1 px line and a
    downward head at the top, kept half a pixel inside area. */
void paintPlayheadMarker (juce::Graphics& g, juce::Rectangle<float> area, float x);
} // namespace kelmora::manual
