// Paints the Scale Finder. Set TALLOWMERE_SCREENSHOT_DIR to a folder to have
// scale-finder.png written there (listening, with a result, matches; and the
// result in the light palette) and scale-finder-middle-2x.png (the middle row
// while listening and with the result, at twice the size) and
// scale-finder-dial-2x.png (the left half of the dial showing the result) for
// a look by eye.

#include "ui/main/ScaleFinderPanel.h"

#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Skins.h"

#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "support/PaintProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

using kelmora::manual::key::Result;
using kelmora::ui::ScaleFinderPanel;
namespace theme = kelmora::ui::theme;

namespace
{
const juce::Colour dialLit { 0xfffff0da };

std::shared_ptr<const Result> usableResult (int key, int status = 0)
{
    auto r = std::make_shared<Result>();
    r->status = status;
    r->key = key;
    r->confidence = 0.2f;
    r->agreement = 5;
    r->candidates = 1;
    return r;
}

struct ScaleFinderPaint : ::testing::Test
{
    kelmora::test::HomeSandbox home;
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    theme::Motion motion;
    kelmora::ui::KelmoraLookAndFeel lnf { motion };
    std::unique_ptr<ScaleFinderPanel> panel;

    ScaleFinderPaint()
    {
        theme::setPalette (false); // the colours below are the dark palette's, whatever ran before
        panel = std::make_unique<ScaleFinderPanel> (processor);
        panel->setLookAndFeel (&lnf);
        panel->setSize (820, 820);
        motion.reduceMotion = true;
    }

    ~ScaleFinderPaint() override
    {
        panel->setLookAndFeel (nullptr);
        panel.reset();
        theme::setPalette (false);
    }

    juce::Image paintPanelOnly()
    {
        return kelmora::test::paintInto (panel->getWidth(), panel->getHeight(), [this] (juce::Graphics& g) { panel->paint (g); });
    }

    /** Where the dial writes the major (row 0) or minor (row 1) name of position k. */
    juce::Rectangle<int> nameBox (int k, int row) const
    {
        const auto d = panel->dialArea.toFloat();
        const float s = d.getHeight() / 250.0f;
        const float x0 = d.getX() + 34.0f * s, step = (d.getWidth() - 52.0f * s) / 12.0f;
        const float ih = d.getHeight() - 16.0f * s, cy = d.getCentreY();
        const juce::Point<float> centre (x0 + ((float) k + 0.5f) * step, row == 0 ? cy - 0.13f * ih : cy + 0.16f * ih);
        return juce::Rectangle<float> (step - 8.0f * s, 26.0f * s).withCentre (centre).toNearestInt();
    }

    juce::Image snapshot() { return panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f); }

    /** A click, and the button's flash of its pressed look over (it ends only
        after the button painted itself pressed once). */
    void click (juce::Button& button)
    {
        button.triggerClick();
        kelmora::test::dispatchPendingMessages();
        button.createComponentSnapshot (button.getLocalBounds());
        kelmora::test::dispatchMessagesUntil ([&] { return button.getState() == juce::Button::buttonNormal; }, 2000);
    }
};
} // namespace

