/*
 * Checks the model that the roll builds for its radial menu: headline, tools, values, enabled
 * actions and remembered choices. The tests set up a RadialRollHarness, add notes, write
 * properties to them by document id and then ask for a model, through modelFor for given notes or
 * radialModel for a point beside them. A model describes the notes as they were when it was built,
 * so a new one is requested after each change. Its callbacks act on the live roll, so the harness
 * has to be alive when they run. Tools are found by slot and actions mostly by their position in
 * the arc, so reordering either changes the expected tables.
 */
#include "RadialRollHarness.h"

#include "manual/document/ManualDocumentIds.h"
#include "ui/radial/RadialModelHelpers.h"
#include "ui/roll/RollTexts.h"

#include <gtest/gtest.h>

using namespace kelmora::test;
using namespace kelmora::test::radialSlot;
using kelmora::manual::AlgorithmKind;
using kelmora::ui::RadialIcon;
using kelmora::ui::RadialModel;
using kelmora::ui::minusSign;
namespace ids = kelmora::manual::documentIds;

namespace
{

/** The enabled flags of a tool's actions, as a string of 1s and 0s in arc order. */
std::string enabledFlags (const RadialModel& model, int tool)
{
    // One character is added per action, so a comparison also fails when a tool gains or loses an
    // action.
    std::string flags;
    for (const auto& a : model.tools[(size_t) tool].actions)
        flags += a.enabled ? '1' : '0';
    return flags;
}
} // namespace

TEST (RadialModelBuilder, TheHeadlineNamesOneNoteWithItsCentsAndCountsSeveral)
{
    struct Case
    {
        // The shown pitch is the centre plus the transpose plus the macro's share of the way to
        // its target. With centre 60, target 62 and share 0.5 that is 60 + 0.5 * 2 = 61, or C#4.
        float centre;
        double transpose, macroTarget, macroCentre;
        const char* title;
        juce::String subtitle;
        bool pitchEdited;
    };
    // Cents are counted from the nearest semitone: 69.123 reads +12 c. A pitch halfway between two
    // goes to the upper one, so 60.5 is C#4 less 50 c. In the last row the macro moves the note by
    // 0.05 * 1e-8 = 5e-10, too little to count as an edit.
    const Case cases[] {
        { 69.0f, 0.0, 0.0, 0.0, "A4", "0 c", false },
        { 69.123f, 0.0, 0.0, 0.0, "A4", "+12 c", false },
        { 60.0f, 0.5, 0.0, 0.0, "C#4", minusSign() + "50 c", true },
        { 68.0f, 1.0, 0.0, 0.0, "A4", "0 c", true },
        { 60.0f, 0.0, 62.0, 0.5, "C#4", "0 c", true }, // the macro alone moves it a semitone
        { 60.0f, 0.0, 60.0 + 1.0e-8, 0.05, "C4", "0 c", false }, // a macro move below 1e-9
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title + juce::String (" from ") + juce::String (c.centre));
        // A new harness for each case keeps the properties of one row from leaking into the next.
        RadialRollHarness h;
        const auto id = h.addNote (1.0, 2.0, c.centre);
        h.set (id, ids::idTranspose, c.transpose);
        h.set (id, ids::idMacroTarget, c.macroTarget);
        h.set (id, ids::idMacroCentre, c.macroCentre);
        const auto model = h.modelFor ({ id });
        EXPECT_EQ (model.title, c.title);
        EXPECT_EQ (model.subtitle, c.subtitle);
        // The marker follows the edit and not the displayed pitch: 68 raised by 1 reads as a plain
        // A4 with 0 c, yet it is modified.
        EXPECT_EQ (model.tools[pitch].modified, c.pitchEdited);
        EXPECT_EQ (model.tools[pitch].value, kelmora::ui::noteName (kelmora::ui::effectivePitch (*h.session.document.findNote (id))));
    }

    RadialRollHarness h;
    const auto a = h.addNote (1.0, 2.0, 60.0f), b = h.addNote (2.0, 3.0, 62.0f), c = h.addNote (3.0, 3.5, 64.0f);
    const auto model = h.modelFor ({ a, c, 999 }); // an id the document no longer holds is skipped
    EXPECT_EQ (model.title, "2 notes");
    EXPECT_EQ (model.subtitle, "selected");
    EXPECT_EQ (model.tools[pitch].value, ""); // only one note is named
    EXPECT_EQ (h.modelFor ({ a, b, c }).title, "3 notes");
}

