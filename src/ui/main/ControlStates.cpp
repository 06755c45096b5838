/*
 * Derives texts, opacities and enabled flags from the arguments alone and stores nothing, so equal
 * inputs give equal results. The cases are tested in order and the first that fits decides.
 * ultraAmount also feeds locksFor, so the Ultra lock follows the same threshold as the amount, and
 * both footers ask figuresAreTrue, so they drop their figures under the same conditions.
 */
#include "ui/main/ControlStates.h"

#include "processor/UpdateVersion.h"
#include "ui/main/RetuneKnobAttachment.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
constexpr double kFastestRetune = 200.0; // retune knob position of the fastest speed
constexpr double kUltraSpan = 20.0; // knob positions of the Ultra range above it

const juce::String separator = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));

juce::String oneDecimal (double value)
{
    return juce::String (value, 1);
}
} // namespace

juce::String ControlStates::liveTooltip (bool available)
{
    if (! available)
        return "Live is not available while ARA feeds the plug-in (the host compensates the full latency).";
    return "Live: near-zero latency (about 0.1 ms) for singing through Tallowmere. Uses a simpler pitch engine: "
           "switch Live off for final mixes and bounces (an offline bounce with Live on uses the Live engine). "
           "Formant shift is off in Live, and Ultra retune works as hard tune 0 ms.";
}

juce::String ControlStates::autoRefineTooltip (bool available)
{
    return available ? "Enable automatic refinement of Manual note targets"
                     : "This source's algorithm edits hits or regions, which have no pitch to refine";
}

juce::String ControlStates::newerVersion (bool checkerEnabled, const juce::String& latest)
{
    if (checkerEnabled && kelmora::update::isNewerVersion (latest, version))
        return latest;
    return {};
}

float ControlStates::correctionOpacity (bool manualView, bool editsEvents, bool autoRefine)
{
    if (! manualView)
        return 1.0f;
    // An algorithm that edits events fades the controls whatever autoRefine says; otherwise they
    // are at full opacity only with autoRefine on.
    return editsEvents || ! autoRefine ? 0.4f : 1.0f;
}

int ControlStates::alphaByte (float opacity)
{
    // Rounds before clamping: 0.4 becomes 102, and an opacity above 1 stops at 255.
    return juce::jlimit (0, 255, (int) std::lround (opacity * 255.0f));
}

float ControlStates::ultraAmount (float retuneSpeed, float ultraRetune)
{
    const double position = RetuneKnobAttachment::knobValue (retuneSpeed, ultraRetune);
    // Position 200 itself still gives 0; 210 gives (210 - 200) / 20 = 0.5 and 220 gives 1.
    return position > kFastestRetune ? (float) ((position - kFastestRetune) / kUltraSpan) : 0.0f;
}

ControlStates::Locks ControlStates::locksFor (bool ara, bool liveOn, bool formantOn, float retuneSpeed,
                                              float ultraRetune)
{
    Locks locks;
    locks.live = ! ara;
    // ARA outweighs Live: with both set the formant switch stays enabled, although the Live button
    // is locked.
    locks.formantSwitch = ! liveOn || ara;
    locks.formantKnob = locks.formantSwitch && formantOn;
    locks.shaping = ultraAmount (retuneSpeed, ultraRetune) <= 0.0f;
    return locks;
}

juce::String ControlStates::rangeText (int state, int rangeInUse)
{
    if (state == 0)
        return "Range: Listening";
    if (state == 1)
        return "Range: Detecting";
    static const char* const names[] = { "Low Male", "Alto/Tenor", "Soprano" };
    // Any state other than 0 and 1 ends here. The clamp keeps the index inside the three names, so
    // -1 reads as Low Male and 7 as Soprano.
    return juce::String ("Range: ") + names[juce::jlimit (0, 2, rangeInUse)];
}

juce::String ControlStates::presetKind (int currentFactoryPreset, const juce::String& displayName)
{
    // The index is tested before the name, so a factory preset counts as Factory even if its
    // display name is Custom.
    if (currentFactoryPreset >= 0)
        return "Factory";
    return displayName == "Custom" ? "Edited" : "Yours";
}

juce::String ControlStates::copyText (bool flashing, bool onB)
{
    if (flashing)
        return "Copied";
    // The literals are split after the arrow because A and B are hex digits too: joined on, the
    // letter would be read as part of the \x92 escape.
    return juce::String (juce::CharPointer_UTF8 (onB ? "B\xe2\x86\x92" "A" : "A\xe2\x86\x92" "B"));
}

namespace
{
// A prepared processor keeps its rate with no device running: only blocks
// that arrive make the figures true.
bool figuresAreTrue (bool processing, double sampleRate)
{
    return processing && sampleRate > 0.0;
}
} // namespace

juce::String ControlStates::footerStatus (bool processing, double sampleRate, int latencySamples, float cpuLoad)
{
    // This also keeps a zero rate out of the division below.
    if (! figuresAreTrue (processing, sampleRate))
        return "Not processing";
    // 512 samples at 48000 Hz read as 10.7 ms and 48.0 kHz; cpuLoad is a fraction, so 0.123 reads
    // as 12.3%.
    return "Latency " + oneDecimal (latencySamples * 1000.0 / sampleRate) + " ms" + separator
           + oneDecimal (sampleRate / 1000.0) + " kHz" + separator + "CPU " + oneDecimal (cpuLoad * 100.0) + "%";
}

juce::String ControlStates::settingsFooter (bool processing, double sampleRate, int latencySamples)
{
    const auto name = juce::String ("Tallowmere ") + version;
    if (! figuresAreTrue (processing, sampleRate))
        return name;
    return name + separator + "latency " + oneDecimal (latencySamples * 1000.0 / sampleRate) + " ms";
}
} // namespace kelmora::ui
