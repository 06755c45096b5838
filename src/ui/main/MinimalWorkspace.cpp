/*
 * Lays out one session's note roll over the whole page and answers its scale queries through
 * scaleSource. The query runs at call time, so scaleSource may be assigned after construction;
 * until then the roll gets no scale.
 */
#include "ui/main/MinimalWorkspace.h"

namespace kelmora::ui
{
MinimalWorkspace::MinimalWorkspace (manual::ManualSession& session) : roll (session)
{
    setTitle ("Manual workspace");
    const char* overlayNames[] = { "Wave", "Original pitch", "Grid", "Unsure" };
    for (size_t i = 0; i < overlayToggles.size(); ++i)
    {
        overlayToggles[i].setButtonText (overlayNames[i]);
        overlayToggles[i].setToggleState (true, juce::dontSendNotification);
    }
    roll.currentScale = [this]() -> std::optional<dsp::ScaleQuantizer>
    {
        if (scaleSource)
            return scaleSource();
        return std::nullopt;
    };
    addAndMakeVisible (roll);
}

MinimalWorkspace::~MinimalWorkspace() = default;

void MinimalWorkspace::resized()
{
    roll.setBounds (getLocalBounds());
}
} // namespace kelmora::ui
