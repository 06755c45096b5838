/*
 * Drives the radial note menu through direct calls and checks its geometry, hover timing, clicks,
 * right drags and closing. Most tests open a menu into the fixture's slot, turn a point into a hit
 * with hitAt and pass that to hover or activate, or send mouse events. Time moves only when a test
 * calls tick, and work the menu posts, such as its own deletion, happens only once pending
 * messages are dispatched, so the order of these calls matters. The counters record which actions
 * ran and how often the model was rebuilt.
 */
#include "ui/radial/RadialMenuOpening.h"
#include "ui/radial/RadialNoteMenu.h"
#include "ui/theme/KelmoraLookAndFeel.h"

#include "support/MessagePump.h"
#include "support/PaintProbe.h"
#include "ui/radial/RadialMenuFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

using namespace kelmora::ui;
using radial::Hit;

using namespace kelmora::test::radialmenu;

//==============================================================================
TEST_F (RadialMenuTest, HitTestAtRadiiAndSectorBoundaries)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    // The radii and angles below hold only at scale 1 with the centre unpinned, so the test stops
    // here if either differs.
    ASSERT_FLOAT_EQ (menu.getScale(), 1.0f);
    ASSERT_EQ (menu.getCentre(), juce::Point<float> (400.0f, 300.0f));

    // Each point is probed twice, first with the ring alone and then with tool 0's arc open, so a
    // case carries both expected hits.
    struct Case
    {
        float radius, degrees;
        Hit ringOnly, withArc;
    };
    // Tool 0's four chips (30 degrees each) cover -60..60 degrees around straight up.
    const Case cases[] = {
        { 0.0f, 0.0f, { 0, -1 }, { 0, -1 } },
        { 43.9f, 100.0f, { 0, -1 }, { 0, -1 } },
        { 44.05f, 100.0f, { 1, 2 }, { 1, 2 } },
        { 134.95f, 0.0f, { 1, 0 }, { 1, 0 } },
        { 90.0f, 22.4f, { 1, 0 }, { 1, 0 } },
        { 90.0f, 22.6f, { 1, 1 }, { 1, 1 } },
        { 90.0f, -22.4f, { 1, 0 }, { 1, 0 } },
        { 90.0f, -22.6f, { 1, 7 }, { 1, 7 } },
        { 90.0f, 157.4f, { 1, 3 }, { 1, 3 } },
        { 90.0f, 157.6f, { 1, 4 }, { 1, 4 } },
        { 90.0f, 180.0f, { 1, 4 }, { 1, 4 } },
        { 90.0f, 270.0f, { 1, 6 }, { 1, 6 } },
        { 135.1f, 15.0f, { 4, -1 }, { 2, -1 } },
        { 142.9f, 15.0f, { 4, -1 }, { 2, -1 } },
        { 143.05f, 15.0f, { 4, -1 }, { 3, 2 } },
        { 180.0f, -45.0f, { 4, -1 }, { 3, 0 } },
        { 180.0f, -15.0f, { 4, -1 }, { 3, 1 } },
        { 211.95f, 59.0f, { 4, -1 }, { 3, 3 } },
        { 180.0f, 61.0f, { 4, -1 }, { 2, -1 } }, // in the band beside the chips
        { 212.1f, 15.0f, { 4, -1 }, { 4, -1 } },
        { 180.0f, 180.0f, { 4, -1 }, { 2, -1 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (menu.hitAt (polar (menu, c.radius, c.degrees)), c.ringOnly) << c.radius << " at " << c.degrees;

    // Opens the arc without any hover delay, so the second pass can start at once.
    menu.openTool_ (0, false);
    ASSERT_TRUE (menu.getArc().has_value());
    for (const auto& c : cases)
        EXPECT_EQ (menu.hitAt (polar (menu, c.radius, c.degrees)), c.withArc) << c.radius << " at " << c.degrees << " with the arc open";
}

TEST_F (RadialMenuTest, HitTestScalesWithTheMenu)
{
    window.setSize (300, 100); // s = 0.45
    roll.setSize (300, 100);
    auto& menu = openAt ({ 150.0f, 50.0f });
    ASSERT_FLOAT_EQ (menu.getScale(), 0.45f);
    // At scale 0.45 the centre ends at 44 * 0.45 = 19.8 px and the ring at 135 * 0.45 = 60.75 px,
    // hence the pairs on either side. Offsets start from getCentre() because a host this low
    // pushes the centre away from the anchor.
    EXPECT_EQ (menu.hitAt (menu.getCentre() + juce::Point<float> (19.7f, 0.0f)), (Hit { 0, -1 }));
    EXPECT_EQ (menu.hitAt (menu.getCentre() + juce::Point<float> (19.9f, 0.0f)), (Hit { 1, 2 }));
    EXPECT_EQ (menu.hitAt (menu.getCentre() + juce::Point<float> (0.0f, 60.7f)), (Hit { 1, 4 }));
    EXPECT_EQ (menu.hitAt (menu.getCentre() + juce::Point<float> (0.0f, 60.8f)), (Hit { 4, -1 }));
}

TEST_F (RadialMenuTest, TakesPointerEventsOnlyOverTheHostOrTheMenu)
{
    // The host is a panel inside a larger parent: outside it only the ring (and an open arc) catch events.
    juce::Component parent, panel;
    parent.setSize (1000, 800);
    panel.setBounds (100, 300, 800, 300);
    parent.addAndMakeVisible (panel);
    // The anchor is in panel coordinates, while the menu covers the parent, so the centre and the
    // hitTest points below are in parent coordinates. Declared last, the menu is destroyed before
    // the panel and the parent.
    RadialNoteMenu menu (makeModel ({ 4, 0, 0, 0, 0, 0, 0, 0 }, counters), { 400.0f, 10.0f });
    menu.open (panel);
    const auto c = menu.getCentre(); // pinned 145 px inside the panel's top
    ASSERT_EQ (c, juce::Point<float> (500.0f, 445.0f));

    EXPECT_TRUE (menu.hitTest (150, 590));                   // inside the panel
    EXPECT_FALSE (menu.hitTest (50, 50));                     // far outside
    EXPECT_TRUE (menu.hitTest (500, 445 - 134));              // the ring reaches above the panel
    // y is 265 here, above the panel's top at 300 and beyond the ring's 135 px, so only an open
    // arc can claim this point.
    EXPECT_FALSE (menu.hitTest (500, 445 - 180));             // no arc yet
    menu.openTool_ (0, false);
    EXPECT_TRUE (menu.hitTest (500, 445 - 180));              // the open arc's band
    // 214 px is just past the arc's outer edge at 212.
    EXPECT_FALSE (menu.hitTest (500, 445 - 214));
}

//==============================================================================
TEST (RadialMenuCover, ScaleAndCentreFollowTheHostSize)
{
    // This test has no fixture, so it sets up the message thread itself, before the first
    // component is made.
    kelmora::test::ScopedMessageThread messageThread;
    struct Case
    {
        int width, height;
        juce::Point<float> anchor;
        float scale;
        juce::Point<float> centre; // in the parent, the host sitting at (100, 100)
    };
    // The least distance between centre and host edge at the smallest scale: 60.75 px of ring plus
    // a 10 px margin, 70.75 in all.
    const float r45 = 135.0f * 0.45f + 10.0f;
    // The scale is half the shorter side less 10 px, divided by 135 and held within 0.45 and 1. A
    // height of 200 gives 90 / 135; a height of 100 would give 40 / 135, so 0.45 applies. Where
    // the host is too small for both limits, the top or left one wins.
    const Case cases[] = {
        { 800, 300, { 400, 150 }, 1.0f, { 500, 250 } },
        { 800, 200, { 400, 100 }, 90.0f / 135.0f, { 500, 200 } },
        { 800, 100, { 400, 50 }, 0.45f, { 500, 100 + r45 } },        // shorter than 2r: pinned at the top limit
        { 800, 300, { 5, 5 }, 1.0f, { 245, 245 } },                 // pinned 145 px inside near a corner
        { 800, 300, { 795, 295 }, 1.0f, { 755, 255 } },
        { 100, 600, { 90, 300 }, 0.45f, { 100 + r45, 400 } },       // narrower than 2r: the left limit
    };
    for (const auto& c : cases)
    {
        juce::Component parent, host;
        parent.setSize (1200, 900);
        host.setBounds (100, 100, c.width, c.height);
        parent.addAndMakeVisible (host);
        {
            Counters counters;
            RadialNoteMenu menu (makeModel ({}, counters), c.anchor);
            menu.open (host);
            EXPECT_EQ (menu.getBounds(), parent.getLocalBounds());
            EXPECT_EQ (menu.getHostBounds(), host.getBounds().toFloat());
            EXPECT_NEAR (menu.getScale(), c.scale, 1e-5f) << c.width << "x" << c.height;
            EXPECT_NEAR (menu.getCentre().x, c.centre.x, 1e-3f) << c.width << "x" << c.height;
            EXPECT_NEAR (menu.getCentre().y, c.centre.y, 1e-3f) << c.width << "x" << c.height;
        }
    }
}

TEST_F (RadialMenuTest, FollowsTheHostWhenTheWindowResizes)
{
    auto& menu = openAt ({ 700.0f, 300.0f });
    // The window is 800 px wide, so an anchor at 700 is pulled in to 800 - 145 = 655.
    EXPECT_EQ (menu.getCentre(), juce::Point<float> (655.0f, 300.0f));
    menu.openTool_ (2, false);
    window.setSize (1000, 200); // re-covered from the unchanged anchor
    EXPECT_EQ (menu.getBounds(), window.getLocalBounds());
    EXPECT_NEAR (menu.getScale(), 90.0f / 135.0f, 1e-5f);
    // Pinning starts again from the anchor: in 1000 px there is room for 700, so the centre
    // returns there and does not stay at the earlier 655.
    EXPECT_NEAR (menu.getCentre().x, 700.0f, 1e-3f);
    EXPECT_NEAR (menu.getCentre().y, 100.0f, 1e-3f);
    EXPECT_TRUE (menu.getArc().has_value()); // re-placed for the new geometry
}

//==============================================================================
namespace
{
/** The 18 sample points of an arc that placing checks against the usable area. */
int samplesInside (const RadialNoteMenu& menu)
{
    const auto& arc = *menu.getArc();
    const auto usable = menu.getLocalBounds().toFloat().reduced (6.0f);
    int inside = 0;
    for (int k = 0; k <= 8; ++k)
    {
        // k runs from 0 to 8 inclusive, so both ends of the arc are sampled as well as the points
        // between. The radii are the chips' outer and inner edges before scaling.
        const float angle = arc.arcStart + (float) arc.arcCount * arc.arcStep * (float) k / 8.0f;
        for (float radius : { 212.0f, 143.0f })
        {
            const auto p = menu.getCentre() + juce::Point<float> (std::cos (angle), std::sin (angle)) * (radius * menu.getScale());
            inside += usable.contains (p) ? 1 : 0;
        }
    }
    return inside;
}
} // namespace

TEST_F (RadialMenuTest, ArcCentresOnItsToolWhenThereIsRoom)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    for (int tool : { 0, 1, 3, 4, 7 })
    {
        menu.openTool_ (tool, false);
        const auto& arc = *menu.getArc();
        const int n = (int) menu.getModel().tools[(size_t) tool].actions.size();
        // Converts the tool index to the angle cos and sin expect, where zero points right and y
        // grows downward: tool 0 gives -90 degrees, tool 1 gives -45. The angle isn't wrapped, so
        // tool 7 gives 225, and arcStart is compared on the same terms.
        const float direction = (float) tool * juce::MathConstants<float>::pi / 4.0f - juce::MathConstants<float>::halfPi;
        EXPECT_EQ (arc.arcCount, n);
        EXPECT_NEAR (arc.arcStep, juce::degreesToRadians (30.0f), 1e-5f) << tool;
        // Half the span lies on each side of the tool: four chips of 30 degrees around -90 start
        // at -150.
        EXPECT_NEAR (arc.arcStart, direction - (float) n * arc.arcStep / 2.0f, 1e-5f) << tool;
        EXPECT_EQ (samplesInside (menu), 18);
    }
}

TEST_F (RadialMenuTest, ArcTurnsAwayFromAnEdgeAndKeepsInside)
{
    window.setSize (800, 300);
    roll.setSize (800, 300);
    auto& menu = openAt ({ 400.0f, 0.0f }); // centre pinned at y 145: no room straight up
    menu.openTool_ (0, false);
    const auto& arc = *menu.getArc();
    EXPECT_EQ (samplesInside (menu), 18);
    // It cannot hold straight up, so it turned by more than half its span.
    const float middle = arc.arcStart + (float) arc.arcCount * arc.arcStep / 2.0f;
    // std::remainder wraps the difference into -pi to pi, so a turn across the wrap point is
    // measured the short way round. With four chips the limit is 60 degrees.
    EXPECT_GT (std::abs (std::remainder (middle + juce::MathConstants<float>::halfPi, juce::MathConstants<float>::twoPi)),
               (float) arc.arcCount * arc.arcStep / 2.0f);
}

TEST_F (RadialMenuTest, ArcInAHostTooSmallStillOpensWithTheBestShare)
{
    window.setSize (120, 120);
    roll.setSize (120, 120);
    // The scale is at its floor here, which puts the arc's outer edge 212 * 0.45 = 95.4 px from
    // the centre, so eight chips cannot all fit in 120 px. The arc must open all the same, with
    // its full count.
    auto& menu = openAt ({ 60.0f, 60.0f }, { 8, 0, 0, 0, 0, 0, 0, 0 });
    menu.openTool_ (0, false);
    ASSERT_TRUE (menu.getArc().has_value());
    EXPECT_EQ (menu.getArc()->arcCount, 8);
    EXPECT_LT (samplesInside (menu), 18);
}

TEST_F (RadialMenuTest, ArcsBelowAndRightOfTheRingAreHeldReversed)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    // Reads the order from the menu's own model, because reversing changes the stored list and not
    // just the drawing. A hit's action index therefore refers to the shown order.
    const auto labels = [&menu] (int tool)
    {
        juce::StringArray out;
        for (const auto& a : menu.getModel().tools[(size_t) tool].actions)
            out.add (a.label);
        return out.joinIntoString (",");
    };

    struct Case
    {
        int tool;
        bool reversed;
        const char* order;
    };
    // Chip indices run clockwise, which is left to right above the ring but right to left below
    // it. Holding the list reversed there keeps the first action leftmost: T4A0 is chip 3 of tool
    // 4.
    const Case cases[] = {
        { 0, false, "T0A0,T0A1,T0A2,T0A3" },      // above: first action leftmost
        { 4, true, "T4A3,T4A2,T4A1,T4A0" },       // below: held reversed
        { 3, true, "T3A4,T3A3,T3A2,T3A1,T3A0" },  // lower right: below the ring's middle
        { 1, false, "T1A0,T1A1,T1A2" },           // upper right
        { 7, false, "T7A0,T7A1,T7A2" },
    };
    for (const auto& c : cases)
    {
        menu.openTool_ (c.tool, false);
        EXPECT_EQ (menu.isArcReversed (c.tool), c.reversed) << c.tool;
        EXPECT_EQ (labels (c.tool), juce::String (c.order)) << c.tool;
    }
}

