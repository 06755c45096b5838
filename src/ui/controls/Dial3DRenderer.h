#pragma once

#include "ui/controls/Dial3DCamera.h"
#include "ui/controls/Dial3DState.h"
#include "ui/theme/Live.h"
#include "ui/theme/Motion.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    The 3D dial style of the circular analyser: a tuner platter seen from 20°
    above with a needle swinging over its front half, a glowing in-tune zone, a
    fading trail of recent needle positions, a hub carrying the note readout and
    a status pill, projected through a perspective camera onto the 764 x 260
    design space and fitted into the area above the analyser's keyboard.

    The platter with its printed scale and the hub are cached as images at the
    display's pixel density (rebuilt when the size, density or palette
    changes); the step repaints only the regions that changed. Message thread
    only.
*/
class Dial3DRenderer
{
public:
    static const juce::Colour deepBlue, cyan;

    /** What the last requested repaint showed. */
    struct PaintedDial
    {
        bool valid = false, inTune = false, levelPresent = false;
        int note = -1, roundedCents = 0, target = -1;
        float clampedCents = 0.0f, presence = -1.0f, locked = 0.0f, bypass = 0.0f, needleAlpha = 1.0f;
    };

    Dial3DRenderer();

    /** Everything into area (the part of the analyser above its keyboard). */
    void paint (juce::Graphics& g, juce::Rectangle<int> area, const theme::Live& live, float smoothedCents,
                float smoothedLevel, const Dial3DState& state, const theme::Motion& motion);

    /** One frame of the dial's animation; when visible, repaints on component
        the regions of area that changed (kept in dirtyRegions) and those of the
        previous frame, and returns how many repaints it asked for. Allocates
        nothing. */
    int step (Dial3DState& state, const theme::Live& live, float smoothedCents, float smoothedLevel,
                                            const theme::Motion& motion, bool visible, juce::Component& component,
                                            juce::Rectangle<int> area);

    /** Vector platter, used when the platter image cannot be used. */
    void paintStaticLayer (juce::Graphics& g) const;

    /** The needle at cents (clamped to ±50) with opacity alpha. */
    void paintNeedle (juce::Graphics& g, float cents, float alpha, juce::Colour colourA, juce::Colour colourB) const;

    /** Whether the needle at these eased cents points away from the viewer and is
        drawn before (under) the hub. */
    static bool needleBehindHub (float cents);

    Dial3DCamera camera;
    juce::Path inTuneArc; // radius 226 at height -2.8, -12° .. +12°
    juce::Path hubRing;   // radius 44 at height 9
    juce::Image staticLayer, hubLayer;
    int staticSerial = -1;
    juce::Rectangle<float> hubLayerBounds;
    juce::Image glowLayer;
    juce::Rectangle<float> glowBounds;
    juce::Colour glowColourLow, glowColourHigh;
    float glowScale = 0.0f;
    PaintedDial painted;
    juce::Array<juce::Rectangle<int>> dirtyRegions;

private:
    void buildStaticLayers (float q);
    void paintTrail (juce::Graphics& g, const Dial3DState& state, double now, juce::Colour a, juce::Colour b);
    void paintHub (juce::Graphics& g) const;
    void paintReadout (juce::Graphics& g, const theme::Live& live, juce::Colour readoutCyan) const;
    juce::Rectangle<float> readoutPlate() const;
    juce::Rectangle<float> motionRegion (float clampedCents, const Dial3DState& state) const;

    std::array<juce::Path, 4> trailPaths; // by age, reused every paint
};
} // namespace kelmora::ui
