/*
 * Covers a three-segment selector bound to a ranged parameter. The parameter is the source of
 * truth: a click writes to it as one gesture, and the selected index, the button states and the
 * sliding highlight follow its value. The tests change the parameter directly, compare the layout
 * in pixels, and click through a real window with a recorder on the host side. The highlight moves
 * only when stepHighlight() is called, so its animation is checked step by step.
 */
#include "ui/controls/ModeSelector.h"

#include "processor/PluginProcessor.h"
#include "support/DesktopMouse.h"
#include "support/GestureRecorder.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using namespace kelmora::ui;
using kelmora::test::GestureRecorder;

namespace
{
// Packs the three toggle states into bits 1, 2 and 4. Comparing with 1 << selected then catches a
// wrong segment as well as none (0) or two at once (such as 3).
int segmentsOn (ModeSelector& s)
{
    return (s.naturalButton.getToggleState() ? 1 : 0) + (s.balancedButton.getToggleState() ? 2 : 0)
           + (s.hardButton.getToggleState() ? 4 : 0);
}
} // namespace

// The selector follows any ranged parameter: values outside the three choices
// select the nearest segment, halves go to the even one.
TEST (ModeSelector, SelectsTheNearestSegmentForEveryParameterValue)
{
    kelmora::test::ScopedMessageThread messageThread;
    juce::AudioParameterFloat wide ({ "wide", 1 }, "Wide", -5.0f, 10.0f, 0.0f);
    theme::Motion motion;
    ModeSelector selector (wide, motion);

    struct Case
    {
        float value;
        int selected;
    };
    // The halves show the rounding to even: 0.5 goes down to 0 and 1.5 goes up to 2. Values of -1
    // and 7 are limited to the end segments.
    for (auto c : { Case { 0.0f, 0 }, Case { 0.5f, 0 }, Case { 1.0f, 1 }, Case { 1.5f, 2 }, Case { 2.0f, 2 },
                    Case { -1.0f, 0 }, Case { 7.0f, 2 } })
    {
        wide.setValueNotifyingHost (wide.convertTo0to1 (c.value));
        // Read straight after the change with no messages dispatched, so the selector must follow
        // at once when the parameter is set on the message thread.
        EXPECT_EQ (selector.selected, c.selected) << "value " << c.value;
        EXPECT_EQ (segmentsOn (selector), 1 << c.selected) << "exactly the selected segment is on";
    }
}

TEST (ModeSelector, LaysTheSegmentsOutInsideItsWell)
{
    kelmora::test::ScopedMessageThread messageThread;
    juce::AudioParameterChoice mode ({ "mode", 1 }, "Mode", { "Natural", "Balanced", "Hard" }, 1);
    theme::Motion motion;
    ModeSelector selector (mode, motion);
    EXPECT_EQ (selector.selected, 1) << "the current value at construction";

    selector.setSize (200, 28); // inner 196 x 24, segments (196 - 4) / 3 = 64
    // Segments advance by 66 px, their 64 px width plus a 2 px gap: 2, 68, 134. The last ends at
    // 198, which leaves the same 2 px margin as on the left.
    EXPECT_EQ (selector.naturalButton.getBounds(), juce::Rectangle<int> (2, 2, 64, 24));
    EXPECT_EQ (selector.balancedButton.getBounds(), juce::Rectangle<int> (68, 2, 64, 24));
    EXPECT_EQ (selector.hardButton.getBounds(), juce::Rectangle<int> (134, 2, 64, 24));

    // Here the 2 px margins exceed the 3 px size, so the widths must stop at zero and not turn
    // negative.
    selector.setSize (3, 3); // nothing to share out
    EXPECT_EQ (selector.hardButton.getWidth(), 0);
    EXPECT_EQ (selector.naturalButton.getBounds(), juce::Rectangle<int> (2, 2, 0, 0));
}

TEST (ModeSelector, AClickIsOneGestureAndTheHighlightFollowsTheParameter)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    auto* mode = processor.apvts.getParameter ("mode");
    const int index = mode->getParameterIndex();
    theme::Motion motion;
    ModeSelector selector (*mode, motion);
    selector.setSize (200, 28);
    // The first step has no earlier position to slide from. Doing it here also gives the later
    // slide a known start at 68.
    selector.stepHighlight();
    EXPECT_EQ (selector.highlightX, 68.0f) << "placed at once the first time";

    GestureRecorder host (processor);
    kelmora::test::DesktopMouse mouse (selector);
    mouse.click ({ 100.0f, 14.0f }); // "Balanced", already selected
    EXPECT_TRUE (host.events.empty()) << "nothing happens when the parameter already holds the choice";
    EXPECT_EQ (segmentsOn (selector), 2) << "the selected segment does not toggle itself off";

    mouse.click ({ 160.0f, 14.0f }); // "Hard"
    EXPECT_EQ (host.count (GestureRecorder::Kind::begin, index), 1);
    EXPECT_EQ (host.count (GestureRecorder::Kind::end, index), 1);
    EXPECT_EQ (host.count (GestureRecorder::Kind::change, index), 1);
    EXPECT_FLOAT_EQ (host.lastValue (index), mode->getValue());
    EXPECT_EQ (juce::roundToInt (mode->convertFrom0to1 (mode->getValue())), 2);
    EXPECT_EQ (selector.selected, 2);
    EXPECT_EQ (segmentsOn (selector), 4);

    motion.interval = 1.0 / 60.0;
    selector.stepHighlight();
    // One 1/60 s step covers 0.22 of the 66 px between the segments, so the highlight reaches
    // about 82.5.
    EXPECT_NEAR (selector.highlightX, 68.0f + 66.0f * 0.22f, 1e-3f) << "slides toward the new segment";
    motion.reduceMotion = true;
    selector.stepHighlight();
    EXPECT_EQ (selector.highlightX, 134.0f) << "jumps with reduced motion";
}
