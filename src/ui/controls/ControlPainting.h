#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/*
    Drawing steps the custom buttons of the header and control strip share.
    Message thread only.
*/

/** How far a button's content (not its frame) moves while the button is drawn down. */
juce::Point<float> pressOffset (bool down);

/** The content box of a wide button: 12 px in from each side, moved by the press
    offset, never narrower than 0. */
juce::Rectangle<float> contentBox (float width, float height, juce::Point<float> offset);

/** The keyboard-focus outline, whole inside the bounds: the bounds shrunk by 1,
    stroked 2 px wide in the accent colour, the corner radius 2 less than the
    given outer one. */
void drawFocusRing (juce::Graphics& g, float width, float height, float cornerRadius = 8.0f);

/** The drop-down chevron at the right end of a content box (10 px wide at most);
    returns the width left of it. */
float drawChevron (juce::Graphics& g, juce::Rectangle<float> content);

/** One line of text, vertically centred in area. */
void drawLine (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
               juce::Rectangle<float> area, juce::Justification justification, bool ellipsis = false);
} // namespace kelmora::ui
