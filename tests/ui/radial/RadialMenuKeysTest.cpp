/*
 * Drives the radial menu directly with keys, wheel turns and hovers, and reads its state back. A
 * key table opens a new menu for each row, sends the keys and compares the arc, the focus, the
 * announcements and what was run. The wheel tests log each step callback and compare the whole
 * list, so order and count matter as much as the values. The remaining tests cover tips, previews,
 * see-through fading and refreshes. Tests move time themselves, with tick or clockMs, which lets a
 * check sit right at the edge of a delay.
 */
#include "ui/radial/RadialMenuFixture.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kelmora::test::radialmenu;
using namespace kelmora::ui;

namespace
{
// Lies outside the values a row can expect, which are -1 for no arc or no focus and indices from 0
// to 7, so a skipped check can't be mistaken for a real expectation.
constexpr int any = -9; // expectation not checked

juce::KeyPress key (int code, juce::ModifierKeys mods = {}, juce::juce_wchar text = 0)
{
    return { code, mods, text };
}

// The one char serves as both key code and text. Modifiers aren't derived from it: a capital such
// as 'R' needs shift passed along by the caller.
juce::KeyPress character (char c, juce::ModifierKeys mods = {})
{
    return { (int) c, mods, (juce::juce_wchar) c };
}

const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
const juce::ModifierKeys ctrl { juce::ModifierKeys::ctrlModifier };
const auto escape = key (juce::KeyPress::escapeKey, {}, 27);
const auto tab = key (juce::KeyPress::tabKey, {}, '\t');
const auto backTab = key (juce::KeyPress::tabKey, shift, '\t');
const auto ret = key (juce::KeyPress::returnKey, {}, '\r');
const auto up = key (juce::KeyPress::upKey), down = key (juce::KeyPress::downKey);
const auto left = key (juce::KeyPress::leftKey), right = key (juce::KeyPress::rightKey);

/** Tool 0's first chip is disabled, tool 6 (no chips) has a click, and Return
    repeats tool 1's third chip. */
RadialModel keyModel (Counters& counters)
{
    // Each number is a tool's chip count, in sector order clockwise from the top: tool 0 at the
    // top has four chips, tool 6 on the left has none. The focus numbers in the key table follow
    // from these counts, so changing one moves the expected indices.
    auto model = makeModel ({ 4, 3, 2, 5, 4, 1, 0, 3 }, counters);
    model.tools[0].actions[0].enabled = false;
    model.tools[6].click = [&counters] { counters.ran.push_back ("click6"); };
    // Makes T1A2 the chip that Return repeats when nothing is focused, and the one that gets the
    // focus when tool 1's arc opens.
    model.tools[1].selected = 2;
    model.lastTool = 1;
    return model;
}
} // namespace

