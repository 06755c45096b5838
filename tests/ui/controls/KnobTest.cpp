/*
 * Exercises a rotary knob as an animated drawing, as a text entry and as a parameter control. The
 * fixture tests drive it without a window: they set a value, call tick() to advance the animation
 * by one frame, and then read its fields or probe the pixels it paints. The other two tests attach
 * a knob to a processor parameter and record what the host sees, since both typing and dragging
 * must arrive as one begin and end pair. All of the knobs read a Motion object passed at
 * construction, through which the tests change the frame interval, the bypass fade and reduced
 * motion.
 */
#include "ui/controls/Knob.h"

#include "processor/PluginProcessor.h"
#include "support/DesktopMouse.h"
#include "support/GestureRecorder.h"
#include "support/MessagePump.h"
#include "support/PaintProbe.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelmora::ui;
using kelmora::test::GestureRecorder;
using kelmora::test::nearColour;

namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;

// A large knob 110 x 136: its centre is at (55, 65) and its track radius 40.
struct KnobFixture : ::testing::Test
{
    // Declared first so that it is constructed before the knob and destroyed after it; motion
    // likewise has to precede the knob that is built with it.
    kelmora::test::ScopedMessageThread messageThread;
    theme::Motion motion;
    Knob knob { "Amount", Knob::Size::large, motion };
    const juce::Point<float> centre { 55.0f, 65.0f };

    KnobFixture()
    {
        // The palette is shared by the whole program, so it is set here to keep the colour
        // comparisons independent of whichever test ran before.
        theme::setPalette (false);
        knob.setRange (0.0, 100.0, 0.1);
        knob.setValue (40.0, juce::dontSendNotification);
        knob.setSize (110, 136);
    }

    juce::Image paint()
    {
        return kelmora::test::paintInto (110, 136, [this] (juce::Graphics& g) { knob.paint (g); });
    }

    // The pixel on the track at a JUCE arc angle, off the value arc's core line.
    juce::Colour trackPixel (const juce::Image& image, float angle)
    {
        // JUCE arc angles run clockwise from 12 o'clock, so x takes the sine and y subtracts the
        // cosine. The radius lies 1.6 px outside the track's centre line. At -0.5 pi this reads
        // pixel (13, 65), at 0 it reads (55, 23).
        const float r = 41.6f;
        return image.getPixelAt (juce::roundToInt (centre.x + r * std::sin (angle)),
                                 juce::roundToInt (centre.y - r * std::cos (angle)));
    }

    // Builds the event by hand, so no display is needed. The press position equals the current
    // one, the click count is 2 and the drag flag is false.
    juce::MouseEvent doubleClickAt (juce::Point<float> p)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &knob, &knob, now, p, now, 2, false };
    }
};
} // namespace

TEST_F (KnobFixture, FirstTickSnapsToTheValueAndAsksForAPaint)
{
    // A shown value of -1 marks a knob that has not been ticked yet; the first tick then jumps to
    // the value's proportion, 40 of 100 = 0.4, instead of easing from somewhere.
    EXPECT_EQ (knob.shown, -1.0f);
    EXPECT_TRUE (knob.tick());
    EXPECT_FLOAT_EQ (knob.shown, 0.4f);
    EXPECT_FALSE (knob.tick()) << "nothing moved";

    motion.bypassBlend = 0.5f;
    EXPECT_TRUE (knob.tick()) << "a bypass fade repaints";
}

TEST_F (KnobFixture, ValueEasesAtItsFrameRateIndependentRateUnlessMotionIsReduced)
{
    knob.tick();
    knob.setValue (100.0, juce::dontSendNotification);
    motion.interval = 1.0 / 30.0;
    EXPECT_TRUE (knob.tick());
    // A 1/60 s step leaves 0.82 of the distance, so a 1/30 s frame must leave 0.82 squared =
    // 0.6724. From 0.4 toward 1.0 that gives 0.4 + 0.6 * 0.3276, about 0.597.
    EXPECT_NEAR (knob.shown, 0.4f + 0.6f * (1.0f - 0.82f * 0.82f), 1e-5f);

    motion.reduceMotion = true;
    knob.setValue (0.0, juce::dontSendNotification);
    knob.setEnabled (false);
    knob.tick();
    EXPECT_EQ (knob.shown, 0.0f) << "reduced motion shows the value at once";
    // The enabled mix heads from 1 to 0.38, a distance of 0.62. Two steps that each keep 0.7 leave
    // 0.49 of it, so the mix is 1 - 0.62 * 0.51, about 0.684, even though the value itself has
    // jumped.
    EXPECT_NEAR (knob.enabledMix, 1.0f - 0.62f * (1.0f - 0.7f * 0.7f), 1e-5f) << "enablement still eases";
}

