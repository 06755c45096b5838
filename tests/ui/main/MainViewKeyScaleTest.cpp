#include "ui/main/MainViewHarness.h"

#include <gtest/gtest.h>

#include "support/DesktopMouse.h"
#include "support/GestureRecorder.h"
#include "support/NewWindow.h"
#include "ui/controls/KeyScalePicker.h"
#include "ui/main/ScaleSelection.h"
#include "ui/theme/KelmoraLookAndFeel.h"

using kelmora::test::GestureRecorder;
using kelmora::ui::ScaleSelection;

namespace
{
struct KeyScaleFixture : ::testing::Test, kelmora::test::MainViewHarness
{
};

template <typename T>
T* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            return found;
        if (auto* deeper = findChild<T> (*child))
            return deeper;
    }
    return nullptr;
}

/** Indices of the parameters the host heard a gesture on, in order of their first begin. */
std::vector<int> gestureIndices (const GestureRecorder& recorder)
{
    std::vector<int> indices;
    for (const auto& event : recorder.events)
        if (event.kind == GestureRecorder::Kind::begin)
            indices.push_back (event.index);
    return indices;
}
} // namespace

TEST (ScaleSelectionRules, ValuesRoundAndTruncateAsTheScaleSourceSays)
{
    struct Row
    {
        float key, scale, custom;
        int root, type, customMask, mask;
    };
    const Row rows[] = {
        { 0.0f, 7.0f, 0.0f, 0, 7, 0, 4095 },          // an empty custom scale allows everything
        { 2.0f, 1.0f, 0.0f, 2, 1, 0, 0b101011010110 }, // D major: C# D E F# G A B
        { 14.9f, 1.0f, 0.0f, 2, 1, 0, 0b101011010110 }, // the key truncated, modulo 12
        { 0.0f, 7.0f, 2.5f, 0, 7, 3, 3 },             // the custom mask rounded half away
        { 0.0f, 7.0f, 5000.0f, 0, 7, 4095, 4095 },
        { 0.0f, 7.0f, -3.0f, 0, 7, 0, 4095 },
        { 9.0f, 6.6f, 0.0f, 9, 6, 0, 661 },            // A minor pentatonic: A C D E G
        { 0.0f, 0.0f, 0.0f, 0, 0, 0, 4095 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.key) + " " + juce::String (row.scale) + " " + juce::String (row.custom));
        const auto scale = ScaleSelection::fromValues (row.key, row.scale, row.custom);
        EXPECT_EQ (scale.root, row.root);
        EXPECT_EQ (scale.scaleType, row.type);
        EXPECT_EQ (scale.customMask, row.customMask);
        EXPECT_EQ (scale.mask, row.mask);
    }
}

TEST_F (KeyScaleFixture, TogglingANoteStoresTheMaskRelativeToTheKeyThenCustom)
{
    struct Row
    {
        float key, scale, custom;
        int pitchClass;
        int storedMask; // -1: nothing is written
    };
    const Row rows[] = {
        { 0.0f, 7.0f, 0.0f, 0, 4094 },     // all notes; C goes
        { 2.0f, 1.0f, 0.0f, 0, 3765 },     // D major; C joins as bit 10 above D
        { 0.0f, 1.0f, 0.0f, 6, 2805 },     // C major; F# joins
        { 0.0f, 0.0f, 0.0f, 11, 2047 },    // chromatic; B goes
        { 4.0f, 7.0f, 1.0f, 4, -1 },       // the only note, E: it stays
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.storedMask);
        setPlain ("key", row.key);
        setPlain ("scale", row.scale);
        setPlain ("customScaleMask", row.custom);
        GestureRecorder recorder (processor);
        view->toggleScaleNote (row.pitchClass);
        if (row.storedMask < 0)
        {
            EXPECT_TRUE (recorder.events.empty());
            continue;
        }
        EXPECT_EQ (gestureIndices (recorder),
                   (std::vector<int> { parameter ("customScaleMask").getParameterIndex(), parameter ("scale").getParameterIndex() }));
        EXPECT_EQ (plain ("customScaleMask"), (float) row.storedMask);
        EXPECT_EQ (plain ("scale"), 7.0f);
        EXPECT_EQ (recorder.count (GestureRecorder::Kind::end, parameter ("scale").getParameterIndex()), 1);
    }

    // The analyser's note keys toggle through the same path.
    setPlain ("key", 0.0f);
    setPlain ("scale", 1.0f);
    view->analyser.onNoteClicked (1);
    EXPECT_EQ (plain ("customScaleMask"), 2743.0f);
    EXPECT_EQ (view->activeScaleMask(), 2743);
}

