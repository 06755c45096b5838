/*
 * Pins the main view's geometry and painting to exact pixels, both in the compact view and in the
 * Manual view, whose graph has a variable height. The tests give a view a size, then compare child
 * bounds and card rectangles, or paint the view into an image and probe its colours. The Manual
 * tests prepare the processor's manual session before the view is built, and the divider test
 * stores a graph height first as well, since the layout follows from both. Checks of painted cards
 * need the entrance to have ended, because sections stay unpainted until frames have run.
 */
#include "ui/main/MainViewHarness.h"

#include "support/DesktopMouse.h"
#include "support/PaintProbe.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>


using kelmora::ui::MainView;
using Rect = juce::Rectangle<int>;

namespace
{
struct MainViewLayout : ::testing::Test, kelmora::test::MainViewHarness
{
    /** The Manual view at the given height, with the tune controls shown unless expanded. */
    void showManual (int height, bool expanded)
    {
        // The session is set before makeView so that the new view finds it in place. The size
        // comes before setManualView, so the switch lays out at the final height.
        processor.manualSession.setGraphExpanded (expanded);
        processor.manualSession.setActive (true); // or the next frame goes back to the tuner view
        makeView();
        view->setSize (1200, height);
        view->setManualView (true);
    }

    // Calls the view's own paint and not its children's, so the probes see cards, captions and
    // rules but no knob or button.
    juce::Image background()
    {
        return kelmora::test::paintInto (view->getWidth(), view->getHeight(), [&] (juce::Graphics& g) { view->paint (g); });
    }

};

// One row of a layout table. The bounds are relative to the control's parent, and visible is the
// control's own flag, which says nothing about its parents.
struct Expected
{
    juce::Component* control;
    Rect bounds;
    bool visible;
};

// EXPECT rather than ASSERT lets a changed layout report its wrong rows together, each under a
// trace that names the control and the wanted place.
void expectPlaces (const std::vector<Expected>& rows)
{
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.control->getTitle() + " " + row.control->getName() + " " + row.bounds.toString());
        EXPECT_EQ (row.control->getBounds(), row.bounds);
        EXPECT_EQ (row.control->isVisible(), row.visible);
    }
}
} // namespace

