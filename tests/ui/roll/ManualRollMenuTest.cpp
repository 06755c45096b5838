// The note roll's context menu: what it lists for fixture selections (walked as text
// tables), what each chosen id does to the document, and the guards that drop a choice
// made against another take or selection.

#include "ui/roll/ManualRoll.h"

#include "ui/roll/NoteValueInspector.h"

#include "MenuHarness.h"

#include <gtest/gtest.h>

#include <functional>

using kelmora::test::MenuHarness;
using kelmora::ui::ManualRoll;
using Shape = kelmora::manual::ManualDocument::Shape;

namespace
{
// Builds the menu for a click at the given point without opening it and returns it as text. In
// that text "#" marks a heading, ">" a submenu, "-" a disabled item, "*" a ticked one and "---" a
// separator, and each submenu level indents by two spaces. The number is the id that menuCommand
// takes.
std::string menuText (MenuHarness& h, juce::Point<float> at)
{
    return MenuHarness::joined (MenuHarness::lines (h.roll->contextMenuFor (h.roll->menuRequest (at))));
}
} // namespace

TEST (ManualRollMenu, EmptySpaceOffersOnlyTheMissedNoteTheAllNotesItemsAndUndo)
{
    // Nothing is selected and the pointer is on no note, so the submenus that work on notes are
    // left out altogether instead of being greyed out.
    MenuHarness h;
    EXPECT_EQ (menuText (h, { h.xOf (1.8), h.yOf (70.0) }),
               "-46 Add a note here (missed detection)\n"
               "---\n"
               "550 Select All Notes (including hidden)\n"
               "551 Delete All Notes (keep audio)\n"
               "---\n"
               "-14 Undo\n"
               "-15 Redo\n")
        << "no voiced passage at 1.8 s";

    // The request carries the span of the voiced passage under the pointer, and its presence is
    // what enables item 46.
    const auto missed = h.roll->menuRequest ({ h.xOf (3.25), h.yOf (67.0) });
    ASSERT_TRUE (missed.missedSpan.has_value()) << "the voiced passage at 3..3.5 s has no note";
    EXPECT_NEAR (missed.missedSpan->first, 2.9975, 1e-6);
    EXPECT_NEAR (missed.missedSpan->second, 3.4975, 1e-6);
    EXPECT_EQ (MenuHarness::lines (h.roll->contextMenuFor (missed)).front(), "46 Add a note here (missed detection)");
    EXPECT_FALSE (h.roll->menuRequest (h.on (h.a, 0.75)).missedSpan.has_value()) << "never for a pointer note";

    // The null undo manager keeps this removal out of the history. With no notes left, Select All
    // Notes, third line after the add item and a separator, is greyed out.
    h.document().notes.removeAllChildren (nullptr);
    EXPECT_EQ (MenuHarness::lines (h.roll->contextMenuFor (h.roll->menuRequest ({ h.xOf (1.8), h.yOf (70.0) })))[2],
               "-550 Select All Notes (including hidden)");
}