TEST (RadialModelBuilder, EightSlotsCarryTheirNamesIconsKeysClicksAndWheelSentences)
{
    struct Slot
    {
        const char* name;
        RadialIcon icon;
        const char* key;
        // selected is the index of the action focused at first, with -1 for none. Reset focuses
        // index 4 even though the note here has no edits.
        int actions, selected;
        bool click;
        // Also decides whether the tool must have a wheel step, which is expected exactly when
        // this text starts with " Scroll".
        const char* hintEnd;
        // Compared only for tools with a click, so the value in the Reset row is never checked.
        kelmora::ui::ManualRoll::Tool rollTool;
    };
    using Tool = kelmora::ui::ManualRoll::Tool;
    const Slot slots[] {
        { "Pitch", RadialIcon::pitch, "2", 5, 2, true, " Scroll over it for 10 c steps.", Tool::pitch },
        { "Drift", RadialIcon::drift, "3", 4, -1, true, " Scroll over it for 5 % steps.", Tool::drift },
        { "Vibrato", RadialIcon::vibrato, "4", 4, -1, true, " Scroll over it for 5 % steps.", Tool::modulation },
        { "Formant", RadialIcon::formant, "5", 4, -1, true, " Scroll over it for 0.1 st steps.", Tool::formant },
        { "Gain", RadialIcon::gain, "9", 6, -1, true, " Scroll over it for 0.5 dB steps.", Tool::gain },
        { "Reset", RadialIcon::reset, "R", 8, 4, false, "with Ctrl+C and Ctrl+V.", Tool::main },
        { "Split / Join", RadialIcon::join, "7", 3, -1, true, "Click for the split tool.", Tool::separate },
        { "Timing", RadialIcon::timing, "6", 4, -1, true, " Scroll over it for 1 ms steps.", Tool::timing },
    };
    RadialRollHarness h;
    const auto id = h.addNote (1.0, 2.0, 60.0f);
    const auto model = h.modelFor ({ id });
    // The table is read by slot index, so it needs a row for every slot, in slot order.
    for (int i = 0; i < RadialModel::toolCount; ++i)
    {
        const auto& tool = model.tools[(size_t) i];
        const auto& slot = slots[i];
        SCOPED_TRACE (slot.name);
        EXPECT_EQ (tool.name, slot.name);
        EXPECT_EQ (tool.icon, slot.icon);
        EXPECT_EQ (tool.key, slot.key);
        EXPECT_EQ ((int) tool.actions.size(), slot.actions);
        EXPECT_EQ (tool.selected, slot.selected);
        EXPECT_FALSE (tool.modified); // a note as detected
        EXPECT_EQ ((bool) tool.click, slot.click);
        EXPECT_TRUE (tool.hint.endsWith (slot.hintEnd)) << tool.hint;
        EXPECT_EQ ((bool) tool.step, juce::String (slot.hintEnd).startsWith (" Scroll"));
        if (tool.click)
        {
            // Going back to the main tool first makes sure that the tool seen after the click was
            // set by that click and not by an earlier one.
            h.roll->setTool (Tool::main);
            tool.click();
            EXPECT_EQ (h.roll->tool, slot.rollTool);
        }
    }
}