TEST_F (MainViewLayout, CompactViewPlacesEveryControlAndCard)
{
    auto& v = *view;
    // Called directly because setting the size that the view already has would not run the layout
    // again.
    v.resized();
    // Hidden controls are checked for their place too. Where a row gives the control's own
    // getBounds() as the expected place, the bounds are compared with themselves and only the
    // visibility is tested.
    expectPlaces ({
        { &v.prevPresetButton, { 16, 50, 32, 32 }, true },   { &v.presetButton, { 56, 50, 608, 32 }, true },
        { &v.nextPresetButton, { 672, 50, 32, 32 }, true },  { &v.savePresetButton, { 712, 50, 32, 32 }, true },
        { &v.updateButton, { 420, 13, 100, 26 }, false },    { &v.slotAButton, { 537, 13, 35, 26 }, true },
        { &v.slotBButton, { 573, 13, 35, 26 }, true },       { &v.copySlotButton, { 609, 13, 34, 26 }, true },
        { &v.settingsButton, { 654, 10, 32, 32 }, true },    { &v.liveButton, { 752, 50, 52, 32 }, true },
        { &v.bypassButton, { 696, 10, 108, 32 }, true },     { &v.tunerViewButton, { 241, 13, 64, 26 }, true },
        { &v.manualViewButton, { 306, 13, 96, 26 }, true },  { &v.keyScaleButton, { 28, 104, 196, 32 }, true },
        { &v.scaleFinderButton, { 230, 104, 128, 32 }, true }, { &v.vocalRangeBox, { 366, 104, 116, 32 }, true },
        { &v.vocalRangeLabel, { 36, 154, 560, 20 }, false }, { v.modeSelector.get(), { 562, 104, 230, 32 }, true },
        { &v.analyser, { 28, 152, 764, 292 }, true },        { &v.retuneKnob, { 32, 498, 140, 132 }, true },
        { &v.amountKnob, { 172, 498, 140, 132 }, true },     { &v.humanizeKnob, { 328, 498, 74, 132 }, true },
        { &v.smoothingKnob, { 402, 498, 74, 132 }, true },   { &v.flexKnob, { 476, 498, 66, 132 }, true },
        { &v.godModeKnob, { 576, 484, 220, 146 }, true },    { &v.formantKnob, { 32, 680, 90, 94 }, true },
        { &v.formantSwitch, { 96, 680, 28, 16 }, true },     { &v.inputKnob, { 132, 680, 90, 94 }, true },
        { &v.mixKnob, { 232, 680, 90, 94 }, true },          { &v.outputKnob, { 332, 680, 90, 94 }, true },
        { &v.inputMeter, { 488, 696, 312, 8 }, true },       { &v.outputMeter, { 488, 720, 312, 8 }, true },
        { &v.tuneControlsButton, v.tuneControlsButton.getBounds(), false },
        { &v.autoRefineToggle, v.autoRefineToggle.getBounds(), false },
        { &v.graphDivider, v.graphDivider.getBounds(), false },
        { &v.tempoNoticeButton, { 900, 234, 250, 26 }, false },
        { v.workspace.get(), { 16, 62, 1168, 406 }, false }, // keeps the Manual place while hidden
    });
    // Cards are 12 px apart. The main card ends at 94 + 362 = 456, so the lower pair starts at
    // 468; that pair ends at 638, the output card runs from 650 to 782, and the footer starts at
    // 794.
    EXPECT_EQ (v.mainCard, Rect (16, 94, 788, 362));
    EXPECT_EQ (v.correctionCard, Rect (16, 468, 540, 170));
    EXPECT_EQ (v.godModeCard, Rect (568, 468, 236, 170));
    EXPECT_EQ (v.outputCard, Rect (16, 650, 788, 132));
    EXPECT_EQ (v.footerArea, Rect (16, 794, 788, 18));
    EXPECT_EQ (v.tuneControlsButton.getButtonText(), "Show Pitch Correction") << "the Manual layout names it";
    // Later children are drawn in front. The label's place lies inside the analyser's, so a lower
    // index would put it behind the analyser once shown.
    EXPECT_GT (v.getIndexOfChildComponent (&v.vocalRangeLabel), v.getIndexOfChildComponent (&v.analyser));
}

