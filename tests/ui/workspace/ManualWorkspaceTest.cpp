#include "ui/workspace/ManualWorkspace.h"

#include "WorkspaceHarness.h"
#include "support/DesktopMouse.h"
#include "ui/radial/RadialNoteMenu.h"
#include "ui/theme/KeyNames.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/workspace/StatusMessagePanel.h"

#include <gtest/gtest.h>

using namespace kelmora::test;
using kelmora::manual::ManualSession;
using juce::Rectangle;

// Every toolbar child sits at its fixed place whatever the size; the strip, the roll, its
// overlay and the scroll bar follow the size; a narrow workspace clips the right-hand ones.
TEST (ManualWorkspace, LayoutKeepsTheToolbarFixedAndStretchesTheRoll)
{
    WorkspaceHarness h;
    auto& w = *h.workspace;
    const std::vector<std::pair<juce::Component*, Rectangle<int>>> fixed {
        { &w.importButton, { 16, 8, 84, 32 } },       { &w.statusLabel, { 108, 8, 154, 32 } },
        { &w.algorithmButton, { 268, 8, 126, 32 } },  { &w.cancelButton, { 500, 8, 62, 32 } },
        { &w.timelineStartField, { 652, 8, 90, 32 } }, { &w.editedButton, { 756, 11, 70, 26 } },
        { &w.originalButton, { 827, 11, 70, 26 } },   { &w.undoButton, { 910, 8, 58, 32 } },
        { &w.redoButton, { 972, 8, 58, 32 } },        { &w.fitButton, { 1034, 8, 44, 32 } },
        { &w.exportButton, { 1082, 8, 72, 32 } },     { &w.toolSelector, { 16, 56, 120, 28 } },
        { &w.viewButton, { 144, 56, 60, 28 } },       { &w.infoLabel, { 210, 56, 192, 28 } },
        { &w.quantizeButton, { 410, 56, 64, 28 } },   { &w.resetButton, { 480, 56, 54, 28 } },
        { &w.scanButton, { 540, 56, 90, 28 } },       { &w.timeZoomOutButton, { 665, 56, 24, 28 } },
        { &w.timeZoomInButton, { 695, 56, 24, 28 } }, { &w.pitchZoomOutButton, { 761, 56, 24, 28 } },
        { &w.pitchZoomInButton, { 791, 56, 24, 28 } },
    };

    for (const auto size : { juce::Point<int> (1200, 720), juce::Point<int> (700, 400) })
    {
        SCOPED_TRACE (size.toString());
        w.setSize (size.x, size.y);
        for (const auto& [child, bounds] : fixed)
            EXPECT_EQ (child->getBounds(), bounds) << child->getName() << " " << child->getTitle();
        EXPECT_EQ (w.overview->getBounds(), Rectangle<int> (60, 92, size.x - 86, 24));
        EXPECT_EQ (w.roll.getBounds(), Rectangle<int> (12, 120, size.x - 24, size.y - 144));
        EXPECT_EQ (w.scanPreview.getBounds(), w.roll.getBounds());
        EXPECT_EQ (w.timeScrollBar.getBounds(), Rectangle<int> (60, size.y - 22, size.x - 86, 10));
        for (auto* toggle : w.overlayToggles())
        {
            EXPECT_FALSE (toggle->isVisible());
            EXPECT_TRUE (toggle->getToggleState()) << "the overlay toggles start on";
        }
    }

    // The scan preview lies over the roll and ignores the mouse, so the roll gets every click.
    EXPECT_EQ (w.getIndexOfChildComponent (&w.scanPreview), w.getIndexOfChildComponent (&w.roll) + 1);
    const auto hit = [&] (juce::Component& c, int x, int y)
    {
        auto* under = w.getComponentAt (x, y);
        return under == &c || c.isParentOf (under);
    };
    EXPECT_TRUE (hit (w.roll, 300, 300));
    EXPECT_TRUE (hit (w.toolSelector, 20, 60));

    // Painting a workspace narrower than the band's corners draws nothing wrong and does not fail.
    w.setSize (1, 300);
    juce::Image image (juce::Image::ARGB, 1, 300, true);
    juce::Graphics g (image);
    w.paintEntireComponent (g, false);
}

