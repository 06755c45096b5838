// Every panel of the editor fits the window it opens in at each size the app allows on a
// 1366 x 768 laptop screen, from the smallest window to the largest, in both views.

#include "ui/main/KelmoraAudioProcessorEditor.h"

#include "support/BackgroundMessageThread.h"
#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "support/PaintProbe.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelmora::test::panels_fit_the_window_test
{
// Members are destroyed in reverse order, so the processor goes first, while the message thread
// and the home sandbox it was built under still stand.
struct PanelsFit : ::testing::Test
{
    HomeSandbox home;
    ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;

    ~PanelsFit() override
    {
        // The destructor body runs before any member is destroyed, so the message thread is still
        // there to deliver what is pending. The dark palette is put back because the palette is
        // shared and outlasts the test.
        ui::theme::setPalette (false);
        dispatchPendingMessages();
    }
};

/** What is wrong with the visible children of a panel: one outside `area`, squeezed to
    nothing, overlapping another, or reaching below `floor` (the footer) unless exempt. */
juce::StringArray faultsOf (juce::Component& panel, juce::Rectangle<int> area, int floor,
                            std::initializer_list<const juce::Component*> exempt = {})
{
    juce::StringArray faults;
    juce::Array<juce::Component*> shown;
    for (auto* child : panel.getChildren())
        if (child->isVisible())
            shown.add (child);
    const auto nameOf = [] (const juce::Component* c)
    {
        if (auto* button = dynamic_cast<const juce::Button*> (c); button != nullptr && button->getButtonText().isNotEmpty())
            return button->getButtonText();
        return c->getTitle().isNotEmpty() ? c->getTitle() : c->getName();
    };
    for (auto* child : shown)
    {
        const auto bounds = child->getBounds();
        const auto name = nameOf (child) + " " + bounds.toString();
        // A child without width or height is reported as having no room; the else keeps it from
        // being reported as leaving the area as well.
        if (bounds.isEmpty())
            faults.add (name + " has no room");
        else if (! area.contains (bounds))
            faults.add (name + " leaves " + area.toString());
        // The bottom edge is y plus height, so a child ending exactly on the floor passes: y 100
        // with height 20 meets a floor of 120. Exempt children skip only this check and are still
        // held to the area and the overlap rule.
        if (bounds.getBottom() > floor && std::find (exempt.begin(), exempt.end(), child) == exempt.end())
            faults.add (name + " reaches the footer at " + juce::String (floor));
        // Edges that merely touch do not intersect. The index comparison reports a pair from its
        // earlier child only: for children 0 and 1 the fault is added when child is 0 and skipped
        // when it is 1.
        for (auto* other : shown)
            if (other != child && other->getBounds().intersects (bounds) && shown.indexOf (other) > shown.indexOf (child))
                faults.add (name + " overlaps " + nameOf (other) + " " + other->getBounds().toString());
    }
    return faults;
}

TEST_F (PanelsFit, EveryPanelFitsAtEachWindowSizeAllowedOnALaptopScreen)
{
    const juce::Rectangle<int> laptop (0, 0, 1366, 768);
    struct Size
    {
        bool manual;
        int width, height; // of the editor, between the limits the laptop screen gives
    };
    const Size sizes[] = { { false, 656, 656 }, { false, 718, 718 }, { true, 960, 608 },
                           { true, 960, 718 },  { true, 1133, 718 } };
    for (const auto& size : sizes)
    {
        SCOPED_TRACE ((size.manual ? "Manual view " : "tuner view ") + juce::String (size.width) + " x "
                      + juce::String (size.height));
        // A fresh editor for each size keeps panel state and layout from carrying over, while the
        // processor is shared by all rounds.
        auto editor = std::make_unique<KelmoraAudioProcessorEditor> (processor, ui::DisplayAreas { laptop });
        auto& view = *editor->view;
        processor.manualSession.setActive (size.manual);
        view.setManualView (size.manual);
        auto* limits = editor->getConstrainer();
        ASSERT_GE (limits->getMaximumWidth(), size.width);
        ASSERT_GE (limits->getMaximumHeight(), size.height);
        auto& settings = view.settingsPanel;
        // Calling the handler directly runs it at once, with no message to dispatch, so the resize
        // below meets an open panel.
        view.settingsButton.onClick(); // opened, then the window takes the size
        editor->setSize (size.width, size.height);
        ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (size.width, size.height));
        EXPECT_EQ (view.getChildren().getLast(), &settings) << "the open panel stays over every control";
        EXPECT_EQ (settings.graphShown(), size.manual);
        EXPECT_TRUE (view.getLocalBounds().contains (settings.card()));
        // The top of the update toggle serves as the footer line, which only the toggle and the
        // close button may cross. Joining the faults lets one failure show them all.
        EXPECT_EQ (faultsOf (settings, settings.card(), settings.updateToggle.getY(),
                             { &settings.updateToggle, &settings.closeButton })
                       .joinIntoString ("\n"),
                   "")
            << "the settings card";
        settings.setVisible (false);

        if (! size.manual) // the Scale Finder opens from the tuner view
        {
            auto& finder = view.scaleFinderPanel;
            finder.setVisible (true);
            EXPECT_EQ (finder.getBounds(), view.getLocalBounds());
            // With the floor at the panel's own height, the footer check asks no more than the
            // area check does.
            EXPECT_EQ (faultsOf (finder, finder.getLocalBounds(), finder.getHeight()).joinIntoString ("\n"), "")
                << "the Scale Finder";
            finder.setVisible (false);
        }

        // The pop-ups the view opens: each call-out box lies inside the view, its panel inside the box.
        view.showKeyScaleMenu();
        view.showTempoNoticeDetails (view.tempoPill.getBounds());
        // Counted so that the loop cannot pass by finding no call-out box at all.
        int boxes = 0;
        for (auto* child : view.getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
            {
                ++boxes;
                auto* content = box->getChildComponent (0);
                ASSERT_NE (content, nullptr);
                EXPECT_TRUE (view.getLocalBounds().contains (box->getBounds()))
                    << content->getTitle() << " " << box->getBounds().toString();
                // The content's bounds are relative to the box, so they are held against the box's
                // local bounds, while the box itself is measured in the view.
                EXPECT_TRUE (box->getLocalBounds().contains (content->getBounds()))
                    << content->getTitle() << " " << content->getBounds().toString() << " in " << box->getBounds().toString();
            }
        EXPECT_EQ (boxes, 2);
        // Modal components finish through an asynchronous update, so messages are pumped here,
        // before the editor of this round is destroyed.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        dispatchPendingMessages();
        processor.manualSession.setActive (false);
    }
}

// The Settings panel at the smallest Manual window on a laptop screen, in both palettes.
TEST_F (PanelsFit, SettingsPictureOnALaptopScreen)
{
    const auto* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR");
    if (folder == nullptr)
        GTEST_SKIP() << "set TALLOWMERE_SCREENSHOT_DIR to write the pictures";
    for (const bool light : { true, false })
    {
        {
            // The appearance is on disk and the file object gone before the editor is built; the
            // test itself never sets the palette.
            juce::PropertiesFile file (userSettingsOptions());
            file.setValue ("appearance", light ? "light" : "dark");
            ASSERT_TRUE (file.saveIfNeeded());
        }
        auto editor = std::make_unique<KelmoraAudioProcessorEditor> (processor, ui::DisplayAreas { { 0, 0, 1366, 768 } });
        processor.manualSession.setActive (true);
        editor->view->setManualView (true);
        editor->view->settingsButton.onClick();
        editor->setSize (960, 608);
        // The file names below give the screen size; the picture itself is the 960 x 608 window at
        // scale 1.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (writePng (image, juce::File (folder).getChildFile (light ? "settings-1366x768-light.png"
                                                                              : "settings-1366x768-dark.png")));
        processor.manualSession.setActive (false);
    }
}
} // namespace kelmora::test::panels_fit_the_window_test
