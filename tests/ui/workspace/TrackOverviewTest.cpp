#include "ui/workspace/TrackOverview.h"

#include "WorkspaceHarness.h"
#include "manual/session/AudioFileImport.h"
#include "manual/session/ImportedAudio.h"
#include "support/PaintProbe.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

using namespace kelmora::test;
namespace theme = kelmora::ui::theme;

namespace
{
/** A harness whose overview strip is 1000 px wide: 50 px per second of its 20 s take. */
struct OverviewHarness : WorkspaceHarness
{
    kelmora::ui::TrackOverview& strip;

    OverviewHarness() : WorkspaceHarness (20.0), strip (*workspace->overview)
    {
        strip.setBounds (0, 0, 1000, 24);
        roll().view = { 4.0, 8.0, 48.0f, 72.0f };
    }

    void press (float x) { strip.mouseDown (mouse (strip, { x, 12.0f })); }
    void drag (float x) { strip.mouseDrag (mouse (strip, { x, 12.0f })); }
    double start() { return roll().view.start; }
    double span() { return roll().view.end - roll().view.start; }
};
} // namespace

// Grabbing inside the window moves it without a jump; a press outside centres it on the press;
// the window stops at the take's ends; a double click shows the whole take.
TEST (TrackOverview, PressAndDragMoveTheRollsView)
{
    OverviewHarness h;
    h.press (300.0f); // 6 s, inside 4..8
    EXPECT_DOUBLE_EQ (h.start(), 4.0) << "no jump";
    EXPECT_EQ (h.roll().interactionUntil, h.now + 2000.0);
    h.drag (400.0f);
    EXPECT_DOUBLE_EQ (h.start(), 6.0);
    EXPECT_DOUBLE_EQ (h.span(), 4.0);
    EXPECT_EQ (h.workspace->timeScrollBar.getCurrentRange(), juce::Range<double> (6.0, 10.0));

    h.press (750.0f); // 15 s, outside: the view centres on it
    EXPECT_DOUBLE_EQ (h.start(), 13.0);
    h.drag (800.0f);
    EXPECT_DOUBLE_EQ (h.start(), 14.0) << "the drag keeps the offset";
    h.drag (1000.0f);
    EXPECT_DOUBLE_EQ (h.start(), 16.0) << "the end stops at the take's end";
    h.drag (-50.0f);
    EXPECT_DOUBLE_EQ (h.start(), 0.0);
    EXPECT_DOUBLE_EQ (h.span(), 4.0);
    ASSERT_FALSE (h.roll().viewHistory.empty());

    h.strip.mouseDoubleClick (WorkspaceHarness::mouse (h.strip, { 10.0f, 12.0f }));
    EXPECT_DOUBLE_EQ (h.start(), 0.0);
    EXPECT_DOUBLE_EQ (h.roll().view.end, 20.0);
}

// Without a take the strip says so, shows no playhead and ignores presses but for the stamp.
TEST (TrackOverview, WithoutATakeShowsTheHintAndIgnoresPresses)
{
    WorkspaceHarness h (0.0);
    auto& strip = *h.workspace->overview;
    strip.setBounds (0, 0, 1000, 24);
    h.roll().view = { 0.0, 1.0, 48.0f, 72.0f };
    strip.mouseDown (WorkspaceHarness::mouse (strip, { 700.0f, 12.0f }));
    strip.mouseDrag (WorkspaceHarness::mouse (strip, { 900.0f, 12.0f }));
    EXPECT_EQ (h.roll().view.start, 0.0);
    EXPECT_EQ (h.roll().interactionUntil, h.now + 2000.0);

    strip.tick (0.5);
    const auto image = paintInto (1000, 24, [&] (juce::Graphics& g) { strip.paint (g); });
    EXPECT_TRUE (containsColour (image, { 300, 4, 400, 16 }, theme::textDim, 60)) << "the hint text";
    EXPECT_TRUE (nearColour (pixel (image, 100, 12), theme::overviewFill, 2)) << "no waveform";
}

// The waveform is drawn one column per pixel around the middle, scaled to the take's display
// peak; the window shows the roll's view and the playhead marker the given time.
TEST (TrackOverview, PaintsWaveformWindowAndPlayhead)
{
    OverviewHarness h;
    auto audio = std::make_shared<kelmora::manual::ImportedAudio>();
    std::vector<float> mono (20 * 8000, 0.0f);
    for (size_t i = 0; i < mono.size() / 2; ++i)
        mono[i] = (i % 16 < 8) ? 0.5f : -0.5f; // loud first half, silent second half
    audio->mono = mono;
    audio->overview = kelmora::manual::makeOverview (mono);
    audio->asset = h.session.document.source;
    h.session.imported = audio;
    h.strip.tick (15.0);

    const auto image = paintInto (1000, 24, [&] (juce::Graphics& g) { h.strip.paint (g); });
    // Loud: the bar reaches 0.45 of the height above and below the middle (12 +- 10.8).
    EXPECT_TRUE (nearColour (pixel (image, 100, 3), theme::overviewWave, 4)) << pixel (image, 100, 3).toString();
    EXPECT_TRUE (nearColour (pixel (image, 100, 20), theme::overviewWave, 4));
    EXPECT_TRUE (nearColour (pixel (image, 100, 0), theme::overviewFill, 4));
    // Silent: only the half-pixel line through the middle.
    EXPECT_FALSE (containsColour (image, { 700, 0, 1, 10 }, theme::overviewWave, 30));
    // The window 4..8 s (200..400 px) is edged; outside it the fill is plain.
    EXPECT_TRUE (nearColour (pixel (image, 200, 1), theme::overviewWindowEdge, 4)) << pixel (image, 200, 1).toString();
    EXPECT_TRUE (nearColour (pixel (image, 600, 2), theme::overviewFill, 4));
    // The playhead at 15 s sits at 750 px; none is drawn for a time past the take.
    EXPECT_FALSE (nearColour (pixel (image, 750, 20), theme::overviewFill, 8));
    h.strip.tick (25.0);
    const auto after = paintInto (1000, 24, [&] (juce::Graphics& g) { h.strip.paint (g); });
    EXPECT_TRUE (nearColour (pixel (after, 750, 20), theme::overviewFill, 4));
}
