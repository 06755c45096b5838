// A host may keep the window size it chose, whatever size the plug-in asks for, and let the user
// drag its window to any shape. The editor draws its current view whole in whatever size it is
// given, on its own background, and a size the host imposed is not remembered as the user's.

#include "ui/main/KelmoraAudioProcessorEditor.h"

#include "support/BackgroundMessageThread.h"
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

/** The host's window: it keeps its own size, shows what of the wrapper falls inside it, and
    answers each size request with the size it keeps. */
struct KeptSizeWindow final : juce::Component
{
    KeptSizeWindow (juce::AudioProcessorEditor& editor, int w, int h) : wrapper (editor)
    {
        addAndMakeVisible (wrapper);
        userDrags (w, h);
    }
    void userDrags (int w, int h)
    {
        setSize (w, h);
        wrapper.hostGives (w, h);
    }
    void answers() { wrapper.hostGives (getWidth(), getHeight()); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    Lv2Wrapper wrapper;
};

struct KeptSizeHost : ::testing::Test
{
    HomeSandbox home;
    ScopedMessageThread messageThread;
    std::unique_ptr<KelmoraAudioProcessor> processor;

    KeptSizeHost()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        processor = std::make_unique<KelmoraAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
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
    juce::StringArray faults;
    int black = 0;
    juce::Point<int> firstBlack;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (nearColour (pixel (image, x, y), juce::Colours::black, 4) && black++ == 0)
                firstBlack = { x, y };
    if (black > 0)
        faults.add (juce::String (black) + " black pixels, the first at " + firstBlack.toString());

    auto& view = *editor.view;
    const auto shown = window.getLocalBounds().toFloat().expanded (0.5f);
    const auto check = [&] (const juce::String& name, juce::Rectangle<int> areaInView)
    {
        const auto area = window.getLocalArea (&view, areaInView.toFloat());
        if (! shown.contains (area))
            faults.add (name + " at " + area.toNearestInt().toString() + " is cut by the window "
                        + window.getLocalBounds().toString());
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
    return faults;
}

// The user opens the plug-in in a host that keeps an 820 x 720 window, switches the views and
// drags the host's window to other shapes, smaller and larger than the view, in both views.
TEST_F (KeptSizeHost, EachViewIsDrawnWholeOnItsBackgroundInWhateverShapeTheHostsWindowHas)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR");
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
        double t = 20.0;
        const auto look = [&] (const juce::String& what)
        {
            for (int frame = 0; frame < 70; ++frame, t += 1.0 / 60.0) // past the entrance
                editor->onDisplayFrame (t);
            const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
            const auto name = what + " in " + juce::String (window.getWidth()) + "x"
                              + juce::String (window.getHeight()) + ", " + appearance;
            EXPECT_EQ (faultsIn (window, *editor, image).joinIntoString ("; ").toStdString(), "") << name;
            EXPECT_TRUE (nearColour (pixel (image, 1, window.getHeight() - 2), ui::theme::window)) << name;
            if (folder != nullptr)
                writePng (image, juce::File (folder).getChildFile ("kept-size-host-" + name.replace (", ", "-")
                                                                                       .replace (" ", "-") + ".png"));
        };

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
}
} // namespace kelmora::test::editor_in_a_kept_size_host_window_test