TEST_F (KeyScaleFixture, TheCallOutShowsAndWritesOnlyTheParametersItShows)
{
    kelmora::ui::KelmoraLookAndFeel lookAndFeel (motion);
    lookAndFeel.applyPalette();
    view->setLookAndFeel (&lookAndFeel);
    setPlain ("key", 3.0f);
    setPlain ("scale", 2.0f);
    // On screen and in front: a call-out closes itself at its next focus check (every 200 ms)
    // while another program holds the keyboard focus, as other tests on the shared display
    // may. So the call-out is read as soon as it is open, and each step that delivers
    // messages while it is open takes the focus back first.
    view->addToDesktop (0);
    view->setVisible (true);
    const auto deliverInFront = [&]
    {
        view->toFront (true);
        kelmora::test::dispatchPendingMessages();
    };
    finishEntrance(); // the cards drawn and the button labelled, as on screen
    deliverInFront();
    view->showKeyScaleMenu();
    auto* callOut = findChild<juce::CallOutBox> (*view);
    ASSERT_NE (callOut, nullptr);
    auto* picker = findChild<kelmora::ui::KeyScalePicker> (*callOut);
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->getTitle(), "Key and scale");
    EXPECT_EQ (picker->getWidth(), 450);
    EXPECT_EQ (picker->getHeight(), 172);

    auto& key = dynamic_cast<juce::AudioParameterChoice&> (parameter ("key"));
    auto& scale = dynamic_cast<juce::AudioParameterChoice&> (parameter ("scale"));
    ASSERT_EQ (picker->keyCells.size(), key.choices.size());
    ASSERT_EQ (picker->scaleCells.size(), scale.choices.size());
    for (int i = 0; i < key.choices.size(); ++i)
    {
        EXPECT_EQ (picker->keyCells[i]->getButtonText(), key.choices[i]);
        EXPECT_EQ (picker->keyCells[i]->getToggleState(), i == 3);
    }
    for (int i = 0; i < scale.choices.size(); ++i)
        EXPECT_EQ (picker->scaleCells[i]->getToggleState(), i == 2);

    // Screenshot of the call-out over the main view, when asked for.
    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        const auto image = view->createComponentSnapshot (view->getLocalBounds(), true, 2.0f);
        juce::File (folder).getChildFile ("keyscale-callout.png").deleteFile();
        juce::FileOutputStream out (juce::File (folder).getChildFile ("keyscale-callout.png"));
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Each cell writes its own parameter and nothing else; the call-out stays open.
    {
        GestureRecorder recorder (processor);
        picker->keyCells[9]->triggerClick();
        deliverInFront();
        EXPECT_EQ (gestureIndices (recorder), (std::vector<int> { key.getParameterIndex() }));
        EXPECT_EQ (key.getIndex(), 9);
    }
    {
        GestureRecorder recorder (processor);
        picker->scaleCells[7]->triggerClick();
        deliverInFront();
        EXPECT_EQ (gestureIndices (recorder), (std::vector<int> { scale.getParameterIndex() }));
        EXPECT_EQ (scale.getIndex(), 7);
    }
    EXPECT_NE (findChild<juce::CallOutBox> (*view), nullptr);

    // A pick that arrives after the view has gone writes nothing.
    juce::Component::SafePointer<juce::Button> cell (picker->keyCells[1]);
    juce::Component::SafePointer<juce::CallOutBox> box (callOut);
    view.reset();
    ASSERT_NE (cell, nullptr);
    GestureRecorder recorder (processor);
    cell->triggerClick();
    kelmora::test::dispatchPendingMessages();
    EXPECT_TRUE (recorder.events.empty());
    if (box != nullptr)
    {
        box->setLookAndFeel (nullptr);
        box->dismiss();
    }
    kelmora::test::dispatchPendingMessages();
}

