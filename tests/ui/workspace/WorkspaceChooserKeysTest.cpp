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
        adoptDialog();
    }

    /** The chooser a command of the workspace opened; its answer is read from the window. */
    void adoptDialog()
    {
        dispatchPendingMessages();
        dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    }

    /** Whether the chooser's window has gone; the wait is a hang guard. */
    bool closed()
    {
        return dispatchMessagesUntil ([this] { return dynamic_cast<juce::FileChooserDialogBox*> (modal()) == nullptr; }, 5000);
    }

    static juce::Component* modal() { return juce::ModalComponentManager::getInstance()->getModalComponent (0); }

    juce::FileBrowserComponent* browser() { return findInside<juce::FileBrowserComponent> (*dialog); }
    juce::TextEditor* nameField() { return findInside<juce::TextEditor> (*browser()); }

    /** Keys as the dialog's window receives them. */
    void type (const juce::String& text)
    {
        for (const auto c : text)
            dialog->getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
    }

    void pressReturn() { dialog->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)); }

    void pressEscape() { press (*dialog, juce::KeyPress::escapeKey); }

    /** A key as the window of c receives it, with the key's text character as X gives it. */
    static void press (juce::Component& c, int keyCode)
    {
        c.getPeer()->handleKeyPress (juce::KeyPress (keyCode, {}, (juce::juce_wchar) (keyCode & 0xff)));
    }

    /** Types text into the name field, given the keys first as a click in it would. */
    void typeIntoNameField (const juce::String& text)
    {
        nameField()->grabKeyboardFocus();
        type (text);
    }

    /** The chooser's answer; the wait is a hang guard. */
    bool answered() { return dispatchMessagesUntil ([this] { return chosen.has_value(); }, 5000); }

    /** A point on the note, in the roll's coordinates, as the roll finds notes under the mouse. */
    std::optional<juce::Point<float>> pointOnNote (juce::int64 id)
    {
        for (int y = 0; y < roll().getHeight(); y += 2)
            for (int x = 0; x < roll().getWidth(); x += 2)
                if (const juce::Point<float> p ((float) x, (float) y); roll().noteAt (p) == id)
                    return p;
        return std::nullopt;
    }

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

// Escape closes the chooser wherever its keys are, choosing nothing, as its Cancel button
// does; the keys go back to the roll, whose selection the key leaves alone.
TEST (WorkspaceChooserKeys, EscapeAnywhereInTheChooserClosesItAndChoosesNothing)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    enum class Keys
    {
        nameField,
        fileList,
        folderBox
    };
    struct Case
    {
        const char* what;
        bool save;
        Keys keys;
    };
    const Case cases[] = {
        { "open chooser, caret in the name field", false, Keys::nameField },
        { "save chooser, caret in the name field", true, Keys::nameField },
        { "after a click in the file list", false, Keys::fileList },
        { "while the folder box's text is edited", true, Keys::folderBox },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChooserHarness h;
        const auto note = h.addNote (1.0, 2.0, 60.0f);
        h.roll().selection = { note };
        const auto file = h.scratch.file ("take.wav");
        ASSERT_TRUE (file.replaceWithText ("x"));
        h.launch (c.save, file);
        ASSERT_NE (h.dialog, nullptr);
        if (c.keys == Keys::fileList)
        {
            auto* list = findInside<juce::ListBox> (*h.browser());
            ASSERT_NE (list, nullptr);
            ASSERT_TRUE (dispatchMessagesUntil ([list] { return list->getModel()->getNumRows() > 0; }, 5000));
            list->selectRow (0);
            list->grabKeyboardFocus();
        }
        else if (c.keys == Keys::folderBox)
        {
            auto* folderBox = findInside<juce::ComboBox> (*h.browser());
            ASSERT_NE (folderBox, nullptr);
            folderBox->showEditor();
            ASSERT_NE (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()), nullptr);
        }
        ASSERT_TRUE (h.dialog->isParentOf (juce::Component::getCurrentlyFocusedComponent())) << h.focusedName();

        h.pressEscape();
        const bool answered = h.answered();
        EXPECT_TRUE (answered) << "the chooser is still open after Escape, the keys on " << h.focusedName();
        if (! answered)
            continue;
        EXPECT_EQ (*h.chosen, juce::File());
        EXPECT_TRUE (h.closed());
        EXPECT_TRUE (h.roll().hasKeyboardFocus (false)) << "the keys are on " << h.focusedName();
        EXPECT_EQ (h.roll().selection, std::set<juce::int64> ({ note }));
    }
}

