/*
 * Draws a track scan over the roll as a tinted band with one bar per pixel column and a line at
 * the scan's end. Each paint fetches the peaks from scanCoverage() and the visible range from the
 * view callback afresh, so no peak pointer is held between paints. Host times are first turned
 * into the roll's times, then into pixels.
 */
#include "ui/workspace/ScanCapturePreview.h"

#include "manual/session/ManualSession.h"
#include "ui/theme/Palette.h"
#include "ui/workspace/ScanCoverage.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
ScanCapturePreview::ScanCapturePreview (manual::ManualSession& sessionToShow, std::function<manual::ViewRange()> viewOfRoll)
    : session (sessionToShow), view (std::move (viewOfRoll))
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
}

void ScanCapturePreview::paint (juce::Graphics& g)
{
    const auto scan = scanCoverage (session);
    if (! scan.drawable() || ! view)
        return;

    const auto v = view();
    const auto plotRight = std::max (getWidth() - rightInset, 0);
    // The plot starts 48 pixels in and 24 down; the minimums keep its width and height from going
    // negative in a tiny component.
    const auto left = std::min (plotRight, 48), top = std::min (getHeight(), 24);
    const auto pw = plotRight - left, ph = getHeight() - top;

    // The scan's origin is in host seconds: origin 12 with the timeline start at 10 puts the first
    // peak at 2 in the roll.
    const auto s0 = scan.origin - session.timelineStart.load();
    const auto s1 = s0 + scan.count * scan.interval;
    const auto span = v.end - v.start;
    const auto xAt = [&] (double t) { return left + pw * (t - v.start) / std::max (span, 1e-6); };
    const auto xeOpen = xAt (s1);
    const auto xs = std::clamp (xAt (s0), (double) left, (double) (left + pw));
    const auto xe = std::clamp (xeOpen, (double) left, (double) (left + pw));
    // A scan wholly outside the view has both ends clamped to the same edge.
    if (xs >= xe)
        return;

    g.reduceClipRegion (left, top, pw, ph);
    g.setColour (theme::accent.withAlpha ((juce::uint8) 15));
    g.fillRect (juce::Rectangle<double> (xs, top, xe - xs, ph).toFloat());

    // One bar per pixel column: the loudest peak under it, square-rooted so quiet singing shows.
    const auto timeAt = [&] (int x) { return v.start + (double) (x - left) / std::max (pw, 1) * span; };
    juce::RectangleList<float> bars;
    for (auto x = (int) std::floor (xs); x < xe; ++x)
    {
        const auto i0 = (long long) std::floor ((timeAt (x) - s0) / scan.interval);
        const auto i1 = (long long) std::ceil ((timeAt (x + 1) - s0) / scan.interval);
        // With peaks 0.01 s apart, a column from 0.205 to 0.235 s covers peaks 20 to 23. Zoomed
        // in, i0 + 1 still gives a column one peak; the limits drop indices before the first peak
        // and past the last.
        const auto from = std::max (i0, 0LL), to = std::min (std::max (i0 + 1, i1), (long long) scan.count);
        float peak = 0.0f;
        for (auto i = from; i < to; ++i)
            peak = std::max (peak, scan.peaks[(size_t) i]);
        const auto half = std::max (std::sqrt (std::min (peak, 1.0f)) * 0.35f * (float) ph, 0.5f);
        bars.addWithoutMerging ({ (float) x, (float) top + (float) ph / 2.0f - half, 1.0f, 2.0f * half });
    }
    g.setColour (theme::accent.withAlpha ((juce::uint8) 71));
    g.fillRectList (bars);

    // Tested with the unclamped end, because xe sits on the right edge even when the scan runs on
    // beyond it.
    if (xeOpen <= left + pw)
    {
        g.setColour (theme::accent.withAlpha ((juce::uint8) 204));
        g.fillRect (juce::Rectangle<double> (xe - 1.0, top, 1.5, ph).toFloat());
    }
}
} // namespace kelmora::ui
