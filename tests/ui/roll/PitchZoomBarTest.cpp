#include "ui/roll/PitchZoomBar.h"
#include "ui/roll/ManualRoll.h"

#include "RollHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using kelmora::test::RollHarness;
using kelmora::ui::PitchZoomBar;

namespace
{
/** A roll 424 px tall: the bar's scale runs from y 24 (pitch 108) to 424 (pitch 12). */
struct BarHarness : RollHarness
{
    PitchZoomBar& bar;
    int viewCalls = 0;

    explicit BarHarness (int rollHeight = 424) : bar (*(roll->setSize (width, rollHeight), roll->pitchBar))
    {
        roll->view = { 0.0, 4.0, 48.0f, 72.0f };
        roll->onViewChanged = [this] { ++viewCalls; };
    }

    void press (float y) { bar.mouseDown (mouse (bar, { 7.0f, y })); }
    void drag (float y) { bar.mouseDrag (mouse (bar, { 7.0f, y })); }
    void release (float y) { bar.mouseUp (mouse (bar, { 7.0f, y })); }
};

void expectRange (const kelmora::manual::ViewRange& view, double low, double high)
{
    EXPECT_NEAR (view.low, low, 1e-3);
    EXPECT_NEAR (view.high, high, 1e-3);
}
} // namespace

TEST (PitchZoomBar, ThumbCoversTheVisibleRange)
{
    BarHarness h;
    EXPECT_EQ (h.bar.handle(), juce::Rectangle<float> (2.0f, 174.0f, 10.0f, 100.0f));
    h.roll->view.low = 60.0f; // a range the view would never keep: the thumb is still 8 px
    h.roll->view.high = 60.5f;
    EXPECT_FLOAT_EQ (h.bar.handle().getHeight(), 8.0f);
}

TEST (PitchZoomBar, PressesPickAGripTheThumbOrAJump)
{
    {
        BarHarness h;
        h.press (179.0f); // 5 px below the top
        EXPECT_EQ (h.bar.dragMode, 2);
        h.release (179.0f);
        h.press (270.0f); // 4 px above the bottom
        EXPECT_EQ (h.bar.dragMode, 3);
        h.release (270.0f);
        h.press (220.0f);
        EXPECT_EQ (h.bar.dragMode, 1);
        h.release (220.0f);
        EXPECT_EQ (h.bar.dragMode, 0);
        EXPECT_EQ (h.viewCalls, 0) << "pressing the thumb moves nothing";
    }
    {
        BarHarness h; // a thumb 10 px tall: 4 px above its bottom is within 8 px of its top too
        h.roll->view = { 0.0, 4.0, 60.0f, 62.4f };
        const auto thumb = h.bar.handle();
        ASSERT_NEAR (thumb.getHeight(), 10.0f, 1e-3f);
        h.press (thumb.getBottom() - 4.0f);
        EXPECT_EQ (h.bar.dragMode, 2);
    }
}

TEST (PitchZoomBar, DragsScrollAndZoomWithinLimits)
{
    {
        BarHarness h;
        h.press (274.0f); // bottom grip
        h.drag (24.0f);   // far past the top end
        expectRange (h.roll->view, 66.0, 72.0);
        h.drag (0.0f);
        expectRange (h.roll->view, 66.0, 72.0);
        EXPECT_EQ (h.roll->interactionUntil, h.now + 2000.0);
    }
    {
        BarHarness h;
        h.press (174.0f); // top grip, dragged down 50 px = 12 semitones
        h.drag (224.0f);
        expectRange (h.roll->view, 48.0, 60.0);
    }
    {
        BarHarness h;
        h.press (324.0f); // beside the thumb, at pitch 36: centred there at once
        expectRange (h.roll->view, 24.0, 48.0);
        EXPECT_EQ (h.viewCalls, 1);
        EXPECT_EQ (h.bar.dragMode, 1);
        h.drag (374.0f); // and the drag carries on moving the range
        expectRange (h.roll->view, 12.0, 36.0);
        h.drag (424.0f); // stopped at the bottom of the scale
        expectRange (h.roll->view, 12.0, 36.0);
    }
}

TEST (PitchZoomBar, WheelZoomsAboutTheCentre)
{
    BarHarness h;
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.1f;
    h.bar.mouseWheelMove (RollHarness::mouse (h.bar, { 7.0f, 100.0f }), wheel);
    const auto half = 12.0 * std::exp (-1.5 * 0.1);
    expectRange (h.roll->view, 60.0 - half, 60.0 + half);
    wheel.deltaY = -0.1f;
    h.bar.mouseWheelMove (RollHarness::mouse (h.bar, { 7.0f, 100.0f }), wheel);
    expectRange (h.roll->view, 48.0, 72.0);
}

TEST (PitchZoomBar, DoubleClickFitsAllNotesAndKeepsTheSelection)
{
    BarHarness h;
    const auto selected = h.addNote (0.0, 1.0, 60.0f);
    h.addNote (1.0, 2.0, 70.0f);
    h.roll->selection = { selected };
    int selectionCalls = 0;
    h.roll->onSelectionChanged = [&] { ++selectionCalls; };
    h.bar.mouseDoubleClick (RollHarness::mouse (h.bar, { 7.0f, 200.0f }, {}, 2));
    expectRange (h.roll->view, 58.0, 72.0);
    EXPECT_EQ (h.roll->selection, std::set<juce::int64> { selected });
    EXPECT_EQ (selectionCalls, 0);
}

TEST (PitchZoomBar, ARollWithoutNoteAreaOnlyZoomsByWheel)
{
    BarHarness h (24);
    h.press (10.0f);
    h.drag (20.0f);
    expectRange (h.roll->view, 48.0, 72.0);
    EXPECT_EQ (h.viewCalls, 0);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.1f;
    h.bar.mouseWheelMove (RollHarness::mouse (h.bar, { 7.0f, 10.0f }), wheel);
    EXPECT_LT (h.roll->view.high - h.roll->view.low, 24.0f);
}

TEST (PitchZoomBar, HoverFollowsThePointer)
{
    BarHarness h;
    h.bar.mouseMove (RollHarness::mouse (h.bar, { 7.0f, 220.0f }));
    EXPECT_TRUE (h.bar.hover);
    h.bar.mouseMove (RollHarness::mouse (h.bar, { 7.0f, 170.0f })); // 4 px above the top: the grip
    EXPECT_TRUE (h.bar.hover);
    h.bar.mouseMove (RollHarness::mouse (h.bar, { 7.0f, 100.0f }));
    EXPECT_FALSE (h.bar.hover);
    h.bar.mouseMove (RollHarness::mouse (h.bar, { 7.0f, 220.0f }));
    h.bar.mouseExit (RollHarness::mouse (h.bar, { 20.0f, 220.0f }));
    EXPECT_FALSE (h.bar.hover);
}
