#pragma once

#include "ui/theme/Motion.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    The bypass control: a power lamp that is lit while the processor runs and
    fades out with the eased bypass state, and the text "Bypass" or, while its
    toggle state is on, "Bypassed" (then it keeps its hover frame). Its owner
    sets the toggle state. Message thread only.
*/
class BypassButton : public juce::Button
{
public:
    /** Keeps the reference to the window's animation timing for its bypass blend. */
    BypassButton (const juce::String& name, const theme::Motion& motion);
    ~BypassButton() override;

    const theme::Motion& motion;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE (BypassButton)
};
} // namespace kelmora::ui