TEST (ManualRollMenu, OneSelectedNoteListsEveryItemWithItsEnablingAndTicks)
{
    // A new harness has no copied note, no current scale, no host tempo and no octave repair,
    // which is why items 2, 24, 45 and the note-value grid rows are disabled. Joining and leveling
    // are disabled because one note is not enough for them. The 1/16 row keeps its tick while
    // disabled, and quantizing is disabled along with it.
    MenuHarness h;
    h.roll->selection = { h.b };
    EXPECT_EQ (menuText (h, h.on (h.b, 1.25)),
               "# D4\n"
               "> Drag tool\n"
               "  *100 Main\n  101 Pitch\n  102 Drift\n  103 Modulation\n  104 Formant\n"
               "  105 Timing\n  106 Separate\n  107 Join\n  108 Gain\n  109 Transition\n"
               "> Pitch tools\n"
               "  300 Pitch centre (MIDI semitones)...\n"
               "  301 Pitch shift (cents, relative)...\n"
               "  ---\n"
               "  20 Up one semitone\n  21 Down one semitone\n  22 Up 10 cents\n  23 Down 10 cents\n"
               "  ---\n"
               "  -24 Snap each note to current scale\n"
               "  47 Correct pitch (macro)...\n"
               "> Drift / vibrato\n"
               "  302 Pitch drift (%)...\n  303 Vibrato / modulation (%)...\n  306 Pitch transition (ms)...\n"
               "> Formant / gain\n"
               "  304 Formant (semitones)...\n  305 Gain (dB)...\n  309 Fade in (ms)...\n  310 Fade out (ms)...\n"
               "  311 Fade curve...\n  315 Level transition (ms)...\n  313 Sibilant level (dB)...\n"
               "  314 Breath level (dB)...\n  31 Raise selected gains by 1 dB\n  32 Lower selected gains by 1 dB\n"
               "  -33 Level selected notes...\n"
               "> Timing / segmentation\n"
               "  312 Attack speed...\n"
               "  307 Playback start (seconds)...\n"
               "  308 Playback end (seconds)...\n"
               "  34 Add time handle at cursor\n"
               "  ---\n"
               "  > Grid (snap and quantize): 1/16\n"
               "    500 Off (free timing)\n"
               "    -501 Bars (no host tempo)\n    -502 1/2 (no host tempo)\n    -503 1/4 (no host tempo)\n"
               "    -504 1/8 (no host tempo)\n    -*505 1/16 (no host tempo)\n    -506 1/32 (no host tempo)\n"
               "    -507 1/8 triplet (no host tempo)\n    -508 1/16 triplet (no host tempo)\n"
               "    509 10 ms\n    510 50 ms\n    511 100 ms\n    512 250 ms\n"
               "  > Quantize strength: 100 %\n"
               "    *520 100 %\n    521 75 %\n    522 50 %\n    523 25 %\n"
               "  -9 Quantize onsets to 1/16 at 100 %\n"
               "  10 Trim source start to cursor\n"
               "  11 Trim source end to cursor\n"
               "  4 Split at cursor\n"
               "  > Separate rapid movements (runs, trills)\n"
               "    40 Coarse (1 semitone, 90 ms parts)\n"
               "    41 Normal (0.6 semitone, 60 ms parts)\n"
               "    42 Fine (0.35 semitone, 40 ms parts; splits wide vibrato too)\n"
               "  -5 Join selected neighbours (keep left correction)\n"
               "  48 Hard separation from the previous note\n"
               "---\n"
               "> Copy / paste corrections\n"
               "  1 Copy pitch / shape correction\n"
               "  -2 Paste pitch / shape correction (keep timing)\n"
               "> Restore / remove\n"
               "  3 Reset all selected corrections\n"
               "  25 Restore original pitch only (move and macro)\n"
               "  26 Restore original drift only\n"
               "  38 Restore original timing only (moves, stretch, handles, attack)\n"
               "  39 Remove fades only\n"
               "  27 Restore original modulation only\n"
               "  28 Reset formant only\n"
               "  29 Reset gain and leveling only\n"
               "  30 Reset transition only\n"
               "  36 Reset attack speed only\n"
               "  37 Reset sibilant and breath levels\n"
               "  ---\n"
               "  6 Remove selected detection (keep audio)\n"
               "  ---\n"
               "  43 Detected an octave too low: raise the detection\n"
               "  44 Detected an octave too high: lower the detection\n"
               "  -45 Restore the detected octave\n"
               "---\n"
               "550 Select All Notes (including hidden)\n"
               "551 Delete All Notes (keep audio)\n"
               "---\n"
               "-14 Undo\n"
               "-15 Redo\n");
}

