#include "ui/workspace/ScanCapturePreview.h"

#include "WorkspaceHarness.h"
#include "support/PaintProbe.h"

#include <gtest/gtest.h>

using namespace kelmora::test;

namespace
{
/**
    The preview over a 1176 x 576 roll: plot area x 48..1162, y 24..576, its middle at y 300.
    With a view of 0..11.14 s one second is 100 px. The recording has one second of full
    peaks, one of peaks of 0.25 and one of silence, from host time 2 s with the take starting
    at 2 s on the timeline: take seconds 0..3, x 48..348.
*/
struct PreviewHarness : WorkspaceHarness
{
    PreviewHarness()
    {
        session.timelineStart = 2.0;
        roll().view = { 0.0, 11.14, 48.0f, 72.0f };
        std::vector<float> peaks (600, 0.0f);
        std::fill (peaks.begin(), peaks.begin() + 200, 1.0f);
        std::fill (peaks.begin() + 200, peaks.begin() + 400, 0.25f);
        lendRecording (peaks, 2.0);
    }

    juce::Image paint()
    {
        auto& preview = workspace->scanPreview;
        return paintInto (preview.getWidth(), preview.getHeight(), [&] (juce::Graphics& g) { preview.paint (g); });
    }

    /** The rows of column x that the bars cover (alpha above the band's). */
    static juce::Range<int> barRows (const juce::Image& image, int x)
    {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            if (pixel (image, x, y).getAlpha() > 40)
            {
                top = top < 0 ? y : top;
                bottom = y + 1;
            }
        return { top, bottom };
    }
};
} // namespace

// One bar per column from the loudest peak under it: a quarter draws half the height of a full
// peak, silence a 1-px line; the band covers the scanned span and the head line marks its end.
TEST (ScanCapturePreview, BarsFromTheRecordersPeaks)
{
    PreviewHarness h;
    const auto image = h.paint();
    const auto loud = PreviewHarness::barRows (image, 98), quarter = PreviewHarness::barRows (image, 198),
               silent = PreviewHarness::barRows (image, 298);
    EXPECT_NEAR (loud.getLength(), 2 * 0.35 * 552, 2.0);
    EXPECT_NEAR (quarter.getLength(), loud.getLength() / 2.0, 2.0);
    EXPECT_NEAR (loud.getStart() + loud.getLength() / 2.0, 300.0, 1.0) << "centred on the plot";
    EXPECT_LE (silent.getLength(), 2);
    EXPECT_NEAR (silent.getStart(), 299, 1);

    EXPECT_GT (pixel (image, 98, 40).getAlpha(), 5) << "the band covers the scanned span";
    EXPECT_EQ (pixel (image, 30, 300).getAlpha(), 0) << "nothing over the key strip";
    EXPECT_EQ (pixel (image, 98, 10).getAlpha(), 0) << "nothing over the ruler";
    EXPECT_GT (pixel (image, 347, 40).getAlpha(), 150) << "the head line at the scan's end";
    EXPECT_EQ (pixel (image, 352, 300).getAlpha(), 0) << "nothing after the scan";
}

// A scan reaching past the view: drawn from the plot's left edge, and no head line when its
// end lies beyond the right edge.
TEST (ScanCapturePreview, ClipsToTheView)
{
    PreviewHarness h;
    h.roll().view = { 1.0, 2.0, 48.0f, 72.0f }; // inside the scan: 1114 px per second
    const auto image = h.paint();
    EXPECT_GT (pixel (image, 48, 300).getAlpha(), 40) << "from the plot's left edge";
    EXPECT_GT (pixel (image, 1161, 300).getAlpha(), 40) << "to its right edge";
    EXPECT_LT (pixel (image, 1161, 40).getAlpha(), 100) << "no head line";
    EXPECT_EQ (pixel (image, 1170, 300).getAlpha(), 0) << "nothing over the pitch bar";
}

// The kept peaks of a finished scan show while it is analysed or awaits use; a cancelled
// recording, a scan that is neither, or one without peaks draws nothing.
TEST (ScanCapturePreview, DrawsOnlyWhileAScanIsCoveredByPeaks)
{
    PreviewHarness h;
    auto& session = h.session;
    session.transfer->stopRequested = true;
    EXPECT_TRUE (isBlank (h.paint())) << "cancelled";
    session.transfer.reset();

    session.scanPeaks.assign (400, 0.5f);
    session.scanPeakCount = 400;
    session.scanPeakStart = 2.0;
    session.scanSecondsPerPeak = 0.005;
    session.scanState = kelmora::manual::scanAnalysing;
    EXPECT_FALSE (isBlank (h.paint()));
    session.scanState = kelmora::manual::scanPartial;
    EXPECT_TRUE (isBlank (h.paint())) << "analysed but not usable";
    session.scanUsable = true;
    EXPECT_FALSE (isBlank (h.paint()));
    session.scanSecondsPerPeak = 0.0;
    EXPECT_TRUE (isBlank (h.paint())) << "no interval";
}
