/*
 * Builds the editor's main component and connects its controls to the processor's parameters. The
 * constructor runs the build and wire steps in a fixed order, since some use what earlier ones
 * created, and sets the size last. Most controls stay in step through JUCE attachments, which
 * carry changes both ways; Vocal Range and Bypass write through writeParameter() instead. Setting
 * those two from code is done without notification, so showing a value does not write it back to
 * the host.
 */
#include "ui/main/MainView.h"

#include "ui/main/KeyboardFocus.h"
#include "ui/main/ControlStates.h"
#include "ui/main/ParameterValues.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

namespace kelmora::ui
{
namespace
{
// Marks the component with named true properties. Nothing here clears a flag, so a second call
// adds to those already set.
void setFlags (juce::Component& component, std::initializer_list<const char*> names)
{
    for (const auto* name : names)
        component.getProperties().set (name, true);
}

// For attachments that need a reference rather than an id. The id must exist in the tree, as the
// assertion is checked in debug builds only.
juce::RangedAudioParameter& parameter (KelmoraAudioProcessor& processor, const char* id)
{
    auto* found = processor.apvts.getParameter (id);
    jassert (found != nullptr); // every id used here is a fixed member of the tree
    return *found;
}

const juce::String keyScaleTooltip = "Key and scale. The keyboard beside the pitch view also sets the root (click) "
                                     "and adds or removes notes (Shift-click).";
const juce::String vocalRangeTooltip =
    "Auto follows the singer live from the DAW audio: it starts broad and narrows once the register is clear. No "
    "scan needed. Soprano 130-1000 Hz, Alto/Tenor 65-1000 Hz and Low Male 65-500 Hz stay fixed until Auto is "
    "chosen again.";
const juce::String rangeLabelTooltip = "Auto range follows the singer live: it starts broad and narrows to Low Male "
                                       "or Soprano once the register is clear.";
} // namespace

MainView::MainView (KelmoraAudioProcessor& owner, const theme::Motion& m, juce::PropertiesFile& userSettings)
    : processor (owner),
      motion (m),
      settings (userSettings),
      bypassButton ("Bypass", m),
      analyser (m),
      retuneKnob ("Retune", Knob::Size::large, m),
      amountKnob ("Amount", Knob::Size::large, m),
      humanizeKnob ("Humanize", Knob::Size::small, m),
      smoothingKnob ("Smoothing", Knob::Size::small, m),
      flexKnob ("Flex", Knob::Size::small, m),
      godModeKnob ("", Knob::Size::large, m),
      formantKnob ("Formant", Knob::Size::small, m),
      inputKnob ("Input", Knob::Size::small, m),
      mixKnob ("Mix", Knob::Size::small, m),
      outputKnob ("Output", Knob::Size::small, m)
{
    setWantsKeyboardFocus (true);

    // Stores the default only while the key is absent, so a style the user has chosen survives.
    if (! settings.containsKey ("autoVisualizerStyle"))
        settings.setValue ("autoVisualizerStyle", "dial3d");
    // With nothing stored the height is 506. Stored values are clamped, so 100 becomes 300 and
    // 2000 becomes 1200.
    graphHeight = juce::jlimit (300, 1200, settings.getIntValue ("manualGraphHeight", 506));
    graphExpanded = processor.manualSession.graphExpanded.load();

    // The tune row comes before the knobs because buildKnobs() raises formantSwitch, which must
    // already be a child of this view.
    buildHeader();
    buildTuneRow();
    buildKnobs();
    buildManualControls();
    wireKeyScaleControls();
    wirePresetControls();

    wireViewControls();
    buildTempoControls();
    wireSettingsPanel();

    updateChecker->checkIfDue (settings.getBoolValue ("checkForUpdates", true));
    // Comes last because setSize() calls resized() at once, and the layout needs children created
    // above, such as modeSelector and the workspace.
    setSize (1200, 760);
}

MainView::~MainView()
{
    // The workspace (and with it the note roll) goes with the members, in
    // reverse order of declaration: after the panels and the tempo controls,
    // before the knobs, meters and buttons.
    graphDivider.removeMouseListener (this);
    settingsPanel.roll = nullptr; // the panel lets go of the roll before the workspace goes
    settingsPanel.refreshGraph();
}

// The panel is added hidden and stays a child for the life of the view. The button only shows it
// and brings it to the front with keyboard focus.
void MainView::wireSettingsPanel()
{
    settingsButton.onClick = [this]
    {
        settingsPanel.setVisible (true);
        settingsPanel.toFront (true);
    };
    settingsPanel.onSettingsChanged = [this] { settingsChanged(); };
    addChildComponent (settingsPanel);
}

// The order differs from the slots of knobAttachments, where 0 is Humanize and Retune has none, so
// an index into one must not be used for the other. The pointers refer to members and are not
// owned.
std::array<Knob*, 10> MainView::knobs()
{
    return { &retuneKnob, &amountKnob, &humanizeKnob, &smoothingKnob, &flexKnob,
             &godModeKnob, &formantKnob, &inputKnob, &mixKnob, &outputKnob };
}

void MainView::buildHeader()
{
    // The casts give the list one element type, since the buttons are of different classes.
    for (juce::Component* c : { (juce::Component*) &prevPresetButton, (juce::Component*) &nextPresetButton,
                                (juce::Component*) &presetButton, (juce::Component*) &savePresetButton,
                                (juce::Component*) &settingsButton, (juce::Component*) &bypassButton })
    {
        keyboardFocusOnly (*c);
        addAndMakeVisible (*c);
    }

    for (auto* slot : { &slotAButton, &slotBButton })
    {
        setFlags (*slot, { "flat", "accentOn", "bold" });
        keyboardFocusOnly (*slot);
        addAndMakeVisible (*slot);
    }
    slotAButton.setTitle ("Compare slot A");
    slotBButton.setTitle ("Compare slot B");

    setFlags (copySlotButton, { "flat", "dim" });
    copySlotButton.getProperties().set ("fontSize", 11);
    copySlotButton.setTitle ("Copy to the other slot");
    copySlotButton.setTooltip ("Copy these settings to the other slot");
    keyboardFocusOnly (copySlotButton);
    addAndMakeVisible (copySlotButton);

    // Wrappers set the bypass from their audio thread before every block (LV2
    // does), so the button follows it from the frame tick rather than through
    // an attachment, which would post a message from the audio thread.
    bypassButton.setClickingTogglesState (true);
    // The raw value is a float, so 0.5 and above counts as on. Sending no notification keeps this
    // first state from running onClick and writing the parameter.
    bypassButton.setToggleState (processor.apvts.getRawParameterValue ("bypass")->load() >= 0.5f,
                                 juce::dontSendNotification);
    // The button has already toggled when onClick runs, so getToggleState() is the new state.
    bypassButton.onClick = [this] { writeParameter ("bypass", bypassButton.getToggleState() ? 1.0f : 0.0f); };

    liveButton.setClickingTogglesState (true);
    setFlags (liveButton, { "accentOn" });
    liveButton.setTitle ("Live mode");
    liveButton.setTooltip (ControlStates::liveTooltip (true));
    keyboardFocusOnly (liveButton);
    addAndMakeVisible (liveButton);
    // Sets the button to the parameter's current value on creation. It is declared after
    // liveButton, so it is destroyed first and never outlives the button it listens to.
    liveModeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts,
                                                                                                 "liveMode", liveButton);
}

