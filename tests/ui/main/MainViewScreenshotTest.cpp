// Pictures of the analyser styles fed by a voice through the processor, the
// settings panel and the tempo pill and notice. Set TALLOWMERE_SCREENSHOT_DIR
// to a folder to have them written there as PNG files.

#include "ui/main/MainViewHarness.h"

#include "support/OfflineProcessorRunner.h"
#include "support/PaintProbe.h"
#include "support/SyntheticVoice.h"
#include "ui/main/TempoChangePanel.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <cstdlib>

using kelmora::test::MainViewHarness;
using kelmora::ui::CircularAnalyser;

namespace
{
void save (const juce::Image& image, const juce::String& name)
{
    EXPECT_FALSE (kelmora::test::isBlank (image)) << name;
    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
        EXPECT_TRUE (kelmora::test::writePng (image, juce::File (folder).getChildFile (name + ".png")));
}

juce::Image snapshot (juce::Component& c, juce::Rectangle<int> area)
{
    return c.createComponentSnapshot (area, true, 1.0f);
}

struct Screens : ::testing::Test, MainViewHarness
{
    ~Screens() override
    {
        if (view != nullptr)
            view->setLookAndFeel (nullptr);
        kelmora::ui::theme::setPalette (false);
        kelmora::test::dispatchPendingMessages();
    }

    /** A fresh view in the given palette, with the editor's look-and-feel. */
    void makeStyledView (bool light)
    {
        if (view != nullptr)
            view->setLookAndFeel (nullptr);
        kelmora::ui::theme::setPalette (light);
        lookAndFeel.applyPalette();
        makeView();
        view->setLookAndFeel (&lookAndFeel);
    }

    kelmora::ui::KelmoraLookAndFeel lookAndFeel { motion };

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
        save (snapshot (*view, view->getLocalBounds()), juce::String ("main-analyser-") + style);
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
        save (snapshot (*view, view->getLocalBounds()), juce::String ("main-settings-") + (light ? "light" : "dark"));
    }

    // With Manual mode on the bound workspace's roll brings the GRAPH section.
    processor.manualSession.active = true;
    makeStyledView (false);
    view->setSize (1200, 860);
    finishEntrance();
    ASSERT_EQ (view->settingsPanel.roll, &view->workspace->roll);
    view->settingsPanel.setVisible (true);
    view->settingsPanel.toFront (false);
    ASSERT_TRUE (view->settingsPanel.graphButtons[0].isVisible());
    save (snapshot (*view, view->getLocalBounds()), "main-settings-graph");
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
    view->setSize (1200, 860);
    motion.reduceMotion = true;
    finishEntrance (30.0);
    ASSERT_TRUE (view->tempoNoticeButton.isVisible());
    save (snapshot (*view, view->getLocalBounds()), "main-tempo-notice");

    // The call-out's content as the notice opens it.
    view->tempoNoticeButton.triggerClick();
    kelmora::test::dispatchPendingMessages();
    kelmora::ui::TempoChangePanel* panel = nullptr;
    for (auto* child : view->getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
        {
            for (auto* inner : box->getChildren())
                if (auto* found = dynamic_cast<kelmora::ui::TempoChangePanel*> (inner))
                    panel = found;
            if (panel != nullptr)
                save (snapshot (*view, box->getBounds()), "main-tempo-callout");
            box->dismiss();
        }
    ASSERT_NE (panel, nullptr);
    kelmora::test::dispatchPendingMessages();
}
} // namespace
