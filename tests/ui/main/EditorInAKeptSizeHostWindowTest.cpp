// A host may keep the window size it chose, whatever size the plug-in asks for, and let the user
// drag its window to any shape. The editor draws its current view whole in whatever size it is
// given, on its own background, and a size the host imposed is not remembered as the user's,
// however late the host gives it.

#include "ui/main/KelmoraAudioProcessorEditor.h"

#include "processor/ProcessorFixtures.h"
#include "support/BackgroundMessageThread.h"
#include "support/ComponentHostWatch.h"
#include "support/DesktopMouse.h"
#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "support/PaintProbe.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace kelmora::test::editor_in_a_kept_size_host_window_test
{
/** What JUCE's LV2 wrapper does around the editor: it asks the host for each size the editor
    sets itself to and grows to it, hands the editor each size the host gives it through the
    editor's limits, and paints black where the editor leaves it uncovered. */
struct Lv2Wrapper final : juce::Component, juce::ComponentListener
{
    explicit Lv2Wrapper (juce::AudioProcessorEditor& e) : editor (e)
    {
        setSize (editor.getWidth(), editor.getHeight());
        addAndMakeVisible (editor);
        editor.addComponentListener (this);
    }
    ~Lv2Wrapper() override
    {
        editor.removeComponentListener (this);
        removeChildComponent (&editor);
    }
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (! wasResized || hostResizing)
            return;
        requests.push_back ({ editor.getWidth(), editor.getHeight() });
        setSize (editor.getWidth(), editor.getHeight());
    }
    void resized() override
    {
        const juce::ScopedValueSetter<bool> scope (hostResizing, true);
        const auto before = editor.getBounds();
        editor.setBoundsConstrained (getLocalBounds());
        keptByLimits = editor.getBounds() == before;
    }
    /** Through the window system (the host resizes the plug-in's window): only the wrapper's
        resized() is marked as the host's. */
    void hostGives (int w, int h) { setSize (w, h); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    juce::AudioProcessorEditor& editor;
    bool hostResizing = false;
    std::vector<juce::Point<int>> requests;
    bool keptByLimits = false; // the last size the host gave left the editor as it was
};

/** The host's window: it keeps its own size and shows what of the wrapper falls inside it, below
    a menu bar of `bar` pixels. A user's drag lays the wrapper out in the window's new area; the
    host may answer a size request with the area it keeps, or not at all and leave the wrapper at
    the size asked (jalv.qt5's window), or hold its window at another size than the user drags
    it to and leave the wrapper as it was (Qtractor's, below the size it keeps as its smallest). */
struct KeptSizeWindow final : juce::Component
{
    KeptSizeWindow (juce::AudioProcessorEditor& editor, int w, int h, int menuBar = 0) : wrapper (editor), bar (menuBar)
    {
        addAndMakeVisible (wrapper);
        wrapper.setTopLeftPosition (0, bar);
        userDrags (w, h);
    }
    void userDrags (int w, int h)
    {
        setSize (w, h);
        answers();
    }
    void holdsAt (int w, int h) { setSize (w, h); }
    /** Shows the wrapper from `offset` on (a host that scrolls it, or centres it in a window
        smaller than it): the wrapper's point at `offset` is at the window's corner. */
    void showsFrom (juce::Point<int> offset) { wrapper.setTopLeftPosition (-offset.x, bar - offset.y); }
    void answers() { wrapper.hostGives (getWidth(), getHeight() - bar); }
    juce::Rectangle<int> area() const { return getLocalBounds().withTrimmedTop (bar); }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::grey);
        g.fillRect (getLocalBounds().withHeight (bar));
    }

    Lv2Wrapper wrapper;
    const int bar;
};

/** A host's window that follows each size the plug-in asks for and keeps a panel of its own
    beside and below the plug-in's window. */
struct PanelledWindow final : juce::Component, juce::ComponentListener
{
    static constexpr int panelWidth = 200, barHeight = 30;