// Construction reads only the scan-acceptance counter; the roll starts on the first second.
namespace kelmora::test::manual_workspace_test
{
/** The text a label draws, as its look lays it out in its bounds (a cut ends in an ellipsis). */
juce::String drawnText (juce::Label& label)
{
    const auto font = label.getLookAndFeel().getLabelFont (label);
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label.getText(), (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), label.getJustificationType(),
                          std::max (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    juce::String drawn;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            drawn += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    return drawn;
}

juce::String withoutSpaces (const juce::String& text)
{
    return text.removeCharacters (" \n");
}
} // namespace kelmora::test::manual_workspace_test

// What the user just did leads the status line, with the warnings about the take after it,
// and a click on the line shows all of it whole in a panel inside the workspace (the toolbar,
// the status line in it, is the same at every window size; the workspace is the smallest).
TEST (ManualWorkspace, TheNewestMessageLeadsTheStatusLineAndAClickShowsItWhole)
{
    using namespace kelmora::test::manual_workspace_test;
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    WorkspaceHarness h;
    kelmora::ui::theme::Motion motion;
    kelmora::ui::KelmoraLookAndFeel look { motion };
    auto& w = *h.workspace;
    w.setLookAndFeel (&look);
    w.setSize (1200, 760 - 120); // the workspace of the smallest Manual window
    DesktopMouse mouse (w);
    h.addNote (1.0, 2.0, 60.0f);
    h.session.state = ManualSession::State::ready;
    h.session.playsEmbeddedCopy = true;
    struct Case
    {
        juce::String message;
        bool wholeInTheLine;
    };
    const Case cases[] = {
        { "Audio contains samples far beyond full scale (over 2147483648 times), which no recording holds", false },
        { "The earlier edits were made on audio of a different length; they cannot be placed on this audio.", false },
        { "The analysis stopped; the previous one is kept", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        h.session.statusMessage = c.message;
        h.tick();
        const auto text = w.statusLabel.getText();
        EXPECT_TRUE (text.startsWith (c.message)) << text;
        EXPECT_TRUE (text.contains ("Original missing: playing the project's copy")) << text;
        EXPECT_TRUE (text.contains ("Harness take")) << text;
        const auto drawn = withoutSpaces (drawnText (w.statusLabel)), message = withoutSpaces (c.message);
        if (c.wholeInTheLine)
            EXPECT_TRUE (drawn.startsWith (message)) << "drawn: " << drawn;
        else
            EXPECT_TRUE (message.startsWith (drawn.upToFirstOccurrenceOf ("...", false, false))) << "drawn: " << drawn;

        mouse.click (w.statusLabel.getBounds().getCentre().toFloat());
        juce::CallOutBox* box = nullptr;
        for (auto* child : w.getChildren())
            if (auto* found = dynamic_cast<juce::CallOutBox*> (child))
                box = found;
        ASSERT_NE (box, nullptr) << "a click opens the whole status";
        auto* panel = dynamic_cast<kelmora::ui::StatusMessagePanel*> (box->getChildComponent (0));
        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (w.getLocalBounds().contains (box->getBounds())) << box->getBounds().toString();
        EXPECT_LE (panel->layout().getHeight(), panel->textArea().getHeight()) << "every line shows";
        EXPECT_EQ (panel->layout().getNumLines() > 0 ? panel->getDescription().upToFirstOccurrenceOf ("\n", false, false)
                                                     : juce::String(),
                   c.message);
        box->dismiss();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        dispatchPendingMessages();
    }

    mouse.click (w.statusLabel.getBounds().getCentre().toFloat(), juce::ModifierKeys::rightButtonModifier);
    for (auto* child : w.getChildren())
        EXPECT_EQ (dynamic_cast<juce::CallOutBox*> (child), nullptr) << "a right-click opens nothing";
    dispatchPendingMessages();
    w.setLookAndFeel (nullptr);
}

TEST (ManualWorkspace, StartsWithTheConstructionTextsAndTheToolSelector)
{
    WorkspaceHarness h;
    h.session.scanAcceptCount = 3;
    kelmora::ui::ManualWorkspace w (h.session);
    EXPECT_EQ (w.seenScanAccepts, 3);
    EXPECT_EQ (w.scanButton.getButtonText(), "Transfer");
    EXPECT_EQ (w.algorithmButton.getButtonText(), "Algorithm");
    EXPECT_EQ (w.roll.getName(), "Note editor");
    EXPECT_EQ (w.overview->getName(), "Track overview");
    EXPECT_EQ (w.roll.view.start, 0.0);
    EXPECT_EQ (w.roll.view.end, 1.0);
    EXPECT_EQ (w.toolSelector.getNumItems(), 10);
    EXPECT_EQ (w.toolSelector.getItemText (0), "Tool: Main  (1)");
    EXPECT_EQ (w.toolSelector.getItemText (9), "Tool: Transition  (0)");
    EXPECT_EQ (w.toolSelector.getSelectedId(), 1);
    EXPECT_FALSE (w.importButton.getWantsKeyboardFocus() && w.importButton.getMouseClickGrabsKeyboardFocus());

    w.toolSelector.setSelectedId (6, juce::sendNotificationSync); // the user picks Timing
    EXPECT_EQ (w.roll.tool, kelmora::ui::ManualRoll::Tool::timing);
}

// Cmd or Ctrl with Z undoes, with Shift+Z or Y redoes; an empty history or a running analysis
// still consumes the key; other keys pass on.
TEST (ManualWorkspace, UndoAndRedoKeys)
{
    WorkspaceHarness h;
    auto& w = *h.workspace;
    auto& document = h.session.document;
    const auto id = h.addNote (1.0, 2.0, 60.0f);
    h.roll().selection = { id, 999 }; // 999 is not in the document: the key prunes it
    document.undoManager.clearUndoHistory();

    const auto changes = h.session.changeCount;
    EXPECT_TRUE (w.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (h.roll().selection, std::set<juce::int64> ({ id })) << "pruned even with nothing to undo";
    EXPECT_EQ (h.session.changeCount, changes) << "nothing undone: the document is not marked changed";

    document.undoManager.beginNewTransaction();
    ASSERT_TRUE (document.transpose ({ id }, 2.0));
    const auto moved = [&] { return document.findNote (id)->transpose; };

    struct Case
    {
        juce::KeyPress key;
        double transpose;
        bool consumed;
    };
    const Case cases[] {
        { juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier, 0), 0.0, true },
        { juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0), 2.0, true },
        { juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0), 0.0, true },
        { juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0), 2.0, true },
        { juce::KeyPress ('z', {}, 0), 2.0, false },
        { juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 0), 2.0, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (w.keyPressed (c.key), c.consumed) << c.key.getTextDescription();
        EXPECT_EQ (moved(), c.transpose) << c.key.getTextDescription();
    }

    h.session.state = ManualSession::State::analysing;
    EXPECT_TRUE (w.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (moved(), 2.0) << "no undo while analysing";

    // The buttons name the keys above.
    const auto command = kelmora::ui::theme::commandKey();
    EXPECT_EQ (w.undoButton.getTooltip(), "Undo (" + command + "+Z)");
    EXPECT_EQ (w.redoButton.getTooltip(), "Redo (" + command + "+Shift+Z)");
}

