#include "ui/main/KelmoraAudioProcessorEditor.h"

#include "processor/ProcessorFixtures.h"
#include "support/BackgroundMessageThread.h"
#include "support/BypassEveryBlock.h"
#include "support/DesktopMouse.h"
#include "support/HomeSandbox.h"
#include "support/InvalidUtf8.h"
#include "support/MessagePump.h"
#include "support/PaintProbe.h"
#include "support/RepaintRecorder.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct EditorFixture : ::testing::Test
{
    kelmora::test::HomeSandbox home;
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;

    ~EditorFixture() override
    {
        // Back to the start-up palette, and its change message delivered while
        // this test's message loop exists (a message lost with the loop would
        // leave the broadcaster thinking one is still on its way).
        kelmora::ui::theme::setPalette (false);
        kelmora::test::dispatchPendingMessages();
    }

    /** Writes the given settings into the user settings file before an editor opens it. */
    void store (std::initializer_list<std::pair<const char*, juce::var>> values)
    {
        juce::PropertiesFile file (userSettingsOptions());
        for (const auto& [key, value] : values)
            file.setValue (key, value);
        ASSERT_TRUE (file.saveIfNeeded());
    }

    /** An editor on a display whose user area is 1920 x 1080 unless given. */
    std::unique_ptr<KelmoraAudioProcessorEditor> open (juce::Rectangle<int> display = { 0, 0, 1920, 1080 })
    {
        return std::make_unique<KelmoraAudioProcessorEditor> (processor, kelmora::ui::DisplayAreas { display });
    }
};
} // namespace

namespace kelmora::test::kelmora_audio_processor_editor_test
{
/** A plug-in wrapper as JUCE's do it, around an editor the host may scale. Each size the editor
    sets itself to is asked of the host, which follows it; hostGives() is the host handing the
    editor an area of its own (its window's size, kept or dragged). The LV2 wrapper holds that
    area to the editor's limits; the VST3 wrapper sets it as it is. */
struct HostWrapper final : juce::Component, juce::ComponentListener
{
    enum Format { lv2, vst3 };

    HostWrapper (juce::AudioProcessorEditor& e, Format f, float scale = 1.0f) : editor (e), format (f)
    {
        editor.setScaleFactor (scale);
        addAndMakeVisible (editor);
        setSize (sizeToContainEditor().x, sizeToContainEditor().y);
        editor.addComponentListener (this);
    }
    ~HostWrapper() override
    {
        editor.removeComponentListener (this);
        removeChildComponent (&editor);
    }
    juce::Point<int> sizeToContainEditor() const
    {
        const auto area = getLocalArea (&editor, editor.getLocalBounds());
        return { area.getWidth(), area.getHeight() };
    }
    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        editorSizes.push_back ({ editor.getWidth(), editor.getHeight() });
        if (hostResizing)
            return;
        asked.push_back (sizeToContainEditor());
        hostGives (asked.back().x, asked.back().y);
    }
    void hostGives (int w, int h)
    {
        const juce::ScopedValueSetter<bool> scope (hostResizing, true);
        setSize (w, h);
        const auto area = editor.getLocalArea (this, getLocalBounds()).withZeroOrigin();
        if (format == lv2)
            editor.setBoundsConstrained (area);
        else
            editor.setBounds (area);
    }
    juce::AudioProcessorEditor& editor;
    const Format format;
    bool hostResizing = false;
    std::vector<juce::Point<int>> editorSizes, asked; // asked: of the host, in its units
};
} // namespace kelmora::test::kelmora_audio_processor_editor_test

using kelmora::test::kelmora_audio_processor_editor_test::HostWrapper;

TEST (EditorSizes, ScaleAndStoredManualHeightGiveBothLayoutsSizesWithinTheDisplay)
{
    struct Case
    {
        double scale;
        int storedHeight, screenWidth, screenHeight; // the display's user area; 0: unknown
        int manualW, manualH, compact;
    };
    const Case cases[] = {
        { 1.0, 860, 1920, 1080, 1200, 860, 820 },    { 0.5, 860, 1920, 1080, 960, 688, 656 },
        { 1.0, 2000, 1920, 1000, 1200, 950, 820 },   { 1.0, 100, 1920, 1000, 1200, 760, 820 },
        { 1.0, 2000, 0, 0, 1200, 860, 820 },         // no display known
        { 3.0, 860, 0, 0, 2400, 1520, 1640 },        // unknown: the design limits
        { 1.25, 860, 2560, 2000, 1500, 1075, 1025 }, { 0.8125, 820, 2560, 2000, 975, 666, 666 },
        // Held to the display: the tuner square and the Manual window fit its free height
        // (less 50 px for the frame) and its width, in both views and at every scale.
        { 2.0, 860, 1920, 1080, 1626, 1030, 1030 },  { 2.0, 860, 1920, 1000, 1500, 950, 950 },
        { 1.5, 860, 1280, 1440, 1280, 917, 1230 },   { 1.25, 860, 1920, 1030, 1500, 980, 980 },
        // A display smaller than the smallest sizes: the minimum wins.
        { 1.0, 860, 800, 600, 960, 608, 656 },
    };
    for (const auto& c : cases)
    {
        const juce::Rectangle<int> area (0, 0, c.screenWidth, c.screenHeight);
        const auto sizes = KelmoraAudioProcessorEditor::sizesFor (c.scale, c.storedHeight, area);
        SCOPED_TRACE (juce::String (c.scale) + " on " + area.toString());
        EXPECT_EQ (sizes.manual, juce::Point<int> (c.manualW, c.manualH)) << c.storedHeight;
        EXPECT_EQ (sizes.compact, juce::Point<int> (c.compact, c.compact));
        if (! area.isEmpty())
        {
            EXPECT_LE (sizes.compactMax.y, std::max (656, c.screenHeight - 50));
            EXPECT_LE (sizes.manualMax.x, std::max (960, c.screenWidth));
            EXPECT_LE (sizes.manualMax.y, std::max (608, c.screenHeight - 50));
        }
    }
}