// Escape in the question whether to overwrite a file answers that question alone: the chooser
// stays open with nothing chosen, and the next Escape closes it.
TEST (WorkspaceChooserKeys, EscapeInTheOverwriteQuestionAnswersOnlyIt)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    ChooserHarness h;
    const auto file = h.scratch.file ("take.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));
    h.launch (true, file);
    ASSERT_NE (h.dialog, nullptr);
    h.typeIntoNameField (file.getFullPathName());
    h.pressReturn();
    ASSERT_TRUE (dispatchMessagesUntil ([] { return dynamic_cast<juce::AlertWindow*> (ChooserHarness::modal()) != nullptr; }, 5000))
        << "no question for a file that exists";

    ChooserHarness::press (*ChooserHarness::modal(), juce::KeyPress::escapeKey);
    ASSERT_TRUE (dispatchMessagesUntil ([&h] { return ChooserHarness::modal() == h.dialog; }, 5000)) << "the question is still open";
    dispatchPendingMessages();
    EXPECT_FALSE (h.chosen.has_value());
    EXPECT_TRUE (h.dialog->isShowing());
    EXPECT_EQ (file.loadFileAsString(), "x");

    h.dialog->getPeer()->handleFocusGain(); // the window manager gives the chooser's window its focus back
    h.pressEscape();
    ASSERT_TRUE (h.answered()) << "the chooser is still open after Escape, the keys on " << h.focusedName();
    EXPECT_EQ (*h.chosen, juce::File());
}

// The keys come back to whatever held them when the chooser opened, however it closes: the
// Import or Export button used from the keyboard, the roll after a click on a note.
TEST (WorkspaceChooserKeys, KeysComeBackToTheControlThatHeldThem)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display: run under xvfb-run";
    enum class Holder
    {
        importButton,
        exportButton,
        roll
    };
    enum class Close
    {
        escape,
        cancel,
        returnOnAFile
    };
    for (const auto holder : { Holder::importButton, Holder::exportButton, Holder::roll })
        for (const auto close : { Close::escape, Close::cancel, Close::returnOnAFile })
        {
            const char* const holders[] = { "the Import button", "the Export button", "the roll" };
            const char* const closes[] = { "Escape", "Cancel", "Return on a file" };
            SCOPED_TRACE (juce::String (holders[(int) holder]) + ", closed by " + closes[(int) close]);
            ChooserHarness h;
            auto& w = *h.workspace;
            const auto note = h.addNote (1.0, 2.0, 60.0f);
            w.lastExportFolder = h.scratch.file ({});
            h.session.lastImportFolder = h.scratch.file ({});
            ASSERT_TRUE (h.scratch.file ("take.wav").replaceWithText ("x"));

            juce::Component* target = &h.roll();
            std::unique_ptr<DesktopMouse> mouse;
            if (holder == Holder::roll)
            {
                w.importButton.grabKeyboardFocus();
                mouse = std::make_unique<DesktopMouse> (w);
                h.tick();
                const auto onNote = h.pointOnNote (note);
                ASSERT_TRUE (onNote.has_value());
                mouse->click (w.getLocalPoint (&h.roll(), *onNote));
            }
            else
            {
                target = holder == Holder::importButton ? &w.importButton : &w.exportButton;
                target->grabKeyboardFocus();
            }
            ASSERT_TRUE (target->hasKeyboardFocus (false)) << "the keys are on " << h.focusedName();

            if (holder == Holder::importButton)
                ChooserHarness::press (w, juce::KeyPress::returnKey); // the button's own key
            else if (holder == Holder::exportButton)
                w.chooseMidiExport(); // the Export menu's item, chosen from the keyboard
            else
                w.chooseImport();
            h.adoptDialog();
            ASSERT_NE (dynamic_cast<juce::FileChooserDialogBox*> (h.dialog), nullptr);

            if (close == Close::escape)
                h.pressEscape();
            else if (close == Close::cancel)
                chooserCancelButton (*h.dialog)->triggerClick();
            else
            {
                h.typeIntoNameField (holder == Holder::exportButton ? "notes.mid" : "take.wav");
                h.pressReturn();
            }
            ASSERT_TRUE (h.closed()) << "the chooser is still open, the keys on " << h.focusedName();
            dispatchPendingMessages();
            EXPECT_TRUE (target->hasKeyboardFocus (false)) << "the keys are on " << h.focusedName();

            w.getPeer()->handleFocusGain();
            EXPECT_TRUE (target->hasKeyboardFocus (false)) << "after the window's focus-in the keys are on " << h.focusedName();
        }
}
} // namespace kelmora::test::workspace_chooser_keys_test