TEST_F (RadialMenuTest, ReversingMirrorsTheSelectedActionAndARefreshKeepsTheShownOrder)
{
    auto model = makeModel ({ 0, 0, 0, 0, 4, 0, 0, 0 }, counters);
    // Given in the model's own order. With four actions, reversing moves index i to 3 - i, so 0 is
    // shown at 3, and the 1 set by the rebuild is shown at 2.
    model.tools[4].selected = 0;
    model.rebuild = [this]
    {
        ++counters.rebuilds;
        auto fresh = makeModel ({ 0, 0, 0, 0, 4, 0, 0, 0 }, counters);
        fresh.tools[4].selected = 1;
        return fresh;
    };
    auto& menu = openRadialMenu (roll, slot, std::move (model), { 400.0f, 300.0f });
    menu.openTool_ (4, false);
    EXPECT_EQ (menu.getModel().tools[4].selected, 3);
    EXPECT_EQ (menu.getFocusAction(), 3); // the remembered action, at its shown place

    // The rebuilt model arrives in its natural order, so the refresh has to reverse both the list
    // and the selected index again; otherwise T4A0 would jump to the front under an open arc.
    menu.refresh();
    EXPECT_EQ (counters.rebuilds, 1);
    EXPECT_EQ (menu.getModel().tools[4].actions.front().label, "T4A3");
    EXPECT_EQ (menu.getModel().tools[4].selected, 2);
    EXPECT_EQ (menu.getOpenTool(), 4);
}

