#pragma once

#include "processor/PluginProcessor.h"
#include "ui/controls/IconButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace kelmora::ui
{
class ManualRoll;

/**
    The editor's settings overlay: dims the view and shows a centred card with
    the interface size, motion, visualizer style, presets folder, appearance,
    the two correction-engine switches and the A4 reference, the note editor's
    display preferences, the radial menu's opacity and, while Manual mode is on
    with a note roll, the GRAPH section that runs the roll's view and selection
    commands.

    Each preference control writes one key of the user settings file and then
    calls onSettingsChanged; three controls are bound to parameters instead.
    Message thread only; the processor and the settings file outlive the panel,
    and the owner clears `roll` before the roll goes.
*/
class SettingsPanel final : public juce::Component
{
public:
    SettingsPanel (KelmoraAudioProcessor& processor, juce::PropertiesFile& settings);
    ~SettingsPanel() override;

    static constexpr std::array<double, 5> kSizes { 0.8, 1.0, 1.25, 1.5, 2.0 };
    static constexpr int cardWidth = 460;

    /** The card, centred, for this panel size and whether the graph section shows. */
    static juce::Rectangle<int> cardFor (juce::Rectangle<int> panel, bool graph);

    /** The card as laid out now. */
    juce::Rectangle<int> card() const;

    /** The graph section shows: a roll is set and Manual mode is on. */
    bool graphShown() const;

    /** Enables the graph controls from the roll's state. */
    void refreshGraph();

    /** The update toggle follows the update server the build names: without a
        usable one it is off and disabled and its tooltip says why. The
        constructor passes the build's own address. */
    void showUpdateServer (const juce::String& serverAddress);

    /** The last line under the card: name and version, and the latency while audio is processed. */
    juce::String bottomLine() const;

    /** The largest interface scale the display leaves room for in both views: a size button
        above it is disabled, with a tooltip that says so. */
    void showLargestScale (double scale);

    std::function<void()> onSettingsChanged;
    /** Audio was processed when the main view's footer last sampled (its owner keeps it). */
    bool processing = false;
    IconButton closeButton { "Close settings", theme::Icon::close };
    std::array<juce::TextButton, 5> sizeButtons;
    juce::ToggleButton reduceMotionToggle { "Reduce motion" };
    juce::ToggleButton updateToggle { "Check for updates" };
    juce::ComboBox visualizerBox, appearanceBox;
    juce::TextButton presetsFolderButton { "Show presets folder" };
    juce::ToggleButton periodDomainToggle { "Period-domain correction" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> periodDomainAttachment;
    juce::ToggleButton sharpJumpsToggle { "Sharp Note Jumps (Hard)" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> sharpJumpsAttachment;
    juce::Slider a4Slider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> a4Attachment;
    juce::Rectangle<int> a4Caption;
    juce::ToggleButton sibilantsToggle { "Show sibilants in the note editor (display only)" };
    juce::ToggleButton scaleNotesToggle { "Show only the scale's notes in the note editor" };
    juce::ToggleButton noteAppearanceToggle { "Note appearance: shaded (off: Classic flat)" };
    juce::ToggleButton experimentalToggle { "Experimental algorithms: Poly Sustain and Poly Attack (single notes in "
                                            "chords)" };
    juce::Slider opacitySlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Rectangle<int> noteEditorCaption, opacityCaption;
    ManualRoll* roll = nullptr;
    juce::ToggleButton vocalHandlingToggle { "Vocal handling (sibilants, breaths)" };
    std::array<juce::TextButton, 6> graphButtons;
    juce::Rectangle<int> graphCaption;
    juce::Rectangle<int> titleArea, sizesCaption, motionCaption, presetsCaption;

    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void lookAndFeelChanged() override;

private:
    void buildPreferenceControls();
    void buildParameterControls();
    void buildNoteEditorControls();
    void buildGraphControls();
    void readNoteEditorPreferences();
    void syncFromSettings();
    void showUpdateChoice();
    void write (const juce::String& key, const juce::var& value);
    void runGraphCommand (int command);

    KelmoraAudioProcessor& processor;
    juce::PropertiesFile& settings;
    bool updatesPossible = false; // the build names a usable update server

    JUCE_DECLARE_NON_COPYABLE (SettingsPanel)
};
} // namespace kelmora::ui