TEST_F (KeyScaleFixture, TheScaleNotesMenuTicksTheNotesOfWhenItOpened)
{
    setPlain ("key", 2.0f);
    setPlain ("scale", 1.0f); // D major
    auto menu = view->scaleNotesMenu();

    const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    std::vector<std::function<void()>> actions;
    int index = 0;
    bool sawHeader = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        if (item.isSectionHeader)
        {
            EXPECT_EQ (item.text, "Scale notes");
            sawHeader = true;
            continue;
        }
        ASSERT_LT (index, 12);
        EXPECT_EQ (item.text, names[index]);
        EXPECT_TRUE (item.isEnabled);
        EXPECT_EQ (item.isTicked, ((0b101011010110 >> index) & 1) != 0) << names[index];
        actions.push_back (item.action);
        ++index;
    }
    EXPECT_TRUE (sawHeader);
    ASSERT_EQ (index, 12);

    // The ticks are those of the opening; the choice acts on the scale as it is then.
    setPlain ("key", 0.0f); // C major now
    actions[6]();      // F#
    EXPECT_EQ (plain ("customScaleMask"), 2805.0f);
    EXPECT_EQ (plain ("scale"), 7.0f);

    view.reset();
    const float before = plain ("customScaleMask");
    actions[1]();
    EXPECT_EQ (plain ("customScaleMask"), before);
}

// Through the windowing system: a right-click on a note key of the dial opens the scale-notes
// menu and leaves the scale alone; a left click adds or removes the note.
TEST_F (KeyScaleFixture, ARightClickOnANoteKeyOpensTheScaleNotesMenu)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    finishEntrance();
    auto& analyser = view->analyser;
    analyser.setStyle (kelmora::ui::CircularAnalyser::Style::dial3d);
    int menus = 0;
    analyser.onRightClick = [&] (juce::Component&) { ++menus; };
    setPlain ("scale", 1.0f);
    kelmora::test::DesktopMouse mouse (*view);
    auto& key = analyser.keys[4];
    ASSERT_TRUE (key.isShowing());
    const auto at = view->getLocalPoint (&key, key.getLocalBounds().getCentre()).toFloat();

    mouse.click (at, juce::ModifierKeys::rightButtonModifier);
    kelmora::test::dispatchPendingMessages();
    EXPECT_EQ (menus, 1);
    EXPECT_EQ (plain ("scale"), 1.0f);

    mouse.click (at);
    kelmora::test::dispatchPendingMessages();
    EXPECT_EQ (menus, 1);
    EXPECT_EQ (plain ("scale"), 7.0f);
}

namespace
{
/** The gap between two rectangles, in pixels (0 when they touch or overlap). */
int menuGapToKey (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    const int dx = std::max ({ 0, a.getX() - b.getRight(), b.getX() - a.getRight() });
    const int dy = std::max ({ 0, a.getY() - b.getBottom(), b.getY() - a.getBottom() });
    return std::max (dx, dy);
}
} // namespace

// The scale-notes menu opens at the key that was right-clicked, wherever the key sits on the dial.
TEST_F (KeyScaleFixture, TheScaleNotesMenuOpensAtTheKeyClicked)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    finishEntrance();
    auto& analyser = view->analyser;
    analyser.setStyle (kelmora::ui::CircularAnalyser::Style::dial3d);
    kelmora::test::DesktopMouse mouse (*view);
    for (int pitchClass : { 0, 4, 7, 11 })
    {
        auto& key = analyser.keys[(size_t) pitchClass];
        ASSERT_TRUE (key.isShowing());
        auto* window = kelmora::test::windowOpenedBy ([&]
                                                      {
                                                          mouse.click (view->getLocalPoint (&key, key.getLocalBounds().getCentre()).toFloat(),
                                                                       juce::ModifierKeys::rightButtonModifier);
                                                      });
        ASSERT_NE (window, nullptr) << "no menu for key " << pitchClass;
        const auto menu = window->getScreenBounds();
        EXPECT_LE (menuGapToKey (menu, key.getScreenBounds()), 4)
            << "key " << pitchClass << " at " << key.getScreenBounds().toString() << ", menu at " << menu.toString();
        juce::PopupMenu::dismissAllActiveMenus();
        kelmora::test::dispatchPendingMessages();
    }
}