TEST_F (MainViewLayout, ManualViewPlacesEveryControlAndCardUnderTheGraph)
{
    // A height of 760 leaves the graph 760 - 354 = 406 px, less than its stored 506, so here the
    // window sets the limit.
    showManual (760, false);
    auto& v = *view;
    expectPlaces ({
        { &v.prevPresetButton, { 404, 10, 32, 32 }, true },  { &v.presetButton, { 440, 10, 248, 32 }, true },
        { &v.nextPresetButton, { 692, 10, 32, 32 }, true },  { &v.savePresetButton, { 732, 10, 32, 32 }, true },
        { &v.updateButton, { 772, 13, 70, 26 }, false },     { &v.slotAButton, { 850, 13, 35, 26 }, true },
        { &v.slotBButton, { 886, 13, 35, 26 }, true },       { &v.copySlotButton, { 922, 13, 34, 26 }, true },
        { &v.settingsButton, { 966, 10, 32, 32 }, true },    { &v.liveButton, { 1008, 10, 56, 32 }, true },
        { &v.bypassButton, { 1072, 10, 112, 32 }, true },    { &v.tunerViewButton, { 241, 13, 64, 26 }, true },
        { &v.manualViewButton, { 306, 13, 96, 26 }, true },  { &v.keyScaleButton, { 416, 70, 166, 32 }, true },
        { &v.scaleFinderButton, { 272, 70, 128, 32 }, false }, { &v.vocalRangeBox, { 410, 70, 104, 32 }, false },
        { &v.vocalRangeLabel, { 522, 70, 352, 32 }, false }, { v.modeSelector.get(), { 330, 488, 210, 26 }, true },
        { &v.analyser, { 28, 152, 764, 292 }, false },       { &v.retuneKnob, { 32, 520, 140, 156 }, true },
        { &v.amountKnob, { 172, 520, 140, 156 }, true },     { &v.humanizeKnob, { 330, 540, 70, 120 }, true },
        { &v.smoothingKnob, { 400, 540, 74, 120 }, true },   { &v.flexKnob, { 474, 540, 66, 120 }, true },
        { &v.godModeKnob, { 584, 500, 220, 176 }, true },    { &v.formantKnob, { 848, 516, 80, 106 }, true },
        { &v.formantSwitch, { 898, 515, 28, 16 }, true },    { &v.inputKnob, { 928, 516, 80, 106 }, true },
        { &v.mixKnob, { 1008, 516, 80, 106 }, true },        { &v.outputKnob, { 1088, 516, 80, 106 }, true },
        { &v.inputMeter, { 880, 642, 300, 6 }, true },       { &v.outputMeter, { 880, 664, 300, 6 }, true },
        { &v.autoRefineToggle, { 856, 118, 110, 28 }, true }, { &v.tuneControlsButton, { 976, 118, 202, 28 }, true },
        { &v.graphDivider, { 16, 469, 1168, 10 }, true },    { &v.tempoNoticeButton, { 900, 234, 250, 26 }, false },
        { v.workspace.get(), { 16, 62, 1168, 406 }, true },
    });
    // The divider sits in the gap under the graph: the card ends at 62 + 406 = 468, the divider
    // covers 469 to 479 and the lower cards start at 480.
    EXPECT_EQ (v.mainCard, Rect (16, 62, 1168, 406));
    EXPECT_EQ (v.correctionCard, Rect (16, 480, 540, 236));
    EXPECT_EQ (v.godModeCard, Rect (568, 480, 252, 236));
    EXPECT_EQ (v.outputCard, Rect (832, 480, 352, 236));
    EXPECT_EQ (v.footerArea, Rect (16, 730, 1168, 18));
    EXPECT_EQ (v.tuneControlsButton.getButtonText(), "Hide Tune Controls");
    EXPECT_GT (v.getIndexOfChildComponent (&v.keyScaleButton), v.getIndexOfChildComponent (v.workspace.get()))
        << "the key and scale button sits on the workspace's top bar";

    // A taller window gives the graph its stored 506 px; everything below moves down 100 px.
    std::map<juce::Component*, Rect> before;
    // Places are noted before the resize, so the checks below can compare movement without a
    // second table.
    for (auto* c : v.getChildren())
        before[c] = c->getBounds();
    v.setSize (1200, 1000);
    EXPECT_EQ (v.mainCard, Rect (16, 62, 1168, 506));
    for (auto* c : { (juce::Component*) &v.retuneKnob, (juce::Component*) &v.godModeKnob, (juce::Component*) &v.outputKnob,
                     (juce::Component*) &v.formantSwitch, (juce::Component*) &v.inputMeter,
                     (juce::Component*) &v.outputMeter, (juce::Component*) v.modeSelector.get(),
                     (juce::Component*) &v.graphDivider })
        EXPECT_EQ (c->getBounds(), before[c].translated (0, 100)) << c->getTitle();
    EXPECT_EQ (v.keyScaleButton.getBounds(), before[&v.keyScaleButton]) << "it follows the graph's top";
    EXPECT_EQ (v.correctionCard.getY(), 580);
    // The footer follows the window and not the cards: 1000 - 30 = 970, a move of 240 px where the
    // cards moved 100.
    EXPECT_EQ (v.footerArea.getY(), 970);
    EXPECT_EQ (v.workspace->getBounds(), v.mainCard);

    // A window of 614 px or less leaves the graph at its minimum.
    v.setSize (1200, 600);
    // 600 - 354 would give 246, so the minimum of 260 wins.
    EXPECT_EQ (v.mainCard.getHeight(), 260);
}