void MainView::buildTuneRow()
{
    keyboardFocusOnly (keyScaleButton);
    keyScaleButton.setTooltip (keyScaleTooltip);
    addAndMakeVisible (keyScaleButton);

    // Ids start at 1 because a ComboBox uses 0 for no selection. The first three are the range
    // index plus one, and 4 is Auto, which has its own parameter.
    vocalRangeBox.addItemList ({ "Soprano", "Alto/Tenor", "Low Male", "Auto" }, 1);
    vocalRangeBox.setTitle ("Vocal Range");
    keyboardFocusOnly (vocalRangeBox);
    addAndMakeVisible (vocalRangeBox);
    // The callback receives the plain parameter value, not the normalised one, so rounding it
    // gives the range index directly.
    vocalRangeAttachment = std::make_unique<juce::ParameterAttachment> (
        parameter (processor, "vocalRange"),
        [this] (float v)
        {
            vocalRangeIndex = juce::roundToInt (v);
            showVocalRange();
        });
    // Two parameters feed one box: each callback stores its own half and showVocalRange() combines
    // them, so they may change in either order.
    autoVocalRangeAttachment = std::make_unique<juce::ParameterAttachment> (
        parameter (processor, "autoVocalRange"),
        [this] (float v)
        {
            vocalRangeAuto = v >= 0.5f;
            showVocalRange();
        });
    vocalRangeBox.onChange = [this]
    {
        const int id = vocalRangeBox.getSelectedId();
        if (id == 4)
        {
            // The range parameter is left alone, so the last fixed range is still stored while
            // Auto is on.
            writeParameter ("autoVocalRange", 1.0f);
        }
        else if (id >= 1)
        {
            // Choosing Alto/Tenor (id 2) writes range 1 and then turns Auto off. The range goes
            // first so that the new one is already in place when Auto ends; the other way round,
            // the old fixed range would apply for a moment.
            writeParameter ("vocalRange", (float) (id - 1));
            writeParameter ("autoVocalRange", 0.0f);
        }
    };
    // A ParameterAttachment does not call back on creation, so without these two calls the box
    // would stay empty until a parameter changed.
    vocalRangeAttachment->sendInitialUpdate();
    autoVocalRangeAttachment->sendInitialUpdate();
    vocalRangeBox.setTooltip (vocalRangeTooltip);

    vocalRangeLabel.setFont (theme::sans (12.0f));
    // Called by hand to give the label its first colour, as JUCE calls it only when the look and
    // feel changes.
    lookAndFeelChanged();
    vocalRangeLabel.setTooltip (rangeLabelTooltip);
    addChildComponent (vocalRangeLabel);

    keyboardFocusOnly (scaleFinderButton);
    scaleFinderButton.onClick = [this]
    {
        scaleFinderPanel.setVisible (true);
        scaleFinderPanel.toFront (true);
    };
    addAndMakeVisible (scaleFinderButton);

    modeSelector = std::make_unique<ModeSelector> (parameter (processor, "mode"), motion);
    addAndMakeVisible (*modeSelector);

    keyboardFocusOnly (formantSwitch);
    formantSwitch.setTooltip ("Formant shift on / off");
    formantAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.apvts, "formantPreserve", formantSwitch);
    addAndMakeVisible (formantSwitch);

    addAndMakeVisible (analyser);
}

