/*
 * Divides the drawing area into ruler, key strip and note area, then places notes inside it.
 * forArea sets the bands and the view that noteBox scales by.
 */
#include "ui/roll/ViewGeometry.h"

#include <algorithm>

namespace kelmora::manual
{
ViewGeometry ViewGeometry::forArea (float width, float height, const ViewRange& view, bool unpitched)
{
    const auto rulerHeight = std::min (height, 24.0f);
    const auto keyWidth = std::min (width, 48.0f);
    ViewGeometry geometry;
    // Starts at 48 even in a narrower area: at width 30 the keys take all 30 pixels, and both the
    // ruler and the note area are 0 wide.
    geometry.ruler = { 48.0f, 0.0f, std::max (width - 48.0f, 0.0f), rulerHeight };
    geometry.keys = { 0.0f, rulerHeight, keyWidth, height - rulerHeight };
    geometry.notes = { keyWidth, rulerHeight, width - keyWidth, height - rulerHeight };
    geometry.view = view;
    geometry.unpitched = unpitched;
    return geometry;
}

juce::Rectangle<float> ViewGeometry::noteBox (const ManualDocument::Note& note, double pitch) const
{
    // The lower limits here and on range keep an empty view from dividing by zero.
    const auto span = std::max (view.end - view.start, 1e-6);
    const auto range = std::max ((double) view.high - (double) view.low, 1.0);
    const auto playStart = note.start + note.timeOffset;
    const auto playEnd = playStart + (note.end - note.start) * note.durationScale;
    const auto left = notes.getX() + (playStart - view.start) / span * notes.getWidth();
    const auto right = notes.getX() + (playEnd - view.start) / span * notes.getWidth();
    // A row is centred on its pitch, hence the half semitone. With low 48, high 72 and 240 pixels,
    // pitch 60 has its top 125 pixels above the bottom and is 10 tall.
    const auto top = notes.getBottom() - ((unpitched ? 60.5 : pitch + 0.5) - view.low) / range * notes.getHeight();
    return { (float) left, (float) top, (float) std::max (right - left, 2.0), (float) (notes.getHeight() / range) };
}
} // namespace kelmora::manual
