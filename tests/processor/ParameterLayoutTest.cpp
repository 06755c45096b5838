/*
 * Pins down the plugin's parameters as a host sees them: ids, names, order, ranges, defaults, and
 * the text shown or typed for a value. One table holds the expected layout and is compared by
 * position with the processor's list, while smaller case tables cover the text conversions. The
 * fixture builds a new processor for each test, and its helpers translate between plain values and
 * the 0 to 1 values that JUCE parameters exchange with the host.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The parameters as hosts see them, built from the layout alone (no processor).
class ParameterLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tree needs a processor to own the parameters; a bare one will do.
        processor = std::make_unique<KelmoraAudioProcessor>();
    }

    // The id has to exist in the layout. A missing one is reported with EXPECT_NE, as the fatal
    // ASSERT macros work only in functions returning void.
    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = processor->apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // Goes from the plain value to 0 to 1 and then to text: 180 on retuneSpeed's range of 0 to 200
    // becomes 0.9, which reads "20 ms".
    juce::String textFor (const char* id, float value)
    {
        auto& p = param (id);
        return p.getText (p.convertTo0to1 (value), 0);
    }

    // The way back: getValueForText gives a 0 to 1 value, which is turned into plain units to
    // compare with the expected values.
    float valueFor (const char* id, const juce::String& text)
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }

    std::unique_ptr<KelmoraAudioProcessor> processor;
};

struct ParameterRow
{
    const char* id;
    const char* name;
    float minimum, maximum, step, defaultValue;
    const char* label;
    int versionHint;
};

// id, display name, range, step, default, label, version hint; in host order.
const ParameterRow kTable[] = {
    { "inputGain", "Input Gain", -24, 24, 0.1f, 0, " dB", 1 },
    { "outputGain", "Output Gain", -24, 24, 0.1f, 0, " dB", 1 },
    { "dryWet", "Dry/Wet", 0, 100, 0.1f, 100, " %", 1 },
    { "key", "Key", 0, 11, 1, 4, "", 1 },
    { "scale", "Scale", 0, 7, 1, 0, "", 1 },
    { "customScaleMask", "Custom Scale Mask", 0, 4095, 1, 4095, "", 1 },
    { "retuneSpeed", "Retune Speed", 0, 200, 1, 180, "", 1 },
    { "humanize", "Humanize", 0, 100, 1, 0, " %", 1 },
    { "correctionAmount", "Correction Amount", 0, 100, 1, 100, " %", 1 },
    { "formantPreserve", "Formant Shift On", 0, 1, 1, 1, "", 1 },
    { "formantShift", "Formant Shift", -12, 12, 0.1f, 0, " st", 1 },
    { "mode", "Mode", 0, 2, 1, 1, "", 1 },
    { "vocalRange", "Vocal Range", 0, 2, 1, 1, "", 1 },
    { "smoothing", "Smoothing", 0, 100, 1, 25, " ms", 1 },
    { "bypass", "Bypass", 0, 1, 1, 0, "", 1 },
    { "tuningA4", "A4 Reference", 415, 466, 0.1f, 440, " Hz", 1 },
    { "flexTune", "Flex Tune", 0, 100, 1, 0, " %", 1 },
    { "reconstructedCorrection", "Period-Domain Correction", 0, 1, 1, 1, "", 1 },
    { "autoVocalRange", "Auto Vocal Range", 0, 1, 1, 1, "", 1 },
    { "sharpNoteJumps", "Sharp Note Jumps", 0, 1, 1, 0, "", 1 },
    { "ultraRetune", "Retune Ultra", 0, 20, 1, 0, "", 1 },
    { "godMode", "GodMode", 0, 100, 1, 0, " %", 2 },
    { "liveMode", "Live Mode", 0, 1, 1, 0, "", 3 },
};
} // namespace

TEST_F (ParameterLayoutTest, ListsTheParametersInHostOrderWithRangesDefaultsAndLabels)
{
    const auto& params = processor->getParameters();
    // Has to stop the test on a mismatch, because the loop below indexes kTable by the processor's
    // count.
    ASSERT_EQ (params.size(), static_cast<int> (std::size (kTable)));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = kTable[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->getVersionHint(), row.versionHint);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        // A skew of 1 makes the mapping linear: tuningA4's 440 Hz lies at (440 - 415) / 51, about
        // 0.49.
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        // getDefaultValue is in 0 to 1, whereas the raw value on the next line is in plain units;
        // both must come to the same default.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (processor->apvts.getRawParameterValue (row.id)->load(), row.defaultValue);

        EXPECT_EQ (p->isAutomatable(), juce::String (row.id) != "liveMode");
    }
}

TEST_F (ParameterLayoutTest, UsesTheFrameworkKindsAndChoiceNames)
{
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&param ("customScaleMask")), nullptr);
    for (auto id : { "formantPreserve", "bypass", "reconstructedCorrection", "autoVocalRange",
                     "sharpNoteJumps", "liveMode" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&param (id)), nullptr) << id;

    auto* key = dynamic_cast<juce::AudioParameterChoice*> (&param ("key"));
    auto* scale = dynamic_cast<juce::AudioParameterChoice*> (&param ("scale"));
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (&param ("mode"));
    auto* range = dynamic_cast<juce::AudioParameterChoice*> (&param ("vocalRange"));
    ASSERT_TRUE (key && scale && mode && range);

    // A choice parameter's plain value is the index into its list, so the order counts as much as
    // the names: index 4 is E here and 1 is Major below. Reordering would give a stored index
    // another meaning.
    EXPECT_EQ (key->choices.joinIntoString (","), "C,C#,D,D#,E,F,F#,G,G#,A,A#,B");
    EXPECT_EQ (scale->choices.joinIntoString (","),
               "Chromatic,Major,Natural Minor,Harmonic Minor,Melodic Minor,Major Pentatonic,"
               "Minor Pentatonic,Custom");
    EXPECT_EQ (mode->choices.joinIntoString (","), "Natural,Balanced,Hard");
    EXPECT_EQ (range->choices.joinIntoString (","), "Soprano,Alto/Tenor,Low Male");

    EXPECT_EQ (key->getCurrentChoiceName(), "E");
    EXPECT_EQ (scale->getCurrentChoiceName(), "Chromatic");
    EXPECT_EQ (mode->getCurrentChoiceName(), "Balanced");
    EXPECT_EQ (range->getCurrentChoiceName(), "Alto/Tenor");
}

TEST_F (ParameterLayoutTest, ValueToTextConversions)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // retuneSpeed shows 200 minus its value as milliseconds, so the highest value is the fastest.
    // ultraRetune shows its value negated, with no minus sign for 0. dryWet shows whole numbers
    // though its step is 0.1.
    const Case cases[] = {
        { "retuneSpeed", 200, "0 ms" },     { "retuneSpeed", 0, "200 ms" },
        { "retuneSpeed", 180, "20 ms" },    { "ultraRetune", 0, "0 Ultra" },
        { "ultraRetune", 5, "-5 Ultra" },   { "ultraRetune", 20, "-20 Ultra" },
        { "dryWet", 99.9f, "100" },         { "dryWet", 0.4f, "0" },
        { "dryWet", 50.5f, "50" },          { "dryWet", 51.5f, "52" }, // halves go to the even neighbour
        { "inputGain", -3.2f, "-3.2" },     { "humanize", 42, "42" },
        { "smoothing", 25, "25" },          { "tuningA4", 441.3f, "441.3" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textFor (c.id, c.value), c.text) << c.id << " at " << c.value;
}

TEST_F (ParameterLayoutTest, TextToValueConversionsClampAndNeverThrow)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    // Results outside the range end at its limits. For retuneSpeed, "250" gives 200 - 250 = -50
    // and ends at 0, and "-40 ms" gives 240 and ends at 200. ultraRetune takes 20 with or without
    // the minus sign. Text without a number counts as 0, which for retuneSpeed means 200.
    const Case cases[] = {
        { "retuneSpeed", "20 ms", 180 },   { "retuneSpeed", "0", 200 },
        { "retuneSpeed", "250", 0 },       { "retuneSpeed", "-40 ms", 200 },
        { "ultraRetune", "-20 Ultra", 20 }, { "ultraRetune", "20", 20 },
        { "ultraRetune", "-5", 5 },        { "ultraRetune", "99", 20 },
        { "dryWet", "42.3", 42.3f },       { "dryWet", "1000", 100 },
        { "dryWet", "rubbish", 0 },        { "retuneSpeed", "", 200 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (valueFor (c.id, c.text), c.value, 1.0e-4f) << c.id << " from \"" << c.text << "\"";
}

TEST_F (ParameterLayoutTest, DryWetKeepsTenthStepsWhileShowingWholeNumbers)
{
    auto& dryWet = param ("dryWet");
    // The value handed over is 0.333. Rounding belongs to the text alone, so the stored value
    // keeps its tenth.
    dryWet.setValueNotifyingHost (dryWet.convertTo0to1 (33.3f));
    EXPECT_NEAR (processor->apvts.getRawParameterValue ("dryWet")->load(), 33.3f, 1.0e-4f);
    EXPECT_EQ (dryWet.getCurrentValueAsText(), "33");
}