TEST_F (KnobFixture, ValueArcStartsOnlyAboveTheSmallestVisibleValue)
{
    struct Case
    {
        double value;
        bool arc;
    };
    for (auto c : { Case { 0.0, false }, Case { 0.3, false }, Case { 1.0, true }, Case { 40.0, true } })
    {
        knob.setValue (c.value, juce::dontSendNotification);
        // Putting the unticked marker back makes the next tick snap. Otherwise the knob would
        // still be easing from the previous case's value when it is painted.
        knob.shown = -1.0f;
        knob.tick();
        // The probe sits just 0.03 rad past the arc's start at -0.75 pi, so even a short arc
        // reaches it: value 1.0 must already cover this pixel, while 0.3 must leave the bare
        // track.
        const auto pixel = trackPixel (paint(), -0.75f * kPi + 0.03f);
        EXPECT_TRUE (nearColour (pixel, c.arc ? theme::knobArcRest : theme::knobTrack, 12))
            << "value " << c.value << " pixel " << pixel.toDisplayString (true);
    }
}

TEST_F (KnobFixture, DisabledKnobFadesAndGreysItsArc)
{
    knob.tick();
    knob.setEnabled (false);
    // Enough frames for the fade to settle, so the alpha and colours below are those of the
    // resting disabled state.
    for (int i = 0; i < 200; ++i)
        knob.tick();
    EXPECT_NEAR (knob.enabledMix, 0.38f, 1e-3f);

    const auto image = paint();
    const auto arc = trackPixel (image, -0.5f * kPi);       // 9 o'clock: on the value arc (40 %)
    const auto track = trackPixel (image, 0.0f);             // 12 o'clock: bare track
    // The fade shows up as alpha in the painted image, about 97 of 255. The colour checks then
    // force the alpha to opaque, so that they compare hue and brightness alone.
    EXPECT_NEAR (arc.getAlpha(), 0.38f * 255.0f, 4.0f);
    EXPECT_TRUE (nearColour (arc.withAlpha (1.0f), theme::strokeStrong, 6)) << arc.toDisplayString (true);
    EXPECT_TRUE (nearColour (track.withAlpha (1.0f), theme::knobTrack, 6)) << track.toDisplayString (true);

    // This point lies in the value box, where an enabled knob opens its entry, so only the
    // disabled state can keep it closed.
    knob.mouseDoubleClick (doubleClickAt ({ 55.0f, 126.0f }));
    EXPECT_FALSE (knob.typing) << "a disabled knob takes no typed value";
}

TEST_F (KnobFixture, DoubleClickOpensTheEntryOnlyInTheValueBox)
{
    struct Case
    {
        juce::Point<float> at;
        bool opens;
    };
    // An 84 px box centred in 110 px spans x 13 to 97, which puts 10 just outside and 96 just
    // inside.
    for (auto c : { Case { { 55.0f, 7.0f }, false },     // label
                    Case { centre, false },              // dial
                    Case { { 10.0f, 126.0f }, false },   // beside the 84 px value box
                    Case { { 55.0f, 126.0f }, true },    // value box
                    Case { { 96.0f, 133.0f }, true } })  // its lower right corner
    {
        knob.mouseDoubleClick (doubleClickAt (c.at));
        EXPECT_EQ (knob.typing, c.opens) << c.at.toString();
        EXPECT_EQ (knob.editor.isVisible(), c.opens);
        // Closes the entry without committing, so each case starts from a closed editor; it must
        // also be harmless when the click opened nothing.
        knob.finishTyping (false);
        EXPECT_FALSE (knob.editor.isVisible());
    }
}

