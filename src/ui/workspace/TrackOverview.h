#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::manual
{
class ManualSession;
}

namespace kelmora::ui
{
class ManualRoll;

/**
    The strip above the note roll that shows the whole take: its waveform, the part
    the roll shows and the playhead. Pressing or dragging moves the roll's view there;
    a double click shows the whole take.

    tick() runs every display frame: it repaints only the playhead's two marker strips
    unless the take, the session or the roll's view changed since the last full paint.
    Message thread only; the session and the roll must outlive it.
*/
class TrackOverview : public juce::Component
{
public:
    TrackOverview (manual::ManualSession& session, ManualRoll& roll);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    /** Moves the roll's view so that the grabbed time sits under x (strip pixels). */
    void navigate (float x);

    /** One frame: the playhead in take seconds (outside the take: none). */
    void tick (double playheadSeconds);

    double lastPlayhead = -1.0;
    double grabOffset = 0.0;
    int paintedChangeCount = -1;
    double paintedDuration = -1.0;
    double paintedViewStart = -1.0, paintedViewEnd = -1.0;

private:
    double duration() const;
    /** The playhead marker's strip at take time t; empty when t lies outside the take. */
    juce::Rectangle<int> markerStrip (double t) const;
    void paintWaveform (juce::Graphics& g, int width, int height) const;

    manual::ManualSession& session;
    ManualRoll& roll;

    JUCE_DECLARE_NON_COPYABLE (TrackOverview)
};
} // namespace kelmora::ui
