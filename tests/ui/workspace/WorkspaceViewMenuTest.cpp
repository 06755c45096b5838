/*
 * Checks the workspace's View menu by opening it through CommandHarness, turning it into text
 * lines with menuLines and picking rows by their text with chooseItem. Harnesses are built fresh
 * for each test, and for each pass of a looping test, so recorded settings start from nothing. A
 * menu reflects the state at the moment it was opened, so viewMenu() is called again after a
 * choice to see new ticks and titles. Rows are matched by exact text and position, so a changed
 * label or order fails here.
 */
#include "ui/workspace/ManualWorkspace.h"

#include "CommandHarness.h"
#include "MenuTable.h"

#include <gtest/gtest.h>

using namespace kelmora::test;
using Lines = std::vector<std::string>;

namespace
{
// Builds the expected grid rows in menu order: the free row, eight musical rows, then four
// millisecond rows. The two leading spaces mark them as nested under a title. The argument ticked
// is compared with the bare label, so gridRows (false, "1/16") yields "  [x] (off) 1/16 (no host
// tempo)" for that row.
Lines gridRows (bool tempo, const std::string& ticked)
{
    Lines rows;
    const char* musical[] = { "Bars", "1/2", "1/4", "1/8", "1/16", "1/32", "1/8 triplet", "1/16 triplet" };
    const auto row = [&] (const std::string& text, bool isMusical)
    {
        // Being ticked and being disabled are independent: the chosen musical grid keeps its tick
        // while no tempo is known.
        const auto disabled = isMusical && ! tempo;
        rows.push_back ("  " + std::string (text == ticked ? "[x] " : "") + (disabled ? "(off) " : "") + text
                        + (disabled ? " (no host tempo)" : ""));
    };
    row ("Off (free timing)", false);
    for (const auto* text : musical)
        row (text, true);
    for (const auto* text : { "10 ms", "50 ms", "100 ms", "250 ms" })
        row (text, false);
    return rows;
}

void setTempo (kelmora::ui::ManualRoll& roll)
{
    roll.tempoMap.points = { { 0.0, 0.0 }, { 10.0, 20.0 } };
}
} // namespace

// The whole menu as first opened: every layer on, the 1/16 grid without host tempo, full strength.
TEST (WorkspaceViewMenu, FirstOpenedWithoutAndWithHostTempo)
{
    for (const bool tempo : { false, true })
    {
        SCOPED_TRACE (tempo);
        CommandHarness h;
        if (tempo)
            setTempo (h.roll());
        // The position matters to other tests here: the four overlay rows take indices 0 to 3 and
        // the grid title index 4.
        Lines expected { "[x] Waveform texture", "[x] Original Pitch and Position", "[x] Musical grid",
                         "[x] Low-Confidence Notes", "> Grid (snap and quantize): 1/16" };
        for (auto& row : gridRows (tempo, "1/16"))
            expected.push_back (row);
        for (const auto* line : { "> Quantize strength: 100 %", "  [x] 100 %", "  75 %", "  50 %", "  25 %",
                                  "Sibilant / unvoiced regions", "---", "Follow Playhead", "FL Studio Playhead Bridge" })
            expected.push_back (line);
        EXPECT_EQ (menuLines (h.workspace->viewMenu()), expected);
    }
}

// Each overlay item flips its toggle, applies all four to the roll, stores all four, and shows unticked next time.
TEST (WorkspaceViewMenu, OverlayItemsFlipTheLayerAndStoreAllFour)
{
    const char* items[] = { "Waveform texture", "Original Pitch and Position", "Musical grid", "Low-Confidence Notes" };
    const char* keys[] = { "manualWaveform", "manualOriginalCurve", "manualGrid", "manualUnsure" };
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (items[i]);
        CommandHarness h;
        auto& extras = h.roll().extras;
        // extras is a reference into the roll, so the values read below already include this
        // choice.
        chooseItem (h.workspace->viewMenu(), items[i]);
        const bool shown[] = { extras.showWaveform, extras.showOriginalCurve, extras.showGrid, extras.showUnsure };
        // Must be an ASSERT: the loop below indexes settings[0] to settings[3] and would read past
        // the end if fewer had been stored.
        ASSERT_EQ (h.settings.size(), 4u);
        for (size_t k = 0; k < 4; ++k)
        {
            // Every layer starts on, so only the chosen one is off: for i = 1 the expected row is
            // true, false, true, true.
            EXPECT_EQ (shown[k], k != i);
            EXPECT_EQ (h.workspace->overlayToggles()[k]->getToggleState(), k != i);
            EXPECT_EQ (h.settings[k].first, keys[k]);
            EXPECT_EQ ((bool) h.settings[k].second, k != i);
        }
        EXPECT_EQ (menuLines (h.workspace->viewMenu())[i], items[i]);
        chooseItem (h.workspace->viewMenu(), items[i]);
        EXPECT_EQ (menuLines (h.workspace->viewMenu())[i], "[x] " + std::string (items[i]));
    }
}

