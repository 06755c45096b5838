/*
 * Checks a grid picker for keys and scales from two sides. The layout test fills it directly with
 * made-up names and compares sizes, cell bounds and the selected cells. The click test builds it
 * from the processor's own parameters and sends real mouse clicks, then follows each click through
 * the cell states, the parameter index and the gesture events that a host would receive. It needs
 * a display and is skipped without one.
 */
#include "ui/controls/KeyScalePicker.h"

#include "processor/PluginProcessor.h"
#include "support/DesktopMouse.h"
#include "support/GestureRecorder.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using namespace kelmora::ui;
using kelmora::test::GestureRecorder;

namespace
{
// Returns the indices of the lit cells in ascending order. Comparing the whole list with a single
// index proves two things at once: that cell is on, and no other is.
std::vector<int> cellsOn (const juce::OwnedArray<juce::TextButton>& cells)
{
    std::vector<int> on;
    for (int i = 0; i < cells.size(); ++i)
        if (cells[i]->getToggleState())
            on.push_back (i);
    return on;
}

juce::StringArray names (int count)
{
    juce::StringArray list;
    for (int i = 0; i < count; ++i)
        list.add ("N" + juce::String (i));
    return list;
}
} // namespace

TEST (KeyScalePicker, GrowsARowForEveryTwoScalesOrFourKeys)
{
    kelmora::test::ScopedMessageThread messageThread;
    struct Case
    {
        int keys, scales, height;
    };
    // The expected heights fit 44 px plus 32 px a row, and the taller grid decides: 12 keys take 3
    // rows of four and 9 scales take 5 rows of two, so 44 + 5 * 32 = 204.
    for (auto c : { Case { 12, 8, 172 }, Case { 12, 9, 204 }, Case { 12, 0, 140 }, Case { 0, 0, 44 } })
    {
        KeyScalePicker picker;
        picker.fill (names (c.keys), 0, names (c.scales), 0);
        EXPECT_EQ (picker.getWidth(), 450);
        EXPECT_EQ (picker.getHeight(), c.height) << c.keys << " keys, " << c.scales << " scales";
        EXPECT_EQ (picker.keyCells.size(), c.keys);
        EXPECT_EQ (picker.scaleCells.size(), c.scales);
    }

    KeyScalePicker picker;
    picker.fill (names (12), 5, names (9), 8);
    // Cell 5 is column 1, row 1 of the four-column key grid. Rows start at y 34 and advance 32 px
    // (28 plus a gap of 4), hence y 66; scale 8 sits in row 4, at 34 + 4 * 32 = 162.
    EXPECT_EQ (picker.keyCells[5]->getBounds(), juce::Rectangle<int> (54, 66, 36, 28));
    EXPECT_EQ (picker.scaleCells[3]->getBounds(), juce::Rectangle<int> (314, 66, 122, 28));
    EXPECT_EQ (picker.scaleCells[8]->getBounds(), juce::Rectangle<int> (188, 162, 122, 28)) << "the ninth opens a fifth row";
    EXPECT_EQ (picker.keyCells[5]->getTitle(), "Key: N5");
    EXPECT_EQ (cellsOn (picker.keyCells), std::vector<int> { 5 });
    EXPECT_EQ (cellsOn (picker.scaleCells), std::vector<int> { 8 });
}

// A click turns one cell on in its own grid only, calls that grid's callback,
// and with the processor's parameters is one host gesture.
TEST (KeyScalePicker, AClickSelectsOneCellAndSetsItsParameterAsOneGesture)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    auto* key = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("key"));
    auto* scale = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("scale"));
    ASSERT_TRUE (key != nullptr && scale != nullptr);
    *scale = 1;

    auto picker = KeyScalePicker::forParameters (*key, *scale);
    EXPECT_EQ (picker->getTitle(), "Key and scale");
    EXPECT_EQ (picker->getBounds().getWidth(), 450);
    EXPECT_EQ (picker->getHeight(), 172) << "12 keys and 8 scales";
    EXPECT_EQ (cellsOn (picker->keyCells), std::vector<int> { key->getIndex() });
    EXPECT_EQ (cellsOn (picker->scaleCells), std::vector<int> { 1 });

    // Created after the scale was set and the picker built, so the counts below start from the
    // first click.
    GestureRecorder host (processor);
    kelmora::test::DesktopMouse mouse (*picker);
    mouse.click (picker->keyCells[9]->getBounds().getCentre().toFloat()); // "A"
    EXPECT_EQ (cellsOn (picker->keyCells), std::vector<int> { 9 });
    EXPECT_EQ (cellsOn (picker->scaleCells), std::vector<int> { 1 }) << "the other grid is left alone";
    EXPECT_EQ (key->getIndex(), 9);
    EXPECT_TRUE (picker->isShowing()) << "the picker stays open";

    const int k = key->getParameterIndex();
    EXPECT_EQ (host.count (GestureRecorder::Kind::begin, k), 1);
    EXPECT_EQ (host.count (GestureRecorder::Kind::end, k), 1);
    EXPECT_EQ (host.count (GestureRecorder::Kind::change, k), 1);
    // The cast is needed because AudioParameterChoice overrides getValue() privately, while the
    // base class has it public.
    EXPECT_FLOAT_EQ (host.lastValue (k), static_cast<juce::AudioProcessorParameter&> (*key).getValue());

    mouse.click (picker->scaleCells[2]->getBounds().getCentre().toFloat());
    EXPECT_EQ (scale->getIndex(), 2);
    EXPECT_EQ (cellsOn (picker->scaleCells), std::vector<int> { 2 });
    EXPECT_EQ (host.count (GestureRecorder::Kind::begin, scale->getParameterIndex()), 1);
    EXPECT_EQ (host.count (GestureRecorder::Kind::end, scale->getParameterIndex()), 1);
}
