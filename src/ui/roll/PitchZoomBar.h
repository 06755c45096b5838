#pragma once

#include "ui/roll/ViewRange.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
class ManualRoll;

/**
    The narrow bar at the roll's right edge that shows and changes the visible pitch range:
    MIDI 12..108 over the height of the note area, the thumb covering view.low..view.high.
    Dragging the thumb scrolls, dragging an end zooms (never below 6 semitones), the wheel
    zooms about the centre, a press beside the thumb centres the range there, and a double
    click fits the range to all notes. Owned by the roll; message thread only.
*/
class PitchZoomBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit PitchZoomBar (ManualRoll& owner);
    ~PitchZoomBar() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    /** The thumb: the visible range on the bar's scale, at least 8 px tall. */
    juce::Rectangle<float> handle() const;

    ManualRoll& roll;
    manual::ViewRange dragStartView { 0.0, 1.0, 48.0f, 72.0f };
    float dragStartY = 0.0f;
    int dragMode = 0; ///< 0 none, 1 move the range, 2 the high end (top grip), 3 the low end
    bool hover = false;

private:
    float notesTop() const;
    float notesHeight() const;
    float yOf (double pitch) const;
    double pitchAt (float y) const;
    /** Shows low..high when both are finite and low < high, clamped by the roll. */
    void apply (double low, double high);
};
} // namespace kelmora::ui