// Only text that is wholly a number of seconds moves the take; anything else restores the field.
TEST (ManualWorkspace, TimelineStartFieldTakesOnlyWholeNumbersOfSeconds)
{
    WorkspaceHarness h;
    auto& field = h.workspace->timelineStartField;
    struct Case
    {
        const char* typed;
        double start;
        const char* shown;
    };
    const Case cases[] {
        { "1.5", 1.5, "1.500 s" },   { "2,25", 2.25, "2.250 s" }, { " 3 s", 3.0, "3.000 s" },
        { "0", 0.0, "0.000 s" },     { "4.000 s", 4.0, "4.000 s" }, { "abc", 4.0, "4.000 s" },
        { "5 apples", 4.0, "4.000 s" }, { "", 4.0, "4.000 s" },      { "-2", 4.0, "4.000 s" },
        { "inf", 4.0, "4.000 s" },   { "1e400", 4.0, "4.000 s" },
    };
    for (const auto& c : cases)
    {
        field.setText (c.typed, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (h.session.timelineStart.load(), c.start) << '"' << c.typed << '"';
        EXPECT_EQ (field.getText(), c.shown) << '"' << c.typed << '"';
    }
}

// Dragging the scroll bar moves the view without changing its span and holds following off.
TEST (ManualWorkspace, ScrollBarMovesTheViewAndCountsAsInteraction)
{
    WorkspaceHarness h (30.0);
    auto& roll = h.roll();
    roll.view = { 2.0, 6.0, 48.0f, 72.0f };
    roll.onViewChanged();
    EXPECT_EQ (h.workspace->timeScrollBar.getRangeLimit(), juce::Range<double> (0.0, 30.0));
    EXPECT_EQ (h.workspace->timeScrollBar.getCurrentRange(), juce::Range<double> (2.0, 6.0));

    h.workspace->timeScrollBar.setCurrentRangeStart (10.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (roll.view.start, 10.0);
    EXPECT_DOUBLE_EQ (roll.view.end, 14.0);
    EXPECT_EQ (roll.interactionUntil, h.now + 2000.0);
    ASSERT_FALSE (roll.viewHistory.empty());
    EXPECT_DOUBLE_EQ (roll.viewHistory.back().start, 2.0);

    // A view that starts before the take widens the bar's range to include it.
    roll.view = { -0.5, 3.5, 48.0f, 72.0f };
    roll.onViewChanged();
    EXPECT_EQ (h.workspace->timeScrollBar.getRangeLimit(), juce::Range<double> (-0.5, 30.0));
}

// The radial menu is opened over the roll but lives in the workspace: closing it
// with Escape must hand the keys back to the roll, not to the toolbar's first button.
TEST (ManualWorkspace, EscapeOnTheRadialMenuGivesTheKeysBackToTheRoll)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    WorkspaceHarness h;
    h.addNote (1.0, 2.0, 60.0f);
    h.session.active = true;
    h.tick();
    h.workspace->addToDesktop (0);
    auto& roll = h.roll();
    roll.grabKeyboardFocus();
    ASSERT_TRUE (roll.hasKeyboardFocus (false));

    roll.showRadialMenu (std::nullopt, { 400.0f, 200.0f });
    auto* menu = roll.radialMenu.get();
    ASSERT_NE (menu, nullptr);
    ASSERT_TRUE (menu->hasKeyboardFocus (false));
    EXPECT_TRUE (menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    dispatchPendingMessages();
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    EXPECT_EQ (focused, &roll) << (focused != nullptr ? focused->getName() + " " + focused->getTitle() : juce::String ("none"));
}