TEST_F (EditorFixture, OpensAtTheStoredScaleWithTheTunerLimits)
{
    const juce::Rectangle<int> large (0, 0, 2560, 2000), fullHd (0, 0, 1920, 1080);
    struct Case
    {
        double scale;
        juce::Rectangle<int> display;
        int side, maximum;
    };
    for (const auto& c : { Case { 0.5, large, 656, 1640 }, Case { 1.0, large, 820, 1640 }, Case { 1.5, large, 1230, 1640 },
                           Case { 3.0, large, 1640, 1640 }, Case { 1.25, fullHd, 1025, 1030 },
                           Case { 2.0, fullHd, 1030, 1030 }, Case { 1.0, {}, 820, 1640 } })
    {
        SCOPED_TRACE (juce::String (c.scale) + " on " + c.display.toString());
        store ({ { "uiScale", c.scale } });
        auto editor = open (c.display);
        EXPECT_EQ (editor->getWidth(), c.side);
        EXPECT_EQ (editor->getHeight(), c.side);
        auto* limits = editor->getConstrainer();
        ASSERT_NE (limits, nullptr);
        EXPECT_EQ (limits->getMinimumWidth(), 656);
        EXPECT_EQ (limits->getMaximumHeight(), c.maximum);
        EXPECT_EQ (limits->getMaximumWidth(), c.maximum);
        EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 1.0);
        EXPECT_FLOAT_EQ (editor->view->getTransform().mat00, (float) c.side / 820.0f);
        EXPECT_EQ (editor->view->getBounds(), juce::Rectangle<int> (0, 0, 820, 820));
    }
}

// At 200 % on a 1080-pixel display, neither view nor a change of scale takes
// the window past the display's free height.
TEST_F (EditorFixture, BothViewsAndAScaleChangeStayWithinTheDisplay)
{
    store ({ { "uiScale", 2.0 }, { "manualWindowHeight", 900 } });
    auto editor = open ({ 0, 0, 1920, 1080 });
    EXPECT_EQ (editor->getHeight(), 1030);
    editor->view->onViewSwitched (true);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1626, 1030));
    EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), 1626);
    EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), 1030);
    EXPECT_EQ (editor->view->getBounds(), juce::Rectangle<int> (0, 0, 1200, 760));

    editor->settings->setValue ("uiScale", 1.0);
    editor->view->onPreferencesChanged();
    EXPECT_EQ (editor->getWidth(), 1200);
    editor->settings->setValue ("uiScale", 2.0);
    editor->view->onPreferencesChanged();
    EXPECT_EQ (editor->getWidth(), 1626);
    EXPECT_LE (editor->getHeight(), 1030);

    editor->view->onViewSwitched (false);
    editor->settings->setValue ("uiScale", 1.0);
    editor->view->onPreferencesChanged();
    EXPECT_EQ (editor->getHeight(), 820);
    editor->settings->setValue ("uiScale", 2.0);
    editor->view->onPreferencesChanged();
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1030, 1030));
}

/** A desktop window that shows the editor under a title bar of its own and
    follows the editor's size, as the standalone's window does. */
struct TitledWindow final : juce::Component
{
    TitledWindow (juce::Component& content, int titleHeight) : editor (content), title (titleHeight)
    {
        addAndMakeVisible (editor);
        editor.setTopLeftPosition (0, title);
        childBoundsChanged (&editor);
        addToDesktop (0);
        setVisible (true);
    }
    ~TitledWindow() override { removeChildComponent (&editor); }
    void childBoundsChanged (juce::Component*) override { setSize (editor.getWidth(), editor.getHeight() + title); }

    juce::Component& editor;
    const int title;
};

// The standalone's title bar is taller than the 50 px kept free: at 125 % on a
// 1080-pixel display the whole window must still fit, in both views.
TEST_F (EditorFixture, AWindowFrameTallerThanTheKeptMarginShrinksTheEditorToFit)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    store ({ { "uiScale", 1.25 }, { "manualWindowHeight", 1000 } });
    auto editor = open ({ 0, 0, 1920, 1080 });
    ASSERT_EQ (editor->getHeight(), 1025) << "fits with 50 px to spare";
    {
        TitledWindow window (*editor, 64);
        editor->onDisplayFrame (1.0);
        EXPECT_LE (window.getHeight(), 1080);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 64, 1016, 1016));
        EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), editor->getHeight());

        editor->view->onViewSwitched (true);
        editor->onDisplayFrame (1.1);
        EXPECT_LE (window.getHeight(), 1080);
        EXPECT_EQ (editor->getWidth(), 1500);
        editor->view->onViewSwitched (false);
        EXPECT_LE (window.getHeight(), 1080);
    }
}

