#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelmora::tools
{
/**
    The tuner dial's perspective camera: dial units (x right, y up, z toward the
    viewer, platter top at y = 0) seen from 20 degrees above, projected onto the
    764 x 260 design space with the dial fitted into 528 x 240 units around
    (382, 130).
*/
struct DialCamera
{
    DialCamera();

    juce::Point<float> project (float x, float y, float z) const;
    /** Design units per dial unit at a dial point (the local perspective). */
    float perspectiveAt (float y, float z) const;

    float sinTilt = 0.34202012f;
    float cosTilt = 0.9396926f;
    float distance = 1192.8f;
    float scale = 1.0f;
    juce::Point<float> offset;
};

/** The platter (wall, top, recessed field, printed ticks) in design units. */
void paintDialPlatter (juce::Graphics& g, bool light);

/** The hub (cylinder, ring, stem and the readout plate) in design units. */
void paintDialHub (juce::Graphics& g, bool light);
} // namespace kelmora::tools
