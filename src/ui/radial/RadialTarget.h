#pragma once

#include "manual/document/ManualDocument.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelmora::ui
{
/** What the radial target rule needs of the roll's geometry, in roll coordinates. */
struct RadialTargetGeometry
{
    juce::Rectangle<float> noteArea;  ///< the roll less its key strip, ruler and pitch zoom bar
    float rowHeight = 0.0f;           ///< height of one pitch row
    std::function<juce::Rectangle<float> (const manual::ManualDocument::Note&)> noteBox; ///< a note as the roll draws it
};

/** The note a right-click at point addresses: the note under it (noteUnderPoint,
    as the roll's own note hit test found it); else, with a selection and the
    point in the note area, the lowest selected id when the point lies within
    the union of the selected notes' boxes grown by one pitch row above and
    below; else none. Message thread. */
std::optional<juce::int64> radialTargetAt (juce::Point<float> point, std::optional<juce::int64> noteUnderPoint,
                                           const std::vector<manual::ManualDocument::Note>& notes,
                                           const std::set<juce::int64>& selection,
                                           const RadialTargetGeometry& geometry);
} // namespace kelmora::ui
