/*
 * Builds a panel with two percentage sliders and turns their positions into amounts. setUpAmount
 * fills a row, layOutAmounts places both, and amountOf is what an apply() implementation reads.
 * Sliders work in 0..100 and callers in 0..1, while the defined flag tells a real 0 from an
 * untouched mixed value.
 */
#include "ui/roll/AmountPanel.h"

#include "ui/roll/PanelHelpers.h"
#include "ui/theme/Palette.h"

namespace kelmora::ui
{
AmountPanel::AmountPanel (const juce::String& title)
{
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, theme::text);
    addAndMakeVisible (titleLabel);
    for (auto& amount : amounts)
    {
        amount.caption.setColour (juce::Label::textColourId, theme::text);
        amount.state.setColour (juce::Label::textColourId, theme::textDim);
        addAndMakeVisible (amount.caption);
        addAndMakeVisible (amount.state);
        addAndMakeVisible (amount.slider);
    }
    addAndMakeVisible (applyButton);
    applyButton.onClick = [this]
    {
        // Text still being typed must reach the sliders before apply() reads them.
        for (auto& amount : amounts)
            commitSliderText (amount.slider);
        apply();
        dismissEnclosingCallOut (*this);
    };
}

void AmountPanel::setUpAmount (size_t index, const juce::String& caption, const juce::String& tooltip, std::optional<double> value)
{
    auto& amount = amounts[index];
    amount.caption.setText (caption, juce::dontSendNotification);
    auto& slider = amount.slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 65, 24);
    slider.setRange (0.0, 100.0, 1.0);
    slider.setTextValueSuffix (" %");
    // Set silently, so that a handler from an earlier set-up does not mark a mixed value as
    // defined.
    slider.setValue (value ? *value * 100.0 : 0.0, juce::dontSendNotification);
    slider.setTitle (caption);
    slider.setTooltip (tooltip);
    amount.state.setText (value ? "" : "mixed", juce::dontSendNotification);
    amount.defined = value.has_value();
    // The captured reference stays valid because amounts is a fixed array inside a panel that
    // cannot be copied.
    slider.onValueChange = [&amount]
    {
        amount.defined = true;
        amount.state.setText ({}, juce::dontSendNotification);
    };
}

void AmountPanel::layOutAmounts (int width, int stateWidth)
{
    titleLabel.setBounds (10, 8, width, 24);
    for (int i = 0; i < 2; ++i)
    {
        auto& amount = amounts[(size_t) i];
        // Rows are 56 px apart: the second caption sits at 94 and its slider at 118.
        const auto top = 38 + 56 * i;
        amount.caption.setBounds (10, top, 150, 22);
        amount.state.setBounds (200, top, stateWidth, 22);
        amount.slider.setBounds (10, top + 24, width, 26);
    }
}

double AmountPanel::amountOf (size_t index) const
{
    const auto& amount = amounts[index];
    // A slider at 35 yields 0.35; an untouched mixed one yields -1 although it shows 0.
    return amount.defined ? amount.slider.getValue() / 100.0 : -1.0;
}

void AmountPanel::paint (juce::Graphics& g)
{
    g.fillAll (theme::raised);
}
} // namespace kelmora::ui
