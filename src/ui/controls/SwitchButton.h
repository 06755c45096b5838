#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    A small sliding switch (24 x 13, centred in the button) for an on/off
    setting such as the formant shift; no text. Message thread only.
*/
class SwitchButton : public juce::ToggleButton
{
public:
    explicit SwitchButton (const juce::String& name);
    ~SwitchButton() override;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE (SwitchButton)
};
} // namespace kelmora::ui