//==============================================================================
TEST_F (RadialMenuTest, KeysFollowTheirTable)
{
    // Describes the state after the last key; handled is the answer to that key alone. In
    // openFirst and open, -1 means no arc, and in the focus fields nothing focused. ran joins the
    // names of what was run with commas, and an empty string demands that nothing ran. A key
    // counted in hostKeys still counts as handled. A null said skips the check of the last
    // announcement.
    struct Case
    {
        const char* name;
        int openFirst;
        std::vector<juce::KeyPress> keys;
        bool handled;
        int open, focusTool, focusAction;
        bool closing;
        const char* ran;
        int hostKeys;
        const char* said;
    };
    // Tool 0 has four chips, so Right with nothing focused lands on 4 / 2 = 2 and Left on the one
    // below, 1. Five Tabs walk 0, 1, 2, 3 and wrap to 0, whereas the arrows stop at 3 or 0. Tool
    // 4's arc lies below the ring and is held reversed, so Tab, Tab, Right goes 0, 1, 0. Without
    // an arc the arrows name a direction: Right then Down steps from sector 2 to 3, while Up then
    // Down jumps from 0 straight to 4.
    const Case cases[] = {
        { "Escape with an arc goes back to the ring", 0, { escape }, true, -1, 0, -1, false, "", 0, nullptr },
        { "a second Escape closes", 0, { escape, escape }, true, any, any, any, true, "", 0, nullptr },
        { "Escape without an arc closes", -1, { escape }, true, any, any, any, true, "", 0, nullptr },
        { "a key while closing is not handled", -1, { escape, character ('x') }, false, any, any, any, true, "", 0, nullptr },
        { "Shift+Escape goes to the host", -1, { key (juce::KeyPress::escapeKey, shift, 27) }, true, -1, -1, -1, false, "", 1, nullptr },
        { "a tool key opens its arc", -1, { character ('2') }, true, 0, 0, -1, false, "", 0, "Tool0, options open" },
        { "r in either case is tool 5", -1, { character ('R', shift) }, true, 5, 5, any, false, "", 0, nullptr },
        { "the key of a tool without chips only focuses it", -1, { character ('7') }, true, -1, 6, -1, false, "", 0, "Tool6" },
        { "another tool's key switches the arc", 0, { character ('3') }, true, 1, 1, 2, false, "", 0, nullptr },
        { "the open tool's key applies its focused chip", 0, { tab, tab, character ('2') }, true, any, any, any, true, "T0A1", 0, nullptr },
        { "Ctrl+2 goes to the host", -1, { character ('2', ctrl) }, true, -1, -1, -1, false, "", 1, nullptr },
        { "Tab focuses the first chip", 0, { tab }, true, 0, any, 0, false, "", 0, "T0A0, not available" },
        { "Shift+Tab focuses the last chip", 0, { backTab }, true, 0, any, 3, false, "", 0, "T0A3" },
        { "Tab walks on", 0, { tab, tab }, true, 0, any, 1, false, "", 0, nullptr },
        { "Tab wraps round", 0, { tab, tab, tab, tab, tab }, true, 0, any, 0, false, "", 0, nullptr },
        { "Shift+Tab walks back", 0, { backTab, backTab }, true, 0, any, 2, false, "", 0, nullptr },
        { "Right without a focused chip takes the middle", 0, { right }, true, 0, any, 2, false, "", 0, nullptr },
        { "Left without a focused chip takes the middle from below", 0, { left }, true, 0, any, 1, false, "", 0, nullptr },
        { "arrows stop at the ends", 0, { right, right, right, right, right }, true, 0, any, 3, false, "", 0, nullptr },
        { "Left walks down to the first chip", 0, { left, left, left }, true, 0, any, 0, false, "", 0, nullptr },
        { "Up counts as Right above the ring", 0, { tab, up }, true, 0, any, 1, false, "", 0, nullptr },
        { "below the ring Right lowers the index", 4, { tab, tab, right }, true, 4, any, 0, false, "", 0, nullptr },
        { "below the ring Left raises it", 4, { tab, left }, true, 4, any, 1, false, "", 0, nullptr },
        { "below the ring Right without focus", 4, { right }, true, 4, any, 1, false, "", 0, nullptr },
        { "Tab without an arc starts at the top", -1, { tab }, true, -1, 0, -1, false, "", 0, "Tool0" },
        { "Tab without an arc goes clockwise", -1, { tab, tab }, true, -1, 1, -1, false, "", 0, nullptr },
        { "Shift+Tab without an arc goes counter-clockwise", -1, { tab, backTab }, true, -1, 7, -1, false, "", 0, nullptr },
        { "Right goes to the right sector", -1, { right }, true, -1, 2, -1, false, "", 0, nullptr },
        { "Down from the right moves one sector", -1, { right, down }, true, -1, 3, -1, false, "", 0, nullptr },
        { "and reaches the bottom", -1, { right, down, down, down }, true, -1, 4, -1, false, "", 0, nullptr },
        { "the opposite sector is reached at once", -1, { up, down }, true, -1, 4, -1, false, "", 0, nullptr },
        { "Left from the top goes the short way", -1, { up, left }, true, -1, 7, -1, false, "", 0, nullptr },
        { "Return applies the focused chip", 0, { tab, tab, ret }, true, any, any, any, true, "T0A1", 0, nullptr },
        { "Return on a disabled chip does nothing", 0, { tab, ret }, true, 0, any, 0, false, "", 0, nullptr },
        { "Return opens the focused tool at its first enabled chip", -1, { up, ret }, true, 0, 0, 1, false, "", 0, "T0A1" },
        { "Return on a tool without chips runs its click", -1, { left, ret }, true, any, any, any, true, "click6", 0, nullptr },
        { "Shift+Return runs the focused tool's click", -1, { left, key (juce::KeyPress::returnKey, shift, '\r') }, true, any, any, any, true, "click6", 0, nullptr },
        { "Shift+Return on a tool without a click does nothing", 0, { key (juce::KeyPress::returnKey, shift, '\r') }, true, 0, any, any, false, "", 0, nullptr },
        { "Return with nothing focused repeats the remembered chip", -1, { ret }, true, any, any, any, true, "T1A2", 0, nullptr },
        { "a printable key is swallowed", -1, { character ('x') }, true, -1, -1, -1, false, "", 0, nullptr },
        { "space goes to the host", -1, { character (' ') }, true, -1, -1, -1, false, "", 1, nullptr },
        { "Ctrl+Z goes to the host with an arc open", 0, { character ('z', ctrl) }, true, 0, any, any, false, "", 1, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cleared in place before the menu opens: the model's callbacks hold a reference to this
        // object, and opening already makes an announcement of its own.
        counters = {};
        said.clear();
        window.keys.clear();
        auto& menu = openWith (keyModel (counters), { 400.0f, 300.0f });
        if (c.openFirst >= 0)
            menu.openTool_ (c.openFirst, false);

        bool handled = false;
        for (const auto& k : c.keys)
            handled = menu.keyPressed (k);

        EXPECT_EQ (handled, c.handled);
        EXPECT_EQ (menu.isClosing(), c.closing);
        // Asks for the open tool only if an arc exists; otherwise -1 stands for the bare ring,
        // whatever getOpenTool would return.
        if (c.open != any)
            EXPECT_EQ (menu.getArc().has_value() ? menu.getOpenTool() : -1, c.open);
        if (c.focusTool != any)
            EXPECT_EQ (menu.getFocusTool(), c.focusTool);
        if (c.focusAction != any)
            EXPECT_EQ (menu.getFocusAction(), c.focusAction);
        // Joining the list catches a double run as well as a wrong one: two runs of T0A1 would
        // read T0A1,T0A1.
        EXPECT_EQ (juce::StringArray (counters.ran.data(), (int) counters.ran.size()).joinIntoString (","), juce::String (c.ran));
        EXPECT_EQ (window.keys.size(), c.hostKeys);
        if (c.said != nullptr)
            EXPECT_EQ (said.isEmpty() ? juce::String() : said[said.size() - 1], juce::String (c.said));
    }
}

TEST_F (RadialMenuTest, ArcBelowTheRingIsHeldReversedForTheArrows)
{
    auto& menu = openWith (keyModel (counters), { 400.0f, 300.0f });
    menu.openTool_ (4, false);
    ASSERT_TRUE (menu.isArcReversed (4)); // the table's "below the ring" rows rely on it
    menu.openTool_ (0, false);
    ASSERT_FALSE (menu.isArcReversed (0));
}

//==============================================================================
namespace
{
struct WheelCall
{
    int tool, steps;
    bool repeated;
    bool operator== (const WheelCall&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so it must
// stay in the namespace of WheelCall.
void PrintTo (const WheelCall& c, std::ostream* os)
{
    *os << "{tool " << c.tool << ", " << c.steps << (c.repeated ? ", repeated}" : "}");
}

// Zeroes the whole struct first, so isReversed and isInertial are false unless a test sets them
// afterwards.
juce::MouseWheelDetails wheel (float deltaY, bool smooth, float deltaX = 0.0f)
{
    juce::MouseWheelDetails d {};
    d.deltaX = deltaX;
    d.deltaY = deltaY;
    d.isSmooth = smooth;
    return d;
}
} // namespace

class RadialMenuWheelTest : public RadialMenuTest
{
protected:
    RadialNoteMenu& openStepping()
    {
        auto model = makeModel ({ 4, 3, 2, 5, 4, 1, 0, 3 }, counters);
        // The other tools get no step callback here, which the test of handing on to the parent
        // needs from tool 6. t is captured by value, so each callback keeps its own tool number.
        for (int t : { 0, 1 })
            model.tools[(size_t) t].step = [this, t] (int steps, bool repeated)
            {
                calls.push_back ({ t, steps, repeated });
                return changes;
            };
        model.tools[0].value = "C4 +20";
        model.isValid = [this] { return valid; };
        return openWith (std::move (model), { 400.0f, 300.0f });
    }

    void turn (RadialNoteMenu& menu, juce::Point<float> at, juce::MouseWheelDetails details)
    {
        menu.mouseWheelMove (mouseEvent (menu, at, {}), details);
    }

    std::vector<WheelCall> calls;
    // changes is what the step callback reports back, and valid is the model's answer to isValid.
    // Both are read when the callback runs, not when the menu opens, so a test can flip them
    // midway.
    bool changes = true, valid = true;
};

TEST_F (RadialMenuWheelTest, SmoothSeriesKeepsTheRemainderAndMergesWithin700Ms)
{
    auto& menu = openStepping();
    const auto tool0 = polar (menu, 90.0f, 0.0f), tool1 = polar (menu, 90.0f, 45.0f);

    // A smooth step is worth 0.05, so 0.12 gives two steps and leaves 0.02 over.
    turn (menu, tool0, wheel (0.12f, true));
    EXPECT_NEAR (menu.getWheelRemainder(), 0.02f, 1.0e-5f);
    // One millisecond short of the limit, so the series goes on: 0.02 + 0.03 makes one more step,
    // and rounding in the floats must not lose it.
    clockMs += 699.0;
    turn (menu, tool0, wheel (0.03f, true));   // same series: the remainder counts
    // A pause of exactly 700 ms already ends the series.
    clockMs += 700.0;
    turn (menu, tool0, wheel (0.05f, true));   // after a pause: a new series
    turn (menu, tool1, wheel (0.05f, true));   // another tool: a new series
    turn (menu, tool0, wheel (0.05f, true));   // and back again
    menu.keyPressed (juce::KeyPress ('x', {}, 'x'));
    turn (menu, tool0, wheel (0.05f, true));   // a key ended the series
    turn (menu, tool0, wheel (1.0f, true));    // 20 steps, held to 4
    // No call follows, so none of the 16 steps cut off above come out later either.
    turn (menu, tool0, wheel (-0.01f, true));  // less than a step: nothing

    // The flag is true for just the second and the last call, the two that follow a step on the
    // same tool with neither a pause nor a key between.
    const std::vector<WheelCall> expected { { 0, 2, false }, { 0, 1, true }, { 0, 1, false }, { 1, 1, false },
                                            { 0, 1, false }, { 0, 1, false }, { 0, 4, true } };
    EXPECT_EQ (calls, expected);
    EXPECT_EQ (said[said.size() - 1], "Tool0 C4 +20");
}

TEST_F (RadialMenuWheelTest, StepsThatChangeNothingDoNotMergeTheNextOnes)
{
    auto& menu = openStepping();
    const auto tool1 = polar (menu, 90.0f, 45.0f);
    // The callback still runs but reports no change, so the step is recorded and not announced,
    // and the next one must start a new series instead of joining it.
    changes = false;
    turn (menu, tool1, wheel (0.05f, true));
    changes = true;
    turn (menu, tool1, wheel (0.05f, true));
    turn (menu, tool1, wheel (0.05f, true));
    const std::vector<WheelCall> expected { { 1, 1, false }, { 1, 1, false }, { 1, 1, true } };
    EXPECT_EQ (calls, expected);
    EXPECT_EQ (said.size(), 3); // the opening and two changing steps
    EXPECT_EQ (said[2], "Tool1 2 notes C4"); // no value: the headline
}

TEST_F (RadialMenuWheelTest, NotchedWheelsStepOnceByDirection)
{
    auto& menu = openStepping();
    const auto tool0 = polar (menu, 90.0f, 0.0f);
    // A notched wheel gives one step whatever the size of the delta: -0.3 is -1, where a smooth
    // wheel would count six steps before the limit.
    turn (menu, tool0, wheel (-0.3f, false));
    // The 0.5 sideways outweighs the 0.1 upwards, so the step comes from -0.5 and is -1; taking
    // deltaY would give +1.
    turn (menu, tool0, wheel (0.1f, false, 0.5f)); // mostly sideways: -deltaX
    auto reversed = wheel (0.3f, false);
    reversed.isReversed = true;
    turn (menu, tool0, reversed);
    auto inertial = wheel (0.3f, true);
    inertial.isInertial = true;
    turn (menu, tool0, inertial); // consumed without effect
    turn (menu, tool0, wheel (0.0f, false));

    const std::vector<WheelCall> expected { { 0, -1, false }, { 0, -1, true }, { 0, -1, true } };
    EXPECT_EQ (calls, expected);
    // Covers the inertial and the zero turn too: neither gives a step, yet both end at the menu
    // instead of going on to the parent.
    EXPECT_EQ (window.wheels, 0);
}

TEST_F (RadialMenuWheelTest, TargetsAndHandingOnToTheParent)
{
    auto& menu = openStepping();
    turn (menu, polar (menu, 90.0f, 270.0f), wheel (0.3f, false)); // tool 6 has no step
    turn (menu, polar (menu, 180.0f, 0.0f), wheel (0.3f, false));  // outside the ring, no arc
    turn (menu, menu.getCentre(), wheel (0.3f, false));            // dead zone, no arc
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (window.wheels, 3);

    // Opened only now, because an open arc claims the dead zone and the area outside the ring,
    // which have just been handed to the parent.
    menu.openTool_ (0, false);
    turn (menu, menu.getCentre(), wheel (0.3f, false));             // dead zone: the open tool
    turn (menu, polar (menu, 180.0f, 0.0f), wheel (0.3f, false));  // on a chip
    turn (menu, polar (menu, 200.0f, 62.0f), wheel (0.3f, false)); // the band beside the chips
    // Points towards tool 4, away from the arc, yet the open tool takes the step: here the
    // direction doesn't choose the tool.
    turn (menu, polar (menu, 139.0f, 180.0f), wheel (0.3f, false)); // the gap
    turn (menu, polar (menu, 90.0f, 45.0f), wheel (0.3f, false));  // the ring still steps its own sector
    const std::vector<WheelCall> expected { { 0, 1, false }, { 0, 1, true }, { 0, 1, true }, { 0, 1, true }, { 1, 1, false } };
    EXPECT_EQ (calls, expected);
    EXPECT_EQ (window.wheels, 3);
}

TEST_F (RadialMenuWheelTest, AStaleModelClosesInsteadOfStepping)
{
    auto& menu = openStepping();
    // Turned off after opening, so the wheel is the first thing to meet the stale model. The menu
    // must ask isValid before it steps, or the callback would run on outdated content.
    valid = false;
    turn (menu, polar (menu, 90.0f, 0.0f), wheel (0.3f, false));
    EXPECT_TRUE (calls.empty());
    EXPECT_TRUE (menu.isClosing());
    turn (menu, polar (menu, 90.0f, 0.0f), wheel (0.3f, false)); // closing: nothing
    EXPECT_TRUE (calls.empty());
}

//==============================================================================
TEST_F (RadialMenuTest, TipShowsAfter400MsOrAtOnceFromTheKeyboard)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    tick (menu, 200.0);
    menu.hover ({ radial::Hit::tool, 6 });
    EXPECT_EQ (menu.getTipText(), "Hint6");
    // 399 + 1 ms pins the delay to exactly 400.
    tick (menu, 399.0);
    EXPECT_FALSE (menu.isTipVisible());
    tick (menu, 1.0);
    EXPECT_TRUE (menu.isTipVisible());

    menu.hover ({ radial::Hit::tool, 7 }); // a new tip waits again
    EXPECT_FALSE (menu.isTipVisible());

    menu.hover ({ radial::Hit::outside, -1 }); // a hovered tool would keep its tip
    menu.keyPressed (juce::KeyPress (juce::KeyPress::tabKey, {}, '\t'));
    EXPECT_TRUE (menu.isTipVisible());
    EXPECT_EQ (menu.getTipText(), "Hint0");
}

TEST_F (RadialMenuTest, AltDuringTheFadeInHeadsForTheSeeThroughTarget)
{
    auto& menu = openAt ({ 400.0f, 300.0f });
    tick (menu, 50.0);
    const float partway = menu.getAlpha();
    EXPECT_GT (partway, 0.3f);
    menu.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_FLOAT_EQ (menu.getAlpha(), partway); // no jump in the first 150 ms
    // 12 x 16 = 192 ms, enough to finish the 150 ms fade-in, which now ends at the see-through
    // level.
    for (int i = 0; i < 12; ++i)
        tick (menu, 16.0);
    EXPECT_EQ (juce::roundToInt (menu.getAlpha() * 255.0f), 31); // 0.12
    menu.modifierKeysChanged (juce::ModifierKeys());
    EXPECT_FLOAT_EQ (menu.getAlpha(), 1.0f); // after the fade-in: at once
    menu.modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_EQ (juce::roundToInt (menu.getAlpha() * 255.0f), 31);
}

TEST_F (RadialMenuTest, PreviewFollowsTheHoveredChipAfter150MsAndSurvivesARefresh)
{
    auto model = makeModel ({ 4, 3, 2, 5, 4, 1, 0, 3 }, counters);
    int previews = 0;
    for (auto& action : model.tools[0].actions)
        action.preview = [&previews] { ++previews; };
    model.rebuild = [this, &previews]
    {
        auto fresh = makeModel ({ 4, 3, 2, 5, 4, 1, 0, 3 }, counters);
        for (auto& action : fresh.tools[0].actions)
            action.preview = [&previews] { ++previews; };
        return fresh;
    };
    auto& menu = openWith (std::move (model), { 400.0f, 300.0f });
    menu.openTool_ (0, false);
    menu.hover ({ radial::Hit::action, 1 });
    EXPECT_EQ (menu.getTipText(), "does T0A1. Hold Alt to see it on the notes.");
    tick (menu, 149.0);
    EXPECT_EQ (menu.getPreviewTool(), -1);
    tick (menu, 1.0);
    EXPECT_EQ (menu.getPreviewTool(), 0);
    EXPECT_EQ (previews, 1);

    // No tick lies between the refresh and the checks, so the hovered chip must get its preview
    // back without a second wait of 150 ms. The old preview is cleared as well, which is why both
    // counters rise.
    menu.refresh(); // dropped and shown again at once on the new content
    EXPECT_EQ (counters.clearPreviews, 1);
    EXPECT_EQ (menu.getPreviewTool(), 0);
    EXPECT_EQ (previews, 2);

    menu.hover ({ radial::Hit::gap, -1 });
    EXPECT_EQ (menu.getPreviewTool(), -1);
    EXPECT_EQ (counters.clearPreviews, 2);
}

//==============================================================================
TEST_F (RadialMenuTest, RefreshAfterTheOpenToolLostOrChangedItsChips)
{
    std::array<int, 8> counts { 4, 3, 2, 5, 4, 1, 0, 3 };
    auto model = makeModel (counts, counters);
    // Captures itself by reference, because the std::function has no content yet when the lambda
    // is built. Each fresh model gets a copy, so the menu can be refreshed repeatedly. counts is
    // read on each rebuild, which lets the test change the chip count just by writing to it.
    std::function<RadialModel()> rebuild = [this, &counts, &rebuild]
    {
        auto fresh = makeModel (counts, counters);
        fresh.tools[0].selected = 1;
        fresh.rebuild = rebuild;
        return fresh;
    };
    model.rebuild = rebuild;
    auto& menu = openWith (std::move (model), { 400.0f, 300.0f });
    menu.openTool_ (0, false);
    menu.hover ({ radial::Hit::action, 3 });

    counts[0] = 4;
    menu.refresh(); // same count: the arc and the hover stay
    EXPECT_EQ (menu.getHoveredAction(), 3);

    // With two chips left, index 3 no longer exists, so the hover must drop to -1, and the focus
    // lands on the rebuilt model's selected, which is 1.
    counts[0] = 2;
    menu.refresh(); // re-placed without animation; the focus goes to the remembered chip
    ASSERT_TRUE (menu.getArc().has_value());
    EXPECT_EQ (menu.getArc()->arcCount, 2);
    EXPECT_EQ (menu.getOpenTool(), 0);
    EXPECT_EQ (menu.getFocusAction(), 1);
    EXPECT_EQ (menu.getHoveredAction(), -1);

    counts[0] = 0;
    menu.refresh(); // back to the ring
    EXPECT_FALSE (menu.getArc().has_value());
}

TEST_F (RadialMenuTest, TipTextsForTheCentreAndDisabledChips)
{
    auto& menu = openWith (keyModel (counters), { 400.0f, 300.0f });
    menu.hover ({ radial::Hit::centre, -1 });
    EXPECT_EQ (menu.getTipText(),
               "Return repeats Tool1: T1A2. Close (Escape). Right-click the menu for every option as a list.");
    EXPECT_EQ (menu.getTipKey(), "");

    menu.openTool_ (0, false);
    menu.hover ({ radial::Hit::action, 0 });
    EXPECT_EQ (menu.getTipText(), "does T0A0 (not available for this selection)");
    menu.hover ({ radial::Hit::centre, -1 });
    EXPECT_EQ (menu.getTipText(), "Back to the tools (Escape)");
}

TEST_F (RadialMenuTest, TipBoxKeepsClearOfTheRingAndInsideTheMenu)
{
    struct Case
    {
        int width, height;
        juce::Point<float> at;
    };
    // The middle of a roomy window, two opposite corners, and a window just 330 high, which leaves
    // little space for a box above or below the ring.
    const Case cases[] = { { 800, 600, { 400.0f, 300.0f } }, { 800, 600, { 20.0f, 20.0f } }, { 800, 600, { 790.0f, 590.0f } },
                           { 1000, 330, { 500.0f, 165.0f } } };
    for (const auto& c : cases)
    {
        window.setSize (c.width, c.height);
        roll.setSize (c.width, c.height);
        auto model = makeModel ({ 4, 3, 2, 5, 4, 1, 0, 3 }, counters);
        for (auto& tool : model.tools)
        {
            tool.hint = "Moves the notes by a step; the wheel steps too, and a long hint wraps onto a second line.";
            tool.key = "2";
        }
        auto& menu = openWith (std::move (model), c.at);
        const float s = menu.getScale();
        const auto inside = menu.getLocalBounds().toFloat().reduced (4.0f);
        for (int tool = 0; tool < 8; ++tool)
        {
            SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " tool " + juce::String (tool));
            menu.hover ({ radial::Hit::tool, tool });
            const auto box = menu.getTipBounds();
            ASSERT_FALSE (box.isEmpty());
            EXPECT_TRUE (inside.contains (box)) << box.toString();
            // Takes the point of the box nearest to the centre, so the distance holds for edges
            // and corners alike, unlike one measured to the box's middle.
            const float clearance = box.getConstrainedPoint (menu.getCentre()).getDistanceFrom (menu.getCentre());
            // The 214 scales with the menu while the allowance of 30 doesn't: at scale 1 the
            // distance must lie between 214 and 244.
            EXPECT_GE (clearance, 214.0f * s - 0.01f) << box.toString();
            EXPECT_LT (clearance, 214.0f * s + 30.0f) << box.toString(); // as near as the first fit
        }
        menu.hover ({ radial::Hit::outside, -1 });
        EXPECT_TRUE (menu.getTipBounds().isEmpty());
    }
}