TEST (ManualRollMenu, EnablingAndTicksFollowTheSelectionTheNoteAndTheRoll)
{
    struct Case
    {
        const char* name;
        // Sets up the selection and any edits on a new harness and returns the point to click.
        std::function<juce::Point<float> (MenuHarness&)> prepare;
        // Compared as whole lines, so the indent, the "-" and the "*" all have to match.
        std::vector<std::string> present; // lines the walked menu holds (indented as in a submenu)
        // Compared as line beginnings. An entry has to carry its own indent, and the id ends in a
        // space so that it cannot match a longer number.
        std::vector<std::string> absent;  // line starts it does not hold
    };
    const std::vector<Case> cases {
        { "two neighbours: single-note items off, no handle items, join and leveling on",
          [] (MenuHarness& h)
          {
              // Value items that need a single note, such as 300 and 307, stay listed but disabled
              // for two notes, whereas the time handle items disappear.
              h.roll->selection = { h.a, h.b };
              return h.on (h.a, 0.75);
          },
          { "# 2 selected notes", "  -300 Pitch centre (MIDI semitones)...", "  -307 Playback start (seconds)...",
            "  -308 Playback end (seconds)...", "  33 Level selected notes...", "  -10 Trim source start to cursor",
            "  -11 Trim source end to cursor", "  -4 Split at cursor", "  5 Join selected neighbours (keep left correction)",
            "  -1 Copy pitch / shape correction" },
          { "  34 ", "  -34 ", "  > Edit time handle", "  35 " } },
        { "handles and a faster attack: handle rows, a reset that would overstretch, trims off; 50 ms at 75 %",
          [] (MenuHarness& h)
          {
              // Between the handles 0.05 of source plays over 0.39 - 0.2 = 0.19, a stretch of 3.8,
              // just within the limit of 4. Resetting handle 2 to 0.55 would make that 0.35 / 0.05
              // = 7, and resetting handle 1 to 0.5 would carry it past handle 2 at 0.39, so both
              // resets are disabled.
              h.document().setTimeHandles (h.c, { { 0.5, 0.2 }, { 0.55, 0.39 } });
              h.document().setAttackSpeed ({ h.c }, 1.2);
              // A seconds grid needs no host tempo, so quantizing is enabled here, and its text
              // takes up both the grid row and the strength.
              h.roll->grid = { 2, 0.05 };
              h.roll->quantizeStrength = 0.75;
              h.roll->selection = { h.c };
              return h.on (h.c, 2.3);
          },
          { "  > Edit time handle", "    400 Handle 1 position...",
            "    -420 Handle 1: reset to where it was sung (other handles would stretch past 4x)", "    440 Handle 1: delete",
            "    401 Handle 2 position...", "    -421 Handle 2: reset to where it was sung (other handles would stretch past 4x)", "    441 Handle 2: delete",
            "  35 Clear time handles", "  -10 Trim source start to cursor", "  -11 Trim source end to cursor",
            "  > Grid (snap and quantize): 50 ms", "    *510 50 ms", "  > Quantize strength: 75 %", "    *521 75 %",
            "  9 Quantize onsets to 50 ms at 75 %", "  -48 Hard separation from the previous note" },
          {} },
        { "a hard start, an octave repair, a copy, a key, earlier edits, a host tempo, the Gain tool and a history",
          [] (MenuHarness& h)
          {
              h.document().setHardSeparation ({ h.b }, true);
              h.document().setOctaveFix ({ h.b }, -1);
              h.roll->selection = { h.b };
              // Fills the roll's copied note, which enables the paste item.
              h.roll->copyEdits();
              h.roll->currentScale = [] { return std::optional<kelmora::dsp::ScaleQuantizer> (kelmora::dsp::ScaleQuantizer {}); };
              // Kept earlier edits are what make item 50 appear.
              h.session.replacedEdits = juce::ValueTree ("KELMORA_MANUAL");
              // With these two points in the tempo map the note-value rows lose their "no host
              // tempo" suffix and can be chosen, and so can quantizing to 1/16.
              h.roll->tempoMap.points = { { 0.0, 0.0 }, { 10.0, 20.0 } };
              // The tick moves from Main to Gain, so the ticked Main row is listed as absent. Undo
              // is enabled by the edits made above, while Redo stays off as nothing has been
              // undone.
              h.roll->setTool (ManualRoll::Tool::gain);
              return h.on (h.b, 1.25);
          },
          { "  *48 Hard separation from the previous note", "  45 Restore the detected octave",
            "  2 Paste pitch / shape correction (keep timing)", "  24 Snap each note to current scale",
            "  50 Restore the earlier edits (from before the audio or algorithm changed)", "    *505 1/16",
            "  9 Quantize onsets to 1/16 at 100 %", "  *108 Gain", "14 Undo", "-15 Redo" },
          { "  *100 Main" } },
        { "an unpitched algorithm without regions: no octave items, no region levels",
          [] (MenuHarness& h)
          {
              h.useAlgorithm (kelmora::manual::AlgorithmKind::rhythmic);
              // Without this analysis there are no regions to set levels for, which disables the
              // sibilant and breath items.
              h.session.unvoicedAnalysis = nullptr;
              h.roll->selection = { h.c };
              // The click is at pitch 60 while c is an E4, 64. The heading still names c, since it
              // comes from the selection.
              return juce::Point<float> (h.xOf (2.3), h.yOf (60.0));
          },
          { "# E4", "  -43 Detected an octave too low: raise the detection",
            "  -44 Detected an octave too high: lower the detection", "  -313 Sibilant level (dB)...",
            "  -314 Breath level (dB)..." },
          {} },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        MenuHarness h;
        const auto at = test.prepare (h);
        const auto all = MenuHarness::lines (h.roll->contextMenuFor (h.roll->menuRequest (at)));
        for (const auto& line : test.present)
            EXPECT_TRUE (std::find (all.begin(), all.end(), line) != all.end()) << "missing: [" << line << "]";
        // rfind with position 0 can only match at the beginning of a line, so this is a prefix
        // test.
        for (const auto& start : test.absent)
            EXPECT_TRUE (std::none_of (all.begin(), all.end(), [&] (const auto& l) { return l.rfind (start, 0) == 0; })) << start;
    }
}

