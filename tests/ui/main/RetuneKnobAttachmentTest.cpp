/*
 * Checks how one knob from 0 to 220 drives two parameters: up to 200 it sets the retune speed, and
 * beyond that it sets Ultra while the speed stays at 200. The static conversions are tested with
 * plain numbers, then a fixture joins a real knob to the processor's parameters. There, host
 * values move the knob, while typed values, double-clicks and drags write the parameters. A
 * gesture recorder counts the begin and end around those writes, including when the attachment is
 * destroyed during a drag.
 */
#include "ui/main/RetuneKnobAttachment.h"

#include "processor/PluginProcessor.h"
#include "support/DesktopMouse.h"
#include "support/GestureRecorder.h"
#include "support/MessagePump.h"
#include "ui/controls/Knob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kelmora::test::GestureRecorder;
using kelmora::ui::RetuneKnobAttachment;

namespace
{
// The attachment is declared last and so destroyed first, while the knob and the parameters it was
// given still exist.
struct RetuneFixture : ::testing::Test
{
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    kelmora::ui::theme::Motion motion;
    kelmora::ui::Knob knob { "Retune", kelmora::ui::Knob::Size::large, motion };
    juce::RangedAudioParameter& speed = *processor.apvts.getParameter ("retuneSpeed");
    juce::RangedAudioParameter& ultra = *processor.apvts.getParameter ("ultraRetune");
    std::unique_ptr<RetuneKnobAttachment> attachment;

    RetuneFixture()
    {
        knob.setSize (150, 180);
        attachment = std::make_unique<RetuneKnobAttachment> (knob, speed, ultra);
    }

    float plain (juce::RangedAudioParameter& p) const { return p.convertFrom0to1 (p.getValue()); }

    // Sets a value with no gesture around it, as a host would; the parameter takes 0 to 1, hence
    // the conversion.
    void setPlain (juce::RangedAudioParameter& p, float value)
    {
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }
};
} // namespace

TEST (RetuneKnobRules, KnobPositionTextAndParametersAcrossTheWholeRange)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float retune, ultra;
        double knob;
    };
    // Speed is limited to 0 to 200 before Ultra, limited to 0 to 20, is added: 250 and 2 give 200
    // + 2 = 202. A speed that is not a number falls back to 180, which hides Ultra; such an Ultra
    // counts as 0.
    const Case fromParameters[] = {
        { 180.0f, 0.0f, 180.0 }, { 120.0f, 10.0f, 120.0 }, // Ultra hidden below the fastest speed
        { 200.0f, 5.0f, 205.0 }, { 200.0f, 20.0f, 220.0 }, { 200.0f, 35.0f, 220.0 },
        { 200.0f, -3.0f, 200.0 }, { 200.0f, nan, 200.0 }, { nan, 7.0f, 180.0 }, { 250.0f, 2.0f, 202.0 },
        { -5.0f, 0.0f, 0.0 },
    };
    for (const auto& c : fromParameters)
        EXPECT_DOUBLE_EQ (RetuneKnobAttachment::knobValue (c.retune, c.ultra), c.knob) << c.retune << " " << c.ultra;

    struct Split
    {
        double knob;
        float retune, ultra;
    };
    // The reverse split: 205 gives speed 200 and Ultra 205 - 200 = 5. Values beyond the ends are
    // limited, so 260 acts as 220, and not-a-number gives 180 with Ultra off.
    const Split toParameters[] = {
        { 150.0, 150.0f, 0.0f }, { 200.0, 200.0f, 0.0f }, { 205.0, 200.0f, 5.0f },
        { 220.0, 200.0f, 20.0f }, { 260.0, 200.0f, 20.0f }, { -4.0, 0.0f, 0.0f },
        { std::numeric_limits<double>::quiet_NaN(), 180.0f, 0.0f },
    };
    for (const auto& s : toParameters)
    {
        const auto [r, u] = RetuneKnobAttachment::parametersFor (s.knob);
        EXPECT_FLOAT_EQ (r, s.retune) << s.knob;
        EXPECT_FLOAT_EQ (u, s.ultra) << s.knob;
    }

    struct Text
    {
        double knob;
        const char* text;
    };
    // The knob value is rounded before it is taken from 200: 179.5 becomes 180 and reads 20 ms,
    // where rounding the difference of 20.5 would read 21 ms. Likewise 200.5 becomes 201, the
    // first step of Ultra.
    const Text texts[] = {
        { 180.0, "20 ms" }, { 200.0, "0 ms" }, { 0.0, "200 ms" }, { 205.0, "-5 Ultra" }, { 220.0, "-20 Ultra" },
        { 200.4, "0 ms" }, { 200.5, "-1 Ultra" }, { 179.5, "20 ms" }, // halves away from zero
    };
    for (const auto& t : texts)
        EXPECT_EQ (RetuneKnobAttachment::textFor (t.knob), t.text) << t.knob;

    // One rule serves both ranges, 200 minus the number typed: 35 gives 165 and -12 gives 212.
    // Text without a number counts as 0.
    EXPECT_DOUBLE_EQ (RetuneKnobAttachment::valueFor ("35"), 165.0);
    EXPECT_DOUBLE_EQ (RetuneKnobAttachment::valueFor ("-5 Ultra"), 205.0);
    EXPECT_DOUBLE_EQ (RetuneKnobAttachment::valueFor ("-12"), 212.0);
    EXPECT_DOUBLE_EQ (RetuneKnobAttachment::valueFor ("fast"), 200.0);
}

