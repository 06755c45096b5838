/*
 * Checks a level meter that is advanced by hand: each update() takes a linear amplitude, two
 * colours and the frame's duration, moves the bar and its peak marker, and reports whether a
 * repaint is needed. Because time is passed in, the rise, fall and hold can be tested exactly and
 * without waiting. The drawing test then paints the meter in both orientations and samples single
 * pixels for the bar, track, marker and clip lamp.
 */
#include "ui/controls/LevelMeter.h"

#include "support/PaintProbe.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelmora::ui;
using kelmora::test::nearColour;

namespace
{
constexpr double kFrame = 1.0 / 60.0;
const juce::Colour kBar { 0xff8c929b }, kPeak { 0xffc9ccd1 };

// Makes a single left click at (1, 1), which is far from the lamp at the right end, so it shows
// that a click on the bar clears the lamp too.
juce::MouseEvent clickOn (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), { 1.0f, 1.0f }, juce::ModifierKeys::leftButtonModifier,
             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, { 1.0f, 1.0f }, now, 1, false };
}
} // namespace

TEST (LevelMeter, MapsAmplitudeOntoTheSixtyDecibelScale)
{
    struct Case
    {
        float level, position;
    };
    // The position is (dB + 60) / 60, limited to 0 and 1. An amplitude of 0.01 is -40 dB and gives
    // 20 / 60 = 1/3; 4.0 is about +12 dB and stays at 1.
    for (auto c : { Case { 0.0f, 0.0f }, Case { 1e-6f, 0.0f }, Case { 0.001f, 0.0f }, Case { 0.01f, 1.0f / 3.0f },
                    Case { 0.1f, 2.0f / 3.0f }, Case { 0.5f, (20.0f * std::log10 (0.5f) + 60.0f) / 60.0f },
                    Case { 1.0f, 1.0f }, Case { 4.0f, 1.0f } })
        EXPECT_NEAR (LevelMeter::scalePosition (c.level), c.position, 1e-5f) << "level " << c.level;
}

TEST (LevelMeter, RisesFastFallsSlowlyAndIndependentlyOfTheFrameRate)
{
    LevelMeter meter;
    EXPECT_TRUE (meter.update (0.0f, kBar, kPeak, kFrame)) << "the first update brings the colours";
    EXPECT_FALSE (meter.update (0.0f, kBar, kPeak, kFrame)) << "nothing moved";

    meter.update (1.0f, kBar, kPeak, kFrame);
    EXPECT_NEAR (meter.shown, 0.5f, 1e-6f) << "half way to a loud frame per 1/60 s";
    meter.update (1.0f, kBar, kPeak, 2.0 * kFrame);
    // Each 1/60 s halves the distance, so a double frame leaves a quarter of it: 1 - 0.5 * 0.25 =
    // 0.875.
    EXPECT_NEAR (meter.shown, 0.875f, 1e-5f) << "a frame twice as long covers two steps";

    LevelMeter falling;
    falling.shown = falling.peak = 1.0f;
    falling.update (0.0f, kBar, kPeak, kFrame);
    EXPECT_NEAR (falling.shown, 0.93f, 1e-6f);
    falling.update (0.0f, kBar, kPeak, 3.0 * kFrame);
    EXPECT_NEAR (falling.shown, 0.93f * std::pow (0.93f, 3.0f), 1e-5f);
    EXPECT_TRUE (meter.update (1.0f, kBar, juce::Colours::red, kFrame)) << "a new colour repaints";
}

TEST (LevelMeter, PeakHoldsOneSecondThenFallsAtItsRateButNeverBelowTheBar)
{
    LevelMeter meter;
    meter.update (1.0f, kBar, kPeak, kFrame); // bar and marker at 0.5
    ASSERT_NEAR (meter.peak, 0.5f, 1e-6f);

    double t = 0.0;
    // Runs 59 frames, about 0.983 s, which stops just short of the one-second hold.
    while (t < 0.98)
    {
        meter.update (0.0f, kBar, kPeak, kFrame);
        t += kFrame;
    }
    EXPECT_NEAR (meter.peak, 0.5f, 1e-6f) << "held for the first second";

    for (int i = 0; i < 30; ++i) // half a second more
        meter.update (0.0f, kBar, kPeak, kFrame);
    // The tolerance is two frames of fall, 0.012, because the hold runs out slightly before or
    // after the half second being measured.
    EXPECT_NEAR (meter.peak, 0.5f - 0.36f * 0.5f, 0.36f * 2.0f * (float) kFrame) << "falls 0.36 of the scale per second";

    LevelMeter steady; // a held signal keeps the marker on the bar
    for (int i = 0; i < 200; ++i)
        steady.update (0.1f, kBar, kPeak, kFrame);
    EXPECT_NEAR (steady.peak, steady.shown, 1e-6f);
    // With the hold used up, one frame would lower the marker by 0.006, but it is only 0.001 above
    // the bar. It must stop at the bar instead of passing it.
    steady.peakHold = 0.0f;
    steady.peak = steady.shown + 0.001f;
    steady.update (0.1f, kBar, kPeak, kFrame);
    EXPECT_GE (steady.peak, steady.shown);
}

TEST (LevelMeter, DrawsAcrossWithALampOrUpwardWithout)
{
    kelmora::ui::theme::setPalette (false);
    LevelMeter meter;
    // One loud frame brings bar and marker to 0.5, which is x 50 on the 100 px bar; the pixels at
    // 20, 49 and 80 are chosen around it.
    meter.update (1.0f, kBar, kPeak, kFrame);
    meter.clip = true;

    meter.setSize (112, 8); // bar 100 px, lamp zone 12 px
    auto across = kelmora::test::paintInto (112, 8, [&] (juce::Graphics& g) { meter.paint (g); });
    EXPECT_TRUE (nearColour (across.getPixelAt (20, 4), kBar)) << "bar from the left";
    EXPECT_TRUE (nearColour (across.getPixelAt (80, 4), theme::panelEdge)) << "track beyond the bar";
    EXPECT_TRUE (nearColour (across.getPixelAt (49, 4), kPeak)) << "marker just below the 0.5 point";
    EXPECT_TRUE (nearColour (across.getPixelAt (106, 4), juce::Colour (0xffe5484d))) << "lamp lit";

    meter.mouseDown (clickOn (meter));
    EXPECT_FALSE (meter.clip);
    across = kelmora::test::paintInto (112, 8, [&] (juce::Graphics& g) { meter.paint (g); });
    EXPECT_TRUE (nearColour (across.getPixelAt (106, 4), theme::panelEdge)) << "lamp cleared by the click";
    meter.mouseDown (clickOn (meter));
    EXPECT_FALSE (meter.clip) << "a click with the lamp off changes nothing";

    // The clip flag is set again so that the missing lamp below is due to the upright shape and
    // not to a cleared flag.
    meter.clip = true;
    meter.setSize (8, 100);
    const auto up = kelmora::test::paintInto (8, 100, [&] (juce::Graphics& g) { meter.paint (g); });
    EXPECT_TRUE (nearColour (up.getPixelAt (4, 80), kBar)) << "bar from the bottom";
    EXPECT_TRUE (nearColour (up.getPixelAt (4, 20), theme::panelEdge));
    for (int y = 0; y < 100; ++y)
        EXPECT_FALSE (nearColour (up.getPixelAt (4, y), juce::Colour (0xffe5484d), 40)) << "no lamp, y " << y;
}
