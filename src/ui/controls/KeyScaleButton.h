#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    The key and scale button: the key in bold (faint while the scale is
    "Chromatic", where the key does not matter), the scale beside it and a
    drop-down chevron. Its owner writes the texts and opens the picker on a
    click. Message thread only.
*/
class KeyScaleButton : public juce::Button
{
public:
    explicit KeyScaleButton (const juce::String& name);
    ~KeyScaleButton() override;

    juce::String keyText;
    juce::String scaleText;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE (KeyScaleButton)
};
} // namespace kelmora::ui
