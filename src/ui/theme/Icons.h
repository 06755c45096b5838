#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelmora::ui::theme
{
/** The interface's icons. The values index the icon table and must not change. */
enum class Icon
{
    logo = 0,
    save = 1,
    settings = 2,
    power = 3,
    chevronLeft = 4,
    chevronRight = 5,
    chevronDown = 6,
    close = 7,
    search = 8, // drawn as a path, no resource
};

/** Draws the icon fitted (uniformly, centred) into area. The icons' black parts
    take main and their red (accent) parts second, or main when second is fully
    transparent. The search magnifier is stroked in main. Values past search draw
    nothing. Message thread only. */
void drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area, juce::Colour main, juce::Colour second);
} // namespace kelmora::ui::theme
