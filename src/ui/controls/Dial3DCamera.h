#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelmora::ui
{
/**
    The tuner dial's perspective camera. Dial units: x right, y up, z toward the
    viewer, the platter top the plane y = 0 centred on the origin; the eye looks
    from 20 degrees above. Points project onto the 764 x 260 design space, with
    the dial (platter rims and the readout above the hub) fitted into 528 x 240
    units centred on (382, 130). Fixed at construction; any thread.
*/
struct Dial3DCamera
{
    Dial3DCamera();

    /** The design point of a dial point. */
    juce::Point<float> project (float x, float y, float z) const;

    /** The projection before the fit (scale 1, no offset). */
    juce::Point<float> projectUnfitted (float x, float y, float z) const;

    /** Depth toward the eye after the tilt (z'). */
    float depth (float y, float z) const { return y * sinTilt + z * cosTilt; }

    /** Design units per dial unit at a dial point (the local perspective). */
    float perspective (float y, float z) const { return scale * distance / (distance - depth (y, z)); }

    float sinTilt = 0.34202012f; // sin 20°
    float cosTilt = 0.9396926f;  // cos 20°
    float distance = 1192.8f;    // the eye's distance from the centre
    float scale = 1.0f;          // dial-to-design scale of the fit
    juce::Point<float> offset;   // design position of the dial centre
};
} // namespace kelmora::ui
