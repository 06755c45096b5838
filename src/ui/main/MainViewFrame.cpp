/*
 * Brings the controls up to date with the processor on each call of tick(), which copies
 * parameters, atomics and session state into them, and moves the knobs and level meters in
 * animateControls(). Many steps first compare the new value with what the control shows, so a
 * frame without changes causes little painting. motion.time is the clock shared by the activity
 * timeout, the load sampling, the copy flash and the entrance. detectActivity() stores
 * lastAudioTime, and animateControls() applies the same timeout to it for the meters.
 */
#include "ui/main/ControlStates.h"
#include "ui/main/LiveReadoutRecord.h"
#include "ui/main/MainView.h"

#include "ui/theme/Easing.h"
#include "ui/theme/Palette.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
constexpr double kAudioTimeout = 0.1;   // readouts fall to zero this long after the last detector frame
constexpr double kCpuSampleGap = 0.25;  // the footer's load is sampled at most four times a second
// A change of motion.bypassBlend up to this size is not repainted yet.
constexpr float kBypassRepaintStep = 0.001f;
// Seconds before each group in stepEntrance() starts, matched by index, so the table needs an
// entry for every group there, the empty ones included.
constexpr double kIntroDelay[] = { 0.0, 0.07, 0.14, 0.19, 0.24, 0.30, 0.35, 0.40 };
constexpr double kIntroFade = 0.6;
constexpr float kIntroRise = 10.0f;

// The id must name a parameter of the tree, because the returned pointer is used without a check.
float rawValue (KelmoraAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load (std::memory_order_relaxed);
}

/** The choice text at the parameter's rounded value; empty outside its list. */
juce::String choiceText (KelmoraAudioProcessor& processor, const char* id)
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (id));
    const float value = rawValue (processor, id);
    // Checked before rounding, since lround has no defined result for NaN or infinity.
    if (choice == nullptr || ! std::isfinite (value))
        return {};
    const int index = (int) std::lround (value);
    return juce::isPositiveAndBelow (index, choice->choices.size()) ? choice->choices[index] : juce::String();
}

/** Enables or disables a button, with the tooltip that says why, only when that changes. */
void enableWithTooltip (juce::Button& control, bool enabled, juce::String (*tooltip) (bool))
{
    // The tooltip is left alone while the state stays the same, so a control that already starts
    // in the right state keeps the tooltip it was given.
    if (control.isEnabled() == enabled)
        return;
    control.setEnabled (enabled);
    control.setTooltip (tooltip (enabled));
}

void enable (juce::Component& control, bool enabled)
{
    if (control.isEnabled() != enabled)
        control.setEnabled (enabled);
}

/** Sets the opacity only when it changes what the component keeps (8 bits). */
void setOpacity (juce::Component& control, float opacity)
{
    if (ControlStates::alphaByte (control.getAlpha()) != ControlStates::alphaByte (opacity))
        control.setAlpha ((float) ControlStates::alphaByte (opacity) / 255.0f);
}

} // namespace

// The order matters: the session switches are followed before manualView selects the branches, and
// detectActivity() runs before the readouts and the load sample that use its result.
void MainView::tick()
{
    stepScaleFinder();
    updateUpdateButton();
    updateAutoRefine();
    followSessionSwitches();
    updateSessionView();
    if (manualView)
        tickManualView();
    const bool active = detectActivity();
    updateLiveReadouts (active);
    if (! manualView)
        tickAnalyser();
    modeSelector->stepHighlight();
    updateControlStates();
    followBypass();
    repaintForBypass();
    // The tempo pill is refreshed only in frames that took a load sample, which limits it to the
    // same pace; resized() updates it as well.
    if (sampleCpu (active))
        updateTempoPill();
    if (! introDone)
        stepEntrance();
}