//==============================================================================
TEST_F (RadialMenuTest, ToolOpensOnlyAfterTheHoverDelay)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    menu.hover (menu.hitAt (polar (menu, 90.0f, 45.0f)));
    // The pending tool is a sector waiting to open; -1 means nothing is waiting and -2 a return to
    // the bare ring.
    EXPECT_EQ (menu.getPendingTool(), 1);
    // 89 ms and then 1 ms pin the delay at 90 ms: one millisecond short, nothing has opened.
    tick (menu, 89.0);
    EXPECT_EQ (menu.getOpenTool(), -1);
    tick (menu, 1.0);
    EXPECT_EQ (menu.getOpenTool(), 1);
    EXPECT_EQ (menu.getPendingTool(), -1);

    // Resting on the centre goes back to the ring after the same delay.
    menu.hover (menu.hitAt (menu.getCentre()));
    EXPECT_EQ (menu.getPendingTool(), -2);
    tick (menu, 89.0);
    EXPECT_EQ (menu.getOpenTool(), 1);
    tick (menu, 1.0);
    EXPECT_EQ (menu.getOpenTool(), -1);
    EXPECT_FALSE (menu.getArc().has_value());

    // A tool without actions never opens; resting on it with an arc open goes back to the ring.
    menu.openTool_ (0, false);
    // 270 degrees is tool 6, which has no actions in the fixture's default model.
    menu.hover (menu.hitAt (polar (menu, 90.0f, 270.0f)));
    tick (menu, 90.0);
    EXPECT_EQ (menu.getOpenTool(), -1);
}

