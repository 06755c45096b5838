/*
 * Checks that switching between the dark and light variants rewrites the global colour variables,
 * advances a serial number and tells listeners later through the message queue. The colours are
 * plain variables that a test can overwrite, and such a write stays until a real switch copies the
 * table back. The fixture therefore starts and ends each test in the dark variant with the queue
 * emptied, and counts notifications with its own listener.
 */
#include "ui/theme/Palette.h"

#include "support/MessagePump.h"
#include "support/PaintProbe.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelmora::ui::theme;

namespace
{
std::vector<juce::Colour> allColours()
{
    std::vector<juce::Colour> colours;
// Reads each variable's current value and ignores both table values. The order is the table's, so
// two results can be compared element by element.
#define KELMORA_COLLECT(name, dark, light) colours.push_back (name);
    KELMORA_PALETTE_COLOURS (KELMORA_COLLECT)
#undef KELMORA_COLLECT
    return colours;
}

struct CountingListener : juce::ChangeListener
{
    int calls = 0;
    bool lightWhenCalled = false;
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++calls;
        lightWhenCalled = isLight();
    }
};

// Every test starts and ends in the dark variant the program starts with.
class PaletteTest : public ::testing::Test
{
protected:
    kelmora::test::ScopedMessageThread messageThread;
    CountingListener listener;

    void SetUp() override
    {
        setPalette (false);
        // Emptied before the listener is added, so that a notification left over from the switch
        // above is not counted.
        kelmora::test::dispatchPendingMessages();
        paletteChanges().addChangeListener (&listener);
    }

    void TearDown() override
    {
        // Removed first, so the switch back to dark cannot reach a listener that is about to be
        // destroyed with the fixture.
        paletteChanges().removeChangeListener (&listener);
        setPalette (false);
        kelmora::test::dispatchPendingMessages();
    }
};
} // namespace

TEST_F (PaletteTest, SwitchingToTheActiveVariantWritesNothingAndTellsNobody)
{
    const int serial = paletteSerial();
    base = juce::Colours::green; // a write setPalette would undo
    setPalette (false);
    kelmora::test::dispatchPendingMessages();

    EXPECT_EQ (paletteSerial(), serial);
    EXPECT_EQ (listener.calls, 0);
    EXPECT_EQ (base, juce::Colours::green);
    // Put back by hand: dark is still active, so setPalette (false) in TearDown would write
    // nothing and leave green for later tests.
    base = juce::Colour (0xff0f1012);
}

TEST_F (PaletteTest, SerialCountsRealSwitchesAndListenersHearTheFinalVariantOnce)
{
    const int serial = paletteSerial();
    setPalette (true);
    setPalette (true);
    EXPECT_EQ (paletteSerial(), serial + 1);
    EXPECT_TRUE (isLight());
    EXPECT_EQ (listener.calls, 0) << "listeners are told asynchronously";

    kelmora::test::dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 1);
    EXPECT_TRUE (listener.lightWhenCalled);

    // Two switches before delivery coalesce; the listener sees the final variant.
    setPalette (false);
    setPalette (true);
    kelmora::test::dispatchPendingMessages();
    // Light, dark and light again make three switches, the repeated light adding none, while the
    // two dispatches deliver one call each.
    EXPECT_EQ (paletteSerial(), serial + 3);
    EXPECT_EQ (listener.calls, 2);
    EXPECT_TRUE (listener.lightWhenCalled);
}

TEST_F (PaletteTest, LightThenDarkRestoresEveryStartUpColourAndLeavesSerialTwoHigher)
{
    const auto startUp = allColours();
    // Pins the number of table rows, so adding or removing a colour means changing this count.
    ASSERT_EQ (startUp.size(), 72u);
    const int serial = paletteSerial();

    setPalette (true);
    // A few light values from the table, including the ones that flip to pure white or black.
    EXPECT_EQ (base, juce::Colour (0xffefede8));
    EXPECT_EQ (raised, juce::Colour (0xffffffff));
    EXPECT_EQ (radialRaised, juce::Colour (0xffffffff));
    EXPECT_EQ (pitchCurveKeyline, juce::Colour (0xffffffff));
    EXPECT_EQ (wash, juce::Colour (0xff000000));
    EXPECT_EQ (warning, juce::Colour (0xff8f5c00));
    EXPECT_EQ (radialDisabled, juce::Colour (0xff9a9da3));
    EXPECT_NE (allColours(), startUp);

    setPalette (false);
    EXPECT_EQ (allColours(), startUp);
    EXPECT_EQ (paletteSerial(), serial + 2);
    EXPECT_EQ (wash, juce::Colour (0xffffffff));
    EXPECT_EQ (base, juce::Colour (0xff0f1012));
}

TEST_F (PaletteTest, ColoursSharingAValueStaySeparateVariables)
{
    EXPECT_EQ (laneLine, beatLine);
    laneLine = juce::Colours::red;
    EXPECT_EQ (beatLine, juce::Colour (0xff292c31));
    // Going through light is what restores laneLine: with dark already active, setPalette (false)
    // alone would leave it red.
    setPalette (true);
    setPalette (false);
    EXPECT_EQ (laneLine, juce::Colour (0xff292c31));
}

TEST_F (PaletteTest, AccentAndDisplayColoursHoldTheirValuesInBothVariants)
{
    // Builds a new vector on each call, so every comparison sees the variables as they are after
    // the latest switch.
    const auto fixed = [] { return std::vector<juce::Colour> { accent, displayText, displayDim, displayFaint, displayMuted, displayAccentText }; };
    const std::vector<juce::Colour> expected { juce::Colour (0xffe5484d), juce::Colour (0xffe8e9eb), juce::Colour (0xff9ca1aa),
                                               juce::Colour (0xff7e838c), juce::Colour (0xff5c6068), juce::Colour (0xffff8a8d) };
    EXPECT_EQ (fixed(), expected);
    setPalette (true);
    EXPECT_EQ (fixed(), expected);
    setPalette (false);
    EXPECT_EQ (fixed(), expected);
}

TEST_F (PaletteTest, EveryColourIsOpaqueInBothVariants)
{
    for (bool light : { false, true })
    {
        setPalette (light);
        for (auto c : allColours())
            EXPECT_TRUE (c.isOpaque()) << "light " << light << " " << c.toDisplayString (true);
    }
}