// Typed text goes through the parameter's own text conversion and clamps to
// its range; escape and an empty entry keep the value; a commit is one gesture.
TEST (KnobTypedEntry, ParsesUnitsClampsAndKeepsTheValueOnEscapeOrEmptyText)
{
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    theme::Motion motion;

    struct Case
    {
        const char* id;
        const char* typed;
        bool commit;
        double expected;
    };
    const Case cases[] = {
        { "inputGain", "6.5 dB", true, 6.5 },
        { "inputGain", "+30 dB", true, 24.0 },
        { "inputGain", "-100", true, -24.0 },
        { "inputGain", "12", false, 0.0 },   // escape
        { "inputGain", "   ", true, 0.0 },   // empty
        { "retuneSpeed", "20 ms", true, 180.0 }, // the text is the retune time: 200 - speed
        { "dryWet", "150 %", true, 100.0 },
    };
    for (const auto& c : cases)
    {
        auto* parameter = processor.apvts.getParameter (c.id);
        ASSERT_NE (parameter, nullptr);
        // Resetting happens before the attachment and the recorder exist, so it is not counted as
        // a gesture. The value is then read back in real units as the one that escape or blank
        // text must keep.
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        const double before = parameter->convertFrom0to1 (parameter->getValue());

        Knob knob (c.id, Knob::Size::small, motion);
        knob.setSize (80, 100);
        // Gives the knob the parameter's range and text conversion. It is declared after the knob
        // so that it is destroyed first, while the slider it unregisters from still exists.
        juce::SliderParameterAttachment attachment (*parameter, knob);
        GestureRecorder host (processor);

        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> box (40.0f, 92.0f);
        knob.mouseDoubleClick ({ juce::Desktop::getInstance().getMainMouseSource(), box, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &knob, &knob, now, box, now, 2, false });
        ASSERT_TRUE (knob.typing);
        // Sets the text without a change notification; the return or escape callback called next
        // is what ends the entry.
        knob.editor.setText (c.typed, false);
        if (c.commit)
            knob.editor.onReturnKey();
        else
            knob.editor.onEscapeKey();
        EXPECT_FALSE (knob.typing);

        // Escape and blank text fall back to the value read beforehand, so the table's expected
        // number counts only for a real commit.
        const double expected = c.commit && juce::String (c.typed).trim().isNotEmpty() ? c.expected : before;
        const double after = parameter->convertFrom0to1 (parameter->getValue());
        EXPECT_NEAR (after, expected, 1e-3) << c.id << " '" << c.typed << "'";
        EXPECT_NEAR (knob.getValue(), expected, 1e-3);
        const int index = parameter->getParameterIndex();
        // A commit that lands on the value already held must not open a gesture, so the expected
        // count comes from comparing values and not from the commit flag.
        const int gestures = expected != before ? 1 : 0;
        EXPECT_EQ (host.count (GestureRecorder::Kind::begin, index), gestures) << c.id << " '" << c.typed << "'";
        EXPECT_EQ (host.count (GestureRecorder::Kind::end, index), gestures);
    }
}

TEST (KnobDrag, OneDragIsOneHostGestureEndingOnTheValueTheHostReads)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    theme::Motion motion;
    auto* parameter = processor.apvts.getParameter ("humanize");
    const int index = parameter->getParameterIndex();

    Knob knob ("Humanize", Knob::Size::small, motion);
    knob.setSize (80, 100);
    juce::SliderParameterAttachment attachment (*parameter, knob);
    GestureRecorder host (processor);
    {
        kelmora::test::DesktopMouse mouse (knob);
        mouse.move ({ 40.0f, 50.0f });
        EXPECT_TRUE (knob.isMouseOver());
        mouse.press ({ 40.0f, 50.0f });
        // Moves up in eighteen 5 px steps and leaves the knob at the top: the last point is y = 50
        // - 90 = -40. The release uses that same point, so it adds no travel.
        for (int dy = 5; dy <= 90; dy += 5)
            mouse.drag ({ 40.0f, 50.0f - (float) dy });
        EXPECT_TRUE (knob.isMouseButtonDown());
        knob.tick();
        // While the button is held, one tick must bring the drawn value fully to the slider's,
        // with no lag behind the pointer.
        EXPECT_FLOAT_EQ (knob.shown, (float) knob.valueToProportionOfLength (knob.getValue())) << "no easing under the finger";
        mouse.release ({ 40.0f, -40.0f });
    }

    EXPECT_EQ (host.count (GestureRecorder::Kind::begin, index), 1);
    EXPECT_EQ (host.count (GestureRecorder::Kind::end, index), 1);
    EXPECT_GT (host.count (GestureRecorder::Kind::change, index), 0);
    // Begin must come first and end last, so that no change reaches the host outside the gesture.
    EXPECT_EQ (host.events.front().kind, GestureRecorder::Kind::begin);
    EXPECT_EQ (host.events.back().kind, GestureRecorder::Kind::end);
    EXPECT_NEAR (knob.getValue(), 50.0, 1.0) << "90 px of the small knob's 180 px range";
    EXPECT_FLOAT_EQ (host.lastValue (index), parameter->getValue());
    EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), knob.getValue(), 1e-4);
}
