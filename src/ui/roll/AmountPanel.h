#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace kelmora::ui
{
/**
    The shared build of the roll's two amount panels (pitch macro and leveling): a title, two
    percentage sliders each with a caption and a state label, and an "Apply" button, on the
    theme's raised fill. A slider opened on notes whose amounts differ shows 0 % and "mixed";
    until it is moved it yields -1, which the document reads as "leave this amount alone".

    Message thread only.
*/
class AmountPanel : public juce::Component
{
public:
    struct Amount
    {
        juce::Label caption, state;
        juce::Slider slider;
        bool defined = false;
    };

    explicit AmountPanel (const juce::String& title);

    void paint (juce::Graphics& g) override;

    /** Sets up amount index: its caption, the slider's accessible title and tooltip, and the
        shared value (0..1) of the notes, or nothing when they differ. */
    void setUpAmount (size_t index, const juce::String& caption, const juce::String& tooltip, std::optional<double> value);
    /** Places the title and both amounts (caption, state, slider) in the shared rows, width px wide. */
    void layOutAmounts (int width, int stateWidth);
    /** The amount 0..1 the user set, or -1 while a "mixed" slider was not moved. */
    double amountOf (size_t index) const;

    juce::Label titleLabel;
    std::array<Amount, 2> amounts;
    juce::TextButton applyButton { "Apply" };

protected:
    /** Hands the amounts to the panel's callback; "Apply" calls it after taking over values still
        being typed, and then closes the call-out box. */
    virtual void apply() = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmountPanel)
};
} // namespace kelmora::ui
