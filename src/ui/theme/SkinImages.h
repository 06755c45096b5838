#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kelmora::ui::theme
{
/**
    The decoded skin images of the card, button caps, note caps, indicator lights,
    note LED and logo: index 0 of each pair is the dark variant, 1 the light one.
    Decoded once, on first use, from the embedded data; an image that fails to
    decode stays invalid for the rest of the run (it is not retried), and the
    drawing functions then fall back to the dark variant or to their vector forms.
    Message thread only.
*/
struct SkinImages
{
    using Pair = std::array<juce::Image, 2>;

    Pair card, buttonCaps, noteCaps, logo;
    std::array<Pair, 4> lights; // indexed by Light
    juce::Image noteLed;

    static SkinImages& get();

    /** The light image while the light palette is active and it decoded, else the
        dark one (possibly invalid). */
    static const juce::Image& pick (const Pair& pair);
};
} // namespace kelmora::ui::theme