// Auto wins over the stored index: index 2 shows id 3, Low Male, but id 4 while Auto is on.
// Without dontSendNotification, onChange would write the shown value back as if the user had
// chosen it.
void MainView::showVocalRange()
{
    vocalRangeBox.setSelectedId (vocalRangeAuto ? 4 : vocalRangeIndex + 1, juce::dontSendNotification);
}

// plainValue is in the parameter's own units, such as 2 for the third vocal range, not 0 to 1.
void MainView::writeParameter (const juce::String& id, float plainValue)
{
    setAsGesture (processor.apvts, id, plainValue);
}

// Adds the knob, binds it to one parameter and takes its unit and accessible title from that
// parameter. If the id is unknown, unit and title keep their earlier values.
void MainView::setUpKnob (Knob& knob, const juce::String& parameterId,
                          std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& slot)
{
    addAndMakeVisible (knob);
    // Drops an old attachment first, so two never drive the knob at once.
    slot.reset();
    slot = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, parameterId, knob);
    if (auto* found = processor.apvts.getParameter (parameterId))
    {
        knob.unit = found->getLabel();
        knob.setTitle (found->getName (64));
    }
}

void MainView::buildKnobs()
{
    setUpKnob (humanizeKnob, "humanize", knobAttachments[0]);
    setUpKnob (amountKnob, "correctionAmount", knobAttachments[1]);
    setUpKnob (smoothingKnob, "smoothing", knobAttachments[2]);
    setUpKnob (inputKnob, "inputGain", knobAttachments[3]);
    setUpKnob (formantKnob, "formantShift", knobAttachments[4]);
    setUpKnob (mixKnob, "dryWet", knobAttachments[5]);
    setUpKnob (outputKnob, "outputGain", knobAttachments[6]);
    setUpKnob (flexKnob, "flexTune", knobAttachments[7]);
    setUpKnob (godModeKnob, "godMode", knobAttachments[8]);

    // Retune is set up by hand because one knob covers two parameters, retuneSpeed and
    // ultraRetune, which a SliderAttachment cannot do. Its title is therefore set here too.
    addAndMakeVisible (retuneKnob);
    retuneKnob.minLabel = "SLOW";
    retuneKnob.maxLabel = "FAST";
    formantKnob.labelInset = 28;
    retuneKnob.setTitle ("Retune Speed");
    retuneAttachment = std::make_unique<RetuneKnobAttachment> (retuneKnob, parameter (processor, "retuneSpeed"),
                                                               parameter (processor, "ultraRetune"));

    retuneKnob.setTooltip ("200 to 0 ms sets retune time. Below zero, -1 to -20 Ultra adds hard-note, "
                           "repeated-cycle character, not negative time. Positive values restore the selected "
                           "mode; Amount and Flex still apply. In Live mode Ultra is hard tune 0 ms.");
    humanizeKnob.setTooltip ("Keeps some movement around the sung note centre. Hard mode ignores this control.");
    amountKnob.setTooltip ("Strength of pitch correction. Zero leaves pitch unchanged.");
    flexKnob.setTooltip ("Preserve movement between scale notes. With period-domain correction: zero fully snaps, "
                         "100% leaves pitch unchanged; intermediate values shape correction between neighboring "
                         "notes.");
    smoothingKnob.setTooltip ("Extra glide when the voice moves to a new note (0-100 ms). Works with a Retune time "
                              "above zero.");
    formantKnob.setTooltip ("Moves the vocal's formants (its character) up or down in semitones; the switch turns "
                            "it on.");
    inputKnob.setTooltip ("Level into the tuner and its pitch detector. Trims the dry path too, so Mix stays "
                          "balanced.");
    mixKnob.setTooltip ("Blend of the tuned and the original voice. Below 100% both play, which can sound doubled.");
    outputKnob.setTooltip ("Level out of the plug-in.");
    // The text holds non-ASCII bytes, so it is marked as UTF-8; the plain const char* constructor
    // of juce::String expects ASCII.
    scaleFinderButton.setTooltip (juce::String (juce::CharPointer_UTF8 (
        "Scale Finder \xe2\x80\x94 Automatically detect the musical key and scale of your audio.")));
    godModeKnob.emphasised = true;
    godModeKnob.repaint();
    godModeKnob.setTooltip ("Adds subtle tape saturation, presence, air and a smooth shimmer to the vocal. Up to "
                            "+5 dB at 2-5 kHz, +6 dB at 6-12 kHz and 30% tape at 100%. Off at 0%.");

    // The switch sits in the Formant knob's caption row, inside the knob's
    // bounds: above the knob, or the knob would take its clicks.
    formantSwitch.toFront (false);

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
}

