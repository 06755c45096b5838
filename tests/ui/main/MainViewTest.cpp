/*
 * Checks that the main view's controls and the processor's parameters agree in both directions.
 * The fixture gives each test a new processor, settings and view, and the tests read the view's
 * members directly. One group looks at the state right after construction: texts, focus, stacking
 * order and stored settings. The other sets parameters as a host would and reads the controls, or
 * works the controls and reads back the begin, change and end events that a recorder listening to
 * the processor has collected. Attach that recorder only after the starting values are set, or the
 * preparation is counted too.
 */
#include "ui/main/MainView.h"

#include "support/DesktopMouse.h"
#include "support/GestureRecorder.h"
#include "support/HomeSandbox.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using kelmora::test::GestureRecorder;
using kelmora::ui::MainView;

namespace
{
// The order of the members matters. They are built from top to bottom, so the sandbox and the
// message thread exist before the processor and the settings, and destroyed in reverse, so the
// view goes before the processor, motion and settings it was given by reference.
struct MainViewFixture : ::testing::Test
{
    kelmora::test::HomeSandbox home;
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    kelmora::ui::theme::Motion motion;
    juce::PropertiesFile settings { userSettingsOptions() };
    std::unique_ptr<MainView> view;

    MainViewFixture()
    {
        view = std::make_unique<MainView> (processor, motion, settings);
        view->setSize (820, 820); // the tuner view's design size
    }

    // The id must name an existing parameter, because the lookup returns null for an unknown one
    // and the result is dereferenced at once.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }
    // Converts the normalised 0 to 1 value back to the parameter's own units, so tests can compare
    // with figures such as 2 for a vocal range.
    float plain (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }
};

// Asks through the tooltip interface, so one function serves buttons, knobs and plain components
// alike; a component without that interface gives an empty string.
juce::String tooltipOf (juce::Component& c)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
        return client->getTooltip();
    return {};
}
} // namespace