TEST (ManualRollMenu, OpeningOnAnUnselectedNoteSelectsItAlone)
{
    MenuHarness h;
    // A fourth note outside the selection, at a pitch of its own so that the heading can tell it
    // apart.
    const auto d = h.addNote (3.6, 3.9, 69.0f);
    h.roll->selection = { h.a, h.b, h.c };
    h.roll->addToDesktop (0);
    // Opening the menu on d replaces the selection of three by d alone and reports the change
    // once. The menu then describes d, with pitch 69 shown as A4.
    h.roll->contextMenu (h.on (d, 3.75));
    EXPECT_EQ (h.roll->selection, (std::set<juce::int64> { d }));
    EXPECT_EQ (h.selectionNotices, 1);
    EXPECT_EQ (MenuHarness::lines (h.roll->contextMenuFor (h.roll->menuRequest (h.on (d, 3.75)))).front(), "# A4");

    h.roll->contextMenu (h.on (h.c, 2.3)); // a selected note keeps the selection; still one notice
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_EQ (h.selectionNotices, 2);
}

TEST (ManualRollMenu, GridRowsAndTheirText)
{
    const auto& rows = ManualRoll::gridChoices();
    ASSERT_EQ (rows.size(), 13u);
    // Comparing addresses shows that each call returns the same list, not a new copy.
    EXPECT_EQ (&rows, &ManualRoll::gridChoices()) << "built once";
    struct Row
    {
        // Mode 0 is no grid, 1 follows the host tempo and 2 counts in seconds.
        int mode;
        // In mode 1 the unit is a quarter note: 1/2 is 2, 1/16 is 0.25, and a 1/8 triplet is 1/3
        // because three of them fill one quarter. Bars has step 0 and is told from the other tempo
        // rows by that. In mode 2 the step is in seconds, so 10 ms is 0.01.
        double step;
        const char* text;
    };
    const Row expected[] { { 0, 0, "Off (free timing)" }, { 1, 0, "Bars" },        { 1, 2, "1/2" },       { 1, 1, "1/4" },
                           { 1, 0.5, "1/8" },             { 1, 0.25, "1/16" },     { 1, 0.125, "1/32" },
                           { 1, 1.0 / 3.0, "1/8 triplet" }, { 1, 1.0 / 6.0, "1/16 triplet" }, { 2, 0.01, "10 ms" },
                           { 2, 0.05, "50 ms" },          { 2, 0.1, "100 ms" },    { 2, 0.25, "250 ms" } };
    for (size_t k = 0; k < rows.size(); ++k)
    {
        EXPECT_EQ (rows[k].mode, expected[k].mode) << k;
        EXPECT_DOUBLE_EQ (rows[k].step, expected[k].step) << k;
        EXPECT_EQ (rows[k].text, expected[k].text) << k;
    }

    MenuHarness h;
    // Steps are compared with a small tolerance, so 1/3 that is off by 5e-10 still finds its row.
    // A step of 20 ms is in no row and gives an empty text.
    h.roll->grid = { 1, 1.0 / 3.0 + 5e-10 };
    EXPECT_EQ (h.roll->gridText(), "1/8 triplet");
    h.roll->grid = { 2, 0.02 };
    EXPECT_EQ (h.roll->gridText(), "") << "no row matches";
}

