// The unvoiced-region menu (texts, ticks, enabling, each action with its undo step and
// its guard) and the roll's three view setters.

#include "ui/roll/ManualRoll.h"

#include "MenuHarness.h"

#include <gtest/gtest.h>

#include <map>

using kelmora::test::MenuHarness;
using kelmora::ui::ManualRoll;
using Region = kelmora::manual::ManualDocument::RegionEdit;
using Hit = ManualRoll::RegionHit;

// Each menu is flattened to one string and compared whole, so a change of wording, order, id, tick
// or separator shows up here. In that text "#" marks the header, "*" a ticked item and a leading
// "-" a disabled one.
TEST (ManualRollRegionMenu, HeaderItemsTicksAndEnablingFollowTheRegion)
{
    struct Case
    {
        // Start and end in seconds, then the kind, whether the region is in use, and whether an
        // edit is stored for it. Kinds as the rows read them: 0 sibilant, 2 breath, 3 plosive, 4
        // ambiguous.
        Hit hit;
        // UTF-8 text. The literals are split after \x93 because a hex escape swallows every hex
        // digit that follows, so "\x93" "1350" must not be joined.
        const char* expected;
    };
    // Times are shown in whole milliseconds with halves going to the even number: 2.5 ms reads as
    // 2, 0.5 ms as 0 and 1.5 ms as 2. An ignored region says "(ignored)" even though it is also
    // edited, loses its tick and cannot be ignored twice, but can be restored.
    const std::vector<Case> cases {
        { { 1.2, 1.35, 0, true, true, 0 },
          "# SIBILANT  \xc2\xb7  1200\xe2\x80\x93" "1350 ms  (corrected)\n"
          "*1 Sibilant (s, sh)\n2 Fricative (f, th, h)\n3 Plosive (t, k, p)\n4 Breath\n---\n"
          "10 Ignore this region (no level or timing handling)\n11 Restore the detection\n" },
        { { 0.0004, 0.0025, 4, true, false, 0 }, // ambiguous, detected: no tick, nothing to restore; halves to even
          "# AMBIGUOUS  \xc2\xb7  0\xe2\x80\x93" "2 ms\n"
          "1 Sibilant (s, sh)\n2 Fricative (f, th, h)\n3 Plosive (t, k, p)\n4 Breath\n---\n"
          "10 Ignore this region (no level or timing handling)\n-11 Restore the detection\n" },
        { { 0.0005, 0.0015, 2, false, true, 0 }, // ignored breath
          "# BREATH  \xc2\xb7  0\xe2\x80\x93" "2 ms  (ignored)\n"
          "1 Sibilant (s, sh)\n2 Fricative (f, th, h)\n3 Plosive (t, k, p)\n4 Breath\n---\n"
          "-10 Ignore this region (no level or timing handling)\n11 Restore the detection\n" },
        { { 2.0, 2.1, 3, true, false, 0 },
          "# PLOSIVE  \xc2\xb7  2000\xe2\x80\x93" "2100 ms\n"
          "1 Sibilant (s, sh)\n2 Fricative (f, th, h)\n*3 Plosive (t, k, p)\n4 Breath\n---\n"
          "10 Ignore this region (no level or timing handling)\n-11 Restore the detection\n" },
        { { 2.0, 2.1, 9, true, false, 0 }, // an unknown kind reads as the last
          "# AMBIGUOUS  \xc2\xb7  2000\xe2\x80\x93" "2100 ms\n"
          "1 Sibilant (s, sh)\n2 Fricative (f, th, h)\n3 Plosive (t, k, p)\n4 Breath\n---\n"
          "10 Ignore this region (no level or timing handling)\n-11 Restore the detection\n" },
    };
    for (const auto& test : cases)
        EXPECT_EQ (MenuHarness::joined (MenuHarness::lines (ManualRoll::regionMenuFor (test.hit))),
                   juce::String::fromUTF8 (test.expected).toStdString());
}