TEST_F (MainViewLayout, AnExpandedGraphHidesTheTuneControlsAndTheirCards)
{
    showManual (760, true);
    auto& v = *view;
    // The expanded graph ends at 62 + 656 = 718, which is 12 px above the place of the footer at
    // this window height, 730.
    EXPECT_EQ (v.mainCard, Rect (16, 62, 1168, 656));
    EXPECT_EQ (v.tuneControlsButton.getButtonText(), "Show Tune Controls");
    EXPECT_FALSE (v.graphDivider.isVisible());
    for (auto* knob : v.knobs())
        EXPECT_FALSE (knob->isVisible()) << knob->getTitle();
    for (juce::Component* c : { (juce::Component*) &v.formantSwitch, (juce::Component*) &v.inputMeter,
                                (juce::Component*) &v.outputMeter, (juce::Component*) v.modeSelector.get() })
        EXPECT_FALSE (c->isVisible()) << c->getTitle();
    EXPECT_TRUE (v.keyScaleButton.isVisible());

    // The lower cards are not painted: no caption in the correction card's corner.
    v.introDone = true;
    // The entrance is ended by hand because sections still waiting to appear would leave the
    // caption unpainted, and the first check would pass for the wrong reason.
    v.introStart = 0.0;
    // This is the caption's place with a 406 px graph: 16 px in and 12 px down from the card's
    // corner at (16, 480). The same rectangle is probed after the click, which proves that the
    // first probe looked in the right spot.
    const Rect caption (32, 492, 120, 18);
    EXPECT_FALSE (kelmora::test::containsColour (background(), caption, kelmora::ui::theme::text, 40));
    // Calling onClick runs the handler at once, so no messages need dispatching before the checks.
    v.tuneControlsButton.onClick(); // "Show Tune Controls"
    EXPECT_FALSE (processor.manualSession.graphExpanded.load());
    EXPECT_EQ (v.mainCard.getHeight(), 406);
    EXPECT_TRUE (kelmora::test::containsColour (background(), caption, kelmora::ui::theme::text, 40));
}

TEST_F (MainViewLayout, DraggingTheDividerSetsAndStoresTheGraphHeight)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    struct Case
    {
        int viewHeight, storedHeight, drag; // drag: vertical distance, 0 = press and release
        int shown, stored;
    };
    // The limit is the view height less 354, but at least 260. The first row asks for 506 - 56 =
    // 450, which fits under 900 - 354 = 546; the second asks for 806 and gets 546; the third asks
    // for 106 and gets 260.
    const Case cases[] = {
        { 900, 506, -56, 450, 450 },   // limit 546
        { 900, 506, 300, 546, 546 },   // clamped to the view height - 354
        { 900, 506, -400, 260, 260 },  // and to 260
        { 614, 900, 0, 260, 260 },     // a press in a short window stores what it shows
        { 600, 506, 120, 260, 260 },   // a short window leaves nothing to drag
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.viewHeight << " " << c.storedHeight << " " << c.drag);
        settings.setValue ("manualGraphHeight", c.storedHeight);
        showManual (c.viewHeight, false);
        // Each pass builds its view anew, so the reference and the mouse are made after showManual
        // and end with the pass.
        auto& v = *view;
        kelmora::test::DesktopMouse mouse (v);
        const auto start = v.graphDivider.getBounds().toFloat().getCentre();
        mouse.move (start);
        mouse.press (start);
        // Four moves, each measured from the press point: a drag of -56 goes through -14, -28, -42
        // and -56. With 0 no drag event is sent at all.
        if (c.drag != 0)
            for (int step = 1; step <= 4; ++step)
                mouse.drag (start.translated (0.0f, (float) c.drag * (float) step / 4.0f));
        mouse.release (start.translated (0.0f, (float) c.drag));
        EXPECT_EQ (v.mainCard.getHeight(), c.shown);
        EXPECT_EQ (v.graphDivider.getY(), v.mainCard.getBottom() + 1);
        EXPECT_EQ (settings.getIntValue ("manualGraphHeight"), c.stored);
        mouse.leave();
    }

    // Presses on the view itself are not drags.
    auto& v = *view;
    v.setSize (1200, 900);
    // Read after the resize, so that only the drag below could change it.
    const int height = v.mainCard.getHeight();
    kelmora::test::DesktopMouse mouse (v);
    mouse.press ({ 562.0f, 740.0f }); // between the lower cards
    mouse.drag ({ 562.0f, 700.0f });
    mouse.release ({ 562.0f, 700.0f });
    EXPECT_EQ (v.mainCard.getHeight(), height);
}

