// Pictures of the roll's note menu (with each submenu), its region menu and its four
// call-out panels, as they open on a fixture take. Set TALLOWMERE_SCREENSHOT_DIR to a folder
// to have them written there (roll-menus.png, roll-panels.png) for a look by eye.

#include "ui/roll/ManualRoll.h"

#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Palette.h"

#include "support/MessagePump.h"
#include "support/NewWindow.h"
#include "support/PaintProbe.h"
#include "MenuHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelmora::test::manual_roll_menu_screenshot_test
{
using kelmora::test::MenuHarness;

namespace
{
/** A menu's window as it opened: its picture and its look-and-feel. */
struct Shot
{
    // Stays a null image when no window opened, which is what the callers' isValid checks catch.
    juce::Image image;
    // Not owned. It is used again after the menu has closed, to give submenus opened on their own
    // the same look.
    juce::LookAndFeel* look = nullptr;
};

/** Opens a menu, photographs its window as soon as it is there and closes it again. */
Shot photograph (const std::function<void()>& open)
{
    Shot shot;
    // The snapshot has to be taken before the menus are dismissed, as the window does not outlast
    // that.
    if (auto* window = kelmora::test::windowOpenedBy (open))
        shot = { window->createComponentSnapshot (window->getLocalBounds()), &window->getLookAndFeel() };
    juce::PopupMenu::dismissAllActiveMenus();
    // Lets the closing work queued by the dismissal run, so that this menu's window is not still
    // around when the next one opens.
    kelmora::test::dispatchPendingMessages();
    return shot;
}

/** Lays images out left to right in rows no wider than width, on the theme's base colour. */
juce::Image sheet (const std::vector<juce::Image>& images, int width)
{
    // Positions are worked out before anything is drawn, because the height of the sheet is known
    // only once the last image is placed. An empty list gives a blank strip 10 pixels high.
    int x = 10, y = 10, rowHeight = 0, height = 10;
    std::vector<juce::Point<int>> at;
    for (const auto& image : images)
    {
        // With width 1400 and images 600, 500 and 400 wide, x runs 10, 620, 1130. The third would
        // end at 1530, so it starts a new row below the tallest image of the first. The x > 10
        // test keeps an image wider than the sheet from leaving an empty row before it.
        if (x + image.getWidth() > width && x > 10)
        {
            x = 10;
            y += rowHeight + 10;
            rowHeight = 0;
        }
        at.push_back ({ x, y });
        x += image.getWidth() + 10;
        rowHeight = std::max (rowHeight, image.getHeight());
        height = std::max (height, y + rowHeight + 10);
    }
    juce::Image out (juce::Image::ARGB, width, height, true);
    juce::Graphics g (out);
    g.fillAll (kelmora::ui::theme::base);
    for (size_t i = 0; i < images.size(); ++i)
        g.drawImageAt (images[i], at[i].x, at[i].y);
    return out;
}

void save (const juce::Image& image, const char* name)
{
    // Without the variable nothing is written and nothing is checked. With it, a failed write
    // fails the test.
    if (const auto* dir = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
        EXPECT_TRUE (kelmora::test::writePng (image, juce::File (dir).getChildFile (name)));
}

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace

TEST (ManualRollMenuScreenshot, TheNoteMenuItsSubmenusAndTheRegionMenu)
{
    MenuHarness h;
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    // The look-and-feel is built on motion, so motion is declared first and destroyed last.
    kelmora::ui::theme::Motion motion;
    kelmora::ui::KelmoraLookAndFeel look (motion);
    h.roll->setLookAndFeel (&look);
    h.roll->setShowSibilants (true);
    h.roll->addToDesktop (0);
    h.roll->setVisible (true);
    // The handle gives the note menu its submenu for editing time handles, so that one is pictured
    // too.
    h.document().setTimeHandles (h.c, { { 0.5, 0.45 } });
    h.roll->selection = { h.c };

    const auto at = h.on (h.c, 2.3);
    std::vector<juce::Image> images;
    const auto noteMenu = photograph ([&] { h.roll->contextMenu (at); });
    images.push_back (noteMenu.image);
    ASSERT_TRUE (noteMenu.image.isValid()) << "the note menu opened a window";
    ASSERT_NE (noteMenu.look, nullptr);

    const auto menu = h.roll->contextMenuFor (h.roll->menuRequest (at));
    // The true makes the iterator descend into submenus, so nested ones such as the grid choices
    // get a picture of their own.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto* sub = it.getItem().subMenu.get())
        {
            auto copy = *sub;
            copy.setLookAndFeel (noteMenu.look);
            images.push_back (photograph ([&] { copy.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (h.roll.get())); }).image);
            EXPECT_TRUE (images.back().isValid()) << "a submenu opened a window";
        }

    const auto region = h.roll->regionAt ({ h.xOf (1.78), 262.0f });
    ASSERT_TRUE (region.has_value());
    images.push_back (photograph ([&] { h.roll->regionMenu (*region, {}); }).image);
    EXPECT_TRUE (images.back().isValid()) << "the region menu opened a window";

    const auto picture = sheet (images, 1400);
    EXPECT_TRUE (kelmora::test::containsColour (picture, picture.getBounds(), kelmora::ui::theme::raised, 2))
        << "menus on the theme's raised colour";
    save (picture, "roll-menus.png");
    h.roll->removeFromDesktop();
    // The roll belongs to h, which outlives look, so it must let go of look before the test ends.
    h.roll->setLookAndFeel (nullptr);
}

TEST (ManualRollMenuScreenshot, TheInspectorMacroLevelingAndTimeHandlePanels)
{
    MenuHarness h;
    kelmora::ui::theme::Motion motion;
    kelmora::ui::KelmoraLookAndFeel look (motion);
    // Panels are drawn inside this plain component, never on the desktop, so this test needs no
    // display and has no skip.
    juce::Component window;
    window.setLookAndFeel (&look);
    window.setSize (760, 420);
    window.addAndMakeVisible (*h.roll);
    h.roll->setTopLeftPosition (0, 0);
    h.document().applyPitchMacro ({ h.a }, 0.5, 0.3, nullptr, true);
    // The last panel opens handle 0 of c, so that handle has to exist beforehand.
    h.document().setTimeHandles (h.c, { { 0.5, 0.45 } });

    std::vector<juce::Image> images;
    const auto show = [&] (std::set<juce::int64> selected, std::function<void()> open, juce::Point<float> at)
    {
        // Emptying the list first makes the size check below prove that this call opened exactly
        // one panel.
        h.panels.clear();
        h.roll->selection = std::move (selected);
        open();
        // A failed assertion here only leaves the lambda and the test runs on. The missing picture
        // is then caught by the count of four at the end.
        ASSERT_EQ (h.panels.size(), 1u);
        auto& panel = *h.panels.back();
        // A one-pixel target at the click point is what the box points its arrow at. Being given a
        // parent, the box is a child of window and shows up in its snapshot.
        juce::CallOutBox box (panel, juce::Rectangle<int> (1, 1).withPosition (at.toInt()), &window);
        images.push_back (window.createComponentSnapshot (window.getLocalBounds()));
        window.removeChildComponent (&box);
    };
    show ({ h.b }, [&] { h.roll->showInspector (300, h.on (h.b, 1.25)); }, h.on (h.b, 1.25));
    show ({ h.a, h.b }, [&] { h.roll->showPitchMacro (h.on (h.a, 0.7)); }, h.on (h.a, 0.7));
    show ({ h.a, h.b, h.c }, [&] { h.roll->showLeveling (h.on (h.b, 1.25)); }, h.on (h.b, 1.25));
    show ({ h.c }, [&] { h.roll->showTimeHandle (0, h.on (h.c, 2.3)); }, h.on (h.c, 2.3));
    window.setLookAndFeel (nullptr);

    ASSERT_EQ (images.size(), 4u);
    save (sheet (images, 1560), "roll-panels.png");
}
} // namespace kelmora::test::manual_roll_menu_screenshot_test
