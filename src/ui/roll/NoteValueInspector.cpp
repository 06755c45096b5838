/*
 * Edits one number with a slider and hands it to a callback when Apply is pressed. The constructor
 * narrows the range to the step grid, shows the opening value silently and only then starts to
 * record changes. That lets applyNow() tell a value the user set from one the slider merely
 * rounded or clamped.
 */
#include "ui/roll/NoteValueInspector.h"

#include "ui/roll/PanelHelpers.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
/** The range narrowed to whole multiples of step: the slider steps from its minimum, so a
    minimum off that grid would shift every value it shows (62 would read 62.0036). */
juce::Range<double> onStepGrid (double minimum, double maximum, double step)
{
    // Written as a negation so that a NaN step is caught along with zero and negative ones; none
    // of them has a grid to divide by.
    if (! (step > 0.0))
        return { minimum, maximum };
    const auto low = std::ceil (minimum / step - 1e-9) * step;
    // The 1e-9 keeps an end that already is a multiple from losing a whole step to rounding: 0.3 /
    // 0.1 comes out just below 3, and a bare floor would give 0.2.
    const auto high = std::floor (maximum / step + 1e-9) * step;
    // When fewer than two multiples fit, the plain range is kept: 0.2..0.8 in steps of 1 would
    // give low 1 and high 0.
    return low < high ? juce::Range<double> (low, high) : juce::Range<double> (minimum, maximum);
}
} // namespace

NoteValueInspector::NoteValueInspector (const juce::String& title,
                                        const juce::String& hint,
                                        double minimum,
                                        double maximum,
                                        double step,
                                        double value,
                                        const juce::String& unit,
                                        std::function<void (double)> apply)
    : onApply (std::move (apply)), opening (value)
{
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, theme::text);
    hintLabel.setText (hint, juce::dontSendNotification);
    hintLabel.setColour (juce::Label::textColourId, theme::textDim);
    hintLabel.setFont (theme::sans (11.5f)); // small enough for the longer hints to take two lines
    hintLabel.setJustificationType (juce::Justification::topLeft);

    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 100, 24);
    slider.setRange (onStepGrid (minimum, maximum, step), step);
    // Set before onValueChange is installed and without a notification, so that opening the panel
    // does not count as the user moving the slider.
    slider.setValue (value, juce::dontSendNotification);
    slider.setTextValueSuffix (unit);
    slider.setTitle (title);
    slider.setTooltip (hint);
    // The tolerance grows with the value but not below that for 1, so rounding noise does not pass
    // for a clamped value.
    exact = std::abs (slider.getValue() - value) <= 1e-12 * std::max (1.0, std::abs (value));
    slider.onValueChange = [this] { touched = true; };

    applyButton.onClick = [this] { applyNow(); };

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &hintLabel, &slider, &applyButton })
        addAndMakeVisible (child);
    setSize (320, 140);
}

void NoteValueInspector::applyNow()
{
    // Has to come first: closing the text editor is what moves a typed value into the slider and
    // sets touched, and both are read next.
    commitSliderText (slider);
    if (onApply)
        onApply (touched ? slider.getValue() : opening);
    dismissEnclosingCallOut (*this);
}

void NoteValueInspector::paint (juce::Graphics& g)
{
    g.fillAll (theme::raised);
}

void NoteValueInspector::resized()
{
    const auto w = getWidth();
    titleLabel.setBounds (10, 8, w - 20, 24);
    hintLabel.setBounds (10, 32, w - 20, 24);
    slider.setBounds (12, 62, w - 24, 28);
    applyButton.setBounds (w - 90, 100, 78, 28);
}
} // namespace kelmora::ui
