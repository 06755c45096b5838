/*
 * Builds a panel with two grids of toggle cells and turns each click into an index passed to a
 * callback. Filling creates the cells first and then sets the size, because the resulting resized
 * call is what places them. The parameter-bound variant connects the callbacks to host parameters,
 * and nothing flows back: a parameter changed elsewhere does not move the selection of an open
 * picker.
 */
#include "ui/controls/KeyScalePicker.h"

#include "ui/controls/ControlPainting.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

namespace kelmora::ui
{
namespace
{
/** One cell of the picker: a solid rounded cell, accent-filled while on. */
class PickerCell : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    ~PickerCell() override = default;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const bool on = getToggleState();
        // The on state is tested before hover, so a chosen cell keeps its accent fill under the
        // mouse.
        g.setColour (on ? theme::accent : highlighted ? theme::strokeStrong : theme::stroke);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
        getLookAndFeel().drawButtonText (g, *this, highlighted, down);
        if (hasKeyboardFocus (false))
            drawFocusRing (g, (float) getWidth(), (float) getHeight(), 7.0f);
    }
};

void addCells (juce::Component& parent, juce::OwnedArray<juce::TextButton>& cells, const juce::StringArray& names,
               int selected, const juce::String& prefix, std::function<void (int)>& onPick)
{
    for (int i = 0; i < names.size(); ++i)
    {
        auto* cell = new PickerCell (names[i]);
        cell->setTitle (prefix + ": " + names[i]);
        cell->setToggleState (i == selected, juce::dontSendNotification);
        cell->getProperties().set ("segment", true);
        cell->getProperties().set ("solidOn", true);
        cell->setWantsKeyboardFocus (true);
        cell->setMouseClickGrabsKeyboardFocus (false);
        // The captured references point at members of the picker that also owns the cells, so they
        // stay valid for as long as a cell can be clicked.
        cell->onClick = [&cells, &onPick, i]
        {
            // The buttons do not toggle themselves; this loop is what moves the selection. It
            // sends no notification, since that would run the click handlers again. Clicking the
            // cell that is already on leaves it on and still reports the pick.
            for (int j = 0; j < cells.size(); ++j)
                cells[j]->setToggleState (j == i, juce::dontSendNotification);
            if (onPick)
                onPick (i);
        };
        cells.add (cell);
        parent.addAndMakeVisible (cell);
    }
}

// One complete gesture: the host sees begin, the new value, end.
void setChoiceAsGesture (juce::AudioParameterChoice& parameter, int index)
{
    parameter.beginChangeGesture();
    // The host works with normalised values, so the index is converted first: with 12 choices,
    // index 3 becomes 3/11, about 0.27.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) index));
    parameter.endChangeGesture();
}
} // namespace

KeyScalePicker::KeyScalePicker() = default;

KeyScalePicker::~KeyScalePicker() = default;

int KeyScalePicker::heightFor (int keyCount, int scaleCount)
{
    // Both divisions round up, and the taller grid decides. With 12 keys and 7 scales there are 3
    // and 4 rows, giving 4 * 32 + 44 = 172; the last row ends at 158, which leaves a 14 px margin.
    return std::max ((keyCount + 3) / 4, (scaleCount + 1) / 2) * 32 + 44;
}

void KeyScalePicker::fill (const juce::StringArray& keyNames, int selectedKey, const juce::StringArray& scaleNames,
                           int selectedScale)
{
    addCells (*this, keyCells, keyNames, selectedKey, "Key", onKey);
    addCells (*this, scaleCells, scaleNames, selectedScale, "Scale", onScale);
    setSize (width, heightFor (keyNames.size(), scaleNames.size()));
}

std::unique_ptr<KeyScalePicker> KeyScalePicker::forParameters (juce::AudioParameterChoice& key, juce::AudioParameterChoice& scale)
{
    auto picker = std::make_unique<KeyScalePicker>();
    picker->setTitle ("Key and scale");
    picker->fill (key.choices, key.getIndex(),
                  scale.choices, scale.getIndex());
    // Selecting the initial cells in fill sends no notification, so opening a picker does not
    // write to the parameters.
    picker->onKey = [&key] (int index) { setChoiceAsGesture (key, index); };
    picker->onScale = [&scale] (int index) { setChoiceAsGesture (scale, index); };
    return picker;
}

void KeyScalePicker::resized()
{
    // Cells run row by row. Key 5 is in column 1 of row 1, at x 54 and y 66; scale 5 is odd, so it
    // goes in the right column of row 2, at x 314 and y 98.
    for (int i = 0; i < keyCells.size(); ++i)
        keyCells[i]->setBounds ((i % 4) * 40 + 14, (i / 4) * 32 + 34, 36, 28);
    for (int i = 0; i < scaleCells.size(); ++i)
        scaleCells[i]->setBounds (i % 2 == 1 ? 314 : 188, (i / 2) * 32 + 34, 122, 28);
}

void KeyScalePicker::paint (juce::Graphics& g)
{
    const auto font = theme::label (10.5f);
    drawLine (g, "KEY", font, theme::textDim, { 14.0f, 12.0f, 60.0f, 14.0f }, juce::Justification::left);
    // Taken from the first scale cell so that the heading follows the layout in resized; the test
    // covers an empty grid.
    const float scaleX = scaleCells.isEmpty() ? 0.0f : (float) scaleCells[0]->getX();
    drawLine (g, "SCALE", font, theme::textDim, { scaleX, 12.0f, 60.0f, 14.0f }, juce::Justification::left);
}
} // namespace kelmora::ui
