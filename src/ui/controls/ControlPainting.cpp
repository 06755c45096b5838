/*
 * Shared helpers that place and draw the parts of custom buttons: drawChevron takes its slot off
 * the right of a box such as contentBox makes and returns the width left over for the caption.
 */
#include "ui/controls/ControlPainting.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

#include <algorithm>

namespace kelmora::ui
{
juce::Point<float> pressOffset (bool down)
{
    return { 0.0f, down ? 1.0f : 0.0f };
}

juce::Rectangle<float> contentBox (float width, float height, juce::Point<float> offset)
{
    // A 100 px button leaves 76 px of content; one of 20 px would give -4, which is held at 0.
    return { 12.0f + offset.x, offset.y, std::max (0.0f, width - 24.0f), height };
}

void drawFocusRing (juce::Graphics& g, float width, float height, float cornerRadius)
{
    g.setColour (theme::accent);
    // Inside the bounds: a ring around them would be clipped to its four corners.
    const auto ring = juce::Rectangle<float> (width, height).reduced (std::min ({ 1.0f, width / 2.0f, height / 2.0f }));
    // The ring is already 1 px in, so half of the 2 px stroke reaches the bounds exactly.
    g.drawRoundedRectangle (ring, std::max (cornerRadius - 2.0f, 0.0f), 2.0f);
}

float drawChevron (juce::Graphics& g, juce::Rectangle<float> content)
{
    // A 76 px box gives a 10 px slot and returns 66; a 6 px box gives up all its width.
    const float iw = std::min (content.getWidth(), 10.0f);
    const juce::Rectangle<float> slot (content.getRight() - iw, content.getY(), iw, content.getHeight());
    if (iw <= 0.0f)
        return 0.0f; // no room: a button this narrow shows only its frame
    theme::drawIcon (g, theme::Icon::chevronDown, juce::Rectangle<float> (10.0f, 10.0f).withCentre (slot.getCentre()),
                     theme::textDim, juce::Colours::transparentBlack);
    return content.getWidth() - iw;
}

void drawLine (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
               juce::Rectangle<float> area, juce::Justification justification, bool ellipsis)
{
    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, area, justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred, ellipsis);
}
} // namespace kelmora::ui
