#pragma once

#include "manual/document/ManualDocument.h"
#include "ui/roll/ViewRange.h"

#include <juce_graphics/juce_graphics.h>

namespace kelmora::manual
{
/** Where the roll's bands lie in component pixels, and the view shown in its note area. */
struct ViewGeometry
{
    juce::Rectangle<float> ruler; ///< time ruler band, right of the key strip's corner
    juce::Rectangle<float> keys;  ///< key strip, left of the note area
    juce::Rectangle<float> notes; ///< note area
    ViewRange view;
    bool unpitched = false; ///< the algorithm places every note in row 60

    /** The bands of a drawing area of width x height pixels at the origin. */
    static ViewGeometry forArea (float width, float height, const ViewRange& view, bool unpitched);

    /** The note's box in the note area at its playback span, one row tall, shown at pitch
        (row 60 when unpitched); at least 2 px wide. Pure; any thread. */
    juce::Rectangle<float> noteBox (const ManualDocument::Note& note, double pitch) const;
};
} // namespace kelmora::manual
