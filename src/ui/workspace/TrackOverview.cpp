/*
 * Draws the whole take scaled to the strip's width, with the roll's visible window and the
 * playhead on top, and turns mouse positions back into times to move that window. A press fixes
 * grabOffset, and navigate() uses it for the press and each drag after it. tick() compares the
 * take, the session's change count and the view with the values of its last full repaint to choose
 * between repainting everything and just the marker strips.
 */
#include "ui/workspace/TrackOverview.h"

#include "manual/session/ImportedAudio.h"
#include "manual/session/ManualSession.h"
#include "ui/roll/ManualRoll.h"
#include "ui/roll/ManualViewPainter.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
TrackOverview::TrackOverview (manual::ManualSession& sessionToShow, ManualRoll& rollToMove)
    : session (sessionToShow), roll (rollToMove)
{
    setName ("Track overview");
}

double TrackOverview::duration() const
{
    return session.document.source.durationSeconds();
}

juce::Rectangle<int> TrackOverview::markerStrip (double t) const
{
    const auto d = duration();
    // The finite checks come along with the range test, so no NaN reaches the pixel position. In a
    // 200 s take on a 400 pixel strip, t = 50 lands at x = 100.
    if (! std::isfinite (t) || ! std::isfinite (d) || d <= 0.0 || t < 0.0 || t > d)
        return {};
    const auto area = getLocalBounds().toFloat();
    return manual::playheadMarkerBounds (area, (float) (area.getWidth() * t / d));
}

void TrackOverview::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto d = duration();
    g.fillAll (theme::overviewFill);

    const auto* imported = session.imported.get();
    if (d > 0.0 && imported != nullptr && ! imported->overview.maximum.empty())
    {
        paintWaveform (g, w, h);
        // Clamped to the strip, as the roll's view may reach beyond the take.
        const auto x0 = (float) std::clamp (w * roll.view.start / d, 0.0, (double) w);
        const auto x1 = (float) std::clamp (w * roll.view.end / d, 0.0, (double) w);
        g.setColour (theme::editorInk.withAlpha ((juce::uint8) 20));
        g.fillRect (x0, 0.0f, x1 - x0, (float) h);
        g.setColour (theme::overviewWindowEdge);
        g.drawRect (juce::Rectangle<float> (x0, 0.5f, x1 - x0, (float) h - 1.0f), 1.0f);
    }
    else
    {
        g.setColour (theme::textDim);
        g.setFont (theme::sans (11.0f));
        g.drawText ("Overview available after scan or import", getLocalBounds(), juce::Justification::centred, true);
    }

    // The same range test as markerStrip(), which tick() uses to choose what to repaint; if they
    // differed, a marker could be drawn and not erased.
    if (std::isfinite (lastPlayhead) && std::isfinite (d) && d > 0.0 && lastPlayhead >= 0.0 && lastPlayhead <= d)
        manual::paintPlayheadMarker (g, getLocalBounds().toFloat(), (float) (w * lastPlayhead / d));
}