TEST_F (ScaleFinderPaint, TheFoundKeysNameLightsOnlyOnceTheNeedleHasArrived)
{
    struct Case
    {
        const char* name;
        int key, status;
        float needle;
        bool majorLit, minorLit; // the names at dial position 1: "G" and "Em"
    };
    const Case cases[] = {
        { "G major, needle on its way", 7, 0, 0.5f, false, false },
        { "G major, needle within 0.05", 7, 0, 0.96f, true, false },
        { "G major, needle arrived", 7, 0, 1.0f, true, false },
        { "E minor at the same position", 16, 0, 1.0f, false, true },
        { "too little audio", 7, 1, 1.0f, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel->displayed = usableResult (c.key, c.status);
        panel->needle = c.needle;
        const auto image = paintPanelOnly();
        EXPECT_EQ (kelmora::test::containsColour (image, nameBox (1, 0), dialLit, 24), c.majorLit);
        EXPECT_EQ (kelmora::test::containsColour (image, nameBox (1, 1), dialLit, 24), c.minorLit);
        for (int k : { 0, 2, 11 })
            EXPECT_FALSE (kelmora::test::containsColour (image, nameBox (k, 0), dialLit, 24)) << "position " << k;
    }
}

TEST_F (ScaleFinderPaint, RepeatedPaintsFromTheCachedArtworkMatchTheFirst)
{
    panel->displayed = usableResult (2);
    panel->stepAnimation (motion);
    theme::clearPrescaledCache();
    const auto first = snapshot();
    const auto later = snapshot();
    EXPECT_TRUE (kelmora::test::sameImage (first, later, 0));
    EXPECT_FALSE (kelmora::test::isBlank (first));
}

TEST_F (ScaleFinderPaint, ScreenshotsOfListeningAResultAndMatches)
{
    lnf.applyPalette();
    panel->sendLookAndFeelChange();

    // Listening: 3.6 s of singing heard, F# sounding now, the signal at -20 dB.
    click (panel->listenButton);
    for (int i = 0; i < 720; ++i)
        processor.pushKeyFrame ({ 66.0f, 0.9f, 0.005f, true });
    processor.liveReadout.voiced.store (1);
    processor.liveReadout.clarity.store (0.9f);
    processor.liveReadout.readoutNote.store (66.2f);
    processor.liveReadout.inputLevel.store (0.1f);
    panel->drainFrames();
    panel->timerCallback();
    panel->stepAnimation (motion);
    ASSERT_TRUE (panel->isListening());
    ASSERT_EQ (panel->currentNote, 6);
    ASSERT_FALSE (panel->listenButton.isDown());
    const auto listening = snapshot();
    const auto middleRow = panel->resultsArea.getUnion (panel->listenArea).expanded (12);
    const auto listeningMiddle = panel->createComponentSnapshot (middleRow, true, 2.0f);

    // A result: D major with high confidence, the needle on D.
    click (panel->listenButton);
    panel->finalJob.reset();
    panel->displayed = usableResult (2);
    panel->refreshResults();
    panel->stepAnimation (motion);
    ASSERT_EQ (panel->needle, 2.0f);
    ASSERT_NEAR (panel->gauge, 0.83f, 1e-6f);
    const auto result = snapshot();
    const auto resultMiddle = panel->createComponentSnapshot (middleRow, true, 2.0f);
    const auto resultDial = panel->createComponentSnapshot (panel->dialArea.expanded (12).withTrimmedRight (panel->dialArea.getWidth() / 2), true, 2.0f);

    theme::setPalette (true);
    lnf.applyPalette();
    panel->sendLookAndFeelChange();
    const auto resultLight = snapshot();
    theme::setPalette (false);
    lnf.applyPalette();
    panel->sendLookAndFeelChange();

    // Matches of the picked notes C, E and G.
    panel->displayed.reset();
    for (int i : { 0, 4, 7 })
    {
        click (panel->noteKeys[(size_t) i]);
    }
    const auto matches = snapshot();

    // The stop square (accent) while listening, the lamps of D major after.
    EXPECT_TRUE (kelmora::test::containsColour (listening, panel->listenButton.getBounds().withSizeKeepingCentre (10, 10),
                                                theme::accent, 40));
    EXPECT_FALSE (kelmora::test::sameImage (result, matches, 8));

    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        juce::Image all (juce::Image::ARGB, 820 * 2, 820 * 2, true);
        {
            juce::Graphics g (all);
            g.drawImageAt (listening, 0, 0);
            g.drawImageAt (result, 820, 0);
            g.drawImageAt (matches, 0, 820);
            g.drawImageAt (resultLight, 820, 820);
        }
        EXPECT_TRUE (kelmora::test::writePng (all, juce::File (folder).getChildFile ("scale-finder.png")));

        // The middle rows of listening and of the result at twice the size.
        juce::Image middles (juce::Image::ARGB, listeningMiddle.getWidth(), listeningMiddle.getHeight() * 2, true);
        {
            juce::Graphics g (middles);
            g.drawImageAt (listeningMiddle, 0, 0);
            g.drawImageAt (resultMiddle, 0, listeningMiddle.getHeight());
        }
        EXPECT_TRUE (kelmora::test::writePng (middles, juce::File (folder).getChildFile ("scale-finder-middle-2x.png")));
        EXPECT_TRUE (kelmora::test::writePng (resultDial, juce::File (folder).getChildFile ("scale-finder-dial-2x.png")));
    }
}

// Listening while no audio reaches the plug-in reads as such, not as a count of
// seconds that never moves; written as scale-finder-no-audio-{dark,light}[@2x].png.
TEST_F (ScaleFinderPaint, ListeningWithoutAudioSaysSo)
{
    double now = 100.0;
    panel->clock = [&now] { return now; };
    for (bool light : { false, true })
    {
        SCOPED_TRACE (light ? "light" : "dark");
        theme::setPalette (light);
        lnf.applyPalette();
        panel->sendLookAndFeelChange();
        click (panel->listenButton);
        ASSERT_TRUE (panel->isListening());
        panel->timerCallback();
        const auto counting = panel->createComponentSnapshot (panel->statusArea, true, 1.0f);
        now += 2.0;
        panel->timerCallback();
        ASSERT_TRUE (panel->noAudio);
        const auto silent = panel->createComponentSnapshot (panel->statusArea, true, 1.0f);
        EXPECT_FALSE (kelmora::test::sameImage (counting, silent, 8));
        EXPECT_GE (kelmora::test::contrastIn (silent, silent.getBounds()), 4.5);
        if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
        {
            const juce::String name = juce::String ("scale-finder-no-audio-") + (light ? "light" : "dark");
            const juce::File dir (folder);
            EXPECT_TRUE (kelmora::test::writePng (snapshot(), dir.getChildFile (name + ".png")));
            EXPECT_TRUE (kelmora::test::writePng (panel->createComponentSnapshot (panel->getLocalBounds(), true, 2.0f),
                                                  dir.getChildFile (name + "@2x.png")));
        }
        click (panel->listenButton);
    }
}

