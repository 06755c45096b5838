#include "ui/roll/ManualRoll.h"

#include "RollHarness.h"
#include "ui/main/ClickFocusKeeper.h"
#include "ui/radial/RadialMenuFixture.h"
#include "ui/radial/RadialMenuOpening.h"
#include "support/DesktopMouse.h"
#include "support/KeeperView.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelmora::test::manual_roll_pointer_test
{
using kelmora::test::RollHarness;
using kelmora::ui::ManualRoll;
using Shape = kelmora::manual::ManualDocument::Shape;
using Tool = ManualRoll::Tool;
using juce::ModifierKeys;

namespace
{
constexpr int left = ModifierKeys::leftButtonModifier;

/** A note from 1 s to 2 s (x 148 .. 248) at pitch 60 (row middle y 144) and one at 2.5 .. 3 s, 64. */
struct PointerHarness : RollHarness
{
    juce::int64 a, b;
    float releasedX = 0.0f;

    PointerHarness() : a (addNote (1.0, 2.0, 60.0f)), b (addNote (2.5, 3.0, 64.0f)) { roll->grid = { 2, 0.25 }; }

    /** Press, drag through the points, release at the last one. */
    void gesture (juce::Point<float> from, std::vector<juce::Point<float>> through, int mods = left)
    {
        auto& r = *roll;
        r.mouseDown (mouse (r, from, ModifierKeys (mods)));
        for (const auto& p : through)
            r.mouseDrag (mouse (r, p, ModifierKeys (mods)));
        r.mouseUp (mouse (r, through.empty() ? from : through.back(), ModifierKeys (mods & ~left)));
    }

    /** The first pixel (scanning rows, then columns) where the test holds. */
    juce::Point<float> find (const std::function<bool (juce::Point<float>)>& holds) const
    {
        for (float y = 24.0f; y < 264.0f; y += 0.5f)
            for (float x = 48.0f; x < 448.0f; x += 0.5f)
                if (holds ({ x, y }))
                    return { x, y };
        ADD_FAILURE() << "no such point";
        return {};
    }

    juce::String archive() const { return session.document.notes.toXmlString(); }
    ManualRoll::Note note (juce::int64 id) const { return *session.document.findNote (id); }
};
} // namespace

TEST (ManualRollPointer, EveryGestureEndsInOneDocumentChangeAndOneSessionNotice)
{
    struct Case
    {
        const char* name;
        Tool tool;
        std::function<void (PointerHarness&)> prepare;
        std::function<void (PointerHarness&)> run;
        const char* transaction;
        std::function<void (PointerHarness&)> check;
    };
    const std::vector<Case> cases {
        { "pitch drag", Tool::pitch, {},
          [] (PointerHarness& h) { h.gesture ({ 200, 144 }, { { 200, 134 }, { 201, 124 } }); }, "Move pitch",
          [] (PointerHarness& h) { EXPECT_DOUBLE_EQ (h.note (h.a).transpose, 2.0); } },
        { "time move, snapped", Tool::main, {},
          [] (PointerHarness& h) { h.gesture ({ 200, 144 }, { { 210, 144 }, { 230, 145 } }); }, "Move timing",
          [] (PointerHarness& h) { EXPECT_NEAR (h.note (h.a).timeOffset, 0.25, 1e-9); } },
        { "right edge", Tool::main, {},
          [] (PointerHarness& h) { h.gesture ({ 246, 144 }, { { 260, 144 }, { 296, 144 } }); }, "Change timing",
          [] (PointerHarness& h) { EXPECT_NEAR (h.note (h.a).durationScale, 1.5, 1e-9); } },
        { "left edge, Alt unsnapped", Tool::timing, {},
          [] (PointerHarness& h) { h.gesture ({ 150, 144 }, { { 140, 144 }, { 127, 144 } }, left | ModifierKeys::altModifier); },
          "Change timing", [] (PointerHarness& h) { EXPECT_NEAR (kelmora::manual::ViewCanvas::playStart (h.note (h.a)), 0.77, 1e-6); } },
        { "formant drag", Tool::formant, {},
          [] (PointerHarness& h) { h.gesture ({ 200, 144 }, { { 200, 124 } }); }, "Shape notes",
          [] (PointerHarness& h) { EXPECT_NEAR (h.note (h.a).formant, 2.0, 1e-9); } },
        { "fade-in knob", Tool::gain,
          [] (PointerHarness& h)
          {
              h.session.document.setShape ({ h.a }, Shape::fadeIn, 0.2);
              h.roll->selection = { h.a };
          },
          [] (PointerHarness& h)
          {
              const auto knob = h.find ([&] (auto p) { auto f = h.roll->fadeAt (p); return f && ! f->fadeOut; });
              h.gesture (knob, { knob.translated (20, 0) });
              h.releasedX = knob.x + 20;
          },
          "Shape notes", // the fade ends where the pointer is
          [] (PointerHarness& h) { EXPECT_NEAR (h.note (h.a).fadeInSeconds, (h.releasedX - 148) / 100.0, 1e-6); } },
        { "time handle", Tool::main,
          [] (PointerHarness& h)
          {
              h.session.document.setTimeHandles (h.a, { { 0.5, 0.5 } });
              h.roll->selection = { h.a };
          },
          [] (PointerHarness& h)
          {
              const auto handle = h.find ([&] (auto p) { return h.roll->handleAt (p).has_value(); });
              h.gesture (handle, { handle.translated (-20, 0) });
              h.releasedX = handle.x - 20;
          },
          "Edit time handles",
          [] (PointerHarness& h) { EXPECT_NEAR (h.note (h.a).handles[0].playback, (h.releasedX - 148) / 100.0, 1e-6); } },
        { "separate click", Tool::separate, {}, [] (PointerHarness& h) { h.gesture ({ 198, 144 }, {}, left | ModifierKeys::altModifier); },
          "Split note", [] (PointerHarness& h) { EXPECT_EQ (h.session.document.notes.getNumChildren(), 3); } },
        { "join click", Tool::join, {}, [] (PointerHarness& h) { h.gesture ({ 200, 144 }, {}); }, "Join notes",
          [] (PointerHarness& h) { EXPECT_EQ (h.session.document.notes.getNumChildren(), 1); } },
        { "transition double click", Tool::transition, [] (PointerHarness& h) { h.roll->selection = { h.a, h.b }; },
          [] (PointerHarness& h) { h.roll->mouseDoubleClick (RollHarness::mouse (*h.roll, { 200, 144 }, {}, 2)); },
          "Shape notes", [] (PointerHarness& h) { EXPECT_DOUBLE_EQ (h.note (h.b).glide, 0.04); } },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        PointerHarness h;
        h.roll->setTool (test.tool);
        if (test.prepare)
            test.prepare (h);
        if (test.tool == Tool::transition)
            h.session.document.setShape ({ h.a, h.b }, Shape::glide, 0.2);
        auto& history = h.session.document.undoManager;
        history.beginNewTransaction();
        const auto before = h.archive();
        const auto changes = h.session.changeCount;
        h.session.renderDirty = false;

        test.run (h);

        EXPECT_EQ (h.session.changeCount, changes + 1);
        EXPECT_TRUE (h.session.renderDirty);
        EXPECT_EQ (history.getUndoDescription(), test.transaction);
        EXPECT_EQ (h.roll->dragState, ManualRoll::DragState::none);
        test.check (h);
        history.undo();
        EXPECT_EQ (h.archive(), before);
    }
}

TEST (ManualRollPointer, ADragChangesOnlyThePreviewUntilTheRelease)
{
    PointerHarness h;
    auto& roll = *h.roll;
    const auto before = h.archive();
    roll.mouseDown (RollHarness::mouse (roll, { 200, 144 }, ModifierKeys (left)));
    roll.mouseDrag (RollHarness::mouse (roll, { 203, 100 }, ModifierKeys (left))); // 5 px or less: still pitch
    EXPECT_EQ (roll.dragState, ManualRoll::DragState::pitch);
    EXPECT_DOUBLE_EQ (roll.dragSemitones, 4.0);
    roll.mouseDrag (RollHarness::mouse (roll, { 200, -2000 }, ModifierKeys (left)));
    EXPECT_DOUBLE_EQ (roll.dragSemitones, 24.0); // stops at the transpose limit
    EXPECT_EQ (h.archive(), before);
    roll.mouseDrag (RollHarness::mouse (roll, { 206, 141 }, ModifierKeys (left))); // 6 px right, 3 up: a time move
    EXPECT_EQ (roll.dragState, ManualRoll::DragState::timeMove);
    EXPECT_EQ (h.archive(), before);

    // A shape drag released where it began writes nothing.
    roll.setTool (Tool::formant);
    const auto changes = h.session.changeCount;
    h.gesture ({ 200, 144 }, { { 200, 120 }, { 200, 144.3f } });
    EXPECT_EQ (h.session.changeCount, changes);
    EXPECT_EQ (h.archive(), before);
}

TEST (ManualRollPointer, PressesSelectAndTheRubberBandAddsToTheSelectionAtPress)
{
    PointerHarness h;
    auto& roll = *h.roll;
    roll.selection = { h.a, h.b };
    roll.mouseDown (RollHarness::mouse (roll, { 200, 144 }, ModifierKeys (left)));
    EXPECT_EQ (roll.selection.size(), 2u); // a selected note keeps the selection
    roll.mouseUp (RollHarness::mouse (roll, { 200, 144 }));
    roll.mouseDown (RollHarness::mouse (roll, { 200, 144 }, ModifierKeys (left | ModifierKeys::ctrlModifier)));
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { h.b })); // Ctrl toggles, opens no menu
    roll.mouseUp (RollHarness::mouse (roll, { 200, 144 }));

    roll.mouseDown (RollHarness::mouse (roll, { 100, 60 }, ModifierKeys (left)));
    EXPECT_TRUE (roll.selection.empty());
    roll.mouseDrag (RollHarness::mouse (roll, { 210, 150 }, ModifierKeys (left)));
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { h.a }));
    roll.mouseDrag (RollHarness::mouse (roll, { 110, 70 }, ModifierKeys (left)));
    EXPECT_TRUE (roll.selection.empty());
    roll.mouseUp (RollHarness::mouse (roll, { 110, 70 }));
    EXPECT_TRUE (roll.rubberBand.isEmpty());
}

