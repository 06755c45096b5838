// Pictures of the analyser styles fed by a voice through the processor, the
// settings panel and the tempo pill and notice. Set TALLOWMERE_SCREENSHOT_DIR
// to a folder to have them written there as PNG files.

#include "ui/main/MainViewHarness.h"

#include "support/OfflineProcessorRunner.h"
#include "support/PaintProbe.h"
#include "support/RepaintRecorder.h"
#include "support/SyntheticVoice.h"
#include "ui/main/TempoChangePanel.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelmora::test::main_view_screenshot_test
{
using kelmora::test::MainViewHarness;
using kelmora::ui::CircularAnalyser;

namespace
{
namespace theme = kelmora::ui::theme;
using kelmora::test::contrastIn;
using kelmora::test::containsColour;

/** Writes the component's area at 1x and at 2x (as name@2x) when a folder is
    set, and returns the 1x picture for the test to look at. */
juce::Image save (juce::Component& c, juce::Rectangle<int> area, const juce::String& name)
{
    auto image = c.createComponentSnapshot (area, true, 1.0f);
    EXPECT_FALSE (kelmora::test::isBlank (image)) << name;
    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        EXPECT_TRUE (kelmora::test::writePng (image, juce::File (folder).getChildFile (name + ".png")));
        EXPECT_TRUE (kelmora::test::writePng (c.createComponentSnapshot (area, true, 2.0f),
                                              juce::File (folder).getChildFile (name + "@2x.png")));
    }
    return image;
}

void save (const juce::Image& image, const juce::String& name)
{
    EXPECT_FALSE (kelmora::test::isBlank (image)) << name;
    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        EXPECT_TRUE (kelmora::test::writePng (image, juce::File (folder).getChildFile (name + ".png")));
    }
}

juce::Image snapshot (juce::Component& c, juce::Rectangle<int> area)
{
    return c.createComponentSnapshot (area, true, 1.0f);
}

/** The lower right quarter of a knob's dial, where only a value near the top of
    its range draws the value arc (in its colour at rest). */
bool valueArcReachesTheEnd (const juce::Image& view, const kelmora::ui::Knob& knob)
{
    const auto b = knob.getBounds();
    const auto quarter = b.withTrimmedLeft (b.getWidth() / 2).withTrimmedTop (b.getHeight() / 3).withTrimmedBottom (b.getHeight() / 4);
    return containsColour (view, quarter, theme::knobArcRest, 6);
}

struct Screens : ::testing::Test, MainViewHarness
{
    ~Screens() override
    {
        window.reset();
        if (view != nullptr)
            view->setLookAndFeel (nullptr);
        kelmora::ui::theme::setPalette (false);
        kelmora::test::dispatchPendingMessages();
    }

    /** A fresh view in the given palette, with the editor's look-and-feel, in a
        window (without a display) so that it is showing and its knobs animate. */
    void makeStyledView (bool light)
    {
        window.reset();
        if (view != nullptr)
            view->setLookAndFeel (nullptr);
        kelmora::ui::theme::setPalette (light);
        lookAndFeel.applyPalette();
        makeView();
        view->setLookAndFeel (&lookAndFeel);
        window = std::make_unique<kelmora::test::RepaintRecorder> (*view);
    }

    /** Gives the view a size, and its window too. */
    void resizeView (int width, int height)
    {
        view->setSize (width, height);
        window->setSize (width, height);
    }

    kelmora::ui::KelmoraLookAndFeel lookAndFeel { motion };
    std::unique_ptr<kelmora::test::RepaintRecorder> window;

    /** An A3 sung about 30 cents sharp with vibrato, one view frame per block. */
    void sing()
    {
        kelmora::test::SyntheticVoiceSettings voice;
        voice.notes = { { 57.3, 1.2, 0.0, 1.0f } };
        voice.vibratoRateHz = 5.0;
        voice.vibratoDepthCents = 15.0;
        const auto clip = kelmora::test::SyntheticVoice::render (voice);
        kelmora::test::OfflineRunOptions options;
        double t = finishEntrance();
        options.beforeBlock = [&] (int, juce::int64, juce::MidiBuffer&)
        {
            frame (t);
            t += 512.0 / voice.sampleRate;
        };
        kelmora::test::OfflineProcessorRunner::run (processor, clip.toBuffer (2), voice.sampleRate, options);
    }
};

TEST_F (Screens, AnalyserStylesWithAVoicePlaying)
{
    for (const char* style : { "classic", "blueAura", "dial3d" })
    {
        SCOPED_TRACE (style);
        settings.setValue ("autoVisualizerStyle", style);
        makeStyledView (false);
        lastFrame = -1.0;
        ASSERT_EQ (view->analyser.style, CircularAnalyser::styleFromSetting (style));
        sing();
        EXPECT_TRUE (view->analyser.live.voiced);
        EXPECT_EQ (view->analyser.live.note, 57);
        const auto picture = save (*view, view->getLocalBounds(), juce::String ("main-analyser-") + style);

        // What the editor shows: the knobs at their values, the meters moving.
        EXPECT_TRUE (valueArcReachesTheEnd (picture, view->mixKnob)) << "Mix at 100 %";
        EXPECT_FALSE (valueArcReachesTheEnd (picture, view->humanizeKnob)) << "Humanize low in its range";
        const auto inLevel = view->inputMeter.getBounds();
        EXPECT_TRUE (containsColour (picture, inLevel.withWidth (inLevel.getWidth() / 3), theme::meter, 3))
            << "the input meter shows the voice";
    }
}