    explicit PanelledWindow (juce::AudioProcessorEditor& editor) : wrapper (editor)
    {
        addAndMakeVisible (wrapper);
        wrapper.addComponentListener (this);
        follow();
    }
    ~PanelledWindow() override { wrapper.removeComponentListener (this); }
    void componentMovedOrResized (juce::Component&, bool, bool) override { follow(); }
    void follow() { setSize (wrapper.getWidth() + panelWidth, wrapper.getHeight() + barHeight); }

    Lv2Wrapper wrapper;
};

struct KeptSizeHost : ::testing::Test
{
    HomeSandbox home;
    ScopedMessageThread messageThread;
    std::unique_ptr<KelmoraAudioProcessor> processor;

    KeptSizeHost()
    {
        processor = makeProcessorFor (juce::AudioProcessor::wrapperType_LV2);
    }
    ~KeptSizeHost() override
    {
        ui::theme::setPalette (false);
        dispatchPendingMessages();
    }

    void store (std::initializer_list<std::pair<const char*, juce::var>> values)
    {
        juce::PropertiesFile file (userSettingsOptions());
        for (const auto& [key, value] : values)
            file.setValue (key, value);
        ASSERT_TRUE (file.saveIfNeeded());
    }

    std::unique_ptr<KelmoraAudioProcessorEditor> open()
    {
        auto editor = std::make_unique<KelmoraAudioProcessorEditor> (*processor,
                                                                     ui::DisplayAreas { { 0, 0, 1920, 1080 } });
        editor->hostWindow = {}; // no window manager behind the stand-in host
        return editor;
    }

    static void switchTo (KelmoraAudioProcessorEditor& editor, bool manual)
    {
        auto& button = manual ? editor.view->manualViewButton : editor.view->tunerViewButton;
        button.onClick();
    }
};

/** What the user sees of the editor in the host's window: every place the window shows black,
    and every part of the view (its whole area and its key controls, the logo and the footer
    with the latency) that falls outside the window. */
juce::StringArray faultsIn (KeptSizeWindow& window, KelmoraAudioProcessorEditor& editor, const juce::Image& image)
{
    // Black where the window shows no view: the wrapper's own colour, or none of the plug-in's
    // (the view's own dark palette may draw near-black).
    juce::StringArray faults;
    auto& view = *editor.view;
    const auto viewArea = window.getLocalArea (&view, view.getLocalBounds()).reduced (1);
    int black = 0;
    juce::Point<int> firstBlack;
    for (int y = window.bar; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! viewArea.contains (x, y) && nearColour (pixel (image, x, y), juce::Colours::black, 4) && black++ == 0)
                firstBlack = { x, y };
    if (black > 0)
        faults.add (juce::String (black) + " black pixels, the first at " + firstBlack.toString());

    const auto shown = window.area().toFloat().expanded (0.5f);
    const auto check = [&] (const juce::String& name, juce::Rectangle<int> areaInView)
    {
        const auto area = window.getLocalArea (&view, areaInView.toFloat());
        if (! shown.contains (area))
            faults.add (name + " at " + area.toNearestInt().toString() + " is cut by the window's area "
                        + window.area().toString());
    };
    check ("the view", view.getLocalBounds());
    check ("the logo", { 18, 13, 46, 26 });
    check ("the footer (\"Latency\")", view.footerArea);
    check ("the preset button", view.presetButton.getBounds());
    if (view.manualView)
    {
        check ("\"" + view.tuneControlsButton.getButtonText() + "\"", view.tuneControlsButton.getBounds());
        if (view.workspace != nullptr)
            for (auto* button : { &view.workspace->undoButton, &view.workspace->exportButton })
                check ("\"" + button->getButtonText() + "\"",
                       view.getLocalArea (button, button->getLocalBounds()));
    }
    // The view takes the area as far as it can: the tuner's square as large as the area allows
    // and centred both ways; the Manual view the area's whole width, or its height, centred.
    const auto area = window.area().toFloat();
    const auto drawn = window.getLocalArea (&view, view.getLocalBounds().toFloat());
    const auto near = [] (float a, float b) { return std::abs (a - b) <= 1.5f; };
    const bool fits = view.manualView ? near (drawn.getWidth(), area.getWidth())
                                            || (near (drawn.getHeight(), area.getHeight())
                                                && near (drawn.getCentreX(), area.getCentreX()))
                                      : near (drawn.getWidth(), std::min (area.getWidth(), area.getHeight()))
                                            && near (drawn.getCentreX(), area.getCentreX())
                                            && near (drawn.getCentreY(), area.getCentreY());
    if (! fits)
        faults.add ("the view drawn at " + drawn.toNearestInt().toString() + " does not take the area "
                    + area.toNearestInt().toString());
    return faults;
}

