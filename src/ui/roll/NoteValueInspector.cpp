#include "ui/roll/NoteValueInspector.h"

#include "ui/roll/PanelHelpers.h"
#include "ui/theme/Palette.h"

#include <cmath>

namespace kelmora::ui
{
NoteValueInspector::NoteValueInspector (const juce::String& title,
                                        const juce::String& hint,
                                        double minimum,
                                        double maximum,
                                        double step,
                                        double value,
                                        const juce::String& unit,
                                        std::function<void (double)> apply)
    : onApply (std::move (apply))
{
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, theme::text);
    hintLabel.setText (hint, juce::dontSendNotification);
    hintLabel.setColour (juce::Label::textColourId, theme::textDim);

    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 100, 24);
    slider.setRange (minimum, maximum, step);
    slider.setValue (value, juce::dontSendNotification);
    slider.setTextValueSuffix (unit);
    slider.setTitle (title);
    slider.setTooltip (hint);
    exact = std::abs (slider.getValue() - value) <= 1e-12 * std::max (1.0, std::abs (value));
    slider.onValueChange = [this] { touched = true; };

    applyButton.onClick = [this] { applyNow(); };

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &hintLabel, &slider, &applyButton })
        addAndMakeVisible (child);
    setSize (320, 140);
}

void NoteValueInspector::applyNow()
{
    commitSliderText (slider);
    if ((exact || touched) && onApply)
        onApply (slider.getValue());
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
