#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelmora::ui
{
/** The line icons of the radial note menu's sectors and chips. The eight tools
    carry 0..7 in sector order; the actions carry the rest. Held as an int in the
    model records, so the values are fixed. */
enum class RadialIcon : int
{
    pitch = 0,
    drift,
    vibrato,
    formant,
    gain,
    reset,
    join,
    timing,
    up,
    down,
    flatten,
    restore,
    exactValue,
    move,
    snapToScale,
    split,
    joinPrevious,
    joinNext,
    earlier,
    later,
    start,
    end,
    comb,
    fadeIn,
    fadeOut,
    fades,
    addNote,
    selectAll
};

/** Number of icons; values 0..radialIconCount - 1 draw something. */
inline constexpr int radialIconCount = 28;

/** The icon's outline, built from its design in a square of half-width 1 scaled
    to size around centre. Empty for a value outside the enumeration. */
juce::Path radialIconPath (RadialIcon icon, juce::Point<float> centre, float size);

/** Strokes the icon once in colour (width max(0.1 size, 1), curved joints, round
    ends) and leaves colour set on the context. Keeps no state; message thread. */
void drawRadialIcon (juce::Graphics& g, RadialIcon icon, juce::Point<float> centre, float size, juce::Colour colour);
} // namespace kelmora::ui
