#pragma once

#include "ProgramVersion.h"

#include <juce_core/juce_core.h>

namespace kelmora::ui
{
/**
    The rules by which the main view derives what a control shows from state
    that lives elsewhere (parameters, the Manual session, presets, A/B, the
    update checker, the processor's readouts). Pure functions: the view calls
    them every frame and touches a control only when the result differs from
    what it shows. Any thread.
*/
struct ControlStates
{
    /** The program's version, shown in the footer and compared with updates. */
    static constexpr const char* version = kelmora::programVersion;

    /** The newer version to offer, or empty: latest counts only while the
        checker is enabled and it names a version above this program's. */
    static juce::String newerVersion (bool checkerEnabled, const juce::String& latest);

    /** The Live button's tooltip, available or not (under ARA). */
    static juce::String liveTooltip (bool available);

    /** The Auto Refine toggle's tooltip, available or not (for an algorithm that edits events). */
    static juce::String autoRefineTooltip (bool available);

    /** Opacity of the correction controls: in the Manual view they fade when
        the take's algorithm edits events or live refinement is off. */
    static float correctionOpacity (bool manualView, bool editsEvents, bool autoRefine);

    /** An opacity as the 8-bit value a component keeps (rounded, clamped). */
    static int alphaByte (float opacity);

    /** Which of the controls that Live, ARA and the Ultra range lock are enabled. */
    struct Locks
    {
        bool live = true;          ///< the Live button (not under ARA)
        bool formantSwitch = true; ///< formant shift is possible: Live off, or ARA
        bool formantKnob = true;   ///< ... and the switch is on
        bool shaping = true;       ///< mode, Humanize and Smoothing: not in the Ultra range
    };
    static Locks locksFor (bool ara, bool liveOn, bool formantOn, float retuneSpeed, float ultraRetune);

    /** The Ultra amount 0..1 of the two raw parameter values (0 below the fastest speed). */
    static float ultraAmount (float retuneSpeed, float ultraRetune);

    /** The automatic vocal range readout for a detector state (0 listening,
        1 detecting, 2 decided) and the range in use (0..2, clamped). */
    static juce::String rangeText (int state, int rangeInUse);

    /** "Factory", "Edited" or "Yours": what kind of preset the name stands for. */
    static juce::String presetKind (int currentFactoryPreset, const juce::String& displayName);

    /** The copy button's text: "Copied" while flashing, else the direction of the copy. */
    static juce::String copyText (bool flashing, bool onB);

    /** The footer's left text: latency, rate and load while audio is processed,
        else "Not processing" (also while the rate is not positive). */
    static juce::String footerStatus (bool processing, double sampleRate, int latencySamples, float cpuLoad);

    /** The settings panel's last line: name and version, then the latency under
        the footer's rule (only while audio is processed at a positive rate). */
    static juce::String settingsFooter (bool processing, double sampleRate, int latencySamples);
};
} // namespace kelmora::ui