TEST_F (RadialMenuTest, HeadingForTheOpenArcAcrossAnotherSectorSwitchesNothing)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    menu.openTool_ (0, false);
    // Each point goes to predictHeading before hover, so the heading is up to date when the sector
    // under the pointer is considered.
    const auto move = [&] (juce::Point<float> p)
    {
        menu.predictHeading (p);
        menu.hover (menu.hitAt (p));
    };

    // From sector 1 up and to the left, toward tool 0's arc, 40 ms per step.
    const juce::Point<float> path[] = { polar (menu, 95.0f, 62.0f), polar (menu, 100.0f, 55.0f), polar (menu, 105.0f, 48.0f),
                                        polar (menu, 110.0f, 41.0f), polar (menu, 116.0f, 34.0f), polar (menu, 122.0f, 28.0f) };
    // Six steps of 40 ms keep the pointer over sector 1 for 240 ms, far longer than the 90 ms
    // delay, yet tool 0 stays open because each step leads toward its arc.
    for (const auto& p : path)
    {
        ASSERT_EQ (menu.hitAt (p), (Hit { 1, 1 }));
        move (p);
        tick (menu, 40.0);
    }
    EXPECT_TRUE (menu.isHeadingToArc());
    EXPECT_EQ (menu.getOpenTool(), 0);

    // Stopping there: 90 ms after the last move toward the arc the sector under the pointer opens.
    move (path[5]);
    EXPECT_FALSE (menu.isHeadingToArc());
    tick (menu, 49.0);
    EXPECT_EQ (menu.getOpenTool(), 0);
    tick (menu, 1.0);
    EXPECT_EQ (menu.getOpenTool(), 1);
}