// Both palettes at the editor's two common sizes, with a voice going through.
TEST_F (Screens, TheTunerViewInBothPalettes)
{
    for (bool light : { false, true })
    {
        SCOPED_TRACE (light ? "light" : "dark");
        makeStyledView (light);
        lastFrame = -1.0;
        sing();
        const auto picture = save (*view, view->getLocalBounds(), juce::String ("main-tuner-") + (light ? "light" : "dark"));
        EXPECT_TRUE (containsColour (picture, view->outputMeter.getBounds(), theme::meterOut, 3));
        EXPECT_GE (contrastIn (picture, view->footerArea), 3.0) << "the footer's text";
        EXPECT_GE (contrastIn (picture, view->keyScaleButton.getBounds()), 4.5) << "the key and scale";
    }
}

TEST_F (Screens, SettingsPanel)
{
    for (bool light : { false, true })
    {
        makeStyledView (light);
        finishEntrance();
        view->settingsButton.triggerClick();
        kelmora::test::dispatchPendingMessages();
        ASSERT_TRUE (view->settingsPanel.isVisible());
        const auto picture = save (*view, view->getLocalBounds(), juce::String ("main-settings-") + (light ? "light" : "dark"));
        EXPECT_GE (contrastIn (picture, view->settingsPanel.reduceMotionToggle.getBounds()), 4.5)
            << "a preference's text is legible";
    }

    // With Manual mode on the bound workspace's roll brings the GRAPH section.
    processor.manualSession.active = true;
    makeStyledView (false);
    resizeView (1200, 860);
    finishEntrance();
    ASSERT_EQ (view->settingsPanel.roll, &view->workspace->roll);
    view->settingsPanel.setVisible (true);
    view->settingsPanel.toFront (false);
    ASSERT_TRUE (view->settingsPanel.graphButtons[0].isVisible());
    const auto graph = save (*view, view->getLocalBounds(), "main-settings-graph");
    EXPECT_GE (contrastIn (graph, view->settingsPanel.graphButtons[2].getBounds()), 4.5) << "Fit selection";
    processor.manualSession.active = false;
}

TEST_F (Screens, TempoPillInItsStatesAndTheNotice)
{
    makeStyledView (false);
    const int w = 260, h = 30;
    juce::Image sheet (juce::Image::ARGB, 3 * w, 2 * h * 2, true);
    juce::Graphics out (sheet);
    int row = 0;
    for (bool light : { false, true })
    {
        kelmora::ui::theme::setPalette (light);
        for (double bpm : { 120.0, 0.0 })
        {
            processor.hostBpm = bpm;
            view->updateTempoPill();
            auto& pill = view->tempoPill;
            const auto bounds = pill.getBounds();
            int column = 0;
            for (auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
            {
                pill.setState (state);
                out.setColour (kelmora::ui::theme::window);
                out.fillRect (column * w, row * h, w, h);
                out.drawImageAt (snapshot (*view, bounds.expanded (4)), column * w + 4, row * h + 4);
                ++column;
            }
            pill.setState (juce::Button::buttonNormal);
            EXPECT_GE (contrastIn (snapshot (*view, bounds), bounds.withZeroOrigin()), 4.5)
                << bpm << " BPM: the pill's text" << (light ? ", light" : ", dark");
            ++row;
        }
    }
    kelmora::ui::theme::setPalette (false);
    save (sheet, "main-tempo-pill");

    // The notice in the Manual view: the take came in at 120, the host now plays 126.5 from 2 s.
    auto& session = processor.manualSession;
    session.document.source.id = "take";
    session.document.source.hash = "a1";
    session.document.source.sampleRate = 48000.0;
    session.document.source.channels = 1;
    session.document.source.length = 48000 * 10;
    session.takeTempo.points = { { 0.0, 0.0 }, { 60.0, 120.0 } };
    session.takeTempoSource = session.takeKey();
    session.active = true;
    processor.hostBpm = 126.5;
    kelmora::manual::TempoMap host;
    host.points = { { 0.0, 0.0 }, { 2.0, 4.0 }, { 62.0, 4.0 + 126.5 } };
    view->sessionProvider = [this, host]
    {
        kelmora::ui::MainView::SessionView shown;
        shown.session = &processor.manualSession;
        shown.tempo = host;
        return shown;
    };
    resizeView (1200, 860);
    motion.reduceMotion = true;
    finishEntrance (30.0);
    ASSERT_TRUE (view->tempoNoticeButton.isVisible());
    const auto notice = save (*view, view->getLocalBounds(), "main-tempo-notice");
    EXPECT_GE (contrastIn (notice, view->tempoNoticeButton.getBounds()), 4.5) << "the notice's text";

    // The call-out's content as the notice opens it, read before any further message: a
    // call-out closes itself at its next focus check while another program holds the focus.
    view->tempoNoticeButton.onClick();
    kelmora::ui::TempoChangePanel* panel = nullptr;
    for (auto* child : view->getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
        {
            for (auto* inner : box->getChildren())
                if (auto* found = dynamic_cast<kelmora::ui::TempoChangePanel*> (inner))
                    panel = found;
            if (panel != nullptr)
            {
                const auto callout = save (*view, box->getBounds(), "main-tempo-callout");
                EXPECT_GE (contrastIn (callout, panel->getBoundsInParent()), 4.5) << "the call-out's texts";
            }
            box->dismiss();
        }
    ASSERT_NE (panel, nullptr);
    kelmora::test::dispatchPendingMessages();
}
} // namespace
} // namespace kelmora::test::main_view_screenshot_test