// On the light dial art, cream would vanish: the found key is written in the accent text colour.
TEST_F (ScaleFinderPaint, TheFoundKeyStaysReadableOnTheLightDial)
{
    theme::setPalette (true);
    lnf.applyPalette();
    panel->displayed = usableResult (7, 0);
    panel->needle = 1.0f;
    const auto image = paintPanelOnly();
    EXPECT_TRUE (kelmora::test::containsColour (image, nameBox (1, 0), theme::accentText, 24));
}

// The dial's captions and key names, lit and unlit, read as text on the dial's
// plate in both palettes: the colours' contrast against the plate painted
// beside them, and the contrast measured in the painted names. Written as
// scale-finder-dial-{dark,light}.png (E minor found).
TEST_F (ScaleFinderPaint, DialLabelsReachTextContrastOnThePlateInBothPalettes)
{
    using kelmora::test::contrastIn;
    using kelmora::test::contrastRatio;
    for (bool light : { false, true })
    {
        SCOPED_TRACE (light ? "light" : "dark");
        theme::setPalette (light);
        lnf.applyPalette();
        for (int key : { 7, 16 }) // G major and E minor: position 1 lit in one row
        {
            SCOPED_TRACE (key);
            panel->displayed = usableResult (key);
            panel->needle = 1.0f;
            const auto image = paintPanelOnly();
            const auto d = panel->dialArea.toFloat();
            const float s = d.getHeight() / 250.0f;
            const float x0 = d.getX() + 34.0f * s;
            for (int row : { 0, 1 })
                for (int k : { 0, 1, 6, 11 })
                {
                    const auto box = nameBox (k, row);
                    // The plate just above the major names and just below the minor ones,
                    // off the needle's line.
                    const auto plate = kelmora::test::pixel (image, box.getX() + 2,
                                                             row == 0 ? box.getY() - 3 : box.getBottom() + 3);
                    const bool lit = k == 1 && row == (key >= 12 ? 1 : 0);
                    const auto ink = lit ? ScaleFinderPanel::dialLitInk() : ScaleFinderPanel::dialInk();
                    EXPECT_GE (contrastRatio (ink, plate), 4.5) << "row " << row << ", position " << k << (lit ? ", lit" : "");
                    EXPECT_GE (contrastIn (image, box), 4.5) << "painted: row " << row << ", position " << k;
                }
            for (float top : { d.getY() + 9.0f * s, d.getBottom() - 23.0f * s }) // MAJOR and MINOR
            {
                const auto caption = juce::Rectangle<float> (x0, top, 40.0f * s, 14.0f * s).toNearestInt();
                const auto plate = kelmora::test::pixel (image, caption.getRight() + 20, caption.getCentreY());
                EXPECT_GE (contrastRatio (ScaleFinderPanel::dialInk(), plate), 4.5) << "caption at " << top;
                EXPECT_GE (contrastIn (image, caption), 4.5) << "painted caption at " << top;
            }
            if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"); folder != nullptr && key >= 12)
                EXPECT_TRUE (kelmora::test::writePng (image.getClippedImage (panel->dialArea.expanded (12)),
                                                      juce::File (folder).getChildFile (juce::String ("scale-finder-dial-")
                                                                                        + (light ? "light" : "dark") + ".png")));
        }
    }
}

namespace
{
// The note keys' names stay readable when picked and when not, white keys and black,
// in both palettes; written as scale-finder-keys-{dark,light}.png.
TEST_F (ScaleFinderPaint, NoteKeyNamesKeepTheirContrastPickedOrNot)
{
    for (bool light : { false, true })
    {
        theme::setPalette (light);
        lnf.applyPalette();
        panel->sendLookAndFeelChange();
        for (int i : { 0, 1 }) // C and C#, picked
            panel->noteKeys[(size_t) i].setToggleState (true, juce::dontSendNotification);
        const auto picture = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        for (int i : { 0, 1, 2, 3 })
        {
            auto& key = panel->noteKeys[(size_t) i];
            const float s = (float) key.getWidth() / 56.0f;
            // The name's line, inside the key's face.
            const auto name = juce::Rectangle<float> (key.getWidth() * 0.3f, key.getHeight() - 36.0f * s,
                                                      key.getWidth() * 0.4f, 22.0f * s)
                                  .toNearestInt() + key.getPosition();
            EXPECT_GE (kelmora::test::contrastIn (picture, name), 4.5)
                << (light ? "light, " : "dark, ") << key.getButtonText() << (key.getToggleState() ? " picked" : "");
        }
        if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
        {
            const auto keys = panel->noteKeys[0].getBounds().getUnion (panel->noteKeys[11].getBounds()).expanded (12);
            EXPECT_TRUE (kelmora::test::writePng (panel->createComponentSnapshot (keys, true, 2.0f),
                                                  juce::File (folder).getChildFile (juce::String ("scale-finder-keys-")
                                                                                    + (light ? "light" : "dark") + ".png")));
        }
        for (int i : { 0, 1 })
            panel->noteKeys[(size_t) i].setToggleState (false, juce::dontSendNotification);
    }
}
} // namespace