TEST_F (MainViewFixture, EveryControlCarriesItsTextTitleTooltipAndState)
{
    auto& v = *view;
    struct Row
    {
        juce::Component* control;
        const char* text; // button text; nullptr for other controls
        const char* title;
        // Compared as a prefix, so the rest of a tooltip can be reworded without touching the
        // table.
        const char* tooltipStart;
        bool visible;
    };
    // Texts are UTF-8 bytes and are wrapped in CharPointer_UTF8 when compared. The copy button's
    // literal is split before its B because B is a hex digit and would otherwise be read as part
    // of the \x92 escape.
    const Row rows[] = {
        { &v.prevPresetButton, "Previous preset", "Previous preset", "Previous preset", true },
        { &v.nextPresetButton, "Next preset", "Next preset", "Next preset", true },
        { &v.presetButton, "Preset", "Preset", "", true },
        { &v.savePresetButton, "Save preset", "Save preset", "Save preset", true },
        { &v.settingsButton, "Settings", "Settings", "Settings", true },
        { &v.bypassButton, "Bypass", "Bypass", "", true },
        { &v.slotAButton, "A", "Compare slot A", "", true },
        { &v.slotBButton, "B", "Compare slot B", "", true },
        { &v.copySlotButton, "A\xe2\x86\x92" "B", "Copy to the other slot", "Copy these settings to the other slot", true },
        { &v.liveButton, "Live", "Live mode", "Live: near-zero latency (about 0.1 ms)", true },
        { &v.keyScaleButton, "Key and scale", "Key and scale", "Key and scale. The keyboard beside", true },
        { &v.vocalRangeBox, nullptr, "Vocal Range", "Auto follows the singer live from the DAW audio", true },
        { &v.vocalRangeLabel, nullptr, "", "Auto range follows the singer live", false },
        { &v.scaleFinderButton, "Scale Finder", "Scale Finder", "Scale Finder \xe2\x80\x94 Automatically detect", true },
        { v.modeSelector.get(), nullptr, "Correction mode", "", true },
        { &v.formantSwitch, "Formant shift", "Formant shift", "Formant shift on / off", true },
        { &v.analyser, nullptr, "Live pitch analyser", "Pitch error relative to the nearest note.", true },
        { &v.retuneKnob, nullptr, "Retune Speed", "200 to 0 ms sets retune time.", true },
        { &v.amountKnob, nullptr, "Correction Amount", "Strength of pitch correction.", true },
        { &v.humanizeKnob, nullptr, "Humanize", "Keeps some movement around", true },
        { &v.smoothingKnob, nullptr, "Smoothing", "Extra glide when the voice moves", true },
        { &v.flexKnob, nullptr, "Flex Tune", "Preserve movement between scale notes.", true },
        { &v.godModeKnob, nullptr, "GodMode", "Adds subtle tape saturation", true },
        { &v.formantKnob, nullptr, "Formant Shift", "Moves the vocal's formants", true },
        { &v.inputKnob, nullptr, "Input Gain", "Level into the tuner", true },
        { &v.mixKnob, nullptr, "Dry/Wet", "Blend of the tuned and the original voice.", true },
        { &v.outputKnob, nullptr, "Output Gain", "Level out of the plug-in.", true },
        { &v.inputMeter, nullptr, "", "Click to clear the clip light", true },
        { &v.outputMeter, nullptr, "", "Click to clear the clip light", true },
        { &v.tunerViewButton, "Auto", "", "Real-time correction of the incoming vocal", true },
        { &v.manualViewButton, "Manual", "", "Beta: edit the notes of a recorded vocal", true },
        { &v.tuneControlsButton, "Show Pitch Correction", "", "Show or hide tuning controls", false },
        { &v.autoRefineToggle, "Auto Refine", "", "Enable automatic refinement", false },
        { &v.tempoNoticeButton, "", "", "The host's tempo changed after this vocal came in.", false },
        { &v.updateButton, "Update", "", "", false },
        { &v.graphDivider, nullptr, "", "", false },
    };
    for (const auto& row : rows)
    {
        // Stops the test before the dereferences below; the mode selector is held through a smart
        // pointer and could be null.
        ASSERT_NE (row.control, nullptr);
        const auto tip = tooltipOf (*row.control);
        // The start of the tooltip tells rows apart when their title is empty, as with the two
        // meters.
        SCOPED_TRACE (juce::String (row.title) + " / " + tip.substring (0, 30));
        EXPECT_EQ (row.control->getParentComponent(), view.get());
        auto* button = dynamic_cast<juce::Button*> (row.control);
        if (row.text != nullptr && button != nullptr)
        {
            EXPECT_EQ (button->getButtonText(), juce::String (juce::CharPointer_UTF8 (row.text)));
        }
        EXPECT_EQ (row.control->getTitle(), juce::String (juce::CharPointer_UTF8 (row.title)));
        EXPECT_TRUE (tip.startsWith (juce::String (juce::CharPointer_UTF8 (row.tooltipStart))));
        EXPECT_EQ (row.control->isVisible(), row.visible);
        // Buttons other than the update button, the range box and the knobs must be reachable by
        // keyboard, yet a mouse click on them must not take the focus. The meters, the analyser
        // and the divider are left out of this rule.
        const bool knob = dynamic_cast<kelmora::ui::Knob*> (row.control) != nullptr;
        if ((button != nullptr && row.control != &v.updateButton) || row.control == &v.vocalRangeBox || knob)
        {
            EXPECT_TRUE (row.control->getWantsKeyboardFocus());
            EXPECT_FALSE (row.control->getMouseClickGrabsKeyboardFocus());
        }
    }

    // Knob settings only some knobs have.
    EXPECT_EQ (v.retuneKnob.minLabel, "SLOW");
    EXPECT_EQ (v.retuneKnob.maxLabel, "FAST");
    EXPECT_EQ (v.formantKnob.labelInset, 28);
    EXPECT_TRUE (v.godModeKnob.emphasised);
    EXPECT_TRUE (v.godModeKnob.name.isEmpty());
    // Comparing two booleans tests both directions at once. For Retune the labels are set, so the
    // left side is false, and so is the right; for another knob both must be true. A label, inset
    // or emphasis that spreads to a second knob therefore fails here.
    for (auto* knob : v.knobs())
    {
        EXPECT_EQ (knob->minLabel.isEmpty() && knob->maxLabel.isEmpty(), knob != &v.retuneKnob);
        EXPECT_EQ (knob->labelInset == 0, knob != &v.formantKnob);
        EXPECT_EQ (knob->emphasised, knob == &v.godModeKnob);
    }
    EXPECT_EQ (v.inputKnob.unit, parameter ("inputGain").getLabel());

    // Switches and the first session state.
    EXPECT_TRUE (v.tunerViewButton.getToggleState());
    EXPECT_FALSE (v.manualViewButton.getToggleState());
    EXPECT_EQ (v.autoRefineToggle.getToggleState(), processor.manualSession.liveAutoTune.load());
    // The toggle is on even though the table above expects this button to be hidden at first.
    EXPECT_TRUE (v.updateButton.getToggleState());
    // The casts give the braced list a single element type. A property that was never set reads as
    // false, so a forgotten flag fails as well.
    for (auto* flagged : { (juce::Component*) &v.slotAButton, (juce::Component*) &v.slotBButton,
                           (juce::Component*) &v.tunerViewButton, (juce::Component*) &v.manualViewButton })
        for (const char* property : { "flat", "accentOn", "bold" })
            EXPECT_TRUE ((bool) flagged->getProperties()[property]) << property;
    EXPECT_EQ ((int) v.copySlotButton.getProperties()["fontSize"], 11);
    EXPECT_TRUE ((bool) v.liveButton.getProperties()["accentOn"]);
    ASSERT_NE (v.workspace, nullptr);
    EXPECT_FALSE (v.workspace->isVisible());
    EXPECT_EQ (v.boundSession, &processor.manualSession);

    // Z-order: the knobs stack in attachment order with Retune on top, under the meters.
    const auto z = [&] (juce::Component& c) { return view->getIndexOfChildComponent (&c); };
    EXPECT_LT (z (v.analyser), z (v.humanizeKnob));
    EXPECT_LT (z (v.humanizeKnob), z (v.amountKnob));
    EXPECT_LT (z (v.godModeKnob), z (v.retuneKnob));
    EXPECT_LT (z (v.retuneKnob), z (v.inputMeter));
    EXPECT_GT (z (v.formantSwitch), z (v.retuneKnob)) << "the switch inside the Formant knob takes its own clicks";
    EXPECT_LT (z (v.manualViewButton), z (*v.workspace));
    EXPECT_LT (z (*v.workspace), z (v.updateButton));
}