TEST (ManualRollPointer, MiddleDragPansAndTheRulerSeeks)
{
    PointerHarness h;
    auto& roll = *h.roll;
    h.gesture ({ 200, 144 }, { { 150, 164 } }, ModifierKeys::middleButtonModifier);
    EXPECT_NEAR (roll.view.start, 0.5, 1e-9);
    EXPECT_NEAR (roll.view.low, 50.0, 1e-4);

    std::vector<std::pair<double, bool>> seeks;
    roll.onSeek = [&] (double t, bool now)
    {
        seeks.emplace_back (t, now);
        return true;
    };
    roll.view = { 0.0, 4.0, 48.0f, 72.0f };
    h.gesture ({ 148, 10 }, { { 20, 10 } });
    ASSERT_EQ (seeks.size(), 3u);
    EXPECT_NEAR (seeks[0].first, 1.0, 1e-9);
    EXPECT_FALSE (seeks[1].second);
    EXPECT_EQ (seeks[2], std::make_pair (0.0, true)); // before the take: 0
}

TEST (ManualRollPointer, CtrlWheelZoomsAndRemembersTheViewOncePerRun)
{
    PointerHarness h;
    auto& roll = *h.roll;
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.2f;
    const auto ctrlWheel = [&] { roll.mouseWheelMove (RollHarness::mouse (roll, { 248, 144 }, ModifierKeys (ModifierKeys::ctrlModifier)), wheel); };
    ctrlWheel();
    EXPECT_EQ (roll.viewHistory.size(), 1u);
    EXPECT_NEAR (roll.view.end - roll.view.start, 4.0 * std::exp (-0.3), 1e-6);
    h.now += 300.0;
    ctrlWheel();
    EXPECT_EQ (roll.viewHistory.size(), 1u);
    h.now += 600.0;
    ctrlWheel();
    EXPECT_EQ (roll.viewHistory.size(), 2u);
}

