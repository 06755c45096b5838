#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>

namespace kelmora::ui
{
/**
    The user areas of the displays a window can be put on, the primary display's
    first: the system's, read afresh each time (a display may come or go while the
    program runs), or a fixed list, which lets a test put displays side by side.
    Empty areas are left out; no area at all means the displays are unknown.
    Message thread only.
*/
class DisplayAreas
{
public:
    /** The system's displays. */
    static DisplayAreas system();

    /** A fixed list of user areas, the primary display's first. */
    DisplayAreas (std::initializer_list<juce::Rectangle<int>> areas);

    juce::Array<juce::Rectangle<int>> userAreas() const;

    /** The primary display's user area; empty when none is known. */
    juce::Rectangle<int> primary() const;

    /** The user area that holds the largest part of r; when none holds any of it,
        the nearest one; empty when no display is known. */
    juce::Rectangle<int> areaHolding (juce::Rectangle<int> r) const;

    /** Whether some part of r lies on a display (true when no display is known). */
    bool showsPartOf (juce::Rectangle<int> r) const;

private:
    explicit DisplayAreas (std::function<juce::Array<juce::Rectangle<int>>()> source);

    std::function<juce::Array<juce::Rectangle<int>>()> source;
};
} // namespace kelmora::ui
