#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    A level from -60 to 0 dBFS as a bar with eased ballistics (quick rise, slow
    fall), a peak marker that holds for a second and then falls, and, when the
    meter is wider than tall, a clip lamp at its right end. A tall meter fills
    from the bottom and has no lamp. The owner feeds it once per display frame
    and sets clip; a click clears the lamp. Message thread only.
*/
class LevelMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    LevelMeter();
    ~LevelMeter() override;

    /** One frame: level is a linear amplitude, dt the seconds since the previous
        call. True when the meter must be repainted. */
    bool update (float level, juce::Colour meterColour, juce::Colour peakColour, double dt);

    /** Position 0..1 of a linear amplitude on the -60..0 dB scale. */
    static float scalePosition (float level);

    float shown = 0.0f;     // eased level, 0..1 of the scale
    float peak = 0.0f;      // peak marker position, 0..1
    float peakHold = 0.0f;  // seconds the marker still holds
    bool clip = false;      // clip lamp lit; set by the owner, cleared by a click
    juce::Colour meterColour { juce::Colours::transparentBlack };
    juce::Colour peakColour { juce::Colours::transparentBlack };

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (LevelMeter)
};
} // namespace kelmora::ui