TEST (ManualRollPointer, SelectDragStretchUndoRedoLeavesTheArchiveAsExpected)
{
    PointerHarness h;
    auto& roll = *h.roll;
    auto& history = h.session.document.undoManager;
    history.clearUndoHistory();

    h.gesture ({ 200, 144 }, {}); // select a
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { h.a }));
    h.gesture ({ 200, 144 }, { { 200, 134 }, { 200, 124 } }); // two semitones up
    const auto moved = h.archive();
    EXPECT_DOUBLE_EQ (h.note (h.a).transpose, 2.0);
    h.gesture ({ 246, 124 }, { { 271, 124 } }); // its right edge from 2.0 s to 2.25 s
    const auto stretched = h.archive();
    EXPECT_NEAR (h.note (h.a).durationScale, 1.25, 1e-9);
    EXPECT_DOUBLE_EQ (h.note (h.a).transpose, 2.0);

    roll.undo();
    EXPECT_EQ (h.archive(), moved);
    roll.redo();
    EXPECT_EQ (h.archive(), stretched);
    EXPECT_TRUE (h.session.renderDirty);
    EXPECT_EQ (history.getUndoDescription(), "Change timing");
    roll.undo();
    roll.undo();
    EXPECT_DOUBLE_EQ (h.note (h.a).transpose, 0.0);
    EXPECT_FALSE (history.canUndo());
}