void MainView::buildManualControls()
{
    for (auto* button : { &tunerViewButton, &manualViewButton })
    {
        setFlags (*button, { "flat", "accentOn", "bold" });
        keyboardFocusOnly (*button);
        addAndMakeVisible (*button);
    }
    tunerViewButton.setTooltip ("Real-time correction of the incoming vocal");
    manualViewButton.setTooltip ("Beta: edit the notes of a recorded vocal one by one. Still in development; "
                                 "results may change between updates.");
    // Matches manualView, which starts false. Without a notification, no view switch runs during
    // construction.
    tunerViewButton.setToggleState (true, juce::dontSendNotification);

    // Starts on the processor's own session and creates the workspace, which later construction
    // steps rely on.
    bindSession (processor.manualSession);

    // These start hidden, since the view opens on the tuner.
    addChildComponent (graphDivider);
    addChildComponent (tuneControlsButton);
    addChildComponent (autoRefineToggle);
    graphDivider.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    // The divider is a bare Component, so its mouse events reach the view's own mouse handlers
    // through this listener. The destructor removes it.
    graphDivider.addMouseListener (this, false);

    keyboardFocusOnly (tuneControlsButton);
    keyboardFocusOnly (autoRefineToggle);
    tuneControlsButton.setTooltip ("Show or hide tuning controls without changing audio processing");

    keyboardFocusOnly (tempoNoticeButton);
    setFlags (tempoNoticeButton, { "accentOn" });
    tempoNoticeButton.setTooltip ("The host's tempo changed after this vocal came in. Click to choose how the vocal "
                                  "follows it.");
    addChildComponent (tempoNoticeButton);

    autoRefineToggle.setTooltip (ControlStates::autoRefineTooltip (true));
    autoRefineToggle.setToggleState (processor.manualSession.liveAutoTune.load(), juce::dontSendNotification);

    addChildComponent (scaleFinderPanel);

    setFlags (updateButton, { "accentOn" });
    updateButton.setToggleState (true, juce::dontSendNotification);
    updateButton.onClick = []
    {
        const juce::String server (TALLOWMERE_UPDATE_SERVER);
        if (server.startsWith ("https://"))
            juce::URL (server + "/download/").launchInDefaultBrowser(); // a failure is ignored
    };
    addChildComponent (updateButton);
}

void MainView::lookAndFeelChanged()
{
    // setColour() stores a copy, so a later change of theme::textDim reaches the label only when
    // this runs again.
    vocalRangeLabel.setColour (juce::Label::textColourId, theme::textDim);
}
} // namespace kelmora::ui