// A size chosen in one view is the size of the other view too, as far as the display allows.
TEST_F (EditorFixture, AScaleChosenInOneViewSizesTheOtherToo)
{
    struct Case
    {
        juce::Rectangle<int> display;
        double scale;
        int tunerSide, manualWidth;
    };
    for (const auto& c : { Case { { 0, 0, 2560, 2000 }, 1.5, 1230, 1800 }, Case { { 0, 0, 2560, 2000 }, 0.8, 656, 960 },
                           Case { { 0, 0, 1920, 1080 }, 2.0, 1030, 1626 } })
    {
        SCOPED_TRACE (juce::String (c.scale) + " on " + c.display.toString());
        store ({ { "uiScale", 1.0 } });
        auto editor = open (c.display);
        editor->settings->setValue ("uiScale", c.scale);
        editor->view->onPreferencesChanged(); // chosen in the tuner view
        EXPECT_EQ (editor->getWidth(), c.tunerSide);
        editor->view->onViewSwitched (true);
        EXPECT_EQ (editor->getWidth(), c.manualWidth) << "the Manual view follows";

        editor->settings->setValue ("uiScale", 1.0);
        editor->view->onPreferencesChanged(); // chosen in the Manual view
        EXPECT_EQ (editor->getWidth(), 1200);
        editor->view->onViewSwitched (false);
        EXPECT_EQ (editor->getWidth(), 820) << "the tuner view follows";
    }
}

// The settings offer only the sizes the display leaves room for, and the standalone's window
// that grows past the bottom of the display moves back onto it.
TEST_F (EditorFixture, SizesThatCannotFitAreDisabledAndAGrowingWindowStaysOnTheDisplay)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    const auto enabledSizes = [] (KelmoraAudioProcessorEditor& editor)
    {
        juce::StringArray enabled;
        for (auto& button : editor.view->settingsPanel.sizeButtons)
            if (button.isEnabled())
                enabled.add (button.getButtonText());
        return enabled.joinIntoString (",");
    };
    EXPECT_EQ (enabledSizes (*open ({ 0, 0, 2560, 2000 })), "80 %,100 %,125 %,150 %,200 %");
    EXPECT_EQ (enabledSizes (*open ({ 0, 0, 1920, 1080 })), "80 %,100 %,125 %") << "125 %: 1025 px of 1030";

    auto editor = open ({ 0, 0, 1920, 1080 });
    editor->movesItsWindow = true;
    TitledWindow window (*editor, 64);
    window.setTopLeftPosition (300, 101);
    editor->onDisplayFrame (1.0);
    EXPECT_EQ (enabledSizes (*editor), "80 %,100 %") << "the title bar leaves no room for 125 %";
    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        auto& panel = editor->view->settingsPanel;
        panel.setVisible (true);
        EXPECT_TRUE (kelmora::test::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                              juce::File (folder).getChildFile ("main-settings-sizes-on-1080.png")));
        panel.setVisible (false);
    }

    editor->settings->setValue ("uiScale", 1.25);
    editor->view->onPreferencesChanged();
    editor->onDisplayFrame (1.1);
    EXPECT_LE (window.getBottom(), 1080) << window.getBounds().toString();
    EXPECT_EQ (window.getX(), 300);
    editor->view->onViewSwitched (true);
    editor->onDisplayFrame (1.2);
    EXPECT_LE (window.getBottom(), 1080) << window.getBounds().toString();
    EXPECT_LE (window.getRight(), 1920) << window.getBounds().toString();
}

// Two displays side by side: a 1920 x 1080 primary and a 3840 x 2160 one to its right.
// The window stays wherever the user puts it while some of its title bar shows on a
// display; a lost one comes back once; the sizes offered follow the display it is on.
TEST_F (EditorFixture, TheWindowStaysOnTheDisplayTheUserPutsItOnAndOnlyALostOneComesBack)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    const juce::Rectangle<int> primary (0, 0, 1920, 1080), second (1920, 0, 3840, 2160);
    auto editor = std::make_unique<KelmoraAudioProcessorEditor> (processor, kelmora::ui::DisplayAreas { primary, second });
    editor->movesItsWindow = true;
    TitledWindow window (*editor, 30);
    double t = 1.0;
    const auto frames = [&]
    {
        for (int i = 0; i < 3; ++i, t += 0.1)
            editor->onDisplayFrame (t);
    };

    struct Case
    {
        const char* where;
        juce::Point<int> placed, expected;
    };
    const int side = window.getWidth();
    const Case cases[] = {
        { "on the second display", { 2100, 300 }, { 2100, 300 } },
        { "across the edge between the two", { 1500, 300 }, { 1500, 300 } },
        { "half off the left of the primary", { -300, 300 }, { -300, 300 } },
        { "below the second display, half of it showing", { 2500, 1800 }, { 2500, 1800 } },
        { "lost to the right of both", { 6000, 300 }, { 1920 + 3840 - side, 300 } },
        { "lost above the primary, its title bar hidden", { 300, -100 }, { 300, 0 } },
        { "lost where no display is, below the primary", { 300, 1200 }, { 300, 1080 - window.getHeight() } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        window.setTopLeftPosition (c.placed);
        frames();
        EXPECT_EQ (window.getPosition().toString(), c.expected.toString());
        window.setTopLeftPosition (c.expected);
        frames();
        EXPECT_EQ (window.getPosition().toString(), c.expected.toString()) << "brought back once, then left alone";
    }

    const auto enabledSizes = [&editor]
    {
        juce::StringArray enabled;
        for (auto& button : editor->view->settingsPanel.sizeButtons)
            if (button.isEnabled())
                enabled.add (button.getButtonText());
        return enabled.joinIntoString (",");
    };
    window.setTopLeftPosition (300, 100);
    frames();
    EXPECT_EQ (enabledSizes(), "80 %,100 %,125 %");
    window.setTopLeftPosition (2400, 100);
    frames();
    EXPECT_EQ (enabledSizes(), "80 %,100 %,125 %,150 %,200 %") << "the larger display offers every size";
    EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), 1640);

    // A size the program sets keeps the window on its display: near the second display's
    // right edge, 200 % moves it left, and not back onto the primary.
    window.setTopLeftPosition (1920 + 3840 - side - 10, 100);
    frames();
    editor->settings->setValue ("uiScale", 2.0);
    editor->view->onPreferencesChanged();
    EXPECT_EQ (editor->getWidth(), 1640);
    EXPECT_EQ (window.getRight(), 1920 + 3840) << window.getBounds().toString();
    EXPECT_EQ (window.getY(), 100);
    editor->view->onViewSwitched (true);
    EXPECT_EQ (editor->getWidth(), 2400);
    EXPECT_LE (window.getRight(), 1920 + 3840) << window.getBounds().toString();
    EXPECT_GE (window.getX(), 1920) << window.getBounds().toString();
    EXPECT_LE (window.getBottom(), 2160) << window.getBounds().toString();

    // Back on the primary, the sizes offered and the limits are the primary's again.
    window.setTopLeftPosition (100, 0);
    frames();
    EXPECT_EQ (enabledSizes(), "80 %,100 %,125 %");
    EXPECT_LE (editor->getConstrainer()->getMaximumWidth(), 1920);
}

