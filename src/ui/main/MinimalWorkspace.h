#pragma once

#include "dsp/CorrectionEngine.h"
#include "dsp/ScaleQuantizer.h"
#include "ui/roll/ManualRoll.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

namespace kelmora::ui
{
/**
    The Manual page in its smallest form: the note roll of one session filling the
    page, with the callbacks and view switches the main view connects to a Manual
    page. Message thread.
*/
class MinimalWorkspace final : public juce::Component
{
public:
    explicit MinimalWorkspace (manual::ManualSession& session);
    ~MinimalWorkspace() override;

    ManualRoll roll;

    /** The live correction a WAV export applies; unset or empty: none. */
    std::function<std::optional<dsp::CorrectionParams>()> correctionParams;
    /** The current key and scale, read by the roll. */
    std::function<dsp::ScaleQuantizer()> scaleSource;
    /** Turns the FL Studio playhead bridge on or off (stored by the main view). */
    std::function<void (bool)> setSeekBridge;
    bool seekBridgeEnabled = false;

    /** "Wave", "Original pitch", "Grid", "Unsure". */
    std::array<juce::ToggleButton, 4> overlayToggles;

    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE (MinimalWorkspace)
};
} // namespace kelmora::ui