TEST (ManualRollMenu, EachEditingIdMakesItsOneNamedDocumentChange)
{
    using H = MenuHarness;
    struct Case
    {
        int id;
        // The undo description that the command has to leave behind.
        const char* transaction;
        std::function<juce::Point<float> (H&)> prepare; // selects, edits ahead, returns the click point
        // Looks at the document after the command and before the undo.
        std::function<void (H&)> check;
    };
    // Makes a prepare step that only selects. The lambdas below capture nothing, so they convert
    // to the plain function pointer, and pick and t are copied because the returned function
    // outlives this call. The time t matters for items that act at the cursor, such as split, trim
    // and add handle.
    const auto select = [] (std::set<juce::int64> (*pick) (H&), double t)
    {
        return [pick, t] (H& h)
        {
            h.roll->selection = pick (h);
            return juce::Point<float> (h.xOf (t), h.yOf (60.0));
        };
    };
    const auto onlyB = [] (H& h) { return std::set<juce::int64> { h.b }; };
    const auto onlyC = [] (H& h) { return std::set<juce::int64> { h.c }; };
    const auto ab = [] (H& h) { return std::set<juce::int64> { h.a, h.b }; };
    // Like select, but edits the document first, so that a restore item has something to take
    // back. The checks show the neutral values: 0 for offsets, decibels and fades, 1 for drift,
    // vibrato and attack speed, and 0.04 for glide.
    const auto prepared = [] (std::function<void (H&)> edit, std::set<juce::int64> (*pick) (H&), double t)
    {
        return [edit, pick, t] (H& h)
        {
            edit (h);
            h.roll->selection = pick (h);
            return juce::Point<float> (h.xOf (t), h.yOf (60.0));
        };
    };
    const std::vector<Case> cases {
        { 2, "Paste note edits",
          [] (H& h)
          {
              // The formant shift is copied from a and pasted on c. Pasting works on the
              // selection, so the click point does not matter and is left at the origin.
              h.document().setShape ({ h.a }, Shape::formant, 3.0);
              h.roll->selection = { h.a };
              h.roll->copyEdits();
              h.roll->selection = { h.c };
              return juce::Point<float>();
          },
          [] (H& h) { EXPECT_EQ (h.note (h.c).formant, 3.0); } },
        { 3, "Reset edits", prepared ([] (H& h) { h.document().transpose ({ h.b }, 2.0); }, onlyB, 1.2),
          [] (H& h) { EXPECT_EQ (h.note (h.b).transpose, 0.0); } },
        { 4, "Split note", select (onlyC, 2.3), [] (H& h) { EXPECT_EQ (h.document().getNotes().size(), 4u); } },
        { 5, "Join notes", select (ab, 0.7), [] (H& h) { EXPECT_EQ (h.document().getNotes().size(), 2u); } },
        { 6, "Remove notes", select (onlyC, 2.3), [] (H& h) { EXPECT_FALSE (h.document().findNote (h.c)); } },
        { 9, "Quantize timing",
          prepared (
              [] (H& h)
              {
                  // c starts at 2.0 s and is moved to 2.1 s. The nearest line of the 0.25 s grid
                  // is 2.0 s, so at full strength quantizing brings the offset back to 0.
                  h.document().moveTiming ({ h.c }, 0.1);
                  h.roll->grid = { 2, 0.25 };
              },
              onlyC, 2.3),
          [] (H& h) { EXPECT_NEAR (h.note (h.c).timeOffset, 0.0, 1e-9); } },
        { 10, "Move note edges", select (onlyC, 2.2), [] (H& h) { EXPECT_NEAR (h.note (h.c).start, 2.2, 1e-6); } },
        { 11, "Move note edges", select (onlyC, 2.4), [] (H& h) { EXPECT_NEAR (h.note (h.c).end, 2.4, 1e-6); } },
        { 20, "Move pitch", select (onlyB, 1.2), [] (H& h) { EXPECT_NEAR (h.note (h.b).transpose, 1.0, 1e-9); } },
        { 21, "Move pitch", select (onlyB, 1.2), [] (H& h) { EXPECT_NEAR (h.note (h.b).transpose, -1.0, 1e-9); } },
        { 22, "Move pitch", select (onlyB, 1.2), [] (H& h) { EXPECT_NEAR (h.note (h.b).transpose, 0.1, 1e-9); } },
        { 23, "Move pitch", select (onlyB, 1.2), [] (H& h) { EXPECT_NEAR (h.note (h.b).transpose, -0.1, 1e-9); } },
        { 24, "Correct pitch",
          prepared (
              [] (H& h)
              {
                  // This puts b at 62.3, off the scale, so that the snap back to 62 can be seen.
                  h.document().transpose ({ h.b }, 0.3);
                  // Item 24 needs a scale to work with. The harness has none of its own, so one is
                  // supplied here.
                  h.roll->currentScale = [] { return std::optional<kelmora::dsp::ScaleQuantizer> (kelmora::dsp::ScaleQuantizer {}); };
              },
              onlyB, 1.2),
          [] (H& h) { EXPECT_NEAR (kelmora::ui::effectivePitch (h.note (h.b)), 62.0, 1e-6); } },
        { 25, "Restore pitch", prepared ([] (H& h) { h.document().transpose ({ h.b }, 2.0); }, onlyB, 1.2),
          [] (H& h) { EXPECT_EQ (h.note (h.b).transpose, 0.0); } },
        { 26, "Restore drift", prepared ([] (H& h) { h.document().setShape ({ h.b }, Shape::drift, 0.5); }, onlyB, 1.2),
          [] (H& h) { EXPECT_EQ (h.note (h.b).drift, 1.0); } },
        { 27, "Shape notes", prepared ([] (H& h) { h.document().setShape ({ h.b }, Shape::vibrato, 0.3); }, onlyB, 1.2),
          [] (H& h) { EXPECT_EQ (h.note (h.b).vibrato, 1.0); } },
        { 28, "Shape notes", prepared ([] (H& h) { h.document().setShape ({ h.b }, Shape::formant, 2.0); }, onlyB, 1.2),
          [] (H& h) { EXPECT_EQ (h.note (h.b).formant, 0.0); } },
        { 29, "Restore gain", prepared ([] (H& h) { h.document().setShape ({ h.b }, Shape::gain, 3.0); }, onlyB, 1.2),
          [] (H& h) { EXPECT_EQ (h.note (h.b).gainDb, 0.0); } },
        { 30, "Shape notes", prepared ([] (H& h) { h.document().setShape ({ h.b }, Shape::glide, 0.1); }, onlyB, 1.2),
          [] (H& h) { EXPECT_NEAR (h.note (h.b).glide, 0.04, 1e-12); } },
        { 31, "Adjust relative gain", select (ab, 0.7),
          [] (H& h)
          {
              // Both notes are checked, since the step applies to the whole selection and not just
              // to the note under the pointer.
              EXPECT_EQ (h.note (h.a).gainDb, 1.0);
              EXPECT_EQ (h.note (h.b).gainDb, 1.0);
          } },
        { 32, "Adjust relative gain", select (ab, 0.7), [] (H& h) { EXPECT_EQ (h.note (h.a).gainDb, -1.0); } },
        { 34, "Edit time handles", select (onlyC, 2.3),
          [] (H& h)
          {
              const auto handles = h.note (h.c).handles;
              ASSERT_EQ (handles.size(), 1u);
              // The cursor at 2.3 s is halfway through c, so the source is 0.5. An unmoved c plays
              // that point at the same place, so playback is 0.5 too and adding a handle changes
              // no timing by itself.
              EXPECT_NEAR (handles[0].source, 0.5, 1e-6);
              EXPECT_NEAR (handles[0].playback, 0.5, 1e-6);
          } },
        { 35, "Edit time handles", prepared ([] (H& h) { h.document().setTimeHandles (h.c, { { 0.5, 0.4 } }); }, onlyC, 2.3),
          [] (H& h) { EXPECT_TRUE (h.note (h.c).handles.empty()); } },
        { 36, "Attack speed", prepared ([] (H& h) { h.document().setAttackSpeed ({ h.c }, 1.5); }, onlyC, 2.3),
          [] (H& h) { EXPECT_EQ (h.note (h.c).attackSpeed, 1.0); } },
        { 37, "Shape notes", prepared ([] (H& h) { h.document().setShape ({ h.c }, Shape::breath, -6.0); }, onlyC, 2.3),
          [] (H& h) { EXPECT_EQ (h.note (h.c).breathDb, 0.0); } },
        { 38, "Restore timing", prepared ([] (H& h) { h.document().moveTiming ({ h.c }, 0.2); }, onlyC, 2.4),
          [] (H& h) { EXPECT_EQ (h.note (h.c).timeOffset, 0.0); } },
        { 39, "Restore fades", prepared ([] (H& h) { h.document().setShape ({ h.c }, Shape::fadeIn, 0.05); }, onlyC, 2.3),
          [] (H& h) { EXPECT_EQ (h.note (h.c).fadeInSeconds, 0.0); } },
        { 43, "Repair octave",
          prepared ([] (H& h) { h.document().setOctaveFix ({ h.a }, -1); }, [] (H& h) { return std::set<juce::int64> { h.a, h.b, h.c }; }, 0.7),
          [] (H& h)
          {
              // a was repaired by -1, and -1 + 1 = 0 is given to all three. Adding one to each
              // note separately would have put b and c at 1.
              for (const auto id : { h.a, h.b, h.c })
                  EXPECT_EQ (h.note (id).octaveFix, 0) << "the first note's repair plus one, for all";
          } },
        { 44, "Repair octave", select (onlyC, 2.3), [] (H& h) { EXPECT_EQ (h.note (h.c).octaveFix, -1); } },
        { 45, "Repair octave", prepared ([] (H& h) { h.document().setOctaveFix ({ h.c }, 1); }, onlyC, 2.3),
          [] (H& h) { EXPECT_EQ (h.note (h.c).octaveFix, 0); } },
        { 46, "Add note",
          [] (H& h)
          {
              // The point lies in the voiced passage without a note, and the request takes the
              // span for the new note from there.
              h.roll->selection.clear();
              return juce::Point<float> (h.xOf (3.25), h.yOf (67.0));
          },
          [] (H& h)
          {
              // The id of the new note is not known beforehand. The command leaves the note as the
              // only selected one, so it is read from the selection, and its start equals the
              // start of the missed span.
              ASSERT_EQ (h.roll->selection.size(), 1u);
              EXPECT_NEAR (h.note (*h.roll->selection.begin()).start, 2.9975, 1e-6);
          } },
        { 48, "Hard separation", select (onlyB, 1.2), [] (H& h) { EXPECT_TRUE (h.note (h.b).hardStart); } },
        { 551, "Remove notes", select ([] (H&) { return std::set<juce::int64> {}; }, 1.8),
          [] (H& h) { EXPECT_EQ (h.document().notes.getNumChildren(), 0); } },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.id);
        H h;
        const auto at = test.prepare (h);
        const auto request = h.roll->menuRequest (at);
        // Closes off the edits made by prepare. Without this the command could join their
        // transaction, and the single undo below would take the setup back as well.
        h.document().undoManager.beginNewTransaction();
        // Taken after the setup and before the command, so it is the state that undo has to return
        // to.
        const auto before = h.archive();
        const auto changes = h.session.changeCount;
        // Setup edits may already have sent notices, so counting starts here.
        h.selectionNotices = 0;

        h.roll->menuCommand (request, test.id);

        EXPECT_EQ (h.document().undoManager.getUndoDescription(), test.transaction);
        // Exactly one change, so listeners are not called for half-finished states, while the
        // selection may be reported more than once.
        EXPECT_EQ (h.session.changeCount, changes + 1);
        EXPECT_GE (h.selectionNotices, 1);
        test.check (h);
        h.roll->undo();
        EXPECT_EQ (h.archive(), before) << "one undo takes the whole change back";
    }
}