TEST_F (MainViewLayout, SectionsAppearOnlyAfterTheFirstFrameAndFadeInByDelay)
{
    const auto window = kelmora::ui::theme::window;
    auto blank = background();
    // No frame has run yet, so the view must be the bare window colour. A grid of 23 rows by 20
    // columns samples it, and ASSERT stops at the first wrong pixel.
    for (int y = 0; y < 820; y += 37)
        for (int x = 0; x < 820; x += 41)
            ASSERT_TRUE (kelmora::test::nearColour (kelmora::test::pixel (blank, x, y), window)) << x << "," << y;

    const Rect footer (16, 794, 200, 18);
    const auto faint = kelmora::ui::theme::textFaint;
    frame (10.0);
    frame (10.3); // the header and main card are coming, the footer is not yet
    auto early = background();
    EXPECT_FALSE (kelmora::test::containsColour (early, footer, faint, 10));
    // The point (2, 92) is on the rule under the header, left of the cards, which start at x = 16.
    // A tolerance of 1 tells a half-faded rule from a finished one.
    EXPECT_FALSE (kelmora::test::nearColour (kelmora::test::pixel (early, 2, 92), kelmora::ui::theme::headerRule, 1))
        << "the header is still half transparent";

    finishEntrance (10.4);
    const auto done = background();
    EXPECT_TRUE (kelmora::test::containsColour (done, footer, faint, 10));
    EXPECT_TRUE (kelmora::test::nearColour (kelmora::test::pixel (done, 2, 92), kelmora::ui::theme::headerRule, 1));
    // y = 146 is between the row of selectors, which ends at 136, and the analyser, which starts
    // at 152.
    EXPECT_TRUE (kelmora::test::nearColour (kelmora::test::pixel (done, 400, 146), kelmora::ui::theme::divider, 1));

    // With reduced motion the first frame after the stamp shows everything.
    motion.reduceMotion = true;
    // Built after the setting is changed. The tolerance of 0 below demands the same picture, pixel
    // for pixel, as the one the animated entrance ended with.
    makeView();
    frame (30.0);
    EXPECT_TRUE (view->introDone);
    EXPECT_TRUE (kelmora::test::sameImage (background(), done, 0));
}

TEST_F (MainViewLayout, LowerCardsArePaintedWhereTheLayoutPutThem)
{
    showManual (900, false); // the graph takes 506 px: the cards start 100 px lower
    finishEntrance();
    const auto text = kelmora::ui::theme::text;
    const auto image = background();
    // The card starts at (832, 580) and its caption 16 px in and 12 px down. The next check probes
    // 100 px higher, where the caption would be with a 406 px graph.
    EXPECT_TRUE (kelmora::test::containsColour (image, { 848, 592, 60, 16 }, text, 40)) << "Output";
    EXPECT_FALSE (kelmora::test::containsColour (image, { 848, 492, 60, 16 }, text, 40));
    EXPECT_TRUE (kelmora::test::containsColour (image, { 32, 592, 90, 16 }, text, 40)) << "AUTO TUNE";
    // x = 320 is between the amount knob, which ends at 312, and the humanize knob, which starts
    // at 330.
    EXPECT_TRUE (kelmora::test::nearColour (kelmora::test::pixel (image, 320, 700), kelmora::ui::theme::divider, 1));
    // The rule is at y = 52 here and at 92 in the compact view, where the preset buttons take a
    // second row of the header.
    EXPECT_TRUE (kelmora::test::nearColour (kelmora::test::pixel (image, 2, 52), kelmora::ui::theme::headerRule, 1));
}