// An LV2 host's window (Ardour's) may keep the Manual size when the editor goes back to the tuner's
// square, and its plug-in wrapper then hands the editor the host's area. The editor asks the window
// manager for its own size, once, and draws at its own scale again when the window follows; as
// well when the host answers after more than a second, as a busy machine makes it.
TEST_F (EditorFixture, AHostWindowThatKeepsItsSizeIsAskedForEachViewsSize)
{
    for (const int answersAfterMs : { 0, 1200 })
    {
        SCOPED_TRACE ("the host answers after " + std::to_string (answersAfterMs) + " ms");
        auto editor = open();
        std::vector<juce::Point<int>> askedOfWindowManager;
        editor->hostWindow.resizeBy = [&] (juce::Component&, int dw, int dh) { askedOfWindowManager.push_back ({ dw, dh }); };
        HostWrapper host (*editor, HostWrapper::lv2);
        const auto hostGives = [&] (int w, int h) { host.hostGives (w, h); };

        editor->view->onViewSwitched (true);
        hostGives (1200, 860);
        EXPECT_TRUE (askedOfWindowManager.empty()) << "the host followed";

        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1200, 860));
        host.editorSizes.clear();
        editor->view->onViewSwitched (false);
        EXPECT_EQ (host.editorSizes, (std::vector<juce::Point<int>> { { 820, 820 } })) << "no size between the two views";
        juce::Thread::sleep (answersAfterMs);
        hostGives (1200, 860);
        ASSERT_EQ (askedOfWindowManager.size(), 1u);
        EXPECT_EQ (askedOfWindowManager[0], juce::Point<int> (-380, -40));
        juce::Thread::sleep (answersAfterMs);
        hostGives (820, 820);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 820, 820));
        EXPECT_FLOAT_EQ (editor->view->getTransform().mat00, 1.0f);

        hostGives (900, 900); // the user drags the host's window
        EXPECT_EQ (askedOfWindowManager.size(), 1u) << "a size the host gives by itself is taken";
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 900, 900));

        host.asked.clear();
        editor->view->onViewSwitched (true);
        editor->view->onViewSwitched (false);
        EXPECT_EQ (host.asked, (std::vector<juce::Point<int>> { { 1200, 860 }, { 900, 900 } }))
            << "each view asks for its own size: the user's square, not the size the host kept";
    }
}

// A host that restores its window at the size it had (Ardour: the Manual size, when the window
// was closed or the session saved in Manual) hands it to the editor, which opens in the tuner's
// square before the restored state switches the view. That size is not the tuner's: back in the
// tuner the editor asks for its own square, and the view draws at its own scale once it is given.
TEST_F (EditorFixture, AWindowOpenedAtTheManualSizeStillGivesTheTunerItsOwnSize)
{
    for (const auto format : { HostWrapper::lv2, HostWrapper::vst3 })
    {
        SCOPED_TRACE (format == HostWrapper::lv2 ? "LV2" : "VST3");
        auto editor = open();
        std::vector<juce::Point<int>> askedOfWindowManager;
        editor->hostWindow.resizeBy = [&] (juce::Component&, int dw, int dh) { askedOfWindowManager.push_back ({ dw, dh }); };
        HostWrapper host (*editor, format);
        host.hostGives (1200, 860);
        // The display's limits applied while the host's size stands (a frame measured).
        editor->hostWindow.frameHeight = [] (juce::Component&) { return 59; };
        kelmora::test::RepaintRecorder window (host);
        editor->onDisplayFrame (1.0);

        editor->view->onViewSwitched (true); // the restored state
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1200, 860));
        for (int round = 0; round < 2; ++round)
        {
            host.asked.clear();
            editor->view->onViewSwitched (false);
            EXPECT_EQ (host.asked, (std::vector<juce::Point<int>> { { 820, 820 } })) << "round " << round;
            host.hostGives (820, 820);
            EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 820, 820));
            EXPECT_FLOAT_EQ (editor->view->getTransform().mat00, 1.0f);
            host.asked.clear();
            editor->view->onViewSwitched (true);
            EXPECT_EQ (host.asked, (std::vector<juce::Point<int>> { { 1200, 860 } })) << "round " << round;
        }
        EXPECT_TRUE (askedOfWindowManager.empty());
    }
}