TEST_F (MainViewFixture, SettingsAreRepairedAndClampedAtConstruction)
{
    // Read before the loop below writes to the same settings, so these are the values for the view
    // the fixture built.
    EXPECT_EQ (settings.getValue ("autoVisualizerStyle"), "dial3d");
    EXPECT_EQ (view->graphHeight, 506);

    struct Case
    {
        const char* style;
        int storedHeight, graphHeight;
    };
    // Heights are held between 300 and 1200: 100 is raised to 300, 5000 is cut to 1200 and 700
    // passes unchanged. The style is expected to read back just as it was written.
    for (const auto& c : { Case { "classic", 100, 300 }, Case { "odd", 5000, 1200 }, Case { "blueAura", 700, 700 } })
    {
        settings.setValue ("autoVisualizerStyle", c.style);
        settings.setValue ("manualGraphHeight", c.storedHeight);
        // Must come after both writes, since the stored values are taken up during construction.
        // It also shows the view's own starting size, which the fixture's view has had replaced by
        // setSize.
        MainView another (processor, motion, settings);
        EXPECT_EQ (settings.getValue ("autoVisualizerStyle"), c.style);
        EXPECT_EQ (another.graphHeight, c.graphHeight);
        EXPECT_EQ (another.getWidth(), 1200);
        EXPECT_EQ (another.getHeight(), 760);
    }
}

TEST_F (MainViewFixture, VocalRangeBoxShowsAndWritesBothParametersAsSeparateGestures)
{
    auto& box = view->vocalRangeBox;
    // Item 4 is Auto; the fixed ranges use the parameter value plus one, so Soprano is 0 and item
    // 1, and Low Male is 2 and item 3.
    EXPECT_EQ (box.getSelectedId(), (int) plain ("autoVocalRange") >= 1 ? 4 : juce::roundToInt (plain ("vocalRange")) + 1);

    parameter ("autoVocalRange").setValueNotifyingHost (1.0f);
    // Changes the fixed range while Auto is on. The box must go on showing Auto, and show the
    // stored range once Auto is switched off.
    parameter ("vocalRange").setValueNotifyingHost (parameter ("vocalRange").convertTo0to1 (2.0f));
    EXPECT_EQ (box.getText(), "Auto") << "Auto whatever the fixed range holds";
    parameter ("autoVocalRange").setValueNotifyingHost (0.0f);
    EXPECT_EQ (box.getText(), "Low Male");

    // Created after the parameter writes above, so that it records only what the box itself
    // causes.
    GestureRecorder host (processor);
    const int range = parameter ("vocalRange").getParameterIndex();
    const int automatic = parameter ("autoVocalRange").getParameterIndex();

    // Synchronous notification makes the box write its parameters before the next line reads them.
    box.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain ("autoVocalRange"), 1.0f);
    EXPECT_EQ (host.count (GestureRecorder::Kind::begin, range), 0) << "Auto writes only the automatic switch";
    EXPECT_EQ (host.count (GestureRecorder::Kind::begin, automatic), 1);

    host.events.clear();
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain ("vocalRange"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("autoVocalRange"), 0.0f);
    // Fatal on a mismatch, because the loop below indexes six events.
    ASSERT_EQ (host.events.size(), 6u);
    const GestureRecorder::Kind order[] = { GestureRecorder::Kind::begin, GestureRecorder::Kind::change,
                                            GestureRecorder::Kind::end };
    // The range's whole gesture must finish before the automatic switch's begins. Event 4, for
    // example, has 4 % 3 = 1, a change, and belongs to the automatic switch because 4 is not below
    // 3.
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (host.events[i].kind, order[i % 3]) << i;
        EXPECT_EQ (host.events[i].index, i < 3 ? range : automatic) << i;
    }
    EXPECT_EQ (box.getText(), "Soprano");
}