TEST (RadialModelBuilder, TheAlgorithmDecidesWhichToolsAreAvailableAndSaysWhy)
{
    const juce::String tail = "a hit's tail is shifted as a whole";
    struct Case
    {
        AlgorithmKind kind;
        std::array<juce::String, 4> reasons; // Pitch, Drift, Vibrato, Formant; empty = available
        bool snapEnabled;
    };
    // Empty braces leave all four reasons empty, meaning that all four tools are available.
    // General is the mixed case: Pitch stays available while its snap action is disabled.
    const Case cases[] {
        { AlgorithmKind::automatic, {}, true },
        { AlgorithmKind::soloMelody, {}, true },
        { AlgorithmKind::general, { "", "regions have no tracked pitch", "regions have no tracked pitch", "regions are transposed as a whole" }, false },
        { AlgorithmKind::rhythmic, { "hits have no pitch", "hits have no pitch", "hits have no pitch", "hits have no pitch" }, false },
        { AlgorithmKind::tunedRhythm, { "", tail, tail, tail }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.kind);
        RadialRollHarness h;
        h.useAlgorithm (c.kind);
        // With a scale supplied, a missing scale cannot be what disables the snap action, which
        // leaves the algorithm to decide.
        h.roll->currentScale = [] { return std::optional<kelmora::dsp::ScaleQuantizer> (kelmora::dsp::ScaleQuantizer {}); };
        const auto id = h.addNote (1.0, 2.0, 60.0f);
        h.set (id, ids::idVibrato, 0.5); // modified, so that an unavailable tool visibly loses its marker
        const auto model = h.modelFor ({ id });
        // Slots 0 to 3 are Pitch, Drift, Vibrato and Formant, the same order as in reasons.
        for (int t = 0; t < 4; ++t)
        {
            const auto& tool = model.tools[(size_t) t];
            if (c.reasons[(size_t) t].isEmpty())
            {
                EXPECT_FALSE (tool.actions.empty()) << tool.name;
                continue;
            }
            // The hint is compared whole, for example "Drift: not available here (regions have no
            // tracked pitch)".
            EXPECT_EQ (tool.hint, tool.name + ": not available here (" + c.reasons[(size_t) t] + ")");
            EXPECT_TRUE (tool.actions.empty() && ! tool.click && ! tool.step && tool.value.isEmpty() && tool.key.isEmpty()
                         && ! tool.modified && tool.selected == -1)
                << tool.name;
        }
        EXPECT_EQ (model.tools[gain].actions.size(), 6u); // every engine here edits gain
        // Under the rhythmic algorithm Pitch has no actions, so there is no snap action to look
        // up.
        if (! model.tools[pitch].actions.empty())
        {
            EXPECT_EQ (RadialRollHarness::action (model, pitch, "Snap to scale").enabled, c.snapEnabled);
            // Index 2 is the snap action. When it is disabled the focus is dropped and does not
            // move to another action.
            EXPECT_EQ (model.tools[pitch].selected, c.snapEnabled ? 2 : -1);
        }
    }
}

