#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelmora::ui
{
/**
    The exact-value panel of the note roll: a title, a hint, one slider with an editable text
    box and an "Apply" button, 320 x 140 px. "Apply" takes over a value still being typed,
    hands the slider's value to the apply callback and closes the call-out box around it.

    The range is narrowed to whole multiples of the step (by less than one step at each end),
    so that the values the step can express are shown and applied exactly.

    When the slider could not show the value it was opened with (clamped into its range or
    rounded to its step) and the user has not moved it, "Apply" writes that opening value
    itself: the first note keeps its value exactly and the other selected notes take it,
    as they do for a value on the grid.

    Message thread only.
*/
class NoteValueInspector : public juce::Component
{
public:
    NoteValueInspector (const juce::String& title,
                        const juce::String& hint,
                        double minimum,
                        double maximum,
                        double step,
                        double value,
                        const juce::String& unit,
                        std::function<void (double)> apply);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Whether the slider shows exactly the value the panel was opened with. */
    bool showsOpeningValue() const noexcept { return exact; }

    juce::Label titleLabel, hintLabel;
    juce::Slider slider;
    juce::TextButton applyButton { "Apply" };

private:
    void applyNow();

    std::function<void (double)> onApply;
    double opening = 0.0;
    bool exact = true;
    bool touched = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteValueInspector)
};
} // namespace kelmora::ui