void MainView::animateControls()
{
    // A knob that is not showing is not ticked, so its animation stands still until it is on
    // screen again.
    for (auto* knob : knobs())
        if (knob->isShowing() && knob->tick())
            knob->repaint();

    // A negative lastAudioTime means that no detector frame has been seen yet.
    const bool audible = lastAudioTime >= 0.0 && motion.time - lastAudioTime < kAudioTimeout;
    auto& readout = processor.liveReadout;
    const auto feed = [&] (LevelMeter& meter, std::atomic<bool>& clipped, float level, juce::Colour colour,
                           juce::Colour peak)
    {
        // Exchanged, so that a clip between two frames is never lost.
        if (clipped.exchange (false) && ! meter.clip)
        {
            // Nothing in this method clears the mark again, so it stays however low the level
            // falls.
            meter.clip = true;
            meter.repaint();
        }
        // Without recent audio the meter is fed zero instead of the last stored level, which would
        // otherwise stay up after the audio stops.
        if (meter.update (audible ? level : 0.0f, colour, peak, motion.interval))
            meter.repaint();
    };
    feed (inputMeter, readout.inputClipped, readout.inputLevel.load (std::memory_order_relaxed), theme::meter,
          theme::peakIn);
    feed (outputMeter, readout.outputClipped, readout.outputLevel.load (std::memory_order_relaxed), theme::meterOut,
          theme::peakOut);
}

void MainView::updateUpdateButton()
{
    const auto latest = ControlStates::newerVersion (updateChecker->isEnabled(), updateChecker->latestVersion());
    // The button is visible exactly when there is a version to offer, so the rest runs only when
    // that changes.
    if (updateButton.isVisible() == latest.isNotEmpty())
        return;
    updateButton.setTooltip ("Tallowmere " + latest + " is available. Opens the download page.");
    updateButton.setVisible (latest.isNotEmpty());
}

void MainView::updateAutoRefine()
{
    auto& session = processor.manualSession;
    const bool autoRefine = session.liveAutoTune.load();
    autoRefineToggle.setToggleState (autoRefine, juce::dontSendNotification);

    const bool editsEvents = session.document.capabilities().engineEvents;
    enableWithTooltip (autoRefineToggle, ! editsEvents, ControlStates::autoRefineTooltip);

    // During the entrance, stepEntrance() sets the opacity of these same controls later in the
    // frame and its value wins; from the frame after introDone this one holds.
    const float opacity = ControlStates::correctionOpacity (manualView, editsEvents, autoRefine);
    for (juce::Component* c : { (juce::Component*) &retuneKnob, (juce::Component*) &amountKnob,
                                (juce::Component*) &humanizeKnob, (juce::Component*) &smoothingKnob,
                                (juce::Component*) &flexKnob, (juce::Component*) modeSelector.get() })
        setOpacity (*c, opacity);
}

// The view follows the switches of the processor's own session, whichever
// session it shows, so that a restored state or the host switches it too.
void MainView::followSessionSwitches()
{
    auto& session = processor.manualSession;
    const bool expanded = session.graphExpanded.load();
    if (expanded != graphExpanded)
    {
        // Stored before resized(), because the layout reads graphExpanded for the graph's height
        // and for which controls are visible.
        graphExpanded = expanded;
        resized();
        repaint();
    }
    const bool active = session.active.load();
    if (active != manualView)
        setManualView (active);
}

// Active means that the frame counter changed less than kAudioTimeout ago. With the last change at
// 12.00 s, the view is still active at 12.09 s and no longer at 12.11 s.
bool MainView::detectActivity()
{
    const int frames = processor.liveReadout.frameCounter.load (std::memory_order_relaxed);
    // Tested for difference, not for growth, so a counter that wraps or restarts still counts as
    // new audio.
    if (frames != lastFrameCounter)
    {
        lastFrameCounter = frames;
        lastAudioTime = motion.time;
    }
    return lastAudioTime >= 0.0 && motion.time - lastAudioTime < kAudioTimeout;
}

void MainView::updateControlStates()
{
    updateKeyScale();
    updateLiveAndFormant();
    updateRangeLabel();
    updatePresetAndSlots();
}