//==============================================================================
TEST_F (RadialMenuTest, OpeningAndClosingLeavesNoComponentBehind)
{
    ASSERT_EQ (window.getNumChildComponents(), 1);
    auto& menu = openAt ({ 400.0f, 300.0f });
    // A SafePointer turns null when its component is deleted, so the test can watch for that
    // without touching a dead menu.
    juce::Component::SafePointer<RadialNoteMenu> weak (&menu);
    EXPECT_EQ (window.getNumChildComponents(), 2);
    EXPECT_EQ (window.getChildComponent (1), &menu);
    EXPECT_TRUE (menu.isAlwaysOnTop());
    EXPECT_EQ (menu.getTitle(), "Note tools");
    ASSERT_EQ (said.size(), 1);
    EXPECT_EQ (said[0], "Note tools: 2 notes C4. Arrow keys choose a tool, Return opens it.");

    // The listener for presses elsewhere is installed by a posted message, so the menu isn't
    // listening until the queue has run.
    kelmora::test::dispatchPendingMessages();
    EXPECT_TRUE (menu.isListeningOutside());
    tick (menu, 200.0);
    EXPECT_FLOAT_EQ (menu.getAlpha(), 1.0f); // faded in

    menu.close (true);
    menu.close (true); // a second close does nothing
    EXPECT_TRUE (menu.isClosing());
    EXPECT_FALSE (menu.isListeningOutside());
    EXPECT_TRUE (menu.isVisible()); // fading out
    // Halfway through the 100 ms fade, so the alpha must lie strictly between its two ends.
    tick (menu, 50.0);
    EXPECT_GT (menu.getAlpha(), 0.0f);
    EXPECT_LT (menu.getAlpha(), 1.0f);
    // Emptying the queue in mid-fade shows that the deletion is posted by the end of the fade, not
    // by close itself.
    kelmora::test::dispatchPendingMessages();
    EXPECT_NE (weak, nullptr); // nothing posted before the fade ends
    tick (menu, 50.0);
    EXPECT_FALSE (menu.isVisible());
    EXPECT_FALSE (menu.isTimerRunning());

    // The hidden menu is deleted from a posted message, outside its own tick, and the slot is
    // emptied with it.
    kelmora::test::dispatchPendingMessages();
    EXPECT_EQ (weak, nullptr);
    EXPECT_EQ (slot, nullptr);
    EXPECT_EQ (window.getNumChildComponents(), 1);
}

TEST_F (RadialMenuTest, WithReducedMotionItShowsAtOnceAndAnAnimatedCloseHidesAtOnce)
{
    kelmora::ui::theme::Motion motion;
    motion.reduceMotion = true;
    KelmoraLookAndFeel lookAndFeel (motion);
    // Must be set before opening, because the alpha is checked straight after the menu opens, with
    // no tick between.
    window.setLookAndFeel (&lookAndFeel);

    auto& menu = openAt ({ 400.0f, 300.0f });
    juce::Component::SafePointer<RadialNoteMenu> weak (&menu);
    EXPECT_FLOAT_EQ (menu.getAlpha(), 1.0f);
    menu.close (true);
    EXPECT_FALSE (menu.isVisible());
    // Reduced motion skips the fade but not the posting: the deletion still waits for the queue.
    kelmora::test::dispatchPendingMessages();
    EXPECT_EQ (weak, nullptr);
    EXPECT_EQ (window.getNumChildComponents(), 1);
    // The look and feel is local to this test while the window belongs to the fixture, so it is
    // detached before it goes out of scope.
    window.setLookAndFeel (nullptr);
}

TEST_F (RadialMenuTest, OpeningASecondMenuRemovesTheFirstAtOnceAndDeletesItLater)
{
    auto& first = openAt ({ 300.0f, 300.0f });
    juce::Component::SafePointer<RadialNoteMenu> weakFirst (&first);
    // Both menus share one slot, so this opening has to displace the first menu while the
    // reference to it is still held here.
    auto& second = openAt ({ 500.0f, 300.0f });
    EXPECT_EQ (slot.get(), &second);
    ASSERT_NE (weakFirst, nullptr); // not deleted from within the opening
    EXPECT_TRUE (weakFirst->isClosing());
    EXPECT_FALSE (weakFirst->isVisible());

    kelmora::test::dispatchPendingMessages();
    EXPECT_EQ (weakFirst, nullptr);
    EXPECT_EQ (slot.get(), &second); // the first one's onClosed leaves the new menu alone
    EXPECT_EQ (window.getNumChildComponents(), 2);
}

TEST_F (RadialMenuTest, HidingTheHostClosesAtOnce)
{
    // JUCE reports a visibility change only when the state really changes, so the window has to be
    // visible before it can be hidden.
    window.setVisible (true);
    auto& menu = openAt ({ 400.0f, 300.0f });
    juce::Component::SafePointer<RadialNoteMenu> weak (&menu);
    window.setVisible (false);
    EXPECT_TRUE (menu.isClosing());
    EXPECT_FALSE (menu.isVisible());
    kelmora::test::dispatchPendingMessages();
    EXPECT_EQ (weak, nullptr);
}

TEST_F (RadialMenuTest, InvalidModelClosesOnTheSixthTick)
{
    bool valid = true;
    auto model = makeModel ({ 4, 0, 0, 0, 0, 0, 0, 0 }, counters);
    model.isValid = [&valid] { return valid; };
    // The last argument receives the menu and ties it to the test's clock, as this test doesn't go
    // through openAt.
    auto& menu = openRadialMenu (roll, slot, std::move (model), { 400.0f, 300.0f },
                                 [this] (RadialNoteMenu& m) { m.setClock ([this] { return clockMs; }); });
    valid = false;
    // The model is already invalid before the first of these ticks, yet the menu stays open for
    // five. The sixth closes it at once, without a fade.
    for (int i = 0; i < 5; ++i)
        tick (menu, 16.0);
    EXPECT_FALSE (menu.isClosing());
    tick (menu, 16.0);
    EXPECT_TRUE (menu.isClosing());
    EXPECT_FALSE (menu.isVisible());
}

