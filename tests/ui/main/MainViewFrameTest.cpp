/*
 * Drives a MainView through hand-timed frames and checks what its controls show, when they change
 * and which pixels they repaint. Each test changes the processor, settings, parameters or motion
 * record, then calls the harness's frame, which sets the clock and runs the view's tick followed
 * by its control animation. Times are plain numbers in seconds, so expected values can be worked
 * out from the gaps between frames. State shown by the view is mostly derived in tick, so a change
 * has to be followed by at least one frame, while button clicks need their messages dispatched
 * instead. Several expectations depend on the order of steps inside a tick.
 */
#include "ui/main/MainViewHarness.h"

#include "processor/UpdateChecker.h"
#include "support/RepaintRecorder.h"
#include "ui/theme/Easing.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelmora::test::main_view_frame_test
{
using kelmora::test::MainViewHarness;
using kelmora::ui::MainView;

namespace
{
// The harness is a second base, so tests use view, processor, motion and frame as their own
// members. The test framework builds a new fixture for each test, so no state carries over between
// them.
struct MainViewFrame : ::testing::Test, MainViewHarness
{
    /** Frames with reduced motion, so the entrance is over at once and the
        derived states have settled; returns the time of the next frame. */
    double settle (double t = 10.0)
    {
        // This stays set after the call returns. A test that needs the entrance to run later has
        // to switch it off again, as the tick-order test does.
        motion.reduceMotion = true;
        frame (t);
        // One frame is not enough: a step early in the tick can depend on what a later step did in
        // the frame before. A view switched to Manual in the first frame, for example, is dimmed
        // only in the second.
        frame (t + 1.0 / 60.0);
        return t + 2.0 / 60.0;
    }
};

// juce::String's plain const char* constructor expects ASCII, so text with bytes above 127 has to
// be passed as UTF-8 explicitly.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// JUCE keeps a component's alpha in 8 bits, so comparing whole steps avoids float rounding: an
// alpha of 0.4 reads as 102 and full opacity as 255.
int alphaOf (const juce::Component& c)
{
    return juce::roundToInt (c.getAlpha() * 255.0f);
}

/** Counts the moves, resizes and visibility or name changes of every child of a view. */
struct ChildWatch final : juce::ComponentListener
{
    // Listens to the direct children present at this moment; children added later and
    // grandchildren are not counted.
    explicit ChildWatch (juce::Component& parent) : view (parent)
    {
        for (auto* c : view.getChildren())
            c->addComponentListener (this);
    }
    // Walks the view's children again to unregister, so the view must outlive the watch and still
    // hold the same children.
    ~ChildWatch() override
    {
        for (auto* c : view.getChildren())
            c->removeComponentListener (this);
    }
    void componentMovedOrResized (juce::Component&, bool, bool) override { ++events; }
    void componentVisibilityChanged (juce::Component&) override { ++events; }
    void componentNameChanged (juce::Component&) override { ++events; }

    juce::Component& view;
    int events = 0;
};

/** What each child of a view shows besides its pixels: title, tooltip, alpha, enabling, toggle and text. */
juce::StringArray describeChildren (juce::Component& view)
{
    // Complements ChildWatch, which counts no change of alpha, tooltip, enabling, toggle state or
    // button text. Comparing two of these lists shows such changes even where no listener call was
    // counted.
    juce::StringArray out;
    for (auto* c : view.getChildren())
    {
        juce::String line = c->getTitle() + "|" + juce::String (c->getAlpha()) + "|" + juce::String ((int) c->isEnabled());
        // TooltipClient is a separate interface, not a base of Component, so it is found by a
        // cross-cast; a child without it adds no field.
        if (auto* tip = dynamic_cast<juce::TooltipClient*> (c))
            line << "|" << tip->getTooltip();
        if (auto* b = dynamic_cast<juce::Button*> (c))
            line << "|" << b->getButtonText() << "|" << (int) b->getToggleState();
        out.add (line);
    }
    return out;
}

// Has to run before the view under test is built, because the state is read when a view is made.
void writeUpdateState (const juce::String& latest)
{
    juce::PropertiesFile state (kelmora::update::updateStateOptions());
    state.setValue ("latest", latest);
    state.setValue ("lastCheck", juce::String (juce::Time::currentTimeMillis())); // no check is due
    // A fatal assertion returns from this helper only, so the calling test goes on and is still
    // marked as failed.
    ASSERT_TRUE (state.saveIfNeeded());
}
} // namespace

// What each control derived every frame shows, for one processor state per row.
TEST (MainViewControlStates, EachControlShowsTheStateOfItsSource)
{
    // The defaults describe a settled view on an untouched processor. A row with {} expects
    // exactly these; the others change only the differing fields through a lambda called on the
    // spot.
    struct Shown
    {
        bool update = false;
        bool refineEnabled = true, refineOn = true;
        // Becomes 102 only in the rows where the Manual view is active and refinement is either
        // off or unavailable for the algorithm. The same algorithm in the tuner view disables the
        // toggle but dims nothing.
        int correctionAlpha = 255;
        const char* key = "E";
        const char* scale = "Chromatic";
        // shaping stands for three controls checked together: the mode selector, the humanize knob
        // and the smoothing knob.
        bool live = true, formantSwitch = true, formantKnob = true, shaping = true;
        bool rangeLabel = true;
        const char* rangeText = "Range: Listening";
        const char* preset = "Custom";
        const char* kind = "Edited";
        bool onB = false;
        // The literal is split because B is a hex digit and would otherwise be read as part of the
        // \x92 escape.
        const char* copy = "A\xe2\x86\x92" "B";
    };
    using Setup = std::function<void (MainViewHarness&)>;
    struct Row
    {
        const char* name;
        // beforeView runs while no view exists, for state that a new view should find in place.
        // afterView runs after the first frame, for changes that a living view has to follow. An
        // empty function is skipped.
        Setup beforeView, afterView;
        Shown shown;
    };
    const auto manual = [] (MainViewHarness& h) { h.processor.manualSession.setActive (true); };
    const auto rhythmic = [] (MainViewHarness& h)
    { h.processor.manualSession.document.algorithmState.requested = kelmora::manual::AlgorithmKind::rhythmic; };

    const Row rows[] = {
        { "defaults", {}, {}, {} },
        { "a newer version", [] (auto&) { writeUpdateState ("1.0.10"); }, {}, [] { Shown s; s.update = true; return s; }() },
        { "a newer fourth part", [] (auto&) { writeUpdateState ("1.0.4.1"); }, {}, [] { Shown s; s.update = true; return s; }() },
        { "the same version", [] (auto&) { writeUpdateState ("1.0.4"); }, {}, {} },
        { "an unreadable version", [] (auto&) { writeUpdateState ("v2"); }, {}, {} },
        { "checks switched off",
          [] (MainViewHarness& h)
          {
              // 9.0 is above the 1.0.4 that counts as the same version, so only the setting can
              // keep the button hidden.
              writeUpdateState ("9.0");
              h.settings.setValue ("checkForUpdates", false);
          },
          {}, {} },
        { "an events algorithm in the tuner view", rhythmic, {}, [] { Shown s; s.refineEnabled = false; return s; }() },
        { "an events algorithm in the Manual view",
          [&] (MainViewHarness& h) { manual (h); rhythmic (h); }, {},
          [] { Shown s; s.refineEnabled = false; s.correctionAlpha = 102; s.rangeLabel = false; return s; }() },
        { "Manual view, refinement off",
          [&] (MainViewHarness& h) { manual (h); h.processor.manualSession.setLiveAutoTune (false); }, {},
          [] { Shown s; s.refineOn = false; s.correctionAlpha = 102; s.rangeLabel = false; return s; }() },
        { "Manual view, refinement on", manual, {}, [] { Shown s; s.rangeLabel = false; return s; }() },
        { "A natural minor", {},
          [] (MainViewHarness& h) { h.setPlain ("key", 9.0f); h.setPlain ("scale", 2.0f); },
          [] { Shown s; s.key = "A"; s.scale = "Natural Minor"; return s; }() },
        { "Live on", {}, [] (MainViewHarness& h) { h.setPlain ("liveMode", 1.0f); },
          [] { Shown s; s.formantSwitch = false; s.formantKnob = false; return s; }() },
        { "formant shift off", {}, [] (MainViewHarness& h) { h.setPlain ("formantPreserve", 0.0f); },
          [] { Shown s; s.formantKnob = false; return s; }() },
        { "fastest retune with Ultra 5", {},
          [] (MainViewHarness& h) { h.setPlain ("retuneSpeed", 200.0f); h.setPlain ("ultraRetune", 5.0f); },
          [] { Shown s; s.shaping = false; return s; }() },
        { "retune 150 with Ultra 20", {},
          [] (MainViewHarness& h) { h.setPlain ("retuneSpeed", 150.0f); h.setPlain ("ultraRetune", 20.0f); }, {} },
        { "a fixed vocal range", {}, [] (MainViewHarness& h) { h.setPlain ("autoVocalRange", 0.0f); },
          [] { Shown s; s.rangeLabel = false; return s; }() },
        { "the automatic range detecting", {}, [] (MainViewHarness& h) { h.processor.autoRangeState = 1; },
          [] { Shown s; s.rangeText = "Range: Detecting"; return s; }() },
        { "the automatic range decided", {},
          [] (MainViewHarness& h)
          {
              h.processor.autoRangeState = 2;
              // The range in use is named only in state 2; state 1 shows Detecting, and the
              // untouched state shows Listening.
              h.processor.vocalRangeInUse = 2;
          },
          [] { Shown s; s.rangeText = "Range: Soprano"; return s; }() },
        { "a factory preset", {}, [] (MainViewHarness& h) { h.processor.presetManager.applyPreset (2); },
          [] { Shown s; s.preset = "Robotic Trap Vocal"; s.kind = "Factory"; s.scale = "Chromatic"; return s; }() },
        { "a factory preset edited by hand", {},
          [] (MainViewHarness& h)
          {
              h.processor.presetManager.applyPreset (3);
              // One hand edit after loading is enough to lose the preset's name: the row expects
              // the default Custom and Edited again.
              h.setPlain ("humanize", 77.0f);
          },
          {} },
        { "a user preset", {},
          [] (MainViewHarness& h)
          {
              auto& presets = h.processor.presetManager;
              presets.userPresetName = "My Lead";
              // Stores the value the parameter already has, in plain units, so the preset and the
              // processor agree and the row can expect the preset's own name rather than Custom.
              presets.userPresetValues.set ("retuneSpeed", h.parameter ("retuneSpeed").convertFrom0to1 (
                                                               h.parameter ("retuneSpeed").getValue()));
          },
          [] { Shown s; s.preset = "My Lead"; s.kind = "Yours"; return s; }() },
        { "slot B", {}, [] (MainViewHarness& h) { h.processor.abCompare.select (true); },
          [] { Shown s; s.onB = true; s.copy = "B\xe2\x86\x92" "A"; return s; }() },
        { "just copied", {}, [] (MainViewHarness& h) { h.view->copyFlashUntil = h.motion.time + 0.5; },
          [] { Shown s; s.copy = "Copied"; return s; }() },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new harness for each row keeps parameters, session state and presets from leaking into
        // the next.
        MainViewHarness h;
        h.view.reset(); // the update checker is read again by the next view
        if (row.beforeView)
            row.beforeView (h);
        h.makeView();
        // Without this the entrance, which sets alpha after the dimming step, would overwrite the
        // values compared below.
        h.motion.reduceMotion = true;
        h.frame (10.0);
        if (row.afterView)
            row.afterView (h);
        kelmora::test::dispatchPendingMessages(); // the attachments follow the parameters
        // The second of these frames lets steps that depend on the previous frame catch up. Both
        // fall before 10.5, the end of the flash in the row that has just copied, so its text
        // still shows.
        h.frame (10.0 + 1.0 / 60.0);
        h.frame (10.0 + 2.0 / 60.0);

        const auto& s = row.shown;
        auto& v = *h.view;
        EXPECT_EQ (v.updateButton.isVisible(), s.update);
        if (s.update)
        {
            // The prefix stops at "1.0." because it has to fit both versions that show the button,
            // 1.0.10 and 1.0.4.1.
            EXPECT_TRUE (v.updateButton.getTooltip().startsWith ("Tallowmere 1.0."));
            EXPECT_TRUE (v.updateButton.getTooltip().endsWith (" is available. Opens the download page."));
        }
        EXPECT_EQ (v.autoRefineToggle.isEnabled(), s.refineEnabled);
        EXPECT_EQ (v.autoRefineToggle.getToggleState(), s.refineOn);
        EXPECT_EQ (v.autoRefineToggle.getTooltip(),
                   s.refineEnabled ? "Enable automatic refinement of Manual note targets"
                                   : "This source's algorithm edits hits or regions, which have no pitch to refine");
        // The casts give the braced list a single element type, which the loop needs because the
        // controls are of different classes.
        for (juce::Component* c : { (juce::Component*) &v.retuneKnob, (juce::Component*) &v.amountKnob,
                                    (juce::Component*) &v.humanizeKnob, (juce::Component*) &v.smoothingKnob,
                                    (juce::Component*) &v.flexKnob, (juce::Component*) v.modeSelector.get() })
            EXPECT_EQ (alphaOf (*c), s.correctionAlpha) << c->getTitle();
        EXPECT_EQ (v.keyScaleButton.keyText, s.key);
        EXPECT_EQ (v.keyScaleButton.scaleText, s.scale);
        EXPECT_EQ (v.keyScaleButton.getTitle(), juce::String ("Key and scale: ") + s.key + " " + s.scale);
        EXPECT_EQ (v.liveButton.isEnabled(), s.live);
        EXPECT_TRUE (v.liveButton.getTooltip().startsWith ("Live: near-zero latency"));
        EXPECT_EQ (v.formantSwitch.isEnabled(), s.formantSwitch);
        EXPECT_EQ (v.formantKnob.isEnabled(), s.formantKnob);
        EXPECT_EQ (v.modeSelector->isEnabled(), s.shaping);
        EXPECT_EQ (v.humanizeKnob.isEnabled(), s.shaping);
        EXPECT_EQ (v.smoothingKnob.isEnabled(), s.shaping);
        EXPECT_EQ (v.vocalRangeLabel.isVisible(), s.rangeLabel);
        // The text is compared even in rows where the label is hidden, so it must stay up to date
        // while out of sight.
        EXPECT_EQ (v.vocalRangeLabel.getText(), s.rangeText);
        EXPECT_EQ (v.presetButton.presetName, s.preset);
        EXPECT_EQ (v.presetButton.caption, s.kind);
        EXPECT_EQ (v.presetButton.getTitle(), juce::String ("Preset: ") + s.preset);
        EXPECT_EQ (v.slotAButton.getToggleState(), ! s.onB);
        EXPECT_EQ (v.slotBButton.getToggleState(), s.onB);
        EXPECT_EQ (v.copySlotButton.getButtonText(), utf8 (s.copy));
    }
}

TEST_F (MainViewFrame, TheCopiedFlashEndsWithItsTime)
{
    double t = settle();
    // The flash ends 0.1 s after t: the frame at t lies inside it, and the one at t + 0.11 is 0.01
    // s past its end.
    view->copyFlashUntil = t + 0.1;
    frame (t);
    EXPECT_EQ (view->copySlotButton.getButtonText(), "Copied");
    frame (t + 0.11);
    EXPECT_EQ (view->copySlotButton.getButtonText(), utf8 ("A\xe2\x86\x92" "B"));
}

// Each step sees what the steps before it did in the same frame.
TEST_F (MainViewFrame, TickStepsRunInTheirOrder)
{
    // Activity (6) before the CPU sample (11): the first frame with audio shows its load.
    processor.liveReadout.frameCounter = 5;
    processor.liveReadout.cpuLoad = 0.37f;
    frame (10.0);
    // With the two steps swapped, the sample would be taken before this frame's audio had been
    // noticed.
    EXPECT_FLOAT_EQ (view->shownCpuLoad, 0.37f);
    EXPECT_DOUBLE_EQ (view->lastAudioTime, 10.0);

    // The session switches (4) before the range label (9): a switch to the Manual
    // view leaves the label hidden and its cached state false in the same frame.
    makeView();
    // The session becomes active only after the view is built, so a tick has to find the switch,
    // not the constructor.
    processor.manualSession.setActive (true);
    settle (20.0);
    EXPECT_TRUE (view->manualView);
    EXPECT_FALSE (view->vocalRangeLabel.isVisible());
    EXPECT_FALSE (view->rangeLabelShown);

    // The correction dimming (3) before the session switches (4): the frame that
    // switches views dims nothing yet, the next one does.
    processor.manualSession.setActive (false);
    double t = settle (30.0);
    // Both changes come before the same frame, so that frame sees refinement off but still runs
    // its dimming step for the tuner view.
    processor.manualSession.setLiveAutoTune (false);
    processor.manualSession.setActive (true);
    frame (t);
    EXPECT_TRUE (view->manualView);
    EXPECT_EQ (alphaOf (view->retuneKnob), 255);
    frame (t + 1.0 / 60.0);
    EXPECT_EQ (alphaOf (view->retuneKnob), 102);

    // The entrance (13) after the dimming (3): while it runs, its fade wins.
    makeView();
    // settle left reduced motion on; with it the new view would skip the fade checked here.
    motion.reduceMotion = false;
    frame (40.0);
    EXPECT_EQ (alphaOf (view->retuneKnob), 0);
    // The entrance lasts about one second, so this returns near 41.0 and the frame at 42.0 is
    // still later. By then nothing overwrites the dimming, and 102 shows again.
    finishEntrance (40.0 + 1.0 / 60.0);
    frame (42.0);
    EXPECT_EQ (alphaOf (view->retuneKnob), 102);
}

TEST_F (MainViewFrame, ReadoutsAndTheFooterLoadFallToZeroWhenTheAudioStops)
{
    // A processor that kept its rate, as with no audio device running, processes nothing.
    processor.setRateAndBufferSizeDetails (44100.0, 512);
    // The rate is set but the frame counter has not moved, and the counter is what marks audio as
    // running.
    frame (9.0);
    EXPECT_EQ (view->footerStatus(), "Not processing");
    EXPECT_EQ (view->settingsPanel.bottomLine(), "Tallowmere 1.0.4") << "no latency while nothing is processed";

    auto& readout = processor.liveReadout;
    readout.cpuLoad = 0.5f;
    readout.frameCounter = 1;
    frame (10.0);
    EXPECT_FLOAT_EQ (view->shownCpuLoad, 0.5f);
    EXPECT_TRUE (view->footerStatus().startsWith ("Latency ")) << view->footerStatus();
    // The load is a fraction, so 0.5 reads as 50.0%, and the 44100 set above reads as 44.1 kHz.
    EXPECT_TRUE (view->footerStatus().endsWith (utf8 ("44.1 kHz  \xc2\xb7  CPU 50.0%"))) << view->footerStatus();
    EXPECT_TRUE (view->settingsPanel.bottomLine().contains ("latency ")) << view->settingsPanel.bottomLine();
    readout.cpuLoad = 0.25f;
    readout.frameCounter = 2;
    // Only 0.2 s have passed since the sample at 10.0, so the old load stays. The counter did
    // move, though, so this frame still counts as the latest audio.
    frame (10.2); // too soon for another sample
    EXPECT_FLOAT_EQ (view->shownCpuLoad, 0.5f);
    // Now 0.26 s after the last sample, a new one is due. The counter is left alone from here on,
    // so the time since the last audio grows.
    frame (10.26);
    EXPECT_FLOAT_EQ (view->shownCpuLoad, 0.25f) << "the counter moved 0.06 s ago";
    frame (10.52);
    EXPECT_FLOAT_EQ (view->shownCpuLoad, 0.0f) << "no detector frame for 0.32 s";
    EXPECT_EQ (view->footerStatus(), "Not processing");
    // Frames without a counter change leave this at the last frame that saw one.
    EXPECT_DOUBLE_EQ (view->lastAudioTime, 10.2);
}

TEST_F (MainViewFrame, EntranceGroupsRiseAndFadeInByTheirDelays)
{
    // The entrance is timed from the view's first frame, not from its construction.
    frame (10.0);
    EXPECT_DOUBLE_EQ (view->introStart, 10.0);
    const auto expectAt = [&] (juce::Component& c, double delay, double at)
    {
        // Each group runs for 0.6 s after its own delay. The mode selector at 10.3, for example,
        // has progress (0.3 - 0.07) / 0.6, about 0.38, before easing.
        const float e = kelmora::ui::theme::easeOut ((float) ((at - 10.0 - delay) / 0.6));
        EXPECT_EQ (alphaOf (c), juce::jlimit (0, 255, (int) std::lround (e * 255.0f))) << c.getTitle() << " at " << at;
        // A group starts below its place, since positive y points down, and climbs by up to 10
        // pixels. From progress 1 on the offset must be zero.
        const float rise = (at - 10.0 - delay) / 0.6 < 1.0 ? (1.0f - e) * 10.0f : 0.0f;
        EXPECT_NEAR (c.getTransform().getTranslationY(), rise, 1e-4) << c.getTitle() << " at " << at;
    };
    // The first pass repeats the time 10.0 with an interval of zero, which must not restart
    // anything. At 10.99 even the last group tested is at rest, since 0.35 + 0.6 = 0.95, yet the
    // entrance is not marked done until 11.0.
    for (double at : { 10.0, 10.3, 10.6, 10.99 })
    {
        frame (at);
        expectAt (view->presetButton, 0.0, at);
        expectAt (*view->modeSelector, 0.07, at);
        expectAt (view->analyser, 0.14, at);
        expectAt (view->retuneKnob, 0.24, at);
        expectAt (view->godModeKnob, 0.30, at);
        expectAt (view->outputMeter, 0.35, at);
        EXPECT_FALSE (view->introDone);
    }
    frame (11.0);
    EXPECT_TRUE (view->introDone);
    for (auto* c : view->getChildren())
        EXPECT_TRUE (c->getTransform().isIdentity()) << c->getTitle();
    EXPECT_EQ (alphaOf (view->outputMeter), 255);
}

TEST_F (MainViewFrame, AFrameWithNothingChangedRepaintsNothing)
{
    kelmora::test::RepaintRecorder window (*view);
    double t = settle();
    frame (t);
    // Drops everything painted while settling, so that only the next frame is measured.
    window.repainted.clear();
    {
        // The inner scope unregisters this watch before the switch to the Manual view below moves
        // and hides children.
        ChildWatch watch (*view);
        const auto before = describeChildren (*view);
        frame (t + 1.0 / 60.0);
        EXPECT_EQ (watch.events, 0);
        EXPECT_EQ (describeChildren (*view), before);
    }
    EXPECT_TRUE (window.repainted.isEmpty()) << window.repainted.getBounds().toString();

    // The Manual view with the tune controls shown.
    processor.manualSession.setGraphExpanded (false);
    processor.manualSession.setActive (true);
    view->setSize (1200, 760);
    // The recording window is resized along with the view so that it still covers all of it.
    window.setSize (1200, 760);
    t = settle (20.0);
    frame (t);
    EXPECT_TRUE (view->manualView);
    EXPECT_TRUE (view->graphDivider.isVisible());
    window.repainted.clear();
    ChildWatch watch (*view);
    frame (t + 1.0 / 60.0);
    EXPECT_EQ (watch.events, 0);
    EXPECT_TRUE (window.repainted.isEmpty()) << window.repainted.getBounds().toString();
}

// A changed source repaints the control that shows it, and nothing else.
/** The area of the analyser's twelve keys, in the view's coordinates. */
static juce::Rectangle<int> analyserKeys (kelmora::ui::MainView& v)
{
    // JUCE's getUnion ignores an empty rectangle, so the starting value does not pull the view's
    // origin into the result.
    juce::Rectangle<int> area;
    for (auto& key : v.analyser.keys)
        area = area.getUnion (key.getBoundsInParent() + v.analyser.getPosition());
    return area;
}

TEST_F (MainViewFrame, AChangeRepaintsOnlyWhatShowsIt)
{
    kelmora::test::RepaintRecorder window (*view);
    struct Row
    {
        const char* name;
        std::function<void()> change;
        juce::Rectangle<int> area;
    };
    auto& v = *view;
    // The areas are read here, before the first frame, so they hold only as long as settling and
    // the rows themselves leave the layout alone.
    const Row rows[] = {
        { "a user preset", [&] { processor.presetManager.userPresetName = "Mine"; }, v.presetButton.getBounds() },
        // The dial's keyboard moves its root and scale notes with the key.
        { "the key", [&] { setPlain ("key", 0.0f); }, v.keyScaleButton.getBounds().getUnion (analyserKeys (v)) },
        { "the range state", [&] { processor.autoRangeState = 1; }, v.vocalRangeLabel.getBounds() },
        { "a copy", [&] { v.copyFlashUntil = motion.time + 1.0; }, v.copySlotButton.getBounds() },
        { "the bypass", [&] { motion.bypassBlend = 0.3f; }, v.getLocalBounds() },
        { "the CPU sample", [&] { motion.time += 0.3; }, v.footerArea },
    };
    double t = settle();
    // Changes are not undone, so each row builds on those before it. The copy flash, for instance,
    // is still running in the CPU row about 0.4 s later, so its end adds no repaint there.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Two frames absorb whatever the previous row left to follow before recording starts.
        frame (t);
        frame (t + 1.0 / 60.0);
        t += 2.0 / 60.0;
        window.repainted.clear();
        // The clock is moved before the change because some changes read it; the copy flash is set
        // relative to this time.
        motion.time = t;
        row.change();
        t = motion.time; // the CPU row moves the clock
        // Makes the harness compute an interval of one 60 Hz frame even after the CPU row's jump
        // of 0.3 s, which would otherwise give the capped 0.1.
        lastFrame = t - 1.0 / 60.0;
        frame (t);
        // Compares bounding boxes: nothing outside the area was repainted and the repaints reach
        // all its edges, but gaps inside would not be noticed.
        EXPECT_EQ (window.repainted.getBounds(), row.area);
        t += 1.0 / 60.0;
    }
}