/** Looks at the window as the user sees it, after the host's windows have told their changes and
    the entrance has played: the faults in it, under the name of the step; a picture of it in
    TALLOWMERE_SCREENSHOT_DIR when set. */
struct Looker
{
    KeptSizeWindow& window;
    KelmoraAudioProcessorEditor& editor;
    juce::String appearance;
    double t = 20.0;

    void operator() (const juce::String& what)
    {
        dispatchPendingMessages(); // the host's windows tell their changes
        for (int frame = 0; frame < 70; ++frame, t += 1.0 / 60.0) // past the entrance
            editor.onDisplayFrame (t);
        dispatchPendingMessages();
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        const auto name = what + " in " + juce::String (window.getWidth()) + "x" + juce::String (window.getHeight())
                          + ", " + appearance;
        EXPECT_EQ (faultsIn (window, editor, image).joinIntoString ("; ").toStdString(), "") << name;
        EXPECT_TRUE (nearColour (pixel (image, 1, window.getHeight() - 2), ui::theme::window)) << name;
        if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
            writePng (image, juce::File (folder).getChildFile ("kept-size-host-" + name.replace (", ", "-").replace (" ", "-")
                                                               + ".png"));
    }
};

// The user opens the plug-in in a host that keeps an 820 x 720 window, switches the views and
// drags the host's window to other shapes, smaller and larger than the view, in both views.
TEST_F (KeptSizeHost, EachViewIsDrawnWholeOnItsBackgroundInWhateverShapeTheHostsWindowHas)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    struct Shape
    {
        int width, height;
    };
    const Shape drags[] = { { 1000, 900 }, { 700, 1000 }, { 1600, 700 }, { 600, 480 }, { 1200, 860 } };
    for (const char* appearance : { "dark", "light" })
    {
        store ({ { "appearance", appearance } });
        auto editor = open();
        dispatchPendingMessages(); // the palette switch reaches the look-and-feel
        KeptSizeWindow window (*editor, 820, 720);
        window.addToDesktop (0);
        window.setVisible (true);
        Looker look { window, *editor, appearance };

        // A size the host gives is taken as it is: the editor asks for none in return (a host
        // that takes a request as its smallest size could not shrink again). Only where the
        // limits left the editor as it was does the editor take the size after the wrapper, which
        // the wrapper passes on as a request for the size the host has.
        const auto hostGives = [&] (std::function<void()> give)
        {
            const auto asked = window.wrapper.requests.size();
            give();
            if (! window.wrapper.keptByLimits)
                EXPECT_EQ (window.wrapper.requests.size(), asked) << "asked for " << window.wrapper.requests.back().toString();
        };
        const auto answers = [&] { hostGives ([&] { window.answers(); }); };

        look ("auto");
        switchTo (*editor, true);
        answers();
        look ("manual");
        for (const auto& drag : drags)
        {
            hostGives ([&] { window.userDrags (drag.width, drag.height); });
            look ("manual");
            switchTo (*editor, false);
            answers();
            look ("auto");
            switchTo (*editor, true);
            answers();
        }
        switchTo (*editor, false);
        answers();
        window.removeFromDesktop();
    }
}

