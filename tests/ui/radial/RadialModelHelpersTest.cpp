/*
 * Checks the helpers that turn numbers into short radial menu texts and that switch a sector off.
 * Tables of cases cover signedText, which formats one value, and describeStep, which uses a
 * callback on the target notes and writes either their common result or the step itself into an
 * action. The other tests cover an empty target list, an unavailable sector and an untouched
 * model.
 */
#include "ui/radial/RadialModelHelpers.h"

#include <gtest/gtest.h>

using namespace kelmora::ui;
using Note = kelmora::manual::ManualDocument::Note;

namespace
{
// Built from its code point, so the expected texts hold U+2212, not the ASCII hyphen, whatever
// encoding the source is read in.
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

// Only the gain is set, because the step callbacks here read nothing else; the semitone and
// percent cases use it as a plain number too.
Note noteWithGain (double gainDb)
{
    Note n;
    n.gainDb = gainDb;
    return n;
}
} // namespace

TEST (RadialModelHelpers, SignedTextRoundsHalvesAwayFromZeroAndUsesTheMinusSign)
{
    struct Case
    {
        double value;
        int decimals;
        juce::String expected;
    };
    // The sign follows the rounded value, not the input: -0.06 becomes -0.1 and keeps its sign,
    // while -0.04 becomes zero and loses it. 12.5 and 1.25 are exact in binary, so they are true
    // halves.
    const Case cases[] = {
        { 0.04, 1, "0.0 st" },       { -0.06, 1, minus + "0.1 st" }, { 12.5, 0, "+13 st" },
        { -12.5, 0, minus + "13 st" }, { -0.04, 1, "0.0 st" },       { 0.0, 0, "0 st" },
        { 1.25, 1, "+1.3 st" },      { 3.0, 1, "+3.0 st" },          { -0.4, 0, "0 st" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (signedText (c.value, c.decimals, " st"), c.expected) << c.value << " / " << c.decimals;
}

TEST (RadialModelHelpers, DescribeStepShowsTheCommonResultOrEachStep)
{
    const auto plus = [] (const Note& n, double step) { return n.gainDb + step; };
    struct Case
    {
        StepForm form;
        std::vector<double> gains;
        double step;
        juce::String unit;
        juce::String expected;
    };
    // Gains 0 and 2 stepped by -1 give -1 and 1, which differ, so the text falls back to the step.
    // Percent values are fractions: 0.125 is 12.5 %, shown as 12 for a common result but as +13
    // for a step.
    const Case cases[] = {
        { StepForm::decibel, { -4.5 }, 1.0, " dB", minus + "3.5 dB" },
        { StepForm::decibel, { 1.0, 1.0 + 1e-7 }, 1.0, " dB", "+2.0 dB" },          // within 1e-6: common
        { StepForm::decibel, { 1.0, 1.0 + 1e-5 }, 1.0, " dB", "each +1 dB" },       // beyond: each
        { StepForm::semitone, { 0.0, 2.0 }, -1.0, " st", "each " + minus + "1 st" },
        { StepForm::semitone, { 0.0 }, 1.0, " st", "+1.0 st" },
        { StepForm::percent, { 0.0 }, 0.125, " %", "12 %" },                         // halves to even
        { StepForm::percent, { -0.5 }, 0.25, " %", "-25 %" },                        // ASCII hyphen
        { StepForm::percent, { 0.0, 0.5 }, 0.125, " %", "each +13 %" },             // halves away from zero
        { StepForm::percent, { 0.5, 1.0 }, -0.25, " %", "each " + minus + "25 %" },
    };
    for (const auto& c : cases)
    {
        std::vector<Note> targets;
        for (double g : c.gains)
            targets.push_back (noteWithGain (g));
        RadialAction action;
        describeStep (c.form, action, targets, c.step, c.unit, plus);
        EXPECT_TRUE (action.staysOpen);
        EXPECT_EQ (action.value, c.expected) << c.expected;
    }
}

TEST (RadialModelHelpers, DescribeStepWithoutTargetsOnlyMarksTheActionStayingOpen)
{
    RadialAction action;
    // With no notes there is no result to show, so the callback must not run even once.
    int calls = 0;
    describeStep (StepForm::decibel, action, {}, 1.0, " dB", [&] (const Note&, double) { ++calls; return 0.0; });
    EXPECT_TRUE (action.staysOpen);
    EXPECT_TRUE (action.value.isEmpty());
    EXPECT_EQ (calls, 0);
}

TEST (RadialModelHelpers, MakeUnavailableEmptiesTheSectorButKeepsNameAndIcon)
{
    RadialModel model;
    auto& tool = model.tools[1];
    // The fields to be cleared start filled, so the checks can tell a reset from a value that was
    // never set.
    tool.name = "Drift";
    tool.hint = "Drift of the notes";
    tool.icon = RadialIcon::drift;
    tool.click = [] {};
    tool.step = [] (int, bool) { return true; };
    tool.actions.push_back ({ "Increase drift", "", RadialIcon::up, true, [] {} });
    tool.selected = 0;
    tool.value = "100 %";
    tool.key = "3";
    tool.modified = true;

    makeUnavailable (model, 1, "regions have no tracked pitch");

    EXPECT_EQ (tool.name, "Drift");
    EXPECT_EQ (tool.icon, RadialIcon::drift);
    EXPECT_EQ (tool.hint, "Drift: not available here (regions have no tracked pitch)");
    EXPECT_FALSE (tool.click);
    EXPECT_FALSE (tool.step);
    EXPECT_TRUE (tool.actions.empty());
    EXPECT_EQ (tool.selected, -1);
    EXPECT_TRUE (tool.value.isEmpty());
    EXPECT_TRUE (tool.key.isEmpty());
    EXPECT_FALSE (tool.modified);
    EXPECT_TRUE (tool.isEmpty()); // drawn disabled
    EXPECT_EQ (model.tools[0].hint, ""); // other sectors untouched
}

TEST (RadialModelHelpers, DefaultModelMatchesTheRecordsDefaults)
{
    const RadialModel model;
    EXPECT_EQ (model.unavailableReason, "not available for this selection");
    EXPECT_EQ (model.lastTool, -1);
    EXPECT_TRUE (model.stillValid());
    for (const auto& tool : model.tools)
    {
        EXPECT_EQ (tool.selected, -1);
        EXPECT_EQ ((int) tool.icon, 0);
        EXPECT_TRUE (tool.isEmpty());
    }
}