// Hiding low-confidence notes drops them from the selection.
TEST (WorkspaceViewMenu, HidingUnsureNotesDropsThemFromTheSelection)
{
    CommandHarness h;
    // The confidences 0.9 and 0.2 put the two notes on opposite sides of the low-confidence limit.
    const auto sure = h.addNote (1.0, 2.0, 60.0f, 0.9f), unsure = h.addNote (3.0, 4.0, 62.0f, 0.2f);
    h.roll().selection = { sure, unsure };
    chooseItem (h.workspace->viewMenu(), "Low-Confidence Notes");
    EXPECT_EQ (h.roll().selection, (std::set<juce::int64> { sure }));
}

// Grid rows set the roll's grid and name it in the title; musical rows need a host tempo.
TEST (WorkspaceViewMenu, GridAndStrengthChoices)
{
    CommandHarness h;
    auto& roll = h.roll();
    // A submenu is looked up by its whole title, which contains the current value, so each lookup
    // must name the result of the previous choice.
    chooseItem (subMenu (h.workspace->viewMenu(), "Grid (snap and quantize): 1/16"), "10 ms");
    EXPECT_EQ (roll.grid.mode, 2);
    // Mode 2 holds its step in seconds, so 10 ms becomes 0.01.
    EXPECT_DOUBLE_EQ (roll.grid.step, 0.01);
    EXPECT_EQ (menuLines (h.workspace->viewMenu())[4], "> Grid (snap and quantize): 10 ms");
    chooseItem (subMenu (h.workspace->viewMenu(), "Grid (snap and quantize): 10 ms"), "Off (free timing)");
    EXPECT_EQ (roll.grid.mode, 0);

    // The tempo has to be there before the triplet is chosen, since musical rows are disabled
    // without it.
    setTempo (roll);
    chooseItem (subMenu (h.workspace->viewMenu(), "Grid (snap and quantize): Off (free timing)"), "1/8 triplet");
    EXPECT_EQ (roll.grid.mode, 1);
    // The step of a musical grid counts quarter notes: an eighth is 0.5, and its triplet is two
    // thirds of that, 1/3.
    EXPECT_NEAR (roll.grid.step, 1.0 / 3.0, 1e-12);

    roll.grid = { 2, 0.033 }; // a grid no row names
    // With no matching row the title keeps its prefix and trailing space but names no value.
    EXPECT_EQ (menuLines (h.workspace->viewMenu())[4], "> Grid (snap and quantize): ");

    chooseItem (subMenu (h.workspace->viewMenu(), "Quantize strength: 100 %"), "75 %");
    EXPECT_DOUBLE_EQ (roll.quantizeStrength, 0.75);
    const auto strength = subMenu (h.workspace->viewMenu(), "Quantize strength: 75 %");
    // Opened on its own, the submenu's rows carry no indent, unlike in the full menu listing.
    EXPECT_EQ (menuLines (strength), (Lines { "100 %", "[x] 75 %", "50 %", "25 %" }));
}

// Sibilants and follow flip and store their settings; the bridge item asks the main view and shows its hint.
TEST (WorkspaceViewMenu, SibilantsFollowAndTheBridge)
{
    CommandHarness h;
    auto& roll = h.roll();
    chooseItem (h.workspace->viewMenu(), "Sibilant / unvoiced regions");
    chooseItem (h.workspace->viewMenu(), "Follow Playhead");
    EXPECT_TRUE (roll.showSibilants);
    EXPECT_TRUE (roll.followPlayhead);
    ASSERT_EQ (h.settings.size(), 2u);
    EXPECT_EQ (h.settings[0], (std::pair<juce::String, juce::var> ("showSibilants", true)));
    EXPECT_EQ (h.settings[1], (std::pair<juce::String, juce::var> ("manualFollowPlayhead", true)));
    auto lines = menuLines (h.workspace->viewMenu());
    // Counting from the end, the rows are the bridge, Follow Playhead, the separator and then the
    // sibilants.
    EXPECT_EQ (lines[lines.size() - 4], "[x] Sibilant / unvoiced regions");
    EXPECT_EQ (lines[lines.size() - 2], "[x] Follow Playhead");

    chooseItem (h.workspace->viewMenu(), "FL Studio Playhead Bridge"); // no setter installed: nothing
    std::vector<bool> asked;
    // The callback receives the wanted state, not the current one. It must update
    // seekBridgeEnabled itself so that the next menu shows the tick and the next choice asks for
    // false.
    h.workspace->setSeekBridge = [&] (bool on)
    {
        asked.push_back (on);
        h.workspace->seekBridgeEnabled = on; // as the main view re-applies its preferences
    };
    chooseItem (h.workspace->viewMenu(), "FL Studio Playhead Bridge");
    lines = menuLines (h.workspace->viewMenu());
    // Switching the bridge on adds a hint row after it, so the bridge item moves from last to
    // second from the end.
    EXPECT_EQ (lines[lines.size() - 2], "[x] FL Studio Playhead Bridge");
    EXPECT_EQ (lines.back(), "(off) Enable FL Studio Playhead Bridge in View to seek the DAW");
    chooseItem (h.workspace->viewMenu(), "FL Studio Playhead Bridge");
    EXPECT_EQ (asked, (std::vector<bool> { true, false }));
}
