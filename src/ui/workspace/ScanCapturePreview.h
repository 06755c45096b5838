#pragma once

#include "ui/roll/ViewRange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelmora::manual
{
class ManualSession;
}

namespace kelmora::ui
{
/**
    A transparent overlay with the note roll's bounds that draws the peak envelope of a
    track scan in the roll's time coordinates: live while the host plays, and after the
    scan ended while it is analysed or waits to be used. It ignores the mouse.

    The workspace's frame update compares the painted* fields with what the preview would
    show now and repaints it when they differ; the preview itself only reads its inputs
    while painting. Message thread only; the session must outlive it.
*/
class ScanCapturePreview : public juce::Component
{
public:
    ScanCapturePreview (manual::ManualSession& session, std::function<manual::ViewRange()> view);

    void paint (juce::Graphics& g) override;

    /** Pixels at the right edge outside the roll's plot area (its pitch zoom bar). */
    int rightInset = 14;
    int paintedPeakCount = -1;
    double paintedOrigin = 0.0;
    double paintedTimelineStart = 0.0;
    manual::ViewRange paintedView { 0.0, 1.0, 48.0f, 72.0f };

private:
    manual::ManualSession& session;
    std::function<manual::ViewRange()> view;

    JUCE_DECLARE_NON_COPYABLE (ScanCapturePreview)
};
} // namespace kelmora::ui