//==============================================================================
TEST_F (RadialMenuTest, AClickIsAPressAndReleaseOnTheSameTarget)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    menu.openTool_ (0, false);
    // -15 degrees lies in chip 1, which covers -30 to 0, and 15 degrees in chip 2.
    const auto chip1 = polar (menu, 180.0f, -15.0f), chip2 = polar (menu, 180.0f, 15.0f);

    // Pressed on one chip and released on another: neither action runs and the menu stays open.
    menu.mouseDown (mouseEvent (menu, chip1, leftButton));
    menu.mouseUp (mouseEvent (menu, chip2, leftButton));
    EXPECT_TRUE (counters.ran.empty());
    EXPECT_FALSE (menu.isClosing());

    menu.mouseDown (mouseEvent (menu, chip2, leftButton));
    menu.mouseUp (mouseEvent (menu, chip2, leftButton));
    ASSERT_EQ (counters.ran.size(), 1u);
    EXPECT_EQ (counters.ran[0], "T0A2");
    EXPECT_TRUE (menu.isClosing()); // an ordinary action closes first
}

TEST_F (RadialMenuTest, CentreClickGoesBackToTheRingThenCloses)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    menu.openTool_ (0, false);
    const auto click = [&] (juce::Point<float> p)
    {
        menu.mouseDown (mouseEvent (menu, p, leftButton));
        menu.mouseUp (mouseEvent (menu, p, leftButton));
    };
    click (menu.getCentre());
    EXPECT_EQ (menu.getOpenTool(), -1);
    EXPECT_FALSE (menu.isClosing());
    click (polar (menu, 90.0f, 45.0f)); // a tool without a click action opens its arc at once
    EXPECT_EQ (menu.getOpenTool(), 1);
    // With an arc open the centre takes two clicks, the first back to the ring and the second to
    // close.
    click (menu.getCentre());
    click (menu.getCentre());
    EXPECT_TRUE (menu.isClosing());
}

TEST_F (RadialMenuTest, RightClicksHandOverToTheListOrTheOutsideCallback)
{
    std::optional<juce::Point<float>> outsideAt;
    int lists = 0;
    {
        auto model = makeModel ({ 4, 0, 0, 0, 0, 0, 0, 0 }, counters);
        model.onOutsideRightClick = [&outsideAt] (juce::Point<float> p) { outsideAt = p; return true; };
        model.showAsList = [&lists] { ++lists; };
        auto& menu = openRadialMenu (roll, slot, std::move (model), { 400.0f, 300.0f });
        // The press alone hands over, with no release needed. It lands on the ring, so the list is
        // used although an outside callback is set as well.
        menu.mouseDown (mouseEvent (menu, polar (menu, 90.0f, 0.0f), rightButton));
        EXPECT_EQ (lists, 1);
        EXPECT_TRUE (menu.isClosing());
        EXPECT_FALSE (menu.isVisible()); // at once
    }
    {
        // The host is the window; the roll sits inside it at (0, 0), so host and menu points agree.
        auto model = makeModel ({ 4, 0, 0, 0, 0, 0, 0, 0 }, counters);
        model.onOutsideRightClick = [&outsideAt] (juce::Point<float> p) { outsideAt = p; return true; };
        auto& menu = openRadialMenu (roll, slot, std::move (model), { 400.0f, 300.0f });
        // This point is about 452 px from the centre, well outside the ring, but the menu covers
        // the whole window and so still receives the press.
        menu.mouseDown (mouseEvent (menu, { 30.0f, 40.0f }, rightButton));
        ASSERT_TRUE (outsideAt.has_value());
        EXPECT_EQ (*outsideAt, juce::Point<float> (30.0f, 40.0f));
        EXPECT_TRUE (menu.isClosing());
    }
}

TEST_F (RadialMenuTest, RightDragFromTheDeadZoneOpensAToolAtOnceAndReleaseOnAChipApplies)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    const auto press = menu.getCentre();
    menu.rightDrag (press, press + juce::Point<float> (6.0f, 0.0f)); // under 10 px: nothing
    EXPECT_EQ (menu.getHoveredTool(), -1);

    // The press began on the centre, so dragging into a sector opens its tool straight away; a
    // press on the ring would wait for the hover delay.
    menu.rightDrag (press, polar (menu, 90.0f, 180.0f));
    EXPECT_EQ (menu.getOpenTool(), 4); // no 90 ms wait
    // Gives the middle of a chip: half a step past its start angle, 180 px out, which lies between
    // 143 and 212. The radius isn't scaled, so this holds at scale 1 only.
    const auto chip = [&menu] (int index)
    {
        const auto& arc = *menu.getArc();
        const float angle = arc.arcStart + ((float) index + 0.5f) * arc.arcStep;
        return menu.getCentre() + juce::Point<float> (std::cos (angle), std::sin (angle)) * 180.0f;
    };
    menu.rightDrag (press, chip (1));
    EXPECT_EQ (menu.getHoveredAction(), 1);
    menu.rightRelease (press, chip (1));
    ASSERT_EQ (counters.ran.size(), 1u);
    EXPECT_EQ (counters.ran[0], "T4A2"); // chip 1 of the reversed arc below the ring
    EXPECT_TRUE (menu.isClosing());
}