// Ardour reopening a session saved in the Manual view: the state is restored before the editor
// opens (in the tuner), the window restored at the Manual size hands the editor that size, and
// the first display frame measures the host's frame and switches the view to Manual. A click on
// the button of the view shown switches nothing: each view still asks for its own size after it.
TEST_F (EditorFixture, AClickOnTheShownViewsButtonKeepsEachViewsSize)
{
    for (const auto format : { HostWrapper::lv2, HostWrapper::vst3 })
    {
        SCOPED_TRACE (format == HostWrapper::lv2 ? "LV2" : "VST3");
        const auto hosted = kelmora::test::makeProcessorFor (format == HostWrapper::lv2 ? juce::AudioProcessor::wrapperType_LV2
                                                                                        : juce::AudioProcessor::wrapperType_VST3);
        hosted->manualSession.setActive (true); // the restored state
        auto editor = std::make_unique<KelmoraAudioProcessorEditor> (*hosted, kelmora::ui::DisplayAreas { { 0, 0, 1920, 1080 } });
        editor->hostWindow = {}; // no window manager behind the stand-in host
        editor->hostWindow.frameHeight = [] (juce::Component&) { return 59; };
        HostWrapper host (*editor, format);
        host.hostGives (1200, 860);
        kelmora::test::RepaintRecorder window (host);
        editor->onDisplayFrame (1.0);
        ASSERT_TRUE (editor->view->manualView) << "the view follows the restored state";
        ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1200, 860));

        // The sizes asked of the host, and the editor's, by two clicks: the shown view's button first.
        auto& view = *editor->view;
        const auto clicks = [&] (juce::Button& shown, juce::Button& other)
        {
            host.asked.clear();
            shown.onClick();
            other.onClick();
            juce::StringArray sizes;
            for (const auto& size : host.asked)
                sizes.add (size.toString());
            sizes.add ("editor " + editor->getBounds().toString());
            return sizes.joinIntoString ("; ").toStdString();
        };
        EXPECT_EQ (clicks (view.manualViewButton, view.tunerViewButton), "820, 820; editor 0 0 820 820");
        EXPECT_EQ (clicks (view.tunerViewButton, view.manualViewButton), "1200, 860; editor 0 0 1200 860");
    }
}

// An LV2 host may scale the editor (its UI scale factor): the host's window then holds the editor
// at that scale, and a window that keeps its size is asked for the difference in its own units.
TEST_F (EditorFixture, AScalingHostsWindowIsAskedForTheViewsSizeInItsOwnUnits)
{
    auto editor = open();
    std::vector<juce::Point<int>> askedOfWindowManager;
    editor->hostWindow.resizeBy = [&] (juce::Component&, int dw, int dh) { askedOfWindowManager.push_back ({ dw, dh }); };
    HostWrapper host (*editor, HostWrapper::lv2, 1.5f);
    EXPECT_EQ (host.getBounds(), juce::Rectangle<int> (0, 0, 1230, 1230));

    editor->view->onViewSwitched (true);
    EXPECT_EQ (host.getBounds(), juce::Rectangle<int> (0, 0, 1800, 1290));
    EXPECT_TRUE (askedOfWindowManager.empty()) << "the host followed";

    editor->view->onViewSwitched (false);
    host.hostGives (1800, 1290); // the window kept the Manual size
    EXPECT_EQ (askedOfWindowManager, (std::vector<juce::Point<int>> { { 1230 - 1800, 1230 - 1290 } }));
    host.hostGives (1230, 1230);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 820, 820));
    EXPECT_EQ (askedOfWindowManager.size(), 1u);
}

// In a host, the host's toolbar and the window manager's title bar sit above the editor: the
// sizes and limits leave room for them, so that no window reaches past the display.
TEST_F (EditorFixture, AHostWindowsFrameIsLeftRoomOnTheDisplay)
{
    store ({ { "manualWindowHeight", 1030 } });
    auto editor = open ({ 0, 0, 1920, 1080 });
    editor->hostWindow.frameHeight = [] (juce::Component&) { return 84; };
    kelmora::test::RepaintRecorder window (*editor);
    editor->view->onViewSwitched (true);
    editor->onDisplayFrame (1.0);
    EXPECT_EQ (editor->getHeight(), 1080 - 84);
    EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), 1080 - 84);
    editor->view->onViewSwitched (false);
    editor->onDisplayFrame (1.1);
    EXPECT_EQ (editor->getHeight(), 820);
    editor->settings->setValue ("uiScale", 2.0);
    editor->view->onPreferencesChanged();
    EXPECT_EQ (editor->getHeight(), 1080 - 84);
}

