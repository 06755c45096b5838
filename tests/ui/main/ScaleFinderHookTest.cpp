/*
 * Opens and closes the Scale Finder inside a real main view, checking that it covers the view,
 * comes to the front, runs its timer once shown and follows the view's tick while visible but not
 * while hidden.
 */
#include "ui/main/MainView.h"

#include "support/HomeSandbox.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

TEST (ScaleFinderHook, TheScaleFinderButtonOpensThePanelOverTheWholeViewAndTheTickAnimatesIt)
{
    kelmora::test::HomeSandbox home;
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    kelmora::ui::theme::Motion motion;
    juce::PropertiesFile settings { userSettingsOptions() };
    kelmora::ui::MainView view (processor, motion, settings);
    view.setSize (820, 820);
    auto& panel = view.scaleFinderPanel;

    EXPECT_EQ (panel.getParentComponent(), &view);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (panel.isTimerRunning()) << "no timer while hidden";
    EXPECT_EQ (panel.getBounds(), view.getLocalBounds());

    // The click is posted as a message, so it takes effect only once messages are dispatched.
    view.scaleFinderButton.triggerClick();
    kelmora::test::dispatchPendingMessages();
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (panel.isTimerRunning());
    EXPECT_EQ (view.getIndexOfChildComponent (&panel), view.getNumChildComponents() - 1) << "in front of everything";

    // With reduced motion a single tick takes the needle all the way to its target, so the exact
    // comparison below holds.
    motion.reduceMotion = true;
    auto result = std::make_shared<kelmora::manual::key::Result>();
    result->status = 0;
    result->key = 9;
    panel.displayed = result;
    view.tick();
    EXPECT_EQ (panel.needle, 3.0f) << "A major stands at the fourth position";

    panel.backButton.triggerClick();
    kelmora::test::dispatchPendingMessages();
    EXPECT_FALSE (panel.isVisible());
    panel.displayed.reset();
    view.tick();
    EXPECT_EQ (panel.needle, 3.0f) << "a hidden panel is not animated";
}
