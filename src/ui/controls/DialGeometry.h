#pragma once

#include "ui/controls/Dial3DCamera.h"

#include <utility>
#include <vector>

namespace kelmora::ui
{
/** The projected circle of the given radius at a height, from startAngle to
    endAngle (radians from the front toward the right) in the given number of
    segments; closed when asked. */
juce::Path ringPath (const Dial3DCamera& camera, float radius, float height, float startAngle, float endAngle, int segments,
                     bool closed);

/** Fills the visible front half of a cylinder wall between two heights with a
    horizontal gradient across its projected width (stops: position, colour). */
void fillCylinderSide (juce::Graphics& g, const Dial3DCamera& camera, float radius, float topHeight, float bottomHeight,
                       const std::vector<std::pair<float, juce::Colour>>& stops);
/** Fills a path with a vertical gradient over its bounds. */
void fillVertical (juce::Graphics& g, const juce::Path& path, juce::Colour top, juce::Colour bottom);
} // namespace kelmora::ui