TEST_F (MainViewFrame, ViewButtonsWriteTheOwnSessionAndSwitchTheView)
{
    auto& session = processor.manualSession;
    std::vector<bool> switched;
    view->onViewSwitched = [&] (bool manual) { switched.push_back (manual); };
    view->setSize (1200, 760); // as the editor makes it for the Manual view
    const auto click = [] (juce::Button& b)
    {
        // triggerClick only posts the click, so nothing has happened until the messages are
        // dispatched.
        b.triggerClick();
        kelmora::test::dispatchPendingMessages();
    };
    auto& v = *view;

    // Counted relative to this start, so changes made during construction do not matter.
    const int changes = session.changeCount;
    click (v.manualViewButton);
    EXPECT_TRUE (session.active.load());
    EXPECT_EQ (session.changeCount, changes + 1);
    // No frame has run yet in this test, so the click itself switches the view instead of leaving
    // it to the next tick.
    EXPECT_TRUE (v.manualView);
    EXPECT_TRUE (v.manualViewButton.getToggleState());
    EXPECT_FALSE (v.tunerViewButton.getToggleState());
    EXPECT_TRUE (v.workspace->isVisible());
    for (juce::Component* c : { (juce::Component*) &v.analyser, (juce::Component*) &v.scaleFinderButton,
                                (juce::Component*) &v.vocalRangeBox, (juce::Component*) &v.vocalRangeLabel })
        EXPECT_FALSE (c->isVisible()) << c->getTitle();
    EXPECT_EQ (switched, std::vector<bool> ({ true }));

    click (v.manualViewButton); // again: every step runs again
    EXPECT_EQ (session.changeCount, changes + 2);
    EXPECT_EQ (switched, std::vector<bool> ({ true, true }));

    // The graph starts expanded; the button shows the tune controls and back.
    ASSERT_TRUE (v.graphExpanded);
    EXPECT_FALSE (v.retuneKnob.isVisible());
    click (v.tuneControlsButton);
    EXPECT_FALSE (session.graphExpanded.load());
    EXPECT_TRUE (v.retuneKnob.isVisible());
    // In a view 760 high the card is 406 with the tune controls shown and 656 without them, so
    // they take 250 pixels from it.
    EXPECT_EQ (v.mainCard.getHeight(), 406);
    click (v.tuneControlsButton);
    EXPECT_TRUE (session.graphExpanded.load());
    EXPECT_FALSE (v.retuneKnob.isVisible());
    EXPECT_EQ (v.mainCard.getHeight(), 656);

    click (v.autoRefineToggle);
    EXPECT_FALSE (session.liveAutoTune.load());
    click (v.autoRefineToggle);
    EXPECT_TRUE (session.liveAutoTune.load());

    // Back to the tuner view: the analyser and knobs return, and the range label
    // on the next frame because the automatic range is on.
    click (v.tunerViewButton);
    EXPECT_FALSE (session.active.load());
    EXPECT_FALSE (v.manualView);
    EXPECT_TRUE (v.analyser.isVisible());
    for (auto* knob : v.knobs())
        EXPECT_TRUE (knob->isVisible()) << knob->getTitle();
    EXPECT_FALSE (v.vocalRangeLabel.isVisible());
    frame (10.0);
    EXPECT_TRUE (v.vocalRangeLabel.isVisible());
    EXPECT_EQ (switched.back(), false);

    // With a fixed range it stays hidden.
    click (v.manualViewButton);
    // Changed while the Manual view is up, so the way back has to use the parameter's present
    // value and not what the label showed before.
    setPlain ("autoVocalRange", 0.0f);
    click (v.tunerViewButton);
    frame (10.1);
    EXPECT_FALSE (v.vocalRangeLabel.isVisible());
}

TEST_F (MainViewFrame, ARestoredSessionSwitchesTheViewOnTheNextFrame)
{
    std::vector<bool> switched;
    view->onViewSwitched = [&] (bool manual) { switched.push_back (manual); };
    view->setSize (1200, 760);
    double t = settle();
    // Sets the session directly, with no button click, so the view can learn of it only by
    // comparing states in its tick.
    processor.manualSession.setActive (true);
    processor.manualSession.setGraphExpanded (false);
    // One frame has to pick up both flags: the view switches and the graph collapses together,
    // with a single callback.
    frame (t);
    EXPECT_TRUE (view->manualView);
    EXPECT_FALSE (view->graphExpanded);
    EXPECT_TRUE (view->graphDivider.isVisible());
    EXPECT_EQ (switched, std::vector<bool> ({ true }));
    frame (t + 1.0 / 60.0);
    EXPECT_EQ (switched.size(), 1u) << "nothing left to follow";
}
} // namespace kelmora::test::main_view_frame_test
