#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelmora::ui
{
/**
    The tempo details call-out's content: asks whether the host's tempo is
    constant or variable and whether the vocal is re-timed to it. OK hands the
    answer to onApply; Cancel calls onCancel; both then close the call-out. When
    onApply refuses (it returns a sentence saying why) the sentence replaces the
    prompt and the call-out stays open. Message thread only.
*/
class TempoChangePanel final : public juce::Component
{
public:
    /** bpm: the tempo Constant stands for; variable preselects Variable; stretch
        ticks Stretch; hostRegion: the session edits a host region, where the
        audio cannot be re-timed. */
    TempoChangePanel (const juce::String& prompt, double bpm, bool variable, bool stretch, bool hostRegion);
    ~TempoChangePanel() override;

    static constexpr int width = 380, height = 196;

    /** "Constant   120.000 BPM". */
    static juce::String constantText (double bpm);

    std::function<juce::String (bool constant, bool stretch)> onApply; // empty result: stored
    std::function<void()> onCancel;
    juce::Label promptLabel;
    juce::ToggleButton constantToggle, variableToggle, stretchToggle { "Stretch/Squeeze Audio" };
    juce::TextButton okButton { "OK" }, cancelButton { "Cancel" };

    void resized() override;

private:
    void closeCallOut();

    JUCE_DECLARE_NON_COPYABLE (TempoChangePanel)
};
} // namespace kelmora::ui