TEST_F (EditorFixture, SwitchingLayoutsRemembersEachSizeAndKeepsTheManualMinimum)
{
    auto editor = open();
    const auto manual = editor->manualSize; // the stored height within the screen's limit
    editor->view->onViewSwitched (true);
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), manual.y);
    EXPECT_DOUBLE_EQ (editor->getConstrainer()->getFixedAspectRatio(), 0.0);
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 960);
    EXPECT_EQ (editor->view->getHeight(), manual.y);

    editor->setSize (1500, 700); // below 760 design units at scale 1.25: snaps back to 950
    EXPECT_EQ (editor->getHeight(), 950);
    EXPECT_EQ (editor->view->getBounds(), juce::Rectangle<int> (0, 0, 1200, 760));
    editor->setSize (1500, 1000);
    EXPECT_EQ (editor->view->getHeight(), 800);

    editor->view->onViewSwitched (false);
    EXPECT_EQ (editor->getWidth(), 820);
    EXPECT_EQ (editor->getHeight(), 820);
    EXPECT_DOUBLE_EQ (editor->getConstrainer()->getFixedAspectRatio(), 1.0);

    editor->view->onViewSwitched (true);
    EXPECT_EQ (editor->getWidth(), 1500) << "the Manual size comes back";
    EXPECT_EQ (editor->getHeight(), 1000);

    editor.reset(); // the settings file writes pending changes
    juce::PropertiesFile reread (userSettingsOptions());
    EXPECT_EQ (reread.getIntValue ("manualWindowHeight"), 800);
}

// Without a compositing window manager, what a closed chooser, dialog or menu uncovers shows its
// image until the window repaints it; JUCE 7.0.5 may hold the X server's Expose event in Xlib's
// queue until some later event arrives. The editor repaints its whole window when one of the
// program's windows closes or the program takes the keyboard back from another program's
// chooser, and again once the window manager has removed the closed window's frame.
TEST_F (EditorFixture, AClosedChooserOrDialogWindowRepaintsTheWholeWindow)
{
    auto editor = open();
    kelmora::test::RepaintRecorder window (*editor);
    const auto whole = window.getLocalBounds();
    double t = 1.0;
    const auto wholeRepaintsInFrames = [&] (int frames)
    {
        window.repainted.clear();
        int wholeRepaints = 0;
        for (int i = 0; i < frames; ++i, t += 1.0 / 60.0)
        {
            editor->onDisplayFrame (t);
            if (window.repainted.containsRectangle (whole))
                ++wholeRepaints;
            window.repainted.clear();
        }
        return wholeRepaints;
    };
    wholeRepaintsInFrames (30);
    {
        juce::Component content;
        content.setSize (600, 500);
        kelmora::test::RepaintRecorder chooser (content);
        wholeRepaintsInFrames (30);
    }
    EXPECT_EQ (wholeRepaintsInFrames (1), 1) << "at once";
    EXPECT_EQ (wholeRepaintsInFrames (60), 1) << "again once the window manager's frame is gone";
    EXPECT_EQ (wholeRepaintsInFrames (180), 0) << "and then no longer";

    // A chooser of another program (zenity, kdialog) takes the keyboard and gives it back.
    bool foreground = true;
    editor->uncovered = kelmora::ui::UncoveredWindowRepaint (kelmora::ui::UncoveredWindowRepaint::defaultCount,
                                                             [&foreground] { return foreground; });
    wholeRepaintsInFrames (30);
    foreground = false;
    wholeRepaintsInFrames (30);
    foreground = true;
    EXPECT_EQ (wholeRepaintsInFrames (1), 1);
    EXPECT_EQ (wholeRepaintsInFrames (60), 1);
    EXPECT_EQ (wholeRepaintsInFrames (180), 0);
}

TEST_F (EditorFixture, ADamagedSettingsFileIsKeptBesideTheNewOneAndToldOnce)
{
    const auto path = userSettingsOptions().getDefaultFile();
    const auto damagedAt = path.getSiblingFile (path.getFileName() + ".damaged");
    // Bytes that are not UTF-8 are set aside before the XML parser sees them, which would read past them.
    std::vector<std::string> cases {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"uiScale\" val", // cut short
        "PK\x03\x04 not a settings file at all",
    };
    for (const auto& bad : kelmora::test::invalidUtf8Cases())
        cases.push_back (textWith (bad, "<PROPERTIES><VALUE name=\"uiScale\" val=\"@\"/></PROPERTIES>"));
    for (const auto& damaged : cases)
    {
        SCOPED_TRACE (damaged);
        damagedAt.deleteFile();
        ASSERT_TRUE (path.getParentDirectory().createDirectory());
        ASSERT_TRUE (path.replaceWithData (damaged.data(), damaged.size()));

        std::vector<juce::MessageBoxOptions> alerts;
        for (int opening = 0; opening < 2; ++opening)
        {
            auto editor = open();
            editor->showAlert = [&] (const juce::MessageBoxOptions& options) { alerts.push_back (options); };
            editor->settings->setValue ("uiScale", 1.25); // a change that is saved
            kelmora::test::dispatchPendingMessages();
        }

        ASSERT_EQ (alerts.size(), 1u) << "said once, at the first opening";
        EXPECT_EQ (alerts[0].getTitle(), "Settings reset");
        EXPECT_EQ (alerts[0].getMessage(), "Your settings file could not be read, so the default settings are used. "
                                           "The damaged file was kept as " + damagedAt.getFullPathName() + ".");
        juce::MemoryBlock kept;
        ASSERT_TRUE (damagedAt.loadFileAsData (kept));
        EXPECT_EQ (std::string (static_cast<const char*> (kept.getData()), kept.getSize()), damaged) << "kept byte for byte";
        juce::PropertiesFile reopened (userSettingsOptions());
        EXPECT_TRUE (reopened.isValidFile());
        EXPECT_EQ (reopened.getDoubleValue ("uiScale"), 1.25);
    }
}