TEST (ManualRollPointer, ARegionEdgeStopsAtItsNeighbourAndKeepsFiveMilliseconds)
{
    RollHarness h;
    auto unvoiced = std::make_shared<kelmora::manual::UnvoicedAnalysis>();
    unvoiced->sampleRate = 8000.0;
    unvoiced->regions = { { 1.0, 1.5 }, { 2.0, 2.5 } };
    h.session.unvoicedAnalysis = unvoiced;
    h.roll->showSibilants = true;
    auto& roll = *h.roll;
    const auto lane = 256.0f;
    ASSERT_EQ (roll.regionAt ({ 197.0f, lane })->edge, 1);

    roll.mouseDown (RollHarness::mouse (roll, { 197.0f, lane }, ModifierKeys (left)));
    roll.mouseDrag (RollHarness::mouse (roll, { 290.0f, lane }, ModifierKeys (left)));
    EXPECT_DOUBLE_EQ (roll.regionPreview.end, 2.0); // the neighbour's start
    roll.mouseDrag (RollHarness::mouse (roll, { 60.0f, lane }, ModifierKeys (left)));
    EXPECT_NEAR (roll.regionPreview.end, 1.005, 1e-9);
    EXPECT_TRUE (h.session.document.getRegionEdits().empty());
    roll.mouseDrag (RollHarness::mouse (roll, { 228.0f, lane }, ModifierKeys (left)));
    roll.mouseUp (RollHarness::mouse (roll, { 228.0f, lane }));

    const auto edits = h.session.document.getRegionEdits();
    ASSERT_EQ (edits.size(), 1u);
    EXPECT_NEAR (edits[0].end, 1.8, 1e-6);
    EXPECT_TRUE (edits[0].enabled);
    EXPECT_EQ (h.session.document.undoManager.getUndoDescription(), "Correct region");
    EXPECT_FALSE (roll.dragRegion.has_value());
}

TEST (ManualRollPointer, ARightPressOpensTheRadialMenuItsDragSteersAndTheReleaseActsInIt)
{
    namespace rm = kelmora::test::radialmenu;
    PointerHarness h;
    auto& roll = *h.roll;
    roll.setVisible (true);
    h.session.active = true;
    const auto right = ModifierKeys (ModifierKeys::rightButtonModifier);
    const auto before = h.archive();

    const juce::Point<float> press { h.xOf (1.5), h.yOf (60.0) };
    roll.mouseDown (RollHarness::mouse (roll, press, right));
    ASSERT_NE (roll.radialMenu, nullptr);
    auto& menu = *roll.radialMenu;
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { h.a }));
    EXPECT_EQ (roll.getLocalPoint (&menu, menu.getCentre()).x, press.x); // pinned only in height

    const auto inRoll = [&] (juce::Point<float> p) { return roll.getLocalPoint (&menu, p); };
    roll.mouseDrag (RollHarness::mouse (roll, inRoll (rm::polar (menu, 90.0f, 180.0f)), right));
    EXPECT_EQ (menu.getOpenTool(), 4); // reached from the centre: opens at once
    ASSERT_TRUE (menu.getArc().has_value());
    const auto& arc = *menu.getArc();
    const float angle = arc.arcStart + 1.5f * arc.arcStep;
    const auto chip = menu.getCentre() + juce::Point<float> (std::cos (angle), std::sin (angle)) * 180.0f * menu.getScale();
    roll.mouseDrag (RollHarness::mouse (roll, inRoll (chip), right));
    roll.mouseUp (RollHarness::mouse (roll, inRoll (chip), right)); // a release still names its button
    EXPECT_EQ (roll.dragState, ManualRoll::DragState::none);
    EXPECT_TRUE (menu.isClosing());
    EXPECT_NE (h.archive(), before); // a fade chip of the Gain tool
    EXPECT_TRUE (h.session.document.undoManager.undo());
    EXPECT_EQ (h.archive(), before);
}