TEST (ManualRollMenu, ViewToolAndPanelIdsChangeTheRollOnly)
{
    MenuHarness h;
    h.roll->selection = { h.a, h.b };
    // One request serves the whole test, which works only as long as the selection stays a and b.
    const auto request = h.roll->menuRequest (h.on (h.a, 0.7));
    const auto before = h.archive();
    const auto changes = h.session.changeCount;

    // Ids from 100 pick a tool, those from 500 a grid row and those from 520 a quantize strength.
    // None of them goes through the document, so the archive and change count taken above must
    // still match at the end.
    h.roll->menuCommand (request, 103);
    EXPECT_EQ (h.roll->tool, ManualRoll::Tool::modulation);
    h.roll->menuCommand (request, 510);
    EXPECT_EQ (h.roll->grid.mode, 2);
    EXPECT_EQ (h.roll->grid.step, 0.05);
    h.roll->menuCommand (request, 522);
    EXPECT_EQ (h.roll->quantizeStrength, 0.5);
    // 0 is what a popup menu reports when it closes without a choice. The others lie right beside
    // the used ranges: 513 after the last grid row, 519 and 524 around the strengths, 99 before
    // the tools and 316 after the value items.
    for (const auto ignored : { 0, 513, 519, 524, 99, 316 })
        h.roll->menuCommand (request, ignored);
    EXPECT_EQ (h.roll->grid.step, 0.05);
    EXPECT_EQ (h.roll->quantizeStrength, 0.5);

    // The menu shows this item disabled for two notes, but the command still copies when called
    // directly, and takes a.
    h.roll->menuCommand (request, 1);
    ASSERT_TRUE (h.roll->copiedNote.has_value());
    EXPECT_EQ (h.roll->copiedNote->id, h.a);

    // The harness collects the panels in a list, in the order they are opened, so they can be
    // inspected here.
    for (const auto panel : { 301, 305, 33, 47 })
        h.roll->menuCommand (request, panel);
    ASSERT_EQ (h.panels.size(), 4u) << "each opens its panel";
    // The cast is by reference, so a panel of another type throws and fails the test.
    EXPECT_EQ (dynamic_cast<kelmora::ui::NoteValueInspector&> (*h.panels[0]).titleLabel.getText(), "Relative pitch shift");
    EXPECT_EQ (dynamic_cast<kelmora::ui::NoteValueInspector&> (*h.panels[1]).titleLabel.getText(), "Gain");
    // The command checks the selection size itself and does not rely on the menu having disabled
    // the item, so no fifth panel appears.
    h.roll->menuCommand (request, 300);
    EXPECT_EQ (h.panels.size(), 4u) << "pitch centre needs one note";

    int restored = 0;
    // The roll does not restore the earlier edits itself but calls this function, so the test
    // counts the calls.
    h.roll->restoreReplacedEdits = [&] { ++restored; };
    h.roll->menuCommand (request, 50);
    EXPECT_EQ (restored, 1);

    // Comes last because it changes the selection, after which the request would no longer match.
    h.roll->menuCommand (request, 550);
    EXPECT_EQ (h.roll->selection.size(), 3u);
    EXPECT_EQ (h.archive(), before);
    EXPECT_EQ (h.session.changeCount, changes);
}