TEST_F (EditorFixture, AnEmptySettingsFileIsSimplyANewOne)
{
    const auto path = userSettingsOptions().getDefaultFile();
    const auto damagedAt = path.getSiblingFile (path.getFileName() + ".damaged");
    for (const char* empty : { "", "\n", " \r\n\t " })
    {
        SCOPED_TRACE (juce::String (empty).length());
        ASSERT_TRUE (path.getParentDirectory().createDirectory());
        ASSERT_TRUE (path.replaceWithData (empty, std::strlen (empty)));

        std::vector<juce::MessageBoxOptions> alerts;
        {
            auto editor = open();
            editor->showAlert = [&] (const juce::MessageBoxOptions& options) { alerts.push_back (options); };
            editor->settings->setValue ("uiScale", 1.25);
            kelmora::test::dispatchPendingMessages();
        }
        EXPECT_TRUE (alerts.empty()) << "nothing was lost";
        EXPECT_FALSE (damagedAt.exists()) << "nothing kept";
        juce::PropertiesFile reopened (userSettingsOptions());
        EXPECT_TRUE (reopened.isValidFile());
        EXPECT_EQ (reopened.getDoubleValue ("uiScale"), 1.25);
    }
}

TEST_F (EditorFixture, AppearanceScaleAndReducedMotionFollowTheSettingsFile)
{
    store ({ { "appearance", "dark" }, { "reduceMotion", true } });
    auto editor = open();
    EXPECT_FALSE (editor->lightAppearance);
    EXPECT_FALSE (kelmora::ui::theme::isLight());
    EXPECT_TRUE (editor->motion.reduceMotion);
    editor.reset();

    store ({ { "appearance", "Light" } }); // anything but "light" exactly is dark
    EXPECT_FALSE (open()->lightAppearance);

    {
        juce::PropertiesFile file (userSettingsOptions());
        file.removeValue ("appearance");
        file.removeValue ("reduceMotion");
    }
    editor = open();
    EXPECT_TRUE (editor->lightAppearance) << "light by default";
    EXPECT_TRUE (kelmora::ui::theme::isLight());
    EXPECT_FALSE (editor->motion.reduceMotion);

    // The settings panel writes the file the editor holds, then tells it.
    auto& settings = *editor->settings;
    settings.setValue ("appearance", "dark");
    settings.setValue ("reduceMotion", true);
    settings.setValue ("uiScale", 1.001); // moves the width by 1 px: no resize
    editor->view->onPreferencesChanged();
    EXPECT_FALSE (kelmora::ui::theme::isLight());
    EXPECT_TRUE (editor->motion.reduceMotion);
    EXPECT_EQ (editor->getWidth(), 820);
    settings.setValue ("uiScale", 1.2);
    editor->view->onPreferencesChanged();
    EXPECT_EQ (editor->getWidth(), 984);
    EXPECT_EQ (editor->getHeight(), 984);
}

TEST_F (EditorFixture, DisplayFramesDriveTheViewAt60AndTheKnobsAndMetersAt120PerSecond)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    auto editor = open();
    editor->onDisplayFrame (1.0);
    EXPECT_EQ (editor->lastTickTime, -1.0) << "nothing while the window is not showing";

    editor->addToDesktop (0);
    editor->setVisible (true);
    struct Frame
    {
        double t;
        double tick, animation; // the step times after the frame
        double interval;
    };
    const Frame frames[] = {
        { 10.0, 10.0, 10.0, 1.0 / 120.0 },          // a first frame takes the nominal steps
        { 10.005, 10.0, 10.0, 1.0 / 120.0 },        // too soon for either
        { 10.009, 10.0, 10.009, 0.009 },            // animation only
        { 10.0165, 10.0165, 10.009, 0.0165 },       // the view only
        { 11.0, 11.0, 11.0, 0.1 },                  // a long gap is capped at 0.1 s
        { 10.5, 10.5, 10.5, 1.0 / 120.0 },          // time going back restarts at the nominal step
    };
    for (const auto& f : frames)
    {
        editor->onDisplayFrame (f.t);
        EXPECT_DOUBLE_EQ (editor->lastTickTime, f.tick) << f.t;
        EXPECT_DOUBLE_EQ (editor->lastAnimationTime, f.animation) << f.t;
        EXPECT_NEAR (editor->motion.interval, f.interval, 1e-9) << f.t;
        EXPECT_DOUBLE_EQ (editor->motion.time, f.t);
    }

    // The bypass blend eases toward the parameter, and jumps with reduced motion.
    processor.apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    editor->onDisplayFrame (10.6);
    EXPECT_NEAR (editor->motion.bypassBlend, 1.0f - std::pow (0.8f, 0.1f * 60.0f), 1e-5f);
    editor->motion.reduceMotion = true;
    processor.apvts.getParameter ("bypass")->setValueNotifyingHost (0.0f);
    editor->onDisplayFrame (10.7);
    EXPECT_EQ (editor->motion.bypassBlend, 0.0f);

    // Clip flags light the meters' lamps once.
    processor.liveReadout.inputClipped = true;
    editor->onDisplayFrame (10.8);
    EXPECT_TRUE (editor->view->inputMeter.clip);
    EXPECT_FALSE (editor->view->outputMeter.clip);
    EXPECT_FALSE (processor.liveReadout.inputClipped.load());
    editor->removeFromDesktop();
}