// Every case starts from a fresh harness, runs one command, and then needs exactly one undo to get
// back to the edits it started from.
TEST (ManualRollRegionMenu, EachItemIsOneCorrectionThatUndoesWhole)
{
    struct Case
    {
        int id;
        Hit hit;
        // Edits already in the document before the command runs.
        std::vector<Region> prior;
        const char* transaction;
        std::vector<Region> after;
    };
    // Item ids do not follow the kind numbers: 1, 2, 3 and 4 write kinds 0, 1, 3 and 2. Item 10
    // keeps the kind and clears the flag, and choosing a kind for an ignored region sets the flag
    // again. Item 11 removes every edit that overlaps 1.7 to 1.85 s, here 1.6 to 1.75 and 1.8 to
    // 1.9, and leaves the one at 2.0 alone.
    const std::vector<Case> cases {
        { 1, { 1.7, 1.85, 4, true, false, 0 }, {}, "Correct region", { { 1.7, 1.85, 0, true } } },
        { 2, { 1.7, 1.85, 0, true, false, 0 }, {}, "Correct region", { { 1.7, 1.85, 1, true } } },
        { 3, { 1.7, 1.85, 0, true, false, 0 }, {}, "Correct region", { { 1.7, 1.85, 3, true } } },
        { 4, { 1.7, 1.85, 4, true, false, 0 }, {}, "Correct region", { { 1.7, 1.85, 2, true } } },
        { 4, { 1.7, 1.85, 0, false, true, 0 }, { { 1.7, 1.85, 0, false } }, "Correct region", { { 1.7, 1.85, 2, true } } },
        { 10, { 1.7, 1.85, 3, true, false, 0 }, {}, "Correct region", { { 1.7, 1.85, 3, false } } },
        { 11, { 1.7, 1.85, 0, true, true, 0 }, { { 1.6, 1.75, 1, true }, { 1.8, 1.9, 2, false }, { 2.0, 2.2, 0, true } },
          "Restore detected region", { { 2.0, 2.2, 0, true } } },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.id);
        MenuHarness h;
        for (const auto& edit : test.prior)
            ASSERT_TRUE (h.document().setRegionEdit (edit));
        // No note has id 999, so the command has a stale id to drop while it keeps the real one.
        h.roll->selection = { h.a, 999 };
        // The baselines are taken after the prior edits, so only the command's own effect is
        // counted.
        const auto before = h.document().getRegionEdits();
        const auto changes = h.session.changeCount;
        h.selectionNotices = 0;

        h.roll->regionCommand (test.hit, h.session.takeKey(), test.id);

        EXPECT_EQ (h.document().getRegionEdits(), test.after);
        EXPECT_EQ (h.document().undoManager.getUndoDescription(), test.transaction);
        // One change even for the restore that removes two edits at once.
        EXPECT_EQ (h.session.changeCount, changes + 1);
        EXPECT_EQ (h.selectionNotices, 1);
        EXPECT_EQ (h.roll->selection, (std::set<juce::int64> { h.a })) << "the tail prunes";
        h.roll->undo();
        EXPECT_EQ (h.document().getRegionEdits(), before);
    }
}

// The undo count and the change count are taken first, so a refusal that left an empty undo step
// behind would fail too.
TEST (ManualRollRegionMenu, RefusalsAndStaleChoicesWriteNothing)
{
    MenuHarness h;
    const Hit hit { 1.7, 1.85, 0, true, false, 0 };
    const auto key = h.session.takeKey();
    const auto steps = h.document().undoManager.getUndoDescriptions().size();
    const auto changes = h.session.changeCount;

    // 0 is what a dismissed menu returns; 5, 12 and -1 belong to no item.
    for (const auto id : { 0, 5, 12, -1 })
        h.roll->regionCommand (hit, key, id);
    EXPECT_EQ (h.selectionNotices, 0) << "no tail for a dismissed menu or an unknown id";

    h.roll->regionCommand (hit, key, 11);
    EXPECT_EQ (h.selectionNotices, 1) << "restoring with nothing to restore runs only the tail";
    // The region is only 2 ms long, so the write is turned down, yet the selection notice still
    // comes.
    h.roll->regionCommand ({ 1.7, 1.702, 0, true, false, 0 }, key, 1); // refused: shorter than 5 ms
    EXPECT_EQ (h.selectionNotices, 2);
    EXPECT_EQ (h.session.changeCount, changes);
    EXPECT_EQ (h.document().undoManager.getUndoDescriptions().size(), steps);

    // The key names the take the menu was opened on. When it differs from the current one the
    // choice is dropped, or it would correct a region at the same time in other audio.
    h.roll->regionCommand (hit, "another/take", 4);
    EXPECT_TRUE (h.document().getRegionEdits().empty()) << "a choice against another take";

    // The key still matches, so the analysing state alone does not block the command.
    h.session.state = kelmora::manual::ManualSession::State::analysing;
    h.roll->regionCommand (hit, key, 4);
    EXPECT_EQ (h.document().getRegionEdits().size(), 1u) << "region edits are taken while analysing";
}

