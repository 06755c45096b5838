#include "ui/main/FileChooserKeys.h"

#include "support/ChooserDialog.h"
#include "support/DesktopMouse.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <optional>

namespace kelmora::test::file_chooser_keys_test
{
struct Focusable final : juce::Component
{
    explicit Focusable (const juce::String& name) : juce::Component (name) { setWantsKeyboardFocus (true); }
};

/** The standalone app's window: a title bar control outside the editor (its Options button)
    and the editor, whose note roll (after a control that comes first in focus order) held
    the keys before the title bar control took them. */
struct AppWindow
{
    juce::Component window, editor;
    Focusable options { "Options" }, firstControl { "first control" }, roll { "roll" };

    AppWindow()
    {
        window.setBounds (100, 100, 400, 300);
        window.addAndMakeVisible (options);
        window.addAndMakeVisible (editor);
        editor.addAndMakeVisible (firstControl);
        editor.addAndMakeVisible (roll);
        options.setBounds (0, 0, 60, 20);
        editor.setBounds (0, 20, 400, 280);
        firstControl.setBounds (0, 0, 60, 20);
        roll.setBounds (10, 30, 300, 200);
        window.addToDesktop (0);
        window.setVisible (true);
    }
};

// The Options menu's state choosers: the keys are on the Options button when the chooser
// opens, and go back to the editor's roll, also once the window's own focus-in has come.
TEST (FileChooserKeys, KeysHeldOutsideTheEditorGoBackToItsLastFocusedComponent)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    ScopedMessageThread messageThread;
    AppWindow app;
    app.roll.grabKeyboardFocus();
    app.options.grabKeyboardFocus();
    ASSERT_TRUE (app.options.hasKeyboardFocus (false));

    ui::FileChooserKeys keys (app.editor, &app.roll);
    juce::FileChooser chooser ("Load a saved state", {}, "*", false);
    std::optional<juce::File> chosen;
    chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [&] (const juce::FileChooser& c) { chosen = c.getResult(); });
    keys.takeOverLaunchedDialog();
    auto* dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_NE (dialog, nullptr);
    auto* cancel = chooserCancelButton (*dialog);
    ASSERT_NE (cancel, nullptr);

    cancel->triggerClick();
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return chosen.has_value(); }, 5000)); // a hang guard
    const auto focusedName = []
    {
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused == nullptr ? juce::String ("nothing") : focused->getName();
    };
    EXPECT_TRUE (app.roll.hasKeyboardFocus (false)) << "the keys are on " << focusedName();

    app.window.getPeer()->handleFocusGain();
    EXPECT_TRUE (app.roll.hasKeyboardFocus (false)) << "after the window's focus-in the keys are on " << focusedName();
}
} // namespace kelmora::test::file_chooser_keys_test