TEST (ManualRollPointer, APinchZoomsTimeOrWithCtrlPitch)
{
    PointerHarness h;
    auto& roll = *h.roll;
    roll.mouseMagnify (RollHarness::mouse (roll, { 248, 144 }), 2.0f);
    EXPECT_NEAR (roll.view.start, 1.0, 1e-9); // about 2 s under x 248
    EXPECT_NEAR (roll.view.end, 3.0, 1e-9);
    EXPECT_EQ (roll.viewHistory.size(), 1u);
    roll.mouseMagnify (RollHarness::mouse (roll, { 248, 144 }, ModifierKeys (ModifierKeys::ctrlModifier)), 0.05f);
    EXPECT_NEAR (roll.view.high - roll.view.low, 96.0, 1e-3); // factor 20, capped at 96 semitones
    EXPECT_NEAR (roll.view.end - roll.view.start, 2.0, 1e-9);
}

TEST (ManualRollPointer, ARubberBandDrawsOverTheNotesItSelects)
{
    PointerHarness h;
    auto& roll = *h.roll;
    roll.mouseDown (RollHarness::mouse (roll, { 120, 60 }, ModifierKeys (left)));
    roll.mouseDrag (RollHarness::mouse (roll, { 300, 150 }, ModifierKeys (left)));
    EXPECT_EQ (roll.selection, (std::set<juce::int64> { h.a, h.b }));
    const auto image = roll.createComponentSnapshot (roll.getLocalBounds(), true, 2.0f);
    EXPECT_FALSE (image.isNull());
    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("TALLOWMERE_SCREENSHOT_DIR", {}); dir.isNotEmpty())
        juce::PNGImageFormat().writeImageToStream (image, *juce::File (dir).getChildFile ("manual-roll-rubber-band.png").createOutputStream());
}

// A click on a window that was not active: the window manager activates the host's window
// after the roll took the focus on the press, and takes the focus with it. The roll takes it
// back on the release, so the first click is enough for the arrow keys.
TEST (ManualRollPointer, AClickKeepsTheKeyboardWhenTheFocusLeftDuringThePress)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    PointerHarness h;
    auto& roll = *h.roll;
    kelmora::test::DesktopMouse mouse (roll);
    const juce::Point<float> onNote (198.0f, 144.0f);
    mouse.press (onNote);
    ASSERT_TRUE (roll.hasKeyboardFocus (false));
    juce::Component::unfocusAllComponents(); // the host's window took the focus
    mouse.release (onNote);
    EXPECT_TRUE (roll.hasKeyboardFocus (false));
    EXPECT_TRUE (roll.keyPressed (juce::KeyPress (juce::KeyPress::upKey))) << "Up moves the selected note";
}

