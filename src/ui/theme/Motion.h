#pragma once

namespace kelmora::ui::theme
{
/**
    Animation timing of one editor window. The editor owns it and rewrites it on
    every display-refresh frame; animated controls read it through a const
    reference. Message thread only.
*/
struct Motion
{
    double time = 0.0;               // time stamp of the current frame, seconds
    double interval = 1.0 / 60.0;    // seconds since the previous frame, at most 0.1
    float bypassBlend = 0.0f;        // eased bypass state: 0 running .. 1 bypassed
    bool reduceMotion = false;       // the user's "reduceMotion" setting: eased values jump
};
} // namespace kelmora::ui::theme
