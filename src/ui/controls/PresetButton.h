#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    The header's preset button: the current preset's name, a short caption at
    the right end and a drop-down chevron, on a button cap. Its owner writes the
    two texts. Message thread only.
*/
class PresetButton : public juce::Button
{
public:
    explicit PresetButton (const juce::String& name);
    ~PresetButton() override;

    juce::String presetName; // main text, cut with an ellipsis
    juce::String caption;    // at most 60 px wide

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE (PresetButton)
};
} // namespace kelmora::ui
