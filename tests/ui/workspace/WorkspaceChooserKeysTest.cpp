#include "ui/workspace/ManualWorkspace.h"

#include "WorkspaceHarness.h"
#include "support/ChooserDialog.h"
#include "support/DesktopMouse.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <optional>

namespace kelmora::test::workspace_chooser_keys_test
{
/** A workspace in a window of its own with the roll holding the keys, and the workspace's
    default choosers as JUCE shows them (never a desktop dialog program). */
struct ChooserHarness : WorkspaceHarness
{
    ScratchFolder scratch { "chooser-keys" };
    std::optional<juce::File> chosen;
    juce::Component* dialog = nullptr;

    ChooserHarness()
    {
        workspace->desktopChooserProgram = false;
        workspace->addToDesktop (0);
        roll().grabKeyboardFocus();
        dispatchPendingMessages();
    }

    void launch (bool save, const juce::File& initial)
    {
        auto& launcher = save ? workspace->launchSaveChooser : workspace->launchOpenChooser;
        launcher ("Choose a file", initial, "*.wav", [this] (const juce::File& file) { chosen = file; });
        dispatchPendingMessages();
        dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    }

    juce::FileBrowserComponent* browser() { return findInside<juce::FileBrowserComponent> (*dialog); }
    juce::TextEditor* nameField() { return findInside<juce::TextEditor> (*browser()); }

    /** Keys as the dialog's window receives them. */
    void type (const juce::String& text)
    {
        for (const auto c : text)
            dialog->getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
    }

    void pressReturn() { dialog->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)); }

    /** Types text into the name field, given the keys first as a click in it would. */
    void typeIntoNameField (const juce::String& text)
    {
        nameField()->grabKeyboardFocus();
        type (text);
    }

    /** The chooser's answer; the wait is a hang guard. */
    bool answered() { return dispatchMessagesUntil ([this] { return chosen.has_value(); }, 5000); }

    juce::String focusedName() const
    {
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused == nullptr ? juce::String ("nothing")
                                  : juce::String (typeid (*focused).name()) + " " + focused->getName();
    }
};

// Both kinds of chooser open with the caret in the name field: typing goes there at once.
TEST (WorkspaceChooserKeys, ChooserOpensWithTheNameFieldTakingTheKeys)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    for (const bool save : { false, true })
    {
        SCOPED_TRACE (save ? "save chooser" : "open chooser");
        ChooserHarness h;
        h.launch (save, h.scratch.file ("start.wav"));
        ASSERT_NE (dynamic_cast<juce::FileChooserDialogBox*> (h.dialog), nullptr);
        auto* field = h.nameField();
        ASSERT_NE (field, nullptr);
        EXPECT_TRUE (field->hasKeyboardFocus (false)) << "the keys are on " << h.focusedName();

        // Under a window manager the dialog is not on screen yet when it is launched, so
        // nothing takes the keys then: they come with the window's focus-in.
        juce::Component::unfocusAllComponents();
        h.dialog->getPeer()->handleFocusGain();
        EXPECT_TRUE (field->hasKeyboardFocus (false)) << "the keys are on " << h.focusedName();

        h.type ("take.wav");
        EXPECT_EQ (field->getText(), "take.wav");
    }
}

// A full path and one Return choose the file at once, in both kinds of chooser; a folder's
// path opens the folder and chooses nothing.
TEST (WorkspaceChooserKeys, FullPathAndOneReturnChooseTheFile)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    struct Case
    {
        const char* what;
        bool save;
        const char* typed; // inside the scratch folder
        bool chooses;
    };
    const Case cases[] = {
        { "open, an existing file", false, "in/take.wav", true },
        { "save, a new file", true, "in/new take.wav", true },
        { "open, a folder", false, "in/sub", false },
        { "save, a folder", true, "in/sub", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChooserHarness h;
        const auto folder = h.scratch.file ("in");
        ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
        ASSERT_TRUE (folder.getChildFile ("take.wav").replaceWithText ("x"));
        h.launch (c.save, h.scratch.file ("start.wav"));
        ASSERT_NE (h.dialog, nullptr);

        const auto typed = h.scratch.file (c.typed);
        h.typeIntoNameField (typed.getFullPathName());
        h.pressReturn();
        if (c.chooses)
        {
            const bool answered = h.answered();
            EXPECT_TRUE (answered) << "no file chosen after one Return; the name field holds \""
                                   << h.nameField()->getText() << "\"";
            if (answered)
                EXPECT_EQ (*h.chosen, typed);
        }
        else
        {
            dispatchPendingMessages();
            EXPECT_FALSE (h.chosen.has_value());
            EXPECT_EQ (h.browser()->getRoot(), typed);
            EXPECT_TRUE (h.dialog->isShowing());
        }
    }
}

// Whether the file is chosen or the chooser cancelled, the keys go back to the roll, and the
// window's own focus-in afterwards (the X focus coming back) leaves them there.
TEST (WorkspaceChooserKeys, KeysComeBackToTheRollWhenTheChooserCloses)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    for (const bool cancel : { false, true })
    {
        SCOPED_TRACE (cancel ? "cancelled" : "chosen");
        ChooserHarness h;
        // The window last lost the X focus while the Import button held the keys.
        auto* windowPeer = h.workspace->getPeer();
        h.workspace->importButton.grabKeyboardFocus();
        windowPeer->handleFocusLoss();
        windowPeer->handleFocusGain();
        h.roll().grabKeyboardFocus();
        ASSERT_TRUE (h.roll().hasKeyboardFocus (false));

        const auto file = h.scratch.file ("take.wav");
        ASSERT_TRUE (file.replaceWithText ("x"));
        h.launch (false, file);
        ASSERT_NE (h.dialog, nullptr);
        if (cancel)
        {
            auto* cancelButton = chooserCancelButton (*h.dialog);
            ASSERT_NE (cancelButton, nullptr);
            cancelButton->triggerClick();
        }
        else
        {
            h.typeIntoNameField (file.getFileName());
            h.pressReturn();
        }
        ASSERT_TRUE (h.answered());
        dispatchPendingMessages();
        EXPECT_EQ (h.chosen->getFullPathName(), cancel ? juce::String() : file.getFullPathName());
        EXPECT_TRUE (h.roll().hasKeyboardFocus (false)) << "the keys are on " << h.focusedName();

        windowPeer->handleFocusGain();
        EXPECT_TRUE (h.roll().hasKeyboardFocus (false)) << "after the window's focus-in the keys are on " << h.focusedName();
    }
}
} // namespace kelmora::test::workspace_chooser_keys_test
