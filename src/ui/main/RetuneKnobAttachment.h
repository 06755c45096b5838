#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelmora::ui
{
/**
    Shows the retune speed (0..200) and the Ultra extension (0..20) on one knob
    running 0..220: 0..200 is the speed, 200..220 adds Ultra steps. Keeps knob
    and both parameters in step in both directions: a drag is one host gesture
    on each parameter, any other change (typed value, double-click) one complete
    gesture per parameter that changed. Message thread only; the knob and the
    parameters must outlive the attachment.
*/
class RetuneKnobAttachment final : private juce::Slider::Listener
{
public:
    RetuneKnobAttachment (juce::Slider& knob, juce::RangedAudioParameter& retuneSpeed,
                          juce::RangedAudioParameter& ultraRetune);
    ~RetuneKnobAttachment() override;

    /** Knob position for the two plain parameter values. */
    static double knobValue (float retune, float ultra);

    /** The two plain parameter values {retune, ultra} for a knob position. */
    static std::pair<float, float> parametersFor (double knob);

    /** The knob's text: 200 - v " ms" up to 200 (180 reads "20 ms"), "-5 Ultra" above. */
    static juce::String textFor (double knob);

    /** The knob position a typed text stands for: 200 minus its leading number. */
    static double valueFor (const juce::String& text);

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void showParameters();
    static void sendDuringDrag (juce::RangedAudioParameter& parameter, float plain);

    juce::Slider& slider;
    juce::RangedAudioParameter& speedParameter;
    juce::RangedAudioParameter& ultraParameter;
    float retune = 180.0f;
    float ultra = 0.0f;
    bool updating = false;
    bool dragging = false;
    juce::ParameterAttachment speedAttachment;
    juce::ParameterAttachment ultraAttachment;

    JUCE_DECLARE_NON_COPYABLE (RetuneKnobAttachment)
};
} // namespace kelmora::ui