TEST_F (RadialMenuTest, RightReleaseNearThePressOrOnTheCentreLeavesTheMenuOpen)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    const auto press = polar (menu, 90.0f, 0.0f); // on the ring, not the dead zone
    // 9 px is under the 10 px a drag needs, so this release counts as an ordinary right click and
    // applies nothing.
    menu.rightRelease (press, press + juce::Point<float> (0.0f, 9.0f));
    menu.rightDrag (press, polar (menu, 90.0f, 45.0f));
    EXPECT_EQ (menu.getOpenTool(), -1); // waits for the hover delay instead
    EXPECT_EQ (menu.getPendingTool(), 1);
    menu.rightRelease (press, menu.getCentre());
    // 300 px out is beyond both ring and arc; letting go there neither closes the menu nor runs
    // anything.
    menu.rightRelease (press, polar (menu, 300.0f, 90.0f));
    EXPECT_FALSE (menu.isClosing());
    EXPECT_TRUE (counters.ran.empty());
}

//==============================================================================
TEST_F (RadialMenuTest, StayOpenActionRunsRefreshesAndAnnouncesUnlessTheModelIsStale)
{
    bool valid = true;
    // Used for the first model and for each rebuild, so both carry the same labels, stay open on a
    // click and share the one validity flag.
    auto build = [this, &valid]
    {
        auto model = makeModel ({ 0, 0, 3, 0, 0, 0, 0, 0 }, counters);
        model.tools[2].value = "+1.0 st";
        for (auto& a : model.tools[2].actions)
            a.staysOpen = true;
        model.isValid = [&valid] { return valid; };
        return model;
    };
    auto model = build();
    model.rebuild = [this, build]
    {
        ++counters.rebuilds;
        return build();
    };
    std::vector<std::pair<int, juce::String>> remembered;
    model.remember = [&remembered] (int tool, const juce::String& label) { remembered.emplace_back (tool, label); };

    auto& menu = openRadialMenu (roll, slot, std::move (model), { 400.0f, 300.0f }, [this] (RadialNoteMenu& m)
    {
        m.setAnnouncer ([this] (const juce::String& text) { said.add (text); });
    });
    menu.openTool_ (2, false);
    // Tool 2 points to 90 degrees and its three chips span 45 to 135, so 46 degrees is just inside
    // chip 0.
    const auto chip0 = menu.hitAt (polar (menu, 180.0f, 90.0f - 44.0f)); // the arc of tool 2 (right) is reversed
    ASSERT_EQ (chip0.kind, Hit::action);
    menu.hover (chip0);
    menu.activate (chip0);
    ASSERT_EQ (counters.ran.size(), 1u);
    EXPECT_EQ (remembered.size(), 1u);
    EXPECT_EQ (remembered[0].first, 2);
    EXPECT_EQ (counters.rebuilds, 1);
    EXPECT_FALSE (menu.isClosing());
    // The announcement joins the action's label with the tool's name and value, so a listener
    // hears the result and not only the command.
    EXPECT_EQ (said[said.size() - 1], counters.ran[0] + ". Tool2 +1.0 st");

    // Once the content no longer fits, the action is not run and the menu closes at once.
    valid = false;
    // Validity is checked again on activation, so a stale model is caught here without waiting for
    // the sixth tick.
    menu.activate (chip0);
    EXPECT_EQ (counters.ran.size(), 1u);
    EXPECT_TRUE (menu.isClosing());
    EXPECT_FALSE (menu.isVisible());
}

TEST_F (RadialMenuTest, DisabledActionsDoNothing)
{
    auto model = makeModel ({ 2, 0, 0, 0, 0, 0, 0, 0 }, counters);
    model.tools[0].actions[1].enabled = false;
    int remembered = 0;
    model.remember = [&remembered] (int, const juce::String&) { ++remembered; };
    auto& menu = openRadialMenu (roll, slot, std::move (model), { 400.0f, 300.0f });
    menu.openTool_ (0, false);
    // Activates the chip by its hit, skipping the mouse. A disabled action is neither run nor
    // remembered, and the click doesn't close the menu.
    menu.activate ({ Hit::action, 1 });
    EXPECT_TRUE (counters.ran.empty());
    EXPECT_EQ (remembered, 0);
    EXPECT_FALSE (menu.isClosing());
}

TEST (RadialMenuSurface, OpacitySettingIsHeldWithinHalfAndFull)
{
    // Values below 0.5 or above 1 are held at the nearer limit. NaN compares false with both
    // limits and would slip through a plain clamp, so it has to fall back to 0.9.
    const std::pair<double, float> cases[] = { { 0.9, 0.9f }, { 0.2, 0.5f }, { 1.7, 1.0f }, { 0.75, 0.75f },
                                               { std::nan (""), 0.9f } };
    for (const auto& [given, held] : cases)
    {
        RadialNoteMenu::setSurfaceOpacity (given);
        EXPECT_FLOAT_EQ (RadialNoteMenu::getSurfaceOpacity(), held) << given;
    }
    // The opacity is shared by all menus and outlives this test, so it is put back for those that
    // follow.
    RadialNoteMenu::setSurfaceOpacity (0.9);
}

