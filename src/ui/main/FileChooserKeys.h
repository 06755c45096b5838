#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kelmora::ui
{
/**
    Lets the keyboard drive a file chooser the way it drives a desktop file dialog, and gives
    the keys back when the chooser closes.

    JUCE's own chooser (shown where no desktop dialog program is installed) opens with its
    window holding the keys but no caret anywhere, and a full path typed into its name field
    only opens the path's folder on Return. Taken over, it opens with the caret in the name
    field, takes a typed full path at once on the first Return (a folder's path still opens
    the folder), closes on Escape wherever its keys are, choosing nothing as its Cancel button
    does (JUCE's own Escape shortcut on that button never sees a key a text field took), and,
    as it closes, hands the keys back before its window leaves the screen:
    otherwise the window manager gives them to another window (inside a host, the host's
    main window) and the program's own window, on getting them back, restores whatever held
    them when it last lost them.

    Make one just before launching the chooser, call takeOverLaunchedDialog() just after, and
    keep it as long as the chooser. Message thread only.
*/
class FileChooserKeys final : private juce::ComponentListener,
                              private juce::KeyListener,
                              private juce::Label::Listener
{
public:
    /** Notes where the keys go back to: the component that holds them now when it lies
        inside home, otherwise fallback (or home when none is given). */
    explicit FileChooserKeys (juce::Component& home, juce::Component* fallback = nullptr);
    ~FileChooserKeys() override;

    /** Takes over the chooser dialog that a chooser's asynchronous launch has just put on
        the screen, if it is JUCE's own. */
    void takeOverLaunchedDialog();

    /** Gives the keys back unless they are already there (also for a desktop dialog program,
        which JUCE only sees finish). */
    void giveKeysBack();

private:
    /** The name field of a chooser dialog, or nullptr when it has none. */
    static juce::TextEditor* findNameField (juce::Component& dialog);

    /** The dialog's button that Escape is meant to click (its Cancel), or nullptr. */
    static juce::Button* findEscapeButton (juce::Component& parent);

    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor& editor) override { hearEscapeIn (editor); }

    /** Escape reaches the dialog itself unless a text field takes it first: the dialog, each
        of its text fields and each text field a label of it opens (the folder box's) hear it. */
    void hearEscapeInTextFieldsOf (juce::Component& parent);
    void hearEscapeIn (juce::Component& component);

    void release();
    static void takeFullPathsAtOnce (juce::TextEditor& nameField);

    juce::WeakReference<juce::Component> keysBack;
    juce::Component::SafePointer<juce::Component> dialog;
    std::vector<juce::Component::SafePointer<juce::Component>> escapeHeard;
    std::vector<juce::Component::SafePointer<juce::Label>> labels;
};
} // namespace kelmora::ui
