#pragma once

namespace kelmora::ui::theme
{
/** Ease-out along the cubic Bezier (0,0) (0.2,0.8) (0.2,1) (1,1): rises steeply at
    first and settles gently. t is clamped to 0..1; the ends map to 0 and 1. */
float easeOut (float t);
} // namespace kelmora::ui::theme