// Sizes the host imposed (its answers to the editor's requests) and sizes outside what the
// display shows leave the stored Manual height alone; a size the user drags the host's window
// to within the limits is remembered.
TEST_F (KeptSizeHost, OnlyAManualHeightTheUserChoseIsRemembered)
{
    store ({ { "manualWindowHeight", 860 } });
    const auto storedHeight = [] { return juce::PropertiesFile (userSettingsOptions()).getIntValue ("manualWindowHeight"); };
    {
        auto editor = open();
        KeptSizeWindow window (*editor, 1030, 1030);
        switchTo (*editor, true);
        window.answers(); // keeps 1030 x 1030
        window.userDrags (820, 720); // narrower than the Manual view's smallest window
        window.userDrags (1100, 1400); // taller than the display shows
        switchTo (*editor, false);
        window.answers();
        switchTo (*editor, true);
        window.answers();
    }
    EXPECT_EQ (storedHeight(), 860);

    {
        auto editor = open();
        KeptSizeWindow window (*editor, 820, 820);
        switchTo (*editor, true);
        window.answers();
        window.userDrags (1500, 1000);
    }
    EXPECT_EQ (storedHeight(), 800) << "1000 px at 1.25";

    // A host that keeps a window the view could take as it is (1200 x 900, within the display)
    // answers the switches later than a second, as a busy machine makes it.
    {
        auto editor = open();
        KeptSizeWindow window (*editor, 1200, 900);
        for (const bool manual : { true, false, true })
        {
            switchTo (*editor, manual);
            juce::Thread::sleep (1200);
            window.answers();
        }
    }
    EXPECT_EQ (storedHeight(), 800) << "the host's answer is not the user's choice";
}

// jalv.qt5: the host's window keeps its size (820 x 720 at first, under a 22-px menu bar) and
// never answers a request: the wrapper stays at the size asked, cut by the window or in a corner
// of it. The editor takes the room the window has for it, at open, after each switch and after
// each drag, and draws its view whole and centred there.
TEST_F (KeptSizeHost, AWindowThatLeavesTheEditorAtTheAskedSizeShowsEachViewWholeAndCentred)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    for (const char* appearance : { "light", "dark" })
    {
        store ({ { "appearance", appearance } });
        auto editor = open();
        editor->hostWindow.watch = &ComponentHostWatch::make;
        editor->hostWindow.frameHeight = [] (juce::Component&) { return 22 + 20; }; // the menu and title bars
        dispatchPendingMessages();
        KeptSizeWindow window (*editor, 820, 720, 22);
        window.addToDesktop (0);
        window.setVisible (true);
        Looker look { window, *editor, appearance };

        look ("auto at open");
        for (const bool manual : { true, false, true })
        {
            switchTo (*editor, manual);
            look (manual ? "manual" : "auto");
        }
        window.userDrags (1600, 1000);
        look ("manual after a drag");
        switchTo (*editor, false);
        look ("auto after a drag");
        window.userDrags (700, 1000);
        look ("auto in a tall window");
        switchTo (*editor, true);
        look ("manual in a tall window");
        window.userDrags (1300, 900);
        switchTo (*editor, false);
        look ("auto after another drag");
        window.removeFromDesktop();
    }
}

// Qtractor: the host holds its window at a size of its own when the user drags it smaller (its
// smallest), and leaves the plug-in's window at the size it had, larger than the window. The
// view is drawn whole in the part the window shows.
TEST_F (KeptSizeHost, AWindowHeldSmallerThanThePluginsWindowStillShowsTheWholeView)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    auto editor = open();
    editor->hostWindow.watch = &ComponentHostWatch::make;
    KeptSizeWindow window (*editor, 820, 820);
    window.addToDesktop (0);
    window.setVisible (true);
    Looker look { window, *editor, "light" };

    switchTo (*editor, true);
    window.userDrags (1200, 860); // the host's window follows the request
    window.userDrags (1400, 860);
    look ("manual");
    window.holdsAt (1400, 820);
    look ("manual held below the plug-in's window");
    window.holdsAt (700, 860);
    look ("manual held narrower than the plug-in's window");
    switchTo (*editor, false);
    window.userDrags (820, 820);
    window.holdsAt (820, 700);
    look ("auto held below the plug-in's window");
    window.removeFromDesktop();
}