// A press and release at one instant (a tap, or a synthetic click), after which the plug-in's
// window loses the focus and a host hands it the keys without the window's focus coming back.
// The first such key goes to the roll, which takes the focus with it, and every key after it
// too.
TEST (ManualRollPointer, AnInstantClickGivesTheRollTheKeysThatReachTheWindowAfterwards)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    PointerHarness h;
    auto& roll = *h.roll;
    juce::Component window; // the host's embedding window around the editor
    window.setSize (roll.getWidth() + 20, roll.getHeight() + 20);
    roll.setTopLeftPosition (10, 10);
    window.addAndMakeVisible (roll);
    kelmora::test::DesktopMouse mouse (window);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto note = h.session.document.getNote (0);
    const juce::Point<float> onNote (208.0f, 154.0f);

    mouse.press (onNote);
    mouse.wait (-20); // released at the press's own instant
    mouse.release (onNote);
    ASSERT_EQ (roll.selection, (std::set<juce::int64> { note.id }));
    EXPECT_TRUE (roll.hasKeyboardFocus (false)) << "the click gave it the focus";

    peer->handleFocusLoss(); // the window manager activated the host's frame
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey))) << "space stays the host's";
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr) << "a key the roll does not use takes no focus";
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::upKey))) << "the first Up";
    EXPECT_EQ (h.session.document.getNote (0).transpose, note.transpose + 1.0);
    EXPECT_TRUE (roll.hasKeyboardFocus (false)) << "the roll shows its focus from then on";
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::upKey))) << "the second Up";
    EXPECT_EQ (h.session.document.getNote (0).transpose, note.transpose + 2.0);

    // Keys that reach the window after another control took the focus are not the roll's.
    juce::TextButton other { "Other" };
    other.setBounds (0, 0, 8, 8);
    other.setWantsKeyboardFocus (true);
    window.addAndMakeVisible (other);
    other.grabKeyboardFocus();
    peer->handleFocusLoss();
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (h.session.document.getNote (0).transpose, note.transpose + 2.0);
    window.removeChildComponent (&other);
    window.removeChildComponent (&roll);
}

namespace
{
/** The host's window around an editor as in a host: a view that takes the focus (as the main
    view does) holding the roll and an editable text field, with the editor's click keeper. */
struct HostedRoll
{
    PointerHarness h;
    juce::Component window;
    KeeperView view;
    juce::Label field;
    std::unique_ptr<DesktopMouse> mouse;
    juce::ComponentPeer* peer = nullptr;

    HostedRoll()
    {
        window.setSize (h.roll->getWidth() + 20, h.roll->getHeight() + 60);
        window.setBroughtToFrontOnMouseClick (true); // as the plug-in's and the app's windows are
        view.setBounds (window.getLocalBounds());
        view.setWantsKeyboardFocus (true);
        window.addAndMakeVisible (view);
        h.roll->setTopLeftPosition (10, 50);
        view.addAndMakeVisible (*h.roll);
        field.setEditable (true, false, false);
        field.setText ("0.000", juce::dontSendNotification);
        field.setBounds (10, 10, 90, 30);
        view.addAndMakeVisible (field);
        view.keeper = std::make_unique<ui::ClickFocusKeeper> (view);
        mouse = std::make_unique<DesktopMouse> (window);
        peer = window.getPeer();
    }

    ~HostedRoll()
    {
        field.hideEditor (true);
        mouse.reset();
        view.removeAllChildren();
    }

    /** A key as the window receives it: announced as going down, then pressed. */
    bool key (const juce::KeyPress& k)
    {
        peer->handleKeyUpOrDown (true);
        return peer->handleKeyPress (k);
    }

    /** Press and release at one instant, at a point of the window. */
    void instantClick (juce::Point<float> at)
    {
        mouse->press (at);
        mouse->wait (-20);
        mouse->release (at);
    }

    /** Lets the focus change be announced, as the message loop does soon after it. */
    static void settle() { dispatchPendingMessages(); }
};
} // namespace

