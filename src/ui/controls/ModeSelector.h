#pragma once

#include "ui/theme/Motion.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    The three-segment selector of the correction mode ("Natural", "Balanced",
    "Hard") with a highlight that slides to the chosen segment. It follows the
    choice parameter it is bound to: a click sets the parameter as one complete
    gesture, and only the parameter's change turns a segment on. Message thread
    only; the parameter must outlive the selector.
*/
class ModeSelector : public juce::Component
{
public:
    ModeSelector (juce::RangedAudioParameter& parameter, const theme::Motion& motion);
    ~ModeSelector() override;

    /** Moves the highlight one display frame toward the selected segment (jumping
        while it has no place yet or with reduced motion) and repaints when it
        moved by more than 0.05 px. Called once per frame by the owner. */
    void stepHighlight();

    const theme::Motion& motion;
    juce::TextButton naturalButton { "Natural" }, balancedButton { "Balanced" }, hardButton { "Hard" };
    juce::ParameterAttachment attachment;
    int selected = 1;          // index of the segment that is on; follows the parameter
    float highlightX = -1.0f;  // x of the sliding highlight; negative until first placed

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::TextButton& segment (int index);
    void parameterChanged (float value);

    JUCE_DECLARE_NON_COPYABLE (ModeSelector)
};
} // namespace kelmora::ui