void MainView::updateKeyScale()
{
    const auto key = choiceText (processor, "key");
    const auto scale = choiceText (processor, "scale");
    if (key == keyScaleButton.keyText && scale == keyScaleButton.scaleText)
        return;
    keyScaleButton.keyText = key;
    keyScaleButton.scaleText = scale;
    keyScaleButton.setTitle ("Key and scale: " + key + " " + scale);
    keyScaleButton.repaint();
}

void MainView::updateLiveAndFormant()
{
    // A true field in the result means that the control may be used, so each one is passed on
    // directly as the enabled state.
    const auto locks = ControlStates::locksFor (isBoundToAra(), liveButton.getToggleState(),
                                                formantSwitch.getToggleState(), rawValue (processor, "retuneSpeed"),
                                                rawValue (processor, "ultraRetune"));
    enableWithTooltip (liveButton, locks.live, ControlStates::liveTooltip);
    enable (formantSwitch, locks.formantSwitch);
    enable (formantKnob, locks.formantKnob);
    for (juce::Component* c : { (juce::Component*) modeSelector.get(), (juce::Component*) &humanizeKnob,
                                (juce::Component*) &smoothingKnob })
        enable (*c, locks.shaping);
}

void MainView::updateRangeLabel()
{
    const bool want = rawValue (processor, "autoVocalRange") >= 0.5f && ! manualView;
    // The label's real visibility is compared too, so that a change made to it elsewhere is put
    // right in the next frame.
    if (want != rangeLabelShown || want != vocalRangeLabel.isVisible())
    {
        rangeLabelShown = want;
        vocalRangeLabel.setVisible (want);
        resized();
    }
    // Set every frame; the label itself ignores a text equal to the one it has.
    vocalRangeLabel.setText (ControlStates::rangeText (processor.autoRangeState.load (std::memory_order_relaxed),
                                                       processor.vocalRangeInUse.load (std::memory_order_relaxed)),
                             juce::dontSendNotification);
}

void MainView::updatePresetAndSlots()
{
    auto& presets = processor.presetManager;
    const auto name = presets.getDisplayName();
    const auto kind = ControlStates::presetKind (presets.getCurrentPreset(), name);
    if (name != presetButton.presetName || kind != presetButton.caption)
    {
        presetButton.presetName = name;
        presetButton.caption = kind;
        presetButton.setTitle ("Preset: " + name);
        presetButton.repaint();
    }

    const bool onB = processor.abCompare.isOnB();
    slotAButton.setToggleState (! onB, juce::dontSendNotification);
    slotBButton.setToggleState (onB, juce::dontSendNotification);
    // The flash ends by itself: once motion.time reaches copyFlashUntil, the next frame puts the
    // normal text back.
    const auto copy = ControlStates::copyText (copyFlashUntil > motion.time, onB);
    if (copySlotButton.getButtonText() != copy)
        copySlotButton.setButtonText (copy);
}

void MainView::followBypass()
{
    const bool bypassed = rawValue (processor, "bypass") >= 0.5f;
    // No notification is sent, so following the parameter does not act like a click on the button.
    if (bypassButton.getToggleState() != bypassed)
        bypassButton.setToggleState (bypassed, juce::dontSendNotification);
}

// The header's A/B and bypass buttons and the formant switch dim with the
// bypass, and so does the whole background.
void MainView::repaintForBypass()
{
    // Compared with the blend last painted, not with the previous frame's, so slow fades add up:
    // in steps of 0.0004 the third one, at 0.0012, repaints.
    if (std::abs (motion.bypassBlend - lastBypassBlend) <= kBypassRepaintStep)
        return;
    lastBypassBlend = motion.bypassBlend;
    repaint();
    for (juce::Component* c : { (juce::Component*) &slotAButton, (juce::Component*) &slotBButton,
                                (juce::Component*) &formantSwitch, (juce::Component*) &bypassButton })
        c->repaint();
}

