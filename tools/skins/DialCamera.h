#pragma once

#include "ui/controls/Dial3DCamera.h"

#include <juce_graphics/juce_graphics.h>

namespace kelmora::tools
{
/** The tuner dial's perspective camera: the one the dial renderer draws with. */
using DialCamera = kelmora::ui::Dial3DCamera;

/** The platter (wall, top, recessed field, printed ticks) in design units. */
void paintDialPlatter (juce::Graphics& g, bool light);

/** The hub (cylinder, ring, stem and the readout plate) in design units. */
void paintDialHub (juce::Graphics& g, bool light);
} // namespace kelmora::tools
