// The Manual workspace around a sung take imported through the session, at rest and while a
// track scan records. Set TALLOWMERE_SCREENSHOT_DIR to a folder to have the pictures written there.

#include "ui/workspace/ManualWorkspace.h"

#include "WorkspaceHarness.h"
#include "manual/session/AudioFileFixtures.h"
#include "manual/session/SessionPump.h"
#include "processor/StateAutosave.h"
#include "support/PaintProbe.h"
#include "support/SyntheticVoice.h"
#include "support/WavFiles.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace kelmora::test::workspace_screenshot_test
{
using namespace kelmora::test;
namespace theme = kelmora::ui::theme;

namespace
{
constexpr double rate = 44100.0;

/** The workspace on a session that imported a sung phrase, with the editor's look. */
struct ImportedWorkspace
{
    WorkspaceHarness h { 0.0 };
    ScratchFolder folder;
    SyntheticVoiceClip voice;
    theme::Motion motion;
    kelmora::ui::KelmoraLookAndFeel lookAndFeel { motion };

    ImportedWorkspace()
    {
        auto settings = SyntheticVoice::tenor (rate);
        settings.leadInSeconds = 0.4;
        settings.vibratoRateHz = 5.5;
        settings.vibratoDepthCents = 25.0;
        settings.notes = { { 57.0, 0.5, 0.1 }, { 59.0, 0.45, 0.0 }, { 61.0, 0.6, 0.25 },
                           { 64.0, 0.8, 0.1 }, { 62.0, 0.5, 0.2 },  { 60.0, 0.9, 0.3 } };
        voice = SyntheticVoice::render (settings);
        const auto file = folder.file ("Sung phrase.wav");
        EXPECT_TRUE (WavFiles::write (file, voice.samples, rate, 24).wasOk());

        h.workspace->setLookAndFeel (&lookAndFeel);
        h.session.setProcessingRate (rate);
        h.session.startLoad (file, false);
        EXPECT_TRUE (pumpUntil (h.session, [&] { return settled (h.session) && h.session.currentSnapshot != nullptr; }))
            << h.session.statusMessage;
    }

    ~ImportedWorkspace() { h.workspace->setLookAndFeel (nullptr); }

    juce::Image paint()
    {
        auto& w = *h.workspace;
        return paintInto (w.getWidth(), w.getHeight(), [&] (juce::Graphics& g) { w.paintEntireComponent (g, true); },
                          1.0f, theme::base);
    }

    static void keep (const juce::Image& image, const char* name)
    {
        if (const auto* dir = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
            EXPECT_TRUE (writePng (image, juce::File (dir).getChildFile (name)));
    }
};
} // namespace

TEST (WorkspaceScreenshot, ImportedTakeAtRest)
{
    ImportedWorkspace s;
    auto& h = s.h;
    ASSERT_EQ (h.session.state, kelmora::manual::ManualSession::State::ready);
    const auto notes = h.session.document.getNotes();
    ASSERT_GE (notes.size(), 5u);
    h.roll().showSibilants = true;
    h.tick (2.0, false);
    h.roll().selection = { notes[2].id };
    h.tick (2.0, false);

    auto& w = *h.workspace;
    EXPECT_TRUE (w.statusLabel.getText().startsWith ("Sung phrase")) << w.statusLabel.getText();
    EXPECT_TRUE (w.exportButton.isEnabled());
    EXPECT_TRUE (w.infoLabel.getText().startsWith ("C#4")) << w.infoLabel.getText();
    EXPECT_NEAR (h.roll().view.start, 0.0, 1e-9) << "the first view starts at the take";
    EXPECT_LE (h.roll().view.low, 57.0f);
    EXPECT_GE (h.roll().view.high, 64.0f);
    EXPECT_FALSE (h.roll().curves.pitch.empty()) << "the curves were built for the take";

    const auto image = s.paint();
    // The overview strip shows the waveform: somewhere in it the wave colour.
    EXPECT_TRUE (containsColour (image, { 60, 92, 1114, 24 }, theme::overviewWave, 6));
    ImportedWorkspace::keep (image, "manual-workspace.png");

    // The toolbar in both palettes, at 1x and 2x: its PITCH caption reads.
    for (bool light : { false, true })
    {
        SCOPED_TRACE (light ? "light" : "dark");
        theme::setPalette (light);
        s.lookAndFeel.applyPalette();
        w.sendLookAndFeelChange();
        const auto shown = s.paint();
        // 3, not 4.5: the thin strokes of the 10.5 px caption never reach their full colour at 1x.
        EXPECT_GE (contrastIn (shown, kelmora::ui::ManualWorkspace::pitchCaptionArea), 3.0) << "the PITCH caption";
        const juce::String name = juce::String ("manual-workspace-") + (light ? "light" : "dark");
        ImportedWorkspace::keep (shown, (name + ".png").toRawUTF8());
        ImportedWorkspace::keep (paintInto (w.getWidth(), w.getHeight(),
                                            [&] (juce::Graphics& g) { w.paintEntireComponent (g, true); }, 2.0f,
                                            theme::base),
                                 (name + "@2x.png").toRawUTF8());
    }
    theme::setPalette (false);
    s.lookAndFeel.applyPalette();
}

TEST (WorkspaceScreenshot, DuringATrackScan)
{
    ImportedWorkspace s;
    auto& h = s.h;
    ASSERT_EQ (h.session.state, kelmora::manual::ManualSession::State::ready);
    h.tick();

    // The recorder has captured the same phrase again from host second 1, 200 peaks a second.
    const int perPeak = (int) std::lround (rate / 200.0);
    std::vector<float> peaks;
    for (size_t i = 0; i + (size_t) perPeak <= s.voice.samples.size(); i += (size_t) perPeak)
    {
        float peak = 0.0f;
        for (int k = 0; k < perPeak; ++k)
            peak = std::max (peak, std::abs (s.voice.samples[i + (size_t) k]));
        peaks.push_back (peak);
    }
    peaks.resize (peaks.size() * 3 / 4); // still recording: three quarters in
    h.lendRecording (peaks, 1.0, kelmora::manual::scanScanning, rate);
    h.tick (1.0 + peaks.size() / 200.0, true);

    auto& w = *h.workspace;
    EXPECT_EQ (w.scanButton.getButtonText(), "Finish Scan");
    EXPECT_TRUE (w.scanButton.getToggleState());
    EXPECT_TRUE (w.cancelButton.isVisible());
    EXPECT_FALSE (w.exportButton.isEnabled());
    EXPECT_TRUE (w.statusLabel.getText().startsWith ("Scanning: ")) << w.statusLabel.getText();

    const auto image = s.paint();
    ImportedWorkspace::keep (image, "manual-workspace-scan.png");
}

// The take plays from the copy the project carries: the status line says so, in the warning
// colour, in both palettes.
TEST (WorkspaceScreenshot, TakePlayingTheCopySavedInTheProject)
{
    ImportedWorkspace s;
    auto& h = s.h;
    ASSERT_EQ (h.session.state, kelmora::manual::ManualSession::State::ready);
    h.session.playsEmbeddedCopy = true;
    for (const bool dark : { false, true })
    {
        theme::setPalette (! dark);
        h.workspace->sendLookAndFeelChange();
        h.tick();
        auto& w = *h.workspace;
        EXPECT_TRUE (w.statusLabel.getText().startsWith ("Original missing: playing the project's copy"))
            << w.statusLabel.getText();
        EXPECT_EQ (w.statusLabel.findColour (juce::Label::textColourId), theme::warning);
        ImportedWorkspace::keep (s.paint(), dark ? "manual-workspace-copy-dark.png" : "manual-workspace-copy.png");
    }
    theme::setPalette (true); // the default, light
}

// A long refusal over a take whose original is missing: the refusal leads the status line,
// the warning and the summary follow, and a click shows the whole of it; both palettes.
TEST (WorkspaceScreenshot, ALongRefusalOverATakeWhoseOriginalIsMissing)
{
    ImportedWorkspace s;
    auto& h = s.h;
    ASSERT_EQ (h.session.state, kelmora::manual::ManualSession::State::ready);
    h.session.playsEmbeddedCopy = true;
    h.session.statusMessage = "Audio contains samples far beyond full scale (over 2147483648 times), which no recording holds";
    auto& w = *h.workspace;
    for (const bool light : { true, false })
    {
        theme::setPalette (light);
        s.lookAndFeel.applyPalette();
        w.sendLookAndFeelChange();
        h.tick();
        EXPECT_TRUE (w.statusLabel.getText().startsWith (h.session.statusMessage)) << w.statusLabel.getText();
        const juce::String name = juce::String ("manual-workspace-refusal-") + (light ? "light" : "dark");
        ImportedWorkspace::keep (s.paint(), (name + ".png").toRawUTF8());
        w.showWholeStatus();
        ImportedWorkspace::keep (s.paint(), (name + "-opened.png").toRawUTF8());
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        dispatchPendingMessages();
    }
    theme::setPalette (false);
    s.lookAndFeel.applyPalette();
}

// The standalone app could not write the take's working copy: the status line says so and why,
// in both palettes; the tip holds the whole sentence. A failed save, said after it, leads the line.
TEST (WorkspaceScreenshot, ACopyThatCannotBeWrittenIsSaidInTheStatusLine)
{
    ImportedWorkspace s;
    auto& h = s.h;
    ASSERT_EQ (h.session.state, kelmora::manual::ManualSession::State::ready);
    h.session.workingCopyWriter = [] (const juce::File&, const juce::MemoryBlock&, const std::function<bool (float)>&)
    { return juce::Result::fail ("No space left on device"); };
    h.session.keepsWorkingCopy.store (true);
    ASSERT_TRUE (pumpUntil (h.session, [&] { return h.session.notices.textOf (kelmora::manual::ManualSession::workingCopyNotice)
                                                        .contains ("Working copy not written"); }))
        << h.session.notices.all().joinIntoString (" ");
    h.tick (2.0, false);

    auto& w = *h.workspace;
    EXPECT_TRUE (w.statusLabel.getText().startsWith ("Working copy not written: No space left on device")) << w.statusLabel.getText();
    EXPECT_TRUE (w.statusLabel.getTooltip().contains ("carries the take where its disk has room")) << w.statusLabel.getTooltip();
    const auto picture = [&] (const char* name)
    {
        for (bool light : { true, false })
        {
            theme::setPalette (light);
            s.lookAndFeel.applyPalette();
            w.sendLookAndFeelChange();
            h.tick (2.0, false); // the next frame's colours, as the app shows them
            ImportedWorkspace::keep (s.paint(), (juce::String (name) + (light ? "-light.png" : "-dark.png")).toRawUTF8());
        }
    };
    picture ("copy-not-written");

    h.session.notices.say (kelmora::StateAutosave::saveNotice, kelmora::StateAutosave::notSavedText ("No space left on device"),
                           kelmora::manual::StatusNotices::Weight::failure);
    h.tick (2.0, false);
    EXPECT_TRUE (w.statusLabel.getText().startsWith ("Not saved: No space left on device")) << w.statusLabel.getText();
    picture ("not-saved-and-copy-not-written");
    theme::setPalette (false);
    s.lookAndFeel.applyPalette();
}
} // namespace kelmora::test::workspace_screenshot_test