TEST (RadialModelBuilder, ActionsAreEnabledWhereTheirStepStillChangesANote)
{
    using Setup = std::function<void (RadialRollHarness&, juce::int64 a, juce::int64 b)>;
    struct Case
    {
        const char* what;
        Setup setup;
        int tool;
        std::string flags;
    };
    // Builds a setup that writes one property to both notes, with a value for each.
    const auto both = [] (const juce::Identifier& p, juce::var va, juce::var vb)
    {
        // Captured by value, because the returned setup runs long after this call has ended.
        return [p, va, vb] (RadialRollHarness& h, juce::int64 a, juce::int64 b)
        {
            h.set (a, p, va);
            h.set (b, p, vb);
        };
    };
    // An action is on when it would still change at least one of the two notes. Vibrato stops at
    // 2, so with 2 and 2 the step up is off, while with 2 and 1 the second note keeps it on.
    // Formant stops at 12 either way and gain at -60 and 24, but a step cut short still counts:
    // formant 11.5 can rise to 12. Differences under 1e-9 are no edit, so formant 5e-10 leaves the
    // first action off and 1e-9 turns it on.
    const Case cases[] {
        { "as detected: drift", both (ids::idDrift, 1.0, 1.0), drift, "1100" },
        { "drift 0", both (ids::idDrift, 0.0, 0.0), drift, "0011" },
        { "drift 1 with macro drift", [] (RadialRollHarness& h, juce::int64 a, juce::int64) { h.set (a, ids::idMacroDrift, 0.5); }, drift, "1101" },
        { "vibrato 2 beside 1", both (ids::idVibrato, 2.0, 1.0), vibrato, "1111" },
        { "vibrato 2 and 2", both (ids::idVibrato, 2.0, 2.0), vibrato, "1101" },
        { "formant 11.5", both (ids::idFormant, 11.5, 11.5), formant, "1111" },
        { "formant 12", both (ids::idFormant, 12.0, 12.0), formant, "1101" },
        { "formant -12", both (ids::idFormant, -12.0, -12.0), formant, "1011" },
        { "formant 1e-9", both (ids::idFormant, 1.0e-9, 0.0), formant, "1111" },
        { "formant 5e-10", both (ids::idFormant, 5.0e-10, 0.0), formant, "0111" },
        { "gain -60", both (ids::idGain, -60.0, -60.0), gain, "110111" },
        { "gain 24", both (ids::idGain, 24.0, 24.0), gain, "111011" },
        { "gain -59.5 and -10", both (ids::idGain, -59.5, -10.0), gain, "111111" },
        { "leveling only", [] (RadialRollHarness& h, juce::int64 a, juce::int64)
          {
              h.set (a, ids::idLevelDelta, -2.0);
              h.set (a, ids::idLevelReduce, 0.5);
          }, gain, "111111" },
        { "vibrato 1.0000000005", both (ids::idVibrato, 1.0000000005, 1.0), reset, "00000000" },
        { "vibrato 1.000000002", both (ids::idVibrato, 1.000000002, 1.0), reset, "01001000" },
        { "fade curve 1.0000001", both (ids::idFadeCurve, 1.0000001, 1.0), reset, "00001010" },
        { "moved and raised", [] (RadialRollHarness& h, juce::int64 a, juce::int64)
          {
              // The two edits light one reset each, at indexes 0 and 3. Index 4 lights as well, as
              // it does in every reset row here that has an edit.
              h.set (a, ids::idTimeOffset, 0.01);
              h.set (a, ids::idTranspose, 1.0);
          }, reset, "10011000" },
        { "two apart", both (ids::idDrift, 1.0, 1.0), timing, "0110" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RadialRollHarness h;
        const auto a = h.addNote (1.0, 1.5, 60.0f), b = h.addNote (2.0, 2.5, 62.0f);
        c.setup (h, a, b);
        EXPECT_EQ (enabledFlags (h.modelFor ({ a, b }), c.tool), c.flags);
    }

    // Under an algorithm without pitch shaping the shape resets stay off even for edited notes.
    RadialRollHarness h;
    h.useAlgorithm (AlgorithmKind::general);
    const auto a = h.addNote (1.0, 1.5, 60.0f);
    h.set (a, ids::idVibrato, 0.5);
    h.set (a, ids::idDrift, 0.5);
    h.set (a, ids::idFadeIn, 0.1);
    h.set (a, ids::idTimeOffset, 0.02);
    // Index 1, which a vibrato edit lights in the table above, stays 0 although vibrato is 0.5.
    // The time offset still lights index 0 and the fade index 6.
    EXPECT_EQ (enabledFlags (h.modelFor ({ a }), reset), "10001010");
}

TEST (RadialModelBuilder, ValuesShowTheResultOfOneStepOrEachStepWhenNotesDisagree)
{
    const auto m = minusSign();
    using Setup = std::function<void (RadialRollHarness&, juce::int64 a, juce::int64 b)>;
    struct Case
    {
        const char* what;
        Setup setup;
        // When false, the model is built for the first note alone, though the second is still in
        // the document.
        bool two;
        int tool;
        juce::String toolValue;
        std::vector<juce::String> actionValues;
    };
    // Like the helper in the previous test, it captures by value because the setup outlives the
    // call.
    const auto set2 = [] (const juce::Identifier& p, juce::var va, juce::var vb) -> Setup
    {
        return [p, va, vb] (RadialRollHarness& h, juce::int64 a, juce::int64 b)
        {
            h.set (a, p, va);
            h.set (b, p, vb);
        };
    };
    const Setup none = [] (RadialRollHarness&, juce::int64, juce::int64) {};
    // One note shows the pitch or amount that an action leads to, limits included: 60 raised by
    // 23.5 reads C6 less 50 c, and a further semitone is cut off at 84, a plain C6. Drift 1 under
    // a macro drift of 0.5 reads 50 %, and a step down gives 0.75 * 0.5 = 37.5, shown as 38 %. For
    // two notes that differ, steps read "each", while an action that sets a fixed amount still
    // shows it. Pitch and timing steps read "each" for two notes even when both have the same
    // offset.
    const Case cases[] {
        { "sharp note", [] (RadialRollHarness& h, juce::int64 a, juce::int64) { h.set (a, ids::idCentre, 69.12f); }, false, pitch,
          "A4 +12 c", { "", "G#4 +12 c", "", "A#4 +12 c", "" } },
        { "near the top", [] (RadialRollHarness& h, juce::int64 a, juce::int64) { h.set (a, ids::idTranspose, 23.5); }, false, pitch,
          "C6 " + m + "50 c", { "", "B5 " + m + "50 c", "", "C6", "" } },
        { "two notes", none, true, pitch, "", { "", "each " + m + "1 st", "", "each +1 st", "" } },
        { "two, one near the floor", [] (RadialRollHarness& h, juce::int64 a, juce::int64) { h.set (a, ids::idTranspose, -9.18641798825166 + 0.4); },
          true, pitch, "", { "", "each 0 st", "", "each +1 st", "" } },
        { "drift 1 and 0.6", set2 (ids::idDrift, 1.0, 0.6), true, drift, "mixed", { "0 %", "each " + m + "25 %", "each +25 %", "100 %" } },
        { "drift 1 and 1", set2 (ids::idDrift, 1.0, 1.0), true, drift, "100 %", { "0 %", "75 %", "100 %", "100 %" } },
        { "drift with macro", [] (RadialRollHarness& h, juce::int64 a, juce::int64) { h.set (a, ids::idMacroDrift, 0.5); }, false, drift,
          "50 %", { "0 %", "38 %", "50 %", "100 %" } },
        { "vibrato 0.5", set2 (ids::idVibrato, 0.5, 0.5), true, vibrato, "50 %", { "0 %", "25 %", "75 %", "100 %" } },
        { "formant 0 and 11.5", set2 (ids::idFormant, 0.0, 11.5), true, formant, "mixed", { "0.0 st", "each " + m + "1 st", "each +1 st", "" } },
        { "formant 12 and 12", set2 (ids::idFormant, 12.0, 12.0), true, formant, "+12.0 st", { "0.0 st", "+11.0 st", "+12.0 st", "" } },
        { "leveling only", [] (RadialRollHarness& h, juce::int64 a, juce::int64)
          {
              // Leveling is left out of the shown gain: the tool reads 0.0 dB and the steps count
              // from there.
              h.set (a, ids::idLevelDelta, 2.0);
              h.set (a, ids::idLevelLift, 0.5);
          }, false, gain, "0.0 dB", { "0.0 dB", "", m + "1.0 dB", "+1.0 dB", "", "" } },
        { "gain -3.5 and -3.5", set2 (ids::idGain, -3.5, -3.5), true, gain, m + "3.5 dB", { "0.0 dB", "", m + "4.5 dB", m + "2.5 dB", "", "" } },
        { "moved 10 ms late", [] (RadialRollHarness& h, juce::int64 a, juce::int64) { h.set (a, ids::idTimeOffset, 0.01); }, false, timing,
          "+10 ms", { "", "0 ms", "+20 ms", "" } },
        { "at its place", none, false, timing, "0 ms", { "", m + "10 ms", "+10 ms", "" } },
        { "two timed", none, true, timing, "0 ms", { "", "each " + m + "10 ms", "each +10 ms", "" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RadialRollHarness h;
        const auto a = h.addNote (1.0, 1.5, 60.0f), b = h.addNote (2.0, 2.5, 62.0f);
        c.setup (h, a, b);
        const auto model = c.two ? h.modelFor ({ a, b }) : h.modelFor ({ a });
        const auto& tool = model.tools[(size_t) c.tool];
        EXPECT_EQ (tool.value, c.toolValue);
        // Has to stop the test on a mismatch, since the loop below indexes both lists with the
        // same i.
        ASSERT_EQ (tool.actions.size(), c.actionValues.size());
        for (size_t i = 0; i < c.actionValues.size(); ++i)
            EXPECT_EQ (tool.actions[i].value, c.actionValues[i]) << tool.actions[i].label;
    }
    // A leveled note shows 0.0 dB while its Gain tool is marked.
    RadialRollHarness h;
    const auto a = h.addNote (1.0, 1.5, 60.0f);
    h.set (a, ids::idLevelDelta, 2.0);
    h.set (a, ids::idLevelLift, 0.5);
    EXPECT_TRUE (h.modelFor ({ a }).tools[gain].modified);
}

TEST (RadialModelBuilder, SplitAndJoinFollowTheNeighboursAndWhatIsShown)
{
    RadialRollHarness h;
    // The first two notes touch at 1.5 s, while the third starts half a second after the second
    // ends. The second has a confidence of 0.4, low enough to be hidden further down.
    const auto a = h.addNote (1.0, 1.5, 60.0f), b = h.addNote (1.5, 2.0, 62.0f, 0.4f), c = h.addNote (2.5, 3.0, 64.0f);
    EXPECT_EQ (enabledFlags (h.modelFor ({ a }, h.centreOf (a)), splitJoin), "011"); // no previous note
    EXPECT_EQ (enabledFlags (h.modelFor ({ a, c }), splitJoin), "00");               // not neighbours
    EXPECT_EQ (enabledFlags (h.modelFor ({ a, b }), splitJoin), "01");
    // The same flags as for the two separate notes in the enabled table, so touching makes no
    // difference here.
    EXPECT_EQ (enabledFlags (h.modelFor ({ a, b }), timing), "0110");

    h.roll->extras.showUnsure = false; // b, of low confidence, is hidden
    // For a single note the flags are join with the previous, split, join with the next. A hidden
    // neighbour cannot be joined, so only the split is left.
    EXPECT_EQ (enabledFlags (h.modelFor ({ a }, h.centreOf (a)), splitJoin), "010");
    EXPECT_EQ (enabledFlags (h.modelFor ({ c }, h.centreOf (c)), splitJoin), "010");
    h.roll->extras.showUnsure = true;
    // Joining back is on again despite the gap of half a second: neighbours are told by their
    // order and need not touch.
    EXPECT_EQ (enabledFlags (h.modelFor ({ c }, h.centreOf (c)), splitJoin), "110");
    // A click beside the note's span has no cut.
    EXPECT_EQ (enabledFlags (h.modelFor ({ c }, { h.xOf (3.6), h.yOf (64.0) }), splitJoin), "100");
}

TEST (RadialModelBuilder, HitsAndRegionsAreNamedByTheirStart)
{
    struct Case
    {
        AlgorithmKind kind;
        const char* single;
        const char* many;
    };
    for (const auto& c : { Case { AlgorithmKind::general, "Region", "3 regions" }, Case { AlgorithmKind::rhythmic, "Hit", "3 hits" } })
    {
        RadialRollHarness h;
        h.useAlgorithm (c.kind);
        const auto a = h.addNote (2.0, 2.5, 60.0f), b = h.addNote (2.5, 3.0, 60.0f), d = h.addNote (3.0, 3.5, 60.0f);
        // The headline shows the start after timing edits: 2.0 + 0.25 gives 2.25 s.
        h.set (a, ids::idTimeOffset, 0.25);
        const auto one = h.modelFor ({ a });
        EXPECT_EQ (one.title, c.single);
        EXPECT_EQ (one.subtitle, "2.25 s");
        const auto three = h.modelFor ({ a, b, d });
        EXPECT_EQ (three.title, c.many);
        EXPECT_EQ (three.subtitle, "selected");
        // Hits have no pitch actions to look up. A region has no pitch to name either, so the step
        // reads "+1 st" even for a single one, where a sung note would show the resulting pitch.
        if (c.kind == AlgorithmKind::general)
        {
            EXPECT_EQ (one.tools[pitch].value, "");
            EXPECT_EQ (RadialRollHarness::action (one, pitch, "+1 semitone").value, "+1 st");
        }
    }
}

TEST (RadialModelBuilder, BesideTheNotesTheMenuOffersToAddOrSelectAll)
{
    const auto m = minusSign();
    {
        RadialRollHarness h;
        // Calls the roll directly, since modelFor starts from note ids and there are none here.
        // The height of 69.4, less half a pixel, still rounds to 69, which is A4.
        const auto model = h.roll->radialModel ({ h.xOf (1.0), h.yOf (69.4) - 0.5f }, false);
        EXPECT_EQ (model.title, "No note");
        EXPECT_EQ (model.subtitle, "A4");
        EXPECT_EQ (model.unavailableReason, "right-click a note to use this");
        // The document is empty, so every action is off, "Add note here" and "Select all"
        // included. The block below adds a note, and there "Select all" is on.
        for (const auto& tool : model.tools)
        {
            EXPECT_TRUE (tool.value.isEmpty() && ! tool.step && tool.selected == -1) << tool.name;
            EXPECT_FALSE (tool.hint.contains ("Scroll")) << tool.name;
            for (const auto& action : tool.actions)
                EXPECT_FALSE (action.enabled) << action.label;
        }
        // A disabled action still shows its value when that is a fixed amount and needs no note to
        // work it out.
        EXPECT_EQ (RadialRollHarness::action (model, drift, "Remove drift").value, "0 %");
        const auto& add = model.tools[splitJoin].actions;
        ASSERT_EQ (add.size(), 2u);
        EXPECT_EQ (add[0].label, "Add note here");
        EXPECT_EQ (add[0].hint, "Add the note the detection missed where you right-clicked");
        EXPECT_EQ (add[0].icon, RadialIcon::addNote);
        EXPECT_EQ (add[1].label, "Select all");
        EXPECT_EQ (add[1].hint, "Every note, the hidden ones too (Ctrl+A)");
        EXPECT_TRUE (model.tools[pitch].click); // the tools keep their clicks
    }
    {
        RadialRollHarness h;
        h.useAlgorithm (AlgorithmKind::rhythmic);
        const auto a = h.addNote (1.0, 1.5, 60.0f);
        h.roll->selection = { a };
        // Well past the only hit, which ends at 1.5 s. Hits have no pitch, so the subtitle gives
        // the time of the click.
        const auto model = h.roll->radialModel ({ h.xOf (3.07), 100.0f }, false);
        EXPECT_EQ (model.title, "No hit");
        EXPECT_EQ (model.subtitle, "3.07 s");
        EXPECT_EQ (model.tools[splitJoin].actions[1].hint, "Every hit, the hidden ones too (Ctrl+A)");
        EXPECT_TRUE (model.tools[splitJoin].actions[1].enabled);
        model.tools[splitJoin].actions[1].run();
        EXPECT_EQ (h.roll->selection, (std::set<juce::int64> { a }));
    }
    {
        RadialRollHarness h;
        h.useAlgorithm (AlgorithmKind::general);
        EXPECT_EQ (h.roll->radialModel ({ h.xOf (0.5), 100.0f }, false).title, "No region");
    }
}

TEST (RadialModelBuilder, RememberedActionsAreFocusedOnlyWhereEnabled)
{
    RadialRollHarness h;
    h.useAlgorithm (AlgorithmKind::general);
    const auto a = h.addNote (1.0, 1.5, 60.0f);
    auto model = h.modelFor ({ a });
    EXPECT_EQ (model.lastTool, -1);
    // The choice is kept in the roll, not in this model, so only models built afterwards show it.
    model.remember (pitch, "Snap to scale");
    model.remember (9, "+1 semitone"); // no such slot: ignored
    // The second member holds the slot used last. It is still Pitch, so the call with slot 9 left
    // it alone.
    EXPECT_EQ (h.roll->radialMemory.second, pitch);
    EXPECT_EQ (h.modelFor ({ a }).tools[pitch].selected, -1); // disabled under General

    // Each tool keeps its own remembered action, so remembering one for Pitch next does not
    // displace the one for Gain.
    model.remember (gain, "+1 dB");
    model.remember (pitch, "+1 semitone");
    const auto again = h.modelFor ({ a });
    EXPECT_EQ (again.tools[pitch].selected, 3);
    EXPECT_EQ (again.tools[gain].selected, 3);
    // Nothing was remembered for Reset, so it keeps its default focus.
    EXPECT_EQ (again.tools[reset].selected, 4);
    // Pitch was remembered after Gain, and the latest call decides which tool counts as last.
    EXPECT_EQ (again.lastTool, pitch);
}
