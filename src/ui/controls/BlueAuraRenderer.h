#pragma once

#include "ui/controls/BlueAuraState.h"
#include "ui/theme/Live.h"
#include "ui/theme/Motion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kelmora::ui
{
/**
    The blue aura style of the circular analyser: a dark blue glass instrument
    with a cents scale around a halo of nine rings that breathe with the input
    level history, an inner arc of detector confidence, a small pitch-error
    pointer and the note readout. Its colours are fixed; they do not follow the
    palette. Everything is drawn in the analyser's 764 x 260 design space.
    Message thread only.
*/
class BlueAuraRenderer
{
public:
    static const juce::Colour ink, cyan, blue, steel, valueText, labelText;

    /** The analyser's scratch for this style: the precomputed unit circle (from
        12 o'clock, clockwise), the reusable paths (nine rings, the confidence
        arc, the pointer triangle) and the cached static layer. */
    struct Scratch
    {
        Scratch();
        std::array<juce::Point<float>, BlueAuraState::points> unitCircle;
        std::array<juce::Path, 11> paths;
        juce::Image staticImage;
    };

    /** Puts state back to its reset values. */
    static void reset (BlueAuraState& state);

    /** One frame: eases the state toward the readout. True when something visible
        changed (the caller repaints), also when the bypass blend moved by more
        than 0.001 since paintedBypass, which it then updates. Allocates nothing. */
    static bool step (BlueAuraState& state, const Scratch& scratch, const theme::Live& live, const theme::Motion& motion,
                      float& paintedBypass);

    /** Everything that never moves, in design coordinates. */
    static void paintStaticLayer (juce::Graphics& g);

    /** The whole style into a component of the given size; builds the static
        layer into scratch when its pixel size changed. */
    static void paint (juce::Graphics& g, int width, int height, const BlueAuraState& state, Scratch& scratch,
                       const theme::Motion& motion);
};
} // namespace kelmora::ui