// A host's window that shows the plug-in's window from an offset (scrolled, or centred in a window
// held smaller than it): the view is drawn whole where the shown part starts, not at the plug-in
// window's corner, whichever edge the window cuts.
TEST_F (KeptSizeHost, AWindowThatShowsThePluginsWindowFromAnOffsetStillShowsTheWholeView)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    auto editor = open();
    editor->hostWindow.watch = &ComponentHostWatch::make;
    KeptSizeWindow window (*editor, 820, 820);
    window.addToDesktop (0);
    window.setVisible (true);
    Looker look { window, *editor, "light" };

    switchTo (*editor, true);
    window.userDrags (1200, 860); // the host's window follows the request
    look ("manual");
    window.holdsAt (700, 860);
    window.showsFrom ({ 250, 0 });
    look ("manual shown from 250,0");
    window.holdsAt (1200, 700);
    window.showsFrom ({ 0, 80 });
    look ("manual shown from 0,80");
    switchTo (*editor, false);
    window.showsFrom ({ 0, 0 });
    window.userDrags (820, 820);
    look ("auto");
    window.holdsAt (700, 640);
    window.showsFrom ({ 60, 90 });
    look ("auto shown from 60,90");
    window.removeFromDesktop();
}

// A host that restores its window at the size it had (the Manual size) while the editor opens in
// the tuner, and keeps it: the first measurement of the host's frame, which makes the display's
// limits smaller, leaves the size the host gave as it is and asks the host for none (a host that
// keeps its size would show a band beside the editor); the tuner is drawn whole in it.
TEST_F (KeptSizeHost, AWindowRestoredAtTheManualSizeKeepsItWhenItsFrameIsFirstMeasured)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    auto editor = open();
    editor->hostWindow.frameHeight = [] (juce::Component&) { return 59; }; // a toolbar and the title bar
    KeptSizeWindow window (*editor, 1200, 860);
    window.addToDesktop (0);
    window.setVisible (true);
    Looker look { window, *editor, "light" };

    look ("auto in the restored window");
    EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), 1080 - 59) << "the frame was measured";
    EXPECT_TRUE (window.wrapper.requests.empty()) << "asked for " << window.wrapper.requests.front().toString();
    window.removeFromDesktop();
}

// A host whose window follows the plug-in's requests and has a panel and a bar of its own beside
// the plug-in's window: the room beside the holder is the host's, not room for the editor. The
// editor keeps each view's own size after a switch, and a request never leads to another.
TEST_F (KeptSizeHost, AWindowThatFollowsWithAPanelOfItsOwnKeepsEachViewsSize)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    auto editor = open();
    editor->hostWindow.watch = &ComponentHostWatch::make;
    PanelledWindow window (*editor);
    window.addToDesktop (0);
    window.setVisible (true);

    // The window system's events, a bounded number of rounds: a host asked again after each
    // answer would never let the queue run dry.
    const auto settle = [] { dispatchPendingMessages (40); };
    settle();
    for (const bool manual : { true, false, true, false })
    {
        switchTo (*editor, manual);
        const auto asked = window.wrapper.requests.size();
        settle();
        const auto expected = manual ? juce::Point<int> (1200, 860) : juce::Point<int> (820, 820);
        EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), expected) << (manual ? "manual" : "auto");
        EXPECT_EQ (window.wrapper.requests.size(), asked) << "asked again for " << window.wrapper.requests.back().toString();
        EXPECT_EQ (window.getWidth(), expected.x + PanelledWindow::panelWidth);
    }
    window.removeFromDesktop();
}
} // namespace kelmora::test::editor_in_a_kept_size_host_window_test