TEST_F (RetuneFixture, KnobFollowsTheHostAndKeepsTheHiddenUltraValue)
{
    EXPECT_EQ (knob.getMinimum(), 0.0);
    EXPECT_EQ (knob.getMaximum(), 220.0);
    EXPECT_DOUBLE_EQ (knob.getValue(), 180.0);
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "20 ms");

    setPlain (ultra, 10.0f);
    setPlain (speed, 120.0f);
    kelmora::test::dispatchPendingMessages();
    EXPECT_DOUBLE_EQ (knob.getValue(), 120.0);
    EXPECT_FLOAT_EQ (plain (ultra), 10.0f) << "the host's Ultra value stays while it is not shown";

    // The Ultra value kept from before shows again once the speed reaches 200: 200 + 10 = 210.
    setPlain (speed, 200.0f);
    kelmora::test::dispatchPendingMessages();
    EXPECT_DOUBLE_EQ (knob.getValue(), 210.0);
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "-10 Ultra");
}

TEST_F (RetuneFixture, ChangesOutsideADragAreOneCompleteGesturePerChangedParameter)
{
    GestureRecorder host (processor);
    const int s = speed.getParameterIndex(), u = ultra.getParameterIndex();

    struct Step
    {
        const char* typed; // empty: double-click return
        float retune, ultra;
        int speedGestures, ultraGestures; // counted from the start
    };
    const Step steps[] = {
        { "-12", 200.0f, 12.0f, 1, 1 },   // typed into the Ultra range
        { "-30", 200.0f, 20.0f, 1, 2 },   // limited to the knob's end; only Ultra changes
        { "", 180.0f, 0.0f, 2, 3 },       // double-click: back to 180, Ultra off
        { "50 ms", 150.0f, 0.0f, 3, 3 },  // Ultra already off: no gesture on it
    };
    for (const auto& step : steps)
    {
        const double target = *step.typed == 0 ? knob.getDoubleClickReturnValue() : knob.getValueFromText (step.typed);
        // Synchronous notification runs the knob's listeners inside setValue, so parameters and
        // gesture counts can be read straight after.
        knob.setValue (target, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (plain (speed), step.retune) << step.typed;
        EXPECT_FLOAT_EQ (plain (ultra), step.ultra) << step.typed;
        EXPECT_EQ (host.count (GestureRecorder::Kind::begin, s), step.speedGestures) << step.typed;
        EXPECT_EQ (host.count (GestureRecorder::Kind::end, s), step.speedGestures) << step.typed;
        EXPECT_EQ (host.count (GestureRecorder::Kind::begin, u), step.ultraGestures) << step.typed;
        EXPECT_EQ (host.count (GestureRecorder::Kind::end, u), step.ultraGestures) << step.typed;
    }
    EXPECT_DOUBLE_EQ (knob.getValue(), 150.0) << "its own writes do not move the knob back";
}

TEST_F (RetuneFixture, ADragIsOneGestureOnEachParameterEvenWhenOnlyOneChanges)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    setPlain (speed, 100.0f);
    kelmora::test::dispatchPendingMessages();
    // Created after the set-up write, so that only the drag is recorded.
    GestureRecorder host (processor);
    const int s = speed.getParameterIndex(), u = ultra.getParameterIndex();
    {
        kelmora::test::DesktopMouse mouse (knob);
        mouse.move ({ 75.0f, 70.0f });
        mouse.press ({ 75.0f, 70.0f });
        // A smaller y is further up and raises the knob; from 100, these 40 pixels leave it short
        // of 200, so Ultra has nothing to change.
        for (int dy = 5; dy <= 40; dy += 5)
            mouse.drag ({ 75.0f, 70.0f - (float) dy });
        mouse.release ({ 75.0f, 30.0f });
    }
    EXPECT_GT (plain (speed), 100.0f);
    EXPECT_LT (plain (speed), 200.0f);
    for (int index : { s, u })
    {
        EXPECT_EQ (host.count (GestureRecorder::Kind::begin, index), 1) << index;
        EXPECT_EQ (host.count (GestureRecorder::Kind::end, index), 1) << index;
    }
    EXPECT_GT (host.count (GestureRecorder::Kind::change, s), 0);
    EXPECT_EQ (host.count (GestureRecorder::Kind::change, u), 0) << "Ultra stayed 0";
    EXPECT_EQ (host.events.front().kind, GestureRecorder::Kind::begin);
    EXPECT_EQ (host.events.back().kind, GestureRecorder::Kind::end);
}

TEST_F (RetuneFixture, GoingAwayMidDragClosesBothGestures)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    GestureRecorder host (processor);
    kelmora::test::DesktopMouse mouse (knob);
    mouse.move ({ 75.0f, 70.0f });
    mouse.press ({ 75.0f, 70.0f });
    mouse.drag ({ 75.0f, 60.0f });
    attachment.reset(); // the view goes while the finger is still down
    // Counted before the mouse is released, so the end of each gesture can only have come from
    // destroying the attachment.
    for (const auto* p : { &speed, &ultra })
    {
        EXPECT_EQ (host.count (GestureRecorder::Kind::begin, p->getParameterIndex()), 1);
        EXPECT_EQ (host.count (GestureRecorder::Kind::end, p->getParameterIndex()), 1);
    }
    // The knob outlives its attachment and must take the release without it.
    mouse.release ({ 75.0f, 60.0f });
}
