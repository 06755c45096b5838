#pragma once

namespace kelmora::ui::radial
{
/** What lies under a point of the radial menu; the roll and the menu talk about
    targets with it. */
struct Hit
{
    enum Kind : int
    {
        centre = 0,  ///< the dead zone in the middle; index -1
        tool = 1,    ///< a sector of the ring; index 0..7
        gap = 2,     ///< between ring and arc, or in the arc's band beside its chips; index -1
        action = 3,  ///< a chip of the open arc; index into the open tool's actions
        outside = 4  ///< outside the menu; index -1. {outside, -1} also means "no target"
    };

    int kind = outside;
    int index = -1;

    bool operator== (const Hit&) const = default;
};
} // namespace kelmora::ui::radial