// One bar per pixel column of the clip, from the smallest and largest sample of the bins under it.
void TrackOverview::paintWaveform (juce::Graphics& g, int w, int h) const
{
    // Needs an imported take: paint() checks the pointer before it calls this.
    const auto& overview = session.imported->overview;
    const auto clip = g.getClipBounds().getIntersection ({ 0, 0, w, h });
    // Only columns inside the clip are built, so a playhead step costs a few bars rather than the
    // whole waveform.
    const auto first = std::max (clip.getX(), 0), last = std::min (clip.getRight(), w);
    if (first >= last || clip.getHeight() <= 0)
        return;

    // The shorter array bounds the index into both, and 64 bits keep n * x from overflowing on
    // long takes.
    const auto n = (long long) std::min (overview.minimum.size(), overview.maximum.size());
    const auto m = (long long) std::max (w, 1);
    const auto half = h / 2.0;
    // The display peak reaches 45 % of the height to either side; the floor of 0.001 avoids
    // dividing by zero on a silent take.
    const auto scale = h * 0.45 / std::max ((double) overview.displayPeak, 0.001);
    juce::RectangleList<float> bars;
    bars.ensureStorageAllocated (last - first);
    for (int x = first; x < last; ++x)
    {
        const auto j0 = n * x / m;
        // With 1000 bins on 400 pixels, column 3 covers bins 7 to 9. With fewer bins than pixels,
        // j0 + 1 still gives the column one bin.
        const auto j1 = std::min (std::max (n * (x + 1) / m, j0 + 1), n);
        float lo = 0.0f, hi = 0.0f;
        for (auto j = j0; j < j1; ++j)
        {
            lo = std::min (lo, overview.minimum[(size_t) j]);
            hi = std::max (hi, overview.maximum[(size_t) j]);
        }
        const auto top = half - std::min (hi * scale, half);
        const auto bottom = half - std::max (lo * scale, -half);
        bars.addWithoutMerging ({ (float) x, (float) top, 1.0f, (float) std::max (bottom - top, 0.5) });
    }
    g.setColour (theme::overviewWave);
    g.fillRectList (bars);
}

void TrackOverview::mouseDown (const juce::MouseEvent& e)
{
    roll.touchInteraction();
    const auto d = duration();
    if (d <= 0.0)
        return;
    const auto t = d * e.position.x / std::max (getWidth(), 1);
    const auto inside = t >= roll.view.start && t <= roll.view.end;
    // Inside the window the grabbed point stays under the mouse: with a view of 10 to 30 s, a
    // press at 15 gives 5 and moves nothing. Outside, half the span centres the view on the press:
    // at 60 the offset is 10 and the view becomes 50 to 70.
    grabOffset = inside ? t - roll.view.start : (roll.view.end - roll.view.start) / 2.0;
    navigate (e.position.x);
}

void TrackOverview::mouseDrag (const juce::MouseEvent& e)
{
    roll.touchInteraction();
    navigate (e.position.x);
}

void TrackOverview::mouseUp (const juce::MouseEvent&)
{
    roll.touchInteraction();
}

void TrackOverview::mouseDoubleClick (const juce::MouseEvent&)
{
    roll.fitAll();
    repaint();
}

// Keeps the view's length and stops it at the take's ends: in a 100 s take, a 20 s view asked to
// start at 90 starts at 80. A view longer than the take starts at 0.
void TrackOverview::navigate (float x)
{
    const auto d = duration();
    if (d <= 0.0)
        return;
    const auto span = roll.view.end - roll.view.start;
    auto start = d * x / std::max (getWidth(), 1) - grabOffset;
    start = start < 0.0 ? 0.0 : std::min (start, std::max (d - span, 0.0));
    roll.showRange (start, start + span);
    repaint();
}

void TrackOverview::tick (double playheadSeconds)
{
    // The old strip has to be worked out before lastPlayhead is overwritten, or the previous
    // marker would not be erased.
    const auto oldStrip = markerStrip (lastPlayhead);
    const auto newStrip = markerStrip (playheadSeconds);
    lastPlayhead = playheadSeconds;

    const auto d = duration();
    // Exact comparison is intended for these doubles: they are copies of earlier values, so any
    // difference is a real change. The full repaint covers both strips too.
    if (session.changeCount != paintedChangeCount || d != paintedDuration || roll.view.start != paintedViewStart
        || roll.view.end != paintedViewEnd)
    {
        paintedChangeCount = session.changeCount;
        paintedDuration = d;
        paintedViewStart = roll.view.start;
        paintedViewEnd = roll.view.end;
        repaint();
        return;
    }
    if (oldStrip == newStrip)
        return;
    for (const auto& strip : { oldStrip, newStrip })
        if (! strip.isEmpty())
            repaint (strip.getIntersection (getLocalBounds()));
}
} // namespace kelmora::ui
