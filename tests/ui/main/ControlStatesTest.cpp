/*
 * Pins down the rules that turn plain state into what the controls show: which update is offered,
 * which controls are locked, the status texts and the opacity. The functions are called directly
 * with plain values and return results, so no window, processor or message thread is set up. Most
 * checks are tables whose rows sit at the limits, with unusable numbers such as NaN among them.
 */
#include "ui/main/ControlStates.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelmora::test::control_states_test
{
using kelmora::ui::ControlStates;

namespace
{
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// The arrow and dot in the expected texts are multi-byte UTF-8, which has to be decoded
// explicitly, as juce::String takes a plain char pointer to be ASCII.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

TEST (ControlStates, OnlyANewerVersionFromAnEnabledCheckerIsOffered)
{
    struct Case
    {
        bool enabled;
        const char* latest;
        const char* offered;
    };
    const Case cases[] = {
        { true, "1.0.10", "1.0.10" }, // part by part: 10 > 4
        { true, "1.0.4", "" },        { true, "1.0", "" },     { true, "1.0.4.1", "1.0.4.1" },
        { true, "2", "2" },           { true, "1.0.3", "" },   { true, "1.0.x", "" },
        { true, "", "" },             { true, " 1.1 ", " 1.1 " }, // a version the server wrote with spaces
        { false, "9.0", "" },         // checks switched off: nothing is offered
    };
    for (const auto& c : cases)
        EXPECT_EQ (ControlStates::newerVersion (c.enabled, c.latest), juce::String (c.offered))
            << c.latest << " enabled " << c.enabled;
}

TEST (ControlStates, LiveAraAndTheUltraRangeLockTheirControls)
{
    // The first five fields are the input. The last four are the expected results, where true
    // means that the control stays usable.
    struct Case
    {
        bool ara, liveOn, formantOn;
        float retune, ultra;
        bool live, formantSwitch, formantKnob, shaping;
    };
    const Case cases[] = {
        { false, false, true, 180.0f, 0.0f, true, true, true, true },
        { false, false, false, 180.0f, 0.0f, true, true, false, true },
        { false, true, true, 180.0f, 0.0f, true, false, false, true },  // Live leaves no formant shift
        { true, true, true, 180.0f, 0.0f, false, true, true, true },    // under ARA the switch alone decides
        { true, true, false, 180.0f, 0.0f, false, true, false, true },
        { false, false, true, 200.0f, 5.0f, true, true, true, false },  // fastest with Ultra 5
        { false, false, true, 150.0f, 20.0f, true, true, true, true },  // Ultra counts only at the fastest speed
        { false, false, true, 200.0f, 0.0f, true, true, true, true },   // fastest without Ultra
        { false, false, true, 250.0f, 0.5f, true, true, true, false },  // clamped to the fastest
        { false, false, true, notANumber, 20.0f, true, true, true, true },     // an unreadable speed counts as 180
        { false, false, true, 200.0f, notANumber, true, true, true, true },
    };
    for (const auto& c : cases)
    {
        const auto locks = ControlStates::locksFor (c.ara, c.liveOn, c.formantOn, c.retune, c.ultra);
        // Attaches the row's input to the four checks below, which would otherwise not tell which
        // row failed.
        SCOPED_TRACE (testing::Message() << "ara " << c.ara << " live " << c.liveOn << " formant " << c.formantOn
                                         << " retune " << c.retune << " ultra " << c.ultra);
        EXPECT_EQ (locks.live, c.live);
        EXPECT_EQ (locks.formantSwitch, c.formantSwitch);
        EXPECT_EQ (locks.formantKnob, c.formantKnob);
        EXPECT_EQ (locks.shaping, c.shaping);
    }
    // The amount is the Ultra value over 20, limited to 1: 5 gives 0.25, and 40 gives 1 instead of
    // 2.
    EXPECT_FLOAT_EQ (ControlStates::ultraAmount (200.0f, 5.0f), 0.25f);
    EXPECT_FLOAT_EQ (ControlStates::ultraAmount (200.0f, 40.0f), 1.0f);
}

TEST (ControlStates, TextsOfTheRangePresetCopyAndFooter)
{
    EXPECT_EQ (ControlStates::liveTooltip (false),
               "Live is not available while ARA feeds the plug-in (the host compensates the full latency).");
    EXPECT_TRUE (ControlStates::liveTooltip (true).endsWith ("Ultra retune works as hard tune 0 ms."));

    // The first argument is the detection state, and the range index matters only once that is 2.
    // An index out of bounds takes the nearest end: 7 gives the last name and -3 the first.
    EXPECT_EQ (ControlStates::rangeText (0, 2), "Range: Listening");
    EXPECT_EQ (ControlStates::rangeText (1, 2), "Range: Detecting");
    EXPECT_EQ (ControlStates::rangeText (2, 0), "Range: Low Male");
    EXPECT_EQ (ControlStates::rangeText (2, 1), "Range: Alto/Tenor");
    EXPECT_EQ (ControlStates::rangeText (2, 7), "Range: Soprano");
    EXPECT_EQ (ControlStates::rangeText (2, -3), "Range: Low Male");

    // An index of 0 or more is a factory preset. At -1 the name decides, and "Custom" stands for
    // an edited one.
    EXPECT_EQ (ControlStates::presetKind (3, "Gentle Correction"), "Factory");
    EXPECT_EQ (ControlStates::presetKind (-1, "Custom"), "Edited");
    EXPECT_EQ (ControlStates::presetKind (-1, "My Lead"), "Yours");

    // The literal is split before the B because a hex escape takes in every hex digit that
    // follows, and B is one.
    EXPECT_EQ (ControlStates::copyText (false, false), utf8 ("A\xe2\x86\x92" "B"));
    EXPECT_EQ (ControlStates::copyText (false, true), utf8 ("B\xe2\x86\x92" "A"));
    EXPECT_EQ (ControlStates::copyText (true, true), "Copied");

    // Latency is samples over rate: 4 / 48000 s is 0.083 ms and shows as 0.1, while 1024 / 44100 s
    // shows as 23.2. The load is a fraction, so 0.1234 becomes 12.3%.
    EXPECT_EQ (ControlStates::footerStatus (true, 48000.0, 4, 0.1234f),
               utf8 ("Latency 0.1 ms  \xc2\xb7  48.0 kHz  \xc2\xb7  CPU 12.3%"));
    EXPECT_EQ (ControlStates::footerStatus (true, 44100.0, 1024, 0.0f),
               utf8 ("Latency 23.2 ms  \xc2\xb7  44.1 kHz  \xc2\xb7  CPU 0.0%"));
    EXPECT_EQ (ControlStates::footerStatus (false, 44100.0, 1024, 0.0f), "Not processing") << "prepared, no blocks";
    // A rate of zero or NaN cannot give a latency, so it reads as not processing even though the
    // flag says that blocks are running.
    EXPECT_EQ (ControlStates::footerStatus (true, 0.0, 512, 0.5f), "Not processing");
    EXPECT_EQ (ControlStates::footerStatus (true, std::numeric_limits<double>::quiet_NaN(), 0, 0.0f), "Not processing");
}

TEST (ControlStates, CorrectionControlsFadeOnlyInTheManualView)
{
    // With the first argument false the opacity is full. With it true, full opacity also needs the
    // second to be false and the third true; the other combinations tested give 0.4.
    EXPECT_EQ (ControlStates::correctionOpacity (false, true, false), 1.0f);
    EXPECT_EQ (ControlStates::correctionOpacity (true, false, true), 1.0f);
    EXPECT_EQ (ControlStates::correctionOpacity (true, false, false), 0.4f);
    EXPECT_EQ (ControlStates::correctionOpacity (true, true, true), 0.4f);
    // Scales to a byte, 0.4 * 255 = 102, and limits input outside 0 to 1 so that it cannot wrap
    // round.
    EXPECT_EQ (ControlStates::alphaByte (0.4f), 102);
    EXPECT_EQ (ControlStates::alphaByte (-1.0f), 0);
    EXPECT_EQ (ControlStates::alphaByte (2.0f), 255);
}
} // namespace kelmora::test::control_states_test
