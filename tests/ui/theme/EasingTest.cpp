#include "ui/theme/Easing.h"

#include <gtest/gtest.h>

#include <cmath>

using kelmora::ui::theme::easeOut;

namespace
{
// The curve's y at x = t found by bisection on the Bezier parameter: slow but sure.
double referenceEaseOut (double t)
{
    const auto bezier = [] (double u, double p1, double p2)
    { return 3.0 * (1 - u) * (1 - u) * u * p1 + 3.0 * (1 - u) * u * u * p2 + u * u * u; };
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (bezier (mid, 0.2, 0.2) < t ? lo : hi) = mid;
    }
    return bezier (0.5 * (lo + hi), 0.8, 1.0);
}
} // namespace

TEST (EaseOut, EndsAndClampedInputs)
{
    EXPECT_FLOAT_EQ (easeOut (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (easeOut (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (easeOut (-3.0f), 0.0f);
    EXPECT_FLOAT_EQ (easeOut (7.5f), 1.0f);
}

TEST (EaseOut, FollowsTheCurveRisesMonotonicallyAndSteeplyAtFirst)
{
    float previous = 0.0f;
    for (int i = 0; i <= 1000; ++i)
    {
        const float t = (float) i / 1000.0f;
        const float y = easeOut (t);
        EXPECT_NEAR (y, referenceEaseOut (t), 2.0e-3) << "t " << t;
        EXPECT_GE (y, previous) << "t " << t;
        previous = y;
    }
    // A tenth of the way in, over a third of the way there.
    EXPECT_GT (easeOut (0.1f), 0.35f);
    EXPECT_GT (easeOut (0.5f), 0.9f);
}