// Returns true only in a frame that took a new sample.
bool MainView::sampleCpu (bool active)
{
    if (motion.time - cpuSampleTime <= kCpuSampleGap)
        return false;
    cpuSampleTime = motion.time;
    shownCpuLoad = active ? processor.liveReadout.cpuLoad.load (std::memory_order_relaxed) : 0.0f;
    shownProcessing = active;
    // The flag is stored even while the panel is hidden, so the panel is right when it opens.
    if (settingsPanel.processing != active)
    {
        settingsPanel.processing = active;
        if (settingsPanel.isVisible())
            settingsPanel.repaint();
    }
    // The layout places the footer at fixed positions that a small window may not reach, hence the
    // clipping.
    const auto area = footerArea.getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
    return true;
}

// The controls rise and fade in by groups, each a little after the previous one.
void MainView::stepEntrance()
{
    // A negative introStart means not started; the delays count from the first frame shown, not
    // from the view's construction.
    if (introStart < 0.0)
        introStart = motion.time;

    using Group = std::initializer_list<juce::Component*>;
    // The empty groups move nothing but keep the later ones lined up with their delays.
    const Group groups[] = {
        { &prevPresetButton, &nextPresetButton, &presetButton, &savePresetButton, &slotAButton, &slotBButton,
          &copySlotButton, &settingsButton, &bypassButton, &liveButton },
        { &keyScaleButton, &scaleFinderButton, &vocalRangeBox, modeSelector.get() },
        { &analyser },
        {},
        { &retuneKnob, &amountKnob, &humanizeKnob, &smoothingKnob, &flexKnob },
        { &godModeKnob },
        { &formantKnob, &formantSwitch, &inputKnob, &mixKnob, &outputKnob, &inputMeter, &outputMeter },
        {},
    };

    bool allDone = true;
    for (size_t i = 0; i < std::size (groups); ++i)
    {
        // For the second group, 0.37 s after the start, t is (0.37 - 0.07) / 0.6 = 0.5. Reduced
        // motion gives 1 at once, so the entrance ends in its first frame.
        const float t = motion.reduceMotion ? 1.0f
                                            : (float) ((motion.time - introStart - kIntroDelay[i]) / kIntroFade);
        // Empty groups count here as well: the last one finishes at 0.40 + 0.6 = 1.0 s, a little
        // after the last visible group at 0.95 s.
        allDone = allDone && t >= 1.0f;
        if (groups[i].size() == 0)
            continue;
        const float e = theme::easeOut (t);
        // A finished group gets the identity transform, so no offset stays on its controls. Before
        // that, an e of 0.75 leaves them 2.5 px too low.
        const auto transform = t < 1.0f ? juce::AffineTransform::translation (0.0f, (1.0f - e) * kIntroRise)
                                        : juce::AffineTransform();
        for (auto* c : groups[i])
        {
            setOpacity (*c, e);
            c->setTransform (transform);
        }
    }
    // Set after the loop, so the frame that ends the entrance has already given every group its
    // final opacity and transform.
    introDone = allDone;
    repaint();
}

bool MainView::isBoundToAra() const
{
    return processor.isBoundToARA();
}

void MainView::stepScaleFinder()
{
    if (scaleFinderPanel.isVisible())
        scaleFinderPanel.stepAnimation (motion);
}

// The readout record is written every frame, so that the analyser shows a
// fresh reading as soon as the tuner view returns.
void MainView::updateLiveReadouts (bool active)
{
    analyser.live = LiveReadoutRecord::from (processor.liveReadout, active, rawValue (processor, "tuningA4"));
}

void MainView::tickAnalyser()
{
    const float key = rawValue (processor, "key");
    // The finite check comes before the cast, because converting NaN to int is undefined. The
    // scale is set first so that the frame advanced below uses it.
    analyser.setScale (activeScaleMask(), std::isfinite (key) ? (int) key : 0);
    analyser.advanceFrame();
}
} // namespace kelmora::ui
