/*
 * Answers where a rectangle lies among the displays. Each query goes through userAreas, which
 * calls the stored source and drops empty areas, so the system's displays and a fixed list are
 * handled alike. The order of the list matters: primary takes the first area, and areaHolding
 * prefers the earlier of two equal ones.
 */
#include "ui/main/DisplayAreas.h"

#include <limits>

namespace kelmora::ui
{
DisplayAreas DisplayAreas::system()
{
    return DisplayAreas (std::function<juce::Array<juce::Rectangle<int>>()> (
        []
        {
            juce::Array<juce::Rectangle<int>> areas;
            const auto& displays = juce::Desktop::getInstance().getDisplays();
            if (const auto* primary = displays.getPrimaryDisplay())
                areas.add (primary->userArea);
            // The main display was added above; skipping it here keeps it from being listed twice.
            for (const auto& display : displays.displays)
                if (! display.isMain)
                    areas.add (display.userArea);
            return areas;
        }));
}

// The list is copied into an Array because an initializer_list's elements do not outlive the call.
DisplayAreas::DisplayAreas (std::initializer_list<juce::Rectangle<int>> areas)
    : source ([list = juce::Array<juce::Rectangle<int>> (areas)] { return list; })
{
}

DisplayAreas::DisplayAreas (std::function<juce::Array<juce::Rectangle<int>>()> areaSource) : source (std::move (areaSource))
{
}

juce::Array<juce::Rectangle<int>> DisplayAreas::userAreas() const
{
    auto areas = source();
    areas.removeIf ([] (const juce::Rectangle<int>& area) { return area.isEmpty(); });
    return areas;
}

juce::Rectangle<int> DisplayAreas::primary() const
{
    const auto areas = userAreas();
    return areas.isEmpty() ? juce::Rectangle<int>() : areas.getFirst();
}

juce::Rectangle<int> DisplayAreas::areaHolding (juce::Rectangle<int> r) const
{
    juce::Rectangle<int> best;
    juce::int64 bestOverlap = 0;
    double bestDistance = std::numeric_limits<double>::max();
    for (const auto& area : userAreas())
    {
        const auto common = area.getIntersection (r);
        // Widened before multiplying, so a large area cannot overflow an int.
        const auto overlap = (juce::int64) common.getWidth() * common.getHeight();
        const auto distance = area.getConstrainedPoint (r.getCentre()).getDistanceFrom (r.getCentre());
        // Distance counts only until some overlap is found. With 3000 square pixels on the first
        // display and 7000 on the second, the second wins.
        if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && distance < bestDistance))
        {
            best = area;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return best;
}

bool DisplayAreas::showsPartOf (juce::Rectangle<int> r) const
{
    const auto areas = userAreas();
    if (areas.isEmpty())
        return true;
    // Sharing only an edge does not count as lying on the display.
    for (const auto& area : areas)
        if (area.intersects (r))
            return true;
    return false;
}
} // namespace kelmora::ui