//==============================================================================
// The open menu's targets as the pointer finds them, coloured by hit, with the
// icons at the places the sectors and chips carry them; written out as
// radial-hitmap.png when TALLOWMERE_SCREENSHOT_DIR names a folder.
TEST_F (RadialMenuTest, HitMapForALookByEye)
{
    window.setSize (640, 480);
    roll.setSize (640, 480);
    // The 145 px limit puts the centre at x 495. An arc pointing straight right would reach 495 +
    // 212 = 707, past the 640 px window.
    auto& menu = openAt ({ 560.0f, 300.0f }, { 4, 3, 2, 5, 4, 1, 0, 3 }); // pinned left of the right edge
    menu.openTool_ (2, false); // toward the edge: the arc turns
    const auto& arc = *menu.getArc();
    const auto c = menu.getCentre();
    const float s = menu.getScale();

    // Collects each index some pixel hits, so the test fails if a sector or chip can't be reached,
    // even when nobody looks at the image.
    std::set<int> sectorsSeen, chipsSeen;
    const auto image = kelmora::test::paintInto (640, 480, [&] (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (0xff101114));
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
            {
                // Sampled at the middle of each pixel, so the map isn't shifted by half a pixel.
                const auto hit = menu.hitAt ({ (float) x + 0.5f, (float) y + 0.5f });
                juce::Colour colour;
                switch (hit.kind)
                {
                    case Hit::centre: colour = juce::Colour (0xff3a3d48); break;
                    case Hit::tool:
                        sectorsSeen.insert (hit.index);
                        // Hue follows the index and brightness alternates, which keeps
                        // neighbouring sectors apart by eye.
                        colour = juce::Colour::fromHSV ((float) hit.index / 8.0f, 0.35f, hit.index % 2 == 0 ? 0.32f : 0.26f, 1.0f);
                        break;
                    case Hit::gap: colour = juce::Colour (0xff22242b); break;
                    case Hit::action:
                        chipsSeen.insert (hit.index);
                        colour = hit.index % 2 == 0 ? juce::Colour (0xff4a3630) : juce::Colour (0xff3a2a26);
                        break;
                    // This continues the loop over x, so points outside the targets keep the
                    // background colour.
                    default: continue;
                }
                g.setColour (colour);
                g.fillRect (x, y, 1, 1);
            }

        for (int t = 0; t < 8; ++t)
        {
            const float a = (float) t * juce::MathConstants<float>::pi / 4.0f - juce::MathConstants<float>::halfPi;
            const auto anchor = c + juce::Point<float> (std::cos (a), std::sin (a)) * (92.5f * s);
            const auto& tool = menu.getModel().tools[(size_t) t];
            drawRadialIcon (g, tool.icon, anchor.translated (0.0f, -9.0f * s), 18.0f * s,
                            tool.isEmpty() ? juce::Colour (0xff5a5d66) : juce::Colours::white);
            g.setFont (12.0f * s);
            g.drawText (tool.name, juce::Rectangle<float> (anchor.x - 37.0f * s, anchor.y + 3.5f * s, 74.0f * s, 15.0f * s),
                        juce::Justification::centred, false);
        }
        // These actions are already in shown order, so index i matches chip i of the arc.
        const auto& chips = menu.getModel().tools[2].actions;
        for (int i = 0; i < arc.arcCount; ++i)
        {
            const float a = arc.arcStart + ((float) i + 0.5f) * arc.arcStep;
            // 177.5 is midway between the chips' inner and outer edges, 143 and 212.
            const auto mid = c + juce::Point<float> (std::cos (a), std::sin (a)) * (177.5f * s);
            drawRadialIcon (g, chips[(size_t) i].icon, mid.translated (0.0f, -11.0f * s), 14.0f * s, juce::Colour (0xffff5a4e));
            g.setColour (juce::Colours::white);
            g.setFont (11.5f * s);
            g.drawText (chips[(size_t) i].label, juce::Rectangle<float> (mid.x - 40.0f * s, mid.y - 5.0f * s, 80.0f * s, 26.0f * s),
                        juce::Justification::centred, false);
        }
        g.setColour (juce::Colours::white);
        g.drawText (menu.getModel().title, juce::Rectangle<float> (c.x - 39.0f * s, c.y - 18.0f * s, 78.0f * s, 20.0f * s),
                    juce::Justification::centred, false);
    });

    EXPECT_EQ (sectorsSeen.size(), 8u);
    EXPECT_EQ ((int) chipsSeen.size(), arc.arcCount);
    // Without the variable only the file is skipped; the image is still painted and the reach
    // checks above still count.
    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        EXPECT_TRUE (kelmora::test::writePng (image, juce::File (folder).getChildFile ("radial-hitmap.png")));
    }
}

//==============================================================================
TEST_F (RadialMenuTest, APressElsewhereClosesTheMenuOnceItListens)
{
    juce::Component strip;
    window.addAndMakeVisible (strip);
    auto& menu = openAt ({ 400.0f, 300.0f });

    // Called directly, as no real press takes place. It is ignored until the listener is in, so a
    // press still being handled while the menu opens can't close it again.
    menu.pressedSomewhere (&strip); // before the listener is installed: not seen
    EXPECT_FALSE (menu.isClosing());

    kelmora::test::dispatchPendingMessages();
    ASSERT_TRUE (menu.isListeningOutside());
    menu.pressedSomewhere (&menu); // on the menu itself
    EXPECT_FALSE (menu.isClosing());

    menu.pressedSomewhere (&strip);
    EXPECT_TRUE (menu.isClosing());
    // Listening stops as soon as closing begins, not when the menu is deleted, so further presses
    // during the fade go unheard.
    EXPECT_FALSE (menu.isListeningOutside());
    EXPECT_TRUE (menu.isVisible()); // fading out
    // The strip is local while the window is the fixture's, so it is taken out before it goes out
    // of scope.
    window.removeChildComponent (&strip);
}