TEST (ManualRollRegionMenu, APopupPressOnARegionOpensTheRegionMenuAndTheChoiceArrivesLater)
{
    MenuHarness h;
    h.roll->setShowSibilants (true);
    // Gives the roll a real window, as it would have when a user opens the menu.
    h.roll->addToDesktop (0);
    const juce::Point<float> onRegion { h.xOf (1.78), 262.0f };
    // Checked first, so that the press below is known to land on a region and not on empty space.
    ASSERT_TRUE (h.roll->regionAt (onRegion).has_value());
    h.roll->mouseDown (MenuHarness::mouse (*h.roll, onRegion, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (h.roll->dragState, ManualRoll::DragState::none);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was open";
    // The menu's result comes back through the message queue, so the queue has to run before the
    // document can be judged untouched.
    kelmora::test::dispatchPendingMessages();
    EXPECT_TRUE (h.document().getRegionEdits().empty()) << "dismissed: nothing happens";
}

TEST (ManualRollViewSettings, SettersStoreOnlyChangesAndHideUnsureSelections)
{
    MenuHarness h;
    std::vector<std::pair<juce::String, bool>> stored;
    // Records each stored setting in order, so a repeated call with the same value would show as
    // an extra entry.
    h.roll->onSettingChanged = [&] (const juce::String& key, const juce::var& value) { stored.push_back ({ key, (bool) value }); };

    h.roll->setShowSibilants (true);
    h.roll->setShowSibilants (true);
    h.roll->setFollowPlayhead (true);
    h.roll->setFollowPlayhead (true);
    h.roll->setFollowPlayhead (false);
    EXPECT_EQ (stored, (std::vector<std::pair<juce::String, bool>> {
                           { "showSibilants", true }, { "manualFollowPlayhead", true }, { "manualFollowPlayhead", false } }));

    // The two confidences sit on either side of the limit: 0.49 is unsure and 0.5 already counts
    // as sure.
    const auto unsure = h.addNote (3.6, 3.8, 60.0f, 0.49f);
    const auto sure = h.addNote (3.8, 3.9, 60.0f, 0.5f);
    // 999 shows whether the setter prunes: it stays while unsure notes are shown and goes with the
    // unsure note once they are hidden.
    h.roll->selection = { unsure, sure, 999 };
    h.selectionNotices = 0;
    h.roll->setOverlays (false, true, false, true);
    EXPECT_EQ (h.roll->selection.size(), 3u) << "showing low-confidence notes keeps the selection";
    EXPECT_EQ (h.selectionNotices, 0);
    EXPECT_FALSE (h.roll->extras.showWaveform);
    EXPECT_TRUE (h.roll->extras.showOriginalCurve);
    EXPECT_FALSE (h.roll->extras.showGrid);

    h.roll->setOverlays (true, false, true, false);
    EXPECT_EQ (h.roll->selection, (std::set<juce::int64> { sure }));
    EXPECT_EQ (h.selectionNotices, 1);
    EXPECT_EQ (stored.size(), 3u) << "the overlays store nothing themselves";
}
