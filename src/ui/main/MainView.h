#pragma once

#include "processor/PluginProcessor.h"
#include "processor/FLStudioBridge.h"
#include "processor/UpdateChecker.h"
#include "manual/analysis/TempoMap.h"
#include "ui/controls/BypassButton.h"
#include "ui/controls/CircularAnalyser.h"
#include "ui/controls/IconButton.h"
#include "ui/controls/KeyScaleButton.h"
#include "ui/controls/Knob.h"
#include "ui/controls/LevelMeter.h"
#include "ui/controls/ModeSelector.h"
#include "ui/controls/PresetButton.h"
#include "ui/controls/SwitchButton.h"
#include "ui/main/RetuneKnobAttachment.h"
#include "ui/main/ScaleFinderPanel.h"
#include "ui/main/SettingsPanel.h"
#include "ui/main/TempoFollow.h"
#include "ui/main/TempoPill.h"
#include "ui/theme/Motion.h"
#include "ui/workspace/ManualWorkspace.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelmora::ui
{
/**
    The editor's one top-level component: the header (presets, A/B compare,
    settings, Live, Bypass), key and scale, vocal range, Scale Finder and
    correction mode, the live pitch analyser, the ten knobs and two meters, the
    switch between the tuner view and the Manual view, and the Manual workspace.

    The constructor builds and wires only: it attaches every control that edits
    a parameter and starts no timer. What changes afterwards is driven by tick(),
    which the editor calls once per display frame.

    Message thread only. The processor, the motion record and the settings file
    must outlive the view.
*/
class MainView final : public juce::Component
{
public:
    /** The Manual session a host region shows, with where its take sits on the
        host timeline. A null session means the processor's own session. */
    struct SessionView
    {
        kelmora::manual::ManualSession* session = nullptr;
        double takeOffset = 0.0; ///< take time = host time + takeOffset
        kelmora::manual::TempoMap tempo;
        double regionStart = -1.0e300;
        double regionEnd = 1.0e300;
    };

    MainView (KelmoraAudioProcessor& processor, const theme::Motion& motion, juce::PropertiesFile& settings);
    ~MainView() override;

    /** One display frame of the view's own state (after the editor advanced the
        motion record): polls the processor and the Manual session, updates the
        controls whose derived state changed and runs the entrance animation. */
    void tick();

    /** The knobs' and meters' animation step, which the editor runs apart from
        tick() (up to 120 times a second) with the step's interval in the motion
        record: eases every showing knob and feeds the two meters the processor's
        levels (zero once the audio stopped) and clip flags, repainting what moved. */
    void animateControls();

    /** Shows the tuner view (false) or the Manual view (true): the tuner-only
        controls, the workspace and the view buttons follow, the editor is told,
        and the view is laid out again. */
    void setManualView (bool manual);

    /** The footer's left text as last sampled: "Not processing" while no audio
        blocks arrive, else latency, rate and load. */
    juce::String footerStatus() const;

    /** Sizes the tempo pill from its text and centres it in the footer. */
    void updateTempoPill();

    /** Opens the tempo details call-out pointing at area (view coordinates): how
        the Manual vocal follows the host's tempo. */
    void showTempoNoticeDetails (juce::Rectangle<int> area);

    /** The Manual page the view shows for a session. */
    static std::unique_ptr<ManualWorkspace> createWorkspace (kelmora::manual::ManualSession& session);

    /** Shows the given session's Manual workspace in place of the previous one, wired to
        the key and scale, the settings file and the FL Studio playhead bridge. It always
        builds a new workspace, even for the session already bound. */
    void bindSession (kelmora::manual::ManualSession& session);

    /** Pushes the stored view preferences into the analyser, the radial menu, the
        workspace and its roll, the analysis catalog and the bound session. */
    void applyEditorPreferences();

    /** What follows a change the settings panel made: the preferences again, the update
        check, then onPreferencesChanged. */
    void settingsChanged();

    /** The current scale notes as an absolute 12-bit set (bit 0 = C); never 0. */
    juce::uint16 activeScaleMask() const;
    /** Adds or removes one pitch class, which turns the scale into Custom; the last note stays. */
    void toggleScaleNote (int pitchClass);
    /** The key and scale call-out at the key and scale button. */
    void showKeyScaleMenu();
    /** The twelve pitch classes, the current ones ticked; choosing one toggles it. */
    juce::PopupMenu scaleNotesMenu();

    /** Factory preset before (-1) or after (+1) the current one, wrapping. */
    void stepPreset (int direction);
    void showPresetMenu();
    /** Acts on a preset menu choice; files are the user files the menu listed. */
    void presetMenuChosen (int id, const juce::Array<juce::File>& files);
    void showSaveDialog();
    /** Saves the current settings as a user preset called name (asking before a file is replaced). */
    void savePreset (const juce::String& name);
    /** Stores the current settings into the slot that is not active. */
    void copyToOtherSlot();

    /** Moves the FL Studio playhead to a take position; false when that cannot be done. */
    bool seekHost (double takeSeconds, bool immediate);

    /** The ten knobs, in construction order. */
    std::array<Knob*, 10> knobs();

    std::function<void()> onPreferencesChanged;
    std::function<void (bool manual)> onViewSwitched;
    std::function<SessionView()> sessionProvider;

    KelmoraAudioProcessor& processor;
    const theme::Motion& motion;
    juce::PropertiesFile& settings;

    IconButton prevPresetButton { "Previous preset", theme::Icon::chevronLeft };
    IconButton nextPresetButton { "Next preset", theme::Icon::chevronRight };
    IconButton savePresetButton { "Save preset", theme::Icon::save };
    IconButton settingsButton { "Settings", theme::Icon::settings };
    PresetButton presetButton { "Preset" };
    juce::TextButton slotAButton { "A" }, slotBButton { "B" };
    juce::TextButton copySlotButton { juce::String (juce::CharPointer_UTF8 ("A\xe2\x86\x92" "B")) };
    BypassButton bypassButton; // follows "bypass" from the frame tick
    juce::TextButton liveButton { "Live" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> liveModeAttachment;
    KeyScaleButton keyScaleButton { "Key and scale" };
    juce::ComboBox vocalRangeBox;
    std::unique_ptr<juce::ParameterAttachment> vocalRangeAttachment, autoVocalRangeAttachment;
    IconButton scaleFinderButton { "Scale Finder", theme::Icon::search };
    std::unique_ptr<ModeSelector> modeSelector;
    SwitchButton formantSwitch { "Formant shift" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> formantAttachment;
    juce::Label vocalRangeLabel;
    bool rangeLabelShown = false;
    int vocalRangeIndex = 1;
    bool vocalRangeAuto = false;
    CircularAnalyser analyser;
    Knob retuneKnob, amountKnob, humanizeKnob, smoothingKnob, flexKnob, godModeKnob, formantKnob, inputKnob,
        mixKnob, outputKnob;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 9> knobAttachments;
    std::unique_ptr<RetuneKnobAttachment> retuneAttachment;
    LevelMeter inputMeter, outputMeter;
    juce::TextButton tunerViewButton { "Auto" }, manualViewButton { "Manual" };
    std::unique_ptr<ManualWorkspace> workspace;
    bool manualView = false;
    bool graphExpanded = true;
    int graphHeight = 506;
    int dragStartHeight = 0;
    juce::Component graphDivider;
    juce::TextButton tuneControlsButton { "Show Pitch Correction" };
    juce::ToggleButton autoRefineToggle { "Auto Refine" };
    kelmora::manual::ManualSession* boundSession = nullptr;
    kelmora::manual::TempoMap effectiveTempo;
    juce::TextButton tempoNoticeButton;
    TempoPill tempoPill;
    std::optional<TempoFollow::Change> tempoChange;
    kelmora::manual::TempoMap noticeTempo;
    double noticeStart = 0.0, noticeEnd = 0.0;
    TempoFollow::Hundredths dismissedNotice;
    std::optional<TransportSnapshot::Values> lastTransport;
    SessionView shownSession;  // this frame's session view (tick step 4b)
    SettingsPanel settingsPanel { processor, settings };
    ScaleFinderPanel scaleFinderPanel { processor };
    juce::SharedResourcePointer<kelmora::update::UpdateChecker> updateChecker;
    juce::TextButton updateButton { "Update" };
    juce::Rectangle<int> mainCard, correctionCard, godModeCard, outputCard, footerArea;
    std::shared_ptr<kelmora::host::FLStudioBridge> bridge;
    std::unique_ptr<juce::AlertWindow> saveDialog;

    /** Whether the host is FL Studio; replaceable so that the bridge can be tested in any host. */
    std::function<bool()> isFLStudioHost { [] { return juce::PluginHostType().isFruityLoops(); } };
    /** Asks whether an existing preset file may be replaced; calls back with the answer. */
    std::function<void (const juce::String& presetName, std::function<void (bool replace)>)> askToReplacePreset;
    /** Tells the user that a preset could not be saved, and why (the write's reason; empty when the name was unusable). */
    std::function<void (const juce::String& reason)> warnPresetNotSaved;
    int lastFrameCounter = 0;
    double lastAudioTime = -1.0;
    double introStart = -1.0;
    double copyFlashUntil = 0.0;
    double cpuSampleTime = 0.0;
    bool introDone = false;
    float shownCpuLoad = 0.0f;
    bool shownProcessing = false; // audio was processed when the footer last sampled the load
    float lastBypassBlend = -1.0f;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void setUpKnob (Knob& knob, const juce::String& parameterId,
                    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& slot);
    void buildHeader();
    void buildTuneRow();
    void buildKnobs();
    void buildManualControls();
    void showVocalRange();
    void writeParameter (const juce::String& id, float plainValue);
    void wireViewControls();

    // Layout and painting.
    struct Place
    {
        juce::Component* control;
        juce::Rectangle<int> manual, compact;
    };
    std::vector<Place> places();
    void dragGraph (int distance);
    void placeManualDefaults();
    void fitManualGraph();
    void applyLayoutVisibility();
    void placeCompact();
    int graphHeightLimit() const;
    void paintHeader (juce::Graphics&);
    void paintCards (juce::Graphics&);
    void paintOutputCard (juce::Graphics&);
    void paintFooter (juce::Graphics&);
    float sectionProgress (double delay) const;
    template <typename Paint>
    void paintSection (juce::Graphics&, double delay, Paint&& paint);

    // The steps of tick(), in their order.
    void stepScaleFinder();
    void updateUpdateButton();
    void updateAutoRefine();
    void followSessionSwitches();
    void updateSessionView();
    void tickManualView();
    bool detectActivity();
    void updateLiveReadouts (bool active);
    void tickAnalyser();
    void updateControlStates();
    void updateKeyScale();
    void updateLiveAndFormant();
    void updateRangeLabel();
    void updatePresetAndSlots();
    void followBypass();
    void repaintForBypass();
    bool sampleCpu (bool active);
    void stepEntrance();
    bool isBoundToAra() const;
    void wireKeyScaleControls();
    void wirePresetControls();
    void wireWorkspace();
    void saveDialogFinished (int result);
    void writePreset (const juce::String& name, const juce::File& file);

    // The Manual view's frame (tick step 5) and the tempo notice.
    void buildTempoControls();
    void wireSettingsPanel();
    void followHostTempo (const kelmora::manual::TempoMap& effective, double takeDuration, double offset);
    void showTempoNotice (double takeDuration, double offset, const kelmora::manual::TempoMap& effective);
    void updateRollView (const kelmora::manual::TempoMap& effective, double offset);
    void updatePlayhead (double offset);

    JUCE_DECLARE_NON_COPYABLE (MainView)
};
} // namespace kelmora::ui