TEST_F (MainViewFixture, HostChangesMoveTheirControls)
{
    struct Case
    {
        const char* id;
        juce::Component* control;
        float plainValue;
    };
    auto& v = *view;
    const Case cases[] = {
        { "humanize", &v.humanizeKnob, 40.0f },   { "correctionAmount", &v.amountKnob, 55.0f },
        { "smoothing", &v.smoothingKnob, 30.0f }, { "inputGain", &v.inputKnob, -6.0f },
        { "formantShift", &v.formantKnob, 3.0f }, { "dryWet", &v.mixKnob, 70.0f },
        { "outputGain", &v.outputKnob, 4.0f },    { "flexTune", &v.flexKnob, 20.0f },
        { "godMode", &v.godModeKnob, 80.0f },     { "retuneSpeed", &v.retuneKnob, 120.0f },
        { "bypass", &v.bypassButton, 1.0f },      { "liveMode", &v.liveButton, 1.0f },
        { "formantPreserve", &v.formantSwitch, 1.0f },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);
        p.setValueNotifyingHost (p.convertTo0to1 (c.plainValue));
        // Lets queued messages run, so that a control updated asynchronously has caught up before
        // it is read.
        kelmora::test::dispatchPendingMessages();
        v.tick(); // the bypass button follows on the next frame
        // The expected figure is read back from the parameter instead of taken from the table, so
        // any rounding to the parameter's steps applies to both sides.
        if (auto* slider = dynamic_cast<juce::Slider*> (c.control))
            EXPECT_NEAR (slider->getValue(), p.convertFrom0to1 (p.getValue()), 1e-3) << c.id;
        else
            EXPECT_TRUE (dynamic_cast<juce::Button*> (c.control)->getToggleState()) << c.id;
    }
}

TEST_F (MainViewFixture, DraggingAKnobOrClickingASwitchIsOneHostGesture)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    auto& v = *view;
    struct Case
    {
        const char* id;
        juce::Component* control;
        bool drag;
    };
    const Case cases[] = {
        { "humanize", &v.humanizeKnob, true },    { "correctionAmount", &v.amountKnob, true },
        { "smoothing", &v.smoothingKnob, true },  { "inputGain", &v.inputKnob, true },
        { "formantShift", &v.formantKnob, true }, { "dryWet", &v.mixKnob, true },
        { "outputGain", &v.outputKnob, true },    { "flexTune", &v.flexKnob, true },
        { "godMode", &v.godModeKnob, true },      { "retuneSpeed", &v.retuneKnob, true },
        { "bypass", &v.bypassButton, false },     { "liveMode", &v.liveButton, false },
        { "formantPreserve", &v.formantSwitch, false },
    };
    kelmora::test::DesktopMouse mouse (v);
    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);
        // Starts from the default before the recorder exists, so this write is not counted as part
        // of the gesture.
        p.setValueNotifyingHost (p.getDefaultValue());
        kelmora::test::dispatchPendingMessages();
        const float before = p.getValue();
        GestureRecorder host (processor);
        const auto centre = c.control->getBounds().getCentre().toFloat();
        // Knobs: a press in the middle and a drag upward; switches: one click.
        mouse.move (centre);
        if (c.drag)
        {
            const float start = c.control->getY() + c.control->getHeight() * 0.45f;
            mouse.press ({ centre.x, start });
            // Ten steps of 4 pixels. The side is chosen from the current value: above 0.5 the
            // pointer goes below the press point, otherwise above it. A fixed direction could
            // leave a knob that already rests at that end of its range unmoved.
            for (int dy = 4; dy <= 40; dy += 4)
                mouse.drag ({ centre.x, start + (p.getValue() > 0.5f ? (float) dy : -(float) dy) });
            mouse.release ({ centre.x, start + 40.0f });
        }
        else
        {
            // The switch's centre is worked out in floating point, which keeps the half pixel that
            // integer bounds drop: a height of 15 at y 10 gives 17.5 instead of 17.
            mouse.click (c.control == &v.formantSwitch ? c.control->getBounds().toFloat().getCentre() : centre);
        }
        const int index = p.getParameterIndex();
        EXPECT_NE (p.getValue(), before) << c.id;
        // Exactly one begin and one end, however many changes lie between them, and the last value
        // reported must be the one the parameter holds.
        EXPECT_EQ (host.count (GestureRecorder::Kind::begin, index), 1) << c.id;
        EXPECT_EQ (host.count (GestureRecorder::Kind::end, index), 1) << c.id;
        EXPECT_GT (host.count (GestureRecorder::Kind::change, index), 0) << c.id;
        EXPECT_FLOAT_EQ (host.lastValue (index), p.getValue()) << c.id;
        mouse.leave();
    }
}