// The order of events a click on the plug-in's window gets inside a host (seen in Ardour with
// the VST3 and the LV2): the window manager activates the host's frame, so the plug-in's window
// loses the focus; the press gives the window the focus back and the clicked component takes
// it; the window's focus-in comes only after the click, and JUCE then hands the focus back to
// what held it when the window lost it. The click's choice keeps the focus all the same.
TEST (ManualRollPointer, AClickKeepsItsFocusWhenTheWindowsFocusComesBackAfterIt)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    HostedRoll w;
    auto& roll = *w.h.roll;
    const auto note = w.h.session.document.getNote (0);
    const juce::Point<float> onNote (218.0f, 194.0f); // (208, 144) in the roll

    // A click on a note while the view held the focus when the window lost it.
    w.view.grabKeyboardFocus();
    w.peer->handleFocusLoss();
    w.instantClick (onNote);
    ASSERT_EQ (roll.selection, (std::set<juce::int64> { note.id }));
    w.peer->handleFocusGain();
    HostedRoll::settle();
    EXPECT_TRUE (roll.hasKeyboardFocus (false)) << "the roll shows its focus ring";
    w.key (juce::KeyPress (juce::KeyPress::upKey));
    w.key (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (w.h.session.document.getNote (0).transpose, note.transpose + 2.0) << "both Ups moved the note";
    EXPECT_TRUE (roll.hasKeyboardFocus (false));

    // After work in the roll, a click on the text field.
    roll.grabKeyboardFocus();
    w.peer->handleFocusLoss();
    w.instantClick ({ 50.0f, 25.0f });
    ASSERT_NE (w.field.getCurrentTextEditor(), nullptr) << "the field is being edited";
    w.peer->handleFocusGain(); // typed at once: the keys come before the focus change is announced
    for (const auto* typed : { "1", ".", "5" })
        w.key (juce::KeyPress (typed[0], {}, typed[0]));
    EXPECT_FALSE (roll.hasKeyboardFocus (false)) << "the roll let go of the keys";
    w.key (juce::KeyPress (juce::KeyPress::returnKey));
    HostedRoll::settle(); // the field takes its text when the Return is announced
    EXPECT_EQ (w.field.getText(), "1.5");
    EXPECT_EQ (w.h.session.document.getNote (0).transpose, note.transpose + 2.0) << "the roll took none of them";
}

// The standalone app's order (its window is active when clicked, so no focus-in follows a
// click): the window lost the focus with the roll focused and got it back, then the radial
// menu takes the keys and gives them back to the roll as it closes, while it fades out.
TEST (ManualRollPointer, TheRadialMenuGivesTheKeysBackToTheRollAfterTheWindowsFocusCameBack)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    HostedRoll w;
    auto& roll = *w.h.roll;
    const juce::Point<float> onNote (218.0f, 194.0f);
    w.instantClick (onNote);
    ASSERT_TRUE (roll.hasKeyboardFocus (false));
    w.peer->handleFocusLoss();
    w.peer->handleFocusGain();
    HostedRoll::settle();

    // Other test programs share the display, and their windows take its keyboard focus at times
    // (JUCE then moves no focus inside this window): a round in which this window lost the focus
    // says nothing, and is run again.
    struct Round
    {
        bool menuTookTheKeys = false, ringAfterEscape = false, upMoved = false, fadedOut = false, rollKeptTheKeys = false;
    };
    const auto runRound = [&]
    {
        Round r;
        w.mouse->press (onNote, juce::ModifierKeys::rightButtonModifier);
        w.mouse->release (onNote);
        r.menuTookTheKeys = roll.radialMenu != nullptr && roll.radialMenu->hasKeyboardFocus (false);
        w.key (juce::KeyPress (juce::KeyPress::escapeKey));
        HostedRoll::settle();
        r.ringAfterEscape = roll.hasKeyboardFocus (false);
        const auto before = w.h.session.document.getNote (0).transpose;
        w.key (juce::KeyPress (juce::KeyPress::upKey));
        r.upMoved = w.h.session.document.getNote (0).transpose == before + 1.0;
        r.fadedOut = dispatchMessagesUntil ([&] { return roll.radialMenu == nullptr; }, 2000);
        r.rollKeptTheKeys = roll.hasKeyboardFocus (false);
        return r;
    };
    for (const auto* round : { "after the switch", "again, with no further switch" })
    {
        SCOPED_TRACE (round);
        auto r = runRound();
        for (int tries = 1; tries < 20 && ! w.peer->isFocused(); ++tries)
        {
            w.peer->grabFocus();
            dispatchMessagesUntil ([&] { return w.peer->isFocused(); }, 1000);
            roll.grabKeyboardFocus();
            r = runRound();
        }
        ASSERT_TRUE (w.peer->isFocused()) << "other programs kept the display's focus";
        EXPECT_TRUE (r.menuTookTheKeys) << "the menu took the keys";
        EXPECT_TRUE (r.ringAfterEscape) << "the roll shows its focus ring";
        EXPECT_TRUE (r.upMoved) << "the Up moved the note";
        EXPECT_TRUE (r.fadedOut) << "the menu faded out";
        EXPECT_TRUE (r.rollKeptTheKeys) << "the roll kept the keys";
    }
}
} // namespace kelmora::test::manual_roll_pointer_test