// One second of display frames at several refresh rates: the view's step runs
// about 60 times a second, the knobs and meters about 120 (60 with reduced motion).
TEST_F (EditorFixture, DisplayFramesArePacedWhateverTheRefreshRate)
{
    auto editor = open();
    kelmora::test::RepaintRecorder window (*editor); // showing, without a display

    struct Case
    {
        double rate;
        bool reduceMotion;
        int mainSteps, animationSteps;
    };
    const Case cases[] = {
        { 60.0, false, 60, 60 },   { 120.0, false, 60, 120 }, { 144.0, false, 48, 72 },
        { 120.0, true, 60, 60 },   { 30.0, false, 30, 30 },   { 240.0, false, 60, 120 },
    };
    double start = 100.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, reduced motion " << c.reduceMotion);
        editor->motion.reduceMotion = c.reduceMotion;
        int mainSteps = 0, animationSteps = 0;
        for (int k = 0; k < (int) c.rate; ++k)
        {
            const double t = start + k / c.rate;
            editor->onDisplayFrame (t);
            mainSteps += editor->lastTickTime == t ? 1 : 0;
            animationSteps += editor->lastAnimationTime == t ? 1 : 0;
        }
        EXPECT_EQ (mainSteps, c.mainSteps);
        EXPECT_EQ (animationSteps, c.animationSteps);
        start += 10.0;
    }

    // A frame 2 s late advances the bypass blend by 0.1 s only; one that goes
    // back in time counts as a first frame.
    editor->motion.reduceMotion = false;
    editor->onDisplayFrame (start);
    processor.apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    const float before = editor->motion.bypassBlend;
    editor->onDisplayFrame (start + 2.0);
    EXPECT_NEAR (editor->motion.bypassBlend, before + (1.0f - before) * (1.0f - std::pow (0.8f, 6.0f)), 1e-5f);
    EXPECT_NEAR (editor->motion.interval, 0.1, 1e-12) << "the animation step's interval, capped too";
    editor->onDisplayFrame (start + 1.0);
    EXPECT_EQ (editor->lastTickTime, start + 1.0);
    EXPECT_NEAR (editor->motion.interval, 1.0 / 120.0, 1e-12);
}

// The views at scale 1 in both palettes. Set TALLOWMERE_SCREENSHOT_DIR to have
// them written as main-tuner-*.png, main-manual-expanded-*.png and
// main-manual-controls-*.png.
TEST_F (EditorFixture, TunerAndManualViewsPaintInBothPalettes)
{
    if (! kelmora::test::hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    for (const char* appearance : { "dark", "light" })
    {
        store ({ { "appearance", appearance } });
        auto editor = open();
        kelmora::test::dispatchPendingMessages(); // the palette switch reaches the look-and-feel
        editor->addToDesktop (0);
        editor->setVisible (true);
        double t = 20.0;
        const auto shoot = [&] (const juce::String& name)
        {
            for (int frame = 0; frame < 70; ++frame, t += 1.0 / 60.0) // past the entrance
                editor->onDisplayFrame (t);
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            EXPECT_FALSE (kelmora::test::isBlank (image));
            EXPECT_TRUE (kelmora::test::nearColour (image.getPixelAt (2, 2), kelmora::ui::theme::window)) << name;
            if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
            {
                EXPECT_TRUE (kelmora::test::writePng (image, juce::File (folder).getChildFile (
                                                                   "main-" + name + "-" + appearance + ".png")));
            }
            return image;
        };
        EXPECT_EQ (shoot ("tuner").getWidth(), 820);

        auto& session = processor.manualSession;
        session.setGraphExpanded (true);
        session.setActive (true); // as a restored state would: the view follows on the next frame
        EXPECT_EQ (shoot ("manual-expanded").getWidth(), 1200);
        EXPECT_FALSE (editor->view->retuneKnob.isVisible());

        editor->view->tuneControlsButton.triggerClick();
        kelmora::test::dispatchPendingMessages();
        shoot ("manual-controls");
        EXPECT_TRUE (editor->view->retuneKnob.isShowing());

        session.setActive (false);
        editor->removeFromDesktop();
    }
}

// The view's attachments join the parameters' listener lists while a wrapper
// sets the bypass from its audio thread (under the callback lock) every block.
TEST (EditorLifecycle, OpensAndClosesThroughThePluginFactoryWhileAWrapperSetsBypassEveryBlock)
{
    kelmora::test::HomeSandbox home;
    kelmora::test::BackgroundMessageThread messageThread;
    KelmoraAudioProcessor::setEditorFactory ([] (KelmoraAudioProcessor& p) -> juce::AudioProcessorEditor*
                                             { return new KelmoraAudioProcessorEditor (p); });
    {
        KelmoraAudioProcessor processor;
        kelmora::test::BypassEveryBlock wrapper (processor);
        for (int i = 0; i < 5; ++i)
            messageThread.runAndWait ([&]
                                      {
                                          std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
                                          EXPECT_NE (dynamic_cast<KelmoraAudioProcessorEditor*> (editor.get()), nullptr);
                                      });
    }
    messageThread.runAndWait ([] { kelmora::ui::theme::setPalette (false); });
    messageThread.runAndWait ([] {}); // delivers the palette's change message
    KelmoraAudioProcessor::setEditorFactory (nullptr);
}
