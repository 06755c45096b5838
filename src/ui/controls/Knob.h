#pragma once

#include "ui/theme/Motion.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    The rotary control of the main view: a machined knob body inside a 270° arc
    track, an upper-case label above, the value with its unit below, optional
    captions at the ends of the track, and a typed-entry box that opens on a
    double-click in the value area. The value, hover and enablement are eased by
    tick(), which the owner calls once per display frame (repainting when it
    returns true).

    Message thread only. The motion record is written by the owner before each
    tick and must outlive the knob.
*/
class Knob : public juce::Slider
{
public:
    enum class Size
    {
        small = 0,
        large = 1,
    };

    /** Layout and stroke sizes of one knob size. */
    struct Metrics
    {
        float dial;          // diameter used for vertical placement
        float trackRadius;   // R
        float bodyRadius;    // B
        float track;         // T, track thickness
        float valueBand;     // V, height of the value text band
        float core;          // value arc core line thickness
        float pointer;       // P
        float valueFont;     // value number font height
        int dragDistance;    // pixels for the full range
    };
    static const Metrics& metricsFor (Size size);

    Knob (const juce::String& name, Size size, const theme::Motion& motion);
    ~Knob() override;

    /** One animation step; true when the knob needs repainting. */
    bool tick();

    /** Closes the typed entry; with commit, a non-empty text sets the value (as
        one gesture). Does nothing while no entry is open. */
    void finishTyping (bool commit);

    /** The value box at the bottom, where a double-click opens the typed entry. */
    juce::Rectangle<float> valueBox() const;

    juce::TextEditor editor;     // typed value entry, hidden until a double-click
    bool typing = false;         // entry open
    juce::String name;           // label text
    juce::String unit;           // appended to the value text
    juce::String minLabel;       // caption at the start of the track
    juce::String maxLabel;       // caption at the end of the track
    Size size;
    int labelInset = 0;          // pixels removed from the right of the label band
    const theme::Motion& motion;
    float shown = -1.0f;         // eased value position 0..1; -1 before the first tick
    float hover = 0.0f;          // eased hover amount 0..1
    float enabledMix = 1.0f;     // eased opacity: 1 enabled, 0.38 disabled
    float bypass = -1.0f;        // last bypass blend seen by tick
    bool emphasised = false;     // accent arc at rest and a glow under the value arc
    bool focusRing = false;      // keyboard focus came by Tab or programmatically

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    void applyEditorColours();
    juce::Colour arcColour (bool enabled, bool active, bool pressed) const;
    void paintValueText (juce::Graphics&, float cx, bool pressed);

    JUCE_DECLARE_NON_COPYABLE (Knob)
};
} // namespace kelmora::ui