TEST (ManualRollMenu, AChoiceAgainstAnotherSelectionTakeOrDuringAnalysisDoesNothing)
{
    // Each entry changes one thing between opening the menu and choosing from it: the selection,
    // the take's hash or the session state.
    const std::vector<std::pair<const char*, std::function<void (MenuHarness&)>>> changes {
        { "selection changed", [] (MenuHarness& h) { h.roll->selection = { h.c }; } },
        { "another take", [] (MenuHarness& h) { h.document().source.hash = "other"; } },
        { "analysing", [] (MenuHarness& h) { h.session.state = kelmora::manual::ManualSession::State::analysing; } },
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        MenuHarness h;
        h.roll->selection = { h.a, h.b };
        // The request remembers what the menu was opened for, and menuCommand compares that with
        // the present state before it acts.
        const auto request = h.roll->menuRequest (h.on (h.a, 0.7));
        change (h);
        // Taken after the change, so that only an effect of the commands themselves could make a
        // difference.
        const auto before = h.archive();
        // Three ids that edit notes and two that only set the grid and the tool, so the guard has
        // to cover both kinds. Without it 551 would empty the document, 510 would switch the grid
        // to mode 2 and 101 would choose the Pitch tool.
        for (const auto id : { 20, 6, 551, 510, 101 })
            h.roll->menuCommand (request, id);
        EXPECT_EQ (h.archive(), before);
        EXPECT_EQ (h.roll->grid.mode, 1);
        EXPECT_EQ (h.roll->tool, ManualRoll::Tool::main);
    }
}

TEST (ManualRollMenu, ResettingBothRegionLevelsIsTwoUndoSteps)
{
    MenuHarness h;
    // The two levels get different values, so the checks after each undo can tell which one came
    // back.
    h.document().setShape ({ h.b }, Shape::sibilant, -6.0);
    h.document().setShape ({ h.b }, Shape::breath, -3.0);
    h.roll->selection = { h.b };
    const auto request = h.roll->menuRequest (h.on (h.b, 1.2));
    // The command resets the sibilant level first and the breath level second, each in a
    // transaction of its own.
    h.roll->menuCommand (request, 37);
    EXPECT_EQ (h.note (h.b).sibilantDb, 0.0);
    EXPECT_EQ (h.note (h.b).breathDb, 0.0);
    // Undo takes back the later of the two steps, so breath returns to -3 while sibilant is still
    // at 0. The second undo brings sibilant back to -6.
    h.roll->undo();
    EXPECT_EQ (h.note (h.b).breathDb, -3.0) << "the breath level comes back in a step of its own";
    EXPECT_EQ (h.note (h.b).sibilantDb, 0.0);
    h.roll->undo();
    EXPECT_EQ (h.note (h.b).sibilantDb, -6.0);
}
