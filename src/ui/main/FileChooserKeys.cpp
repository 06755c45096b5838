#include "ui/main/FileChooserKeys.h"

namespace kelmora::ui
{
FileChooserKeys::FileChooserKeys (juce::Component& home, juce::Component* fallback)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool focusAtHome = focused != nullptr && (focused == &home || home.isParentOf (focused));
    keysBack = focusAtHome ? focused : (fallback != nullptr ? fallback : &home);

    // The home window records what holds its keys, as it does when it loses the X focus: the
    // chooser takes them inside the program first, so the window's own loss would record
    // nothing (or the control that launched the chooser) and its focus-in after the chooser
    // would hand them to that.
    giveKeysBack();
    if (auto* target = keysBack.get(); target != nullptr && target->hasKeyboardFocus (true))
        if (auto* peer = target->getPeer())
            peer->handleFocusLoss();
}

FileChooserKeys::~FileChooserKeys()
{
    release();
}

void FileChooserKeys::takeOverLaunchedDialog()
{
    auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    if (box == nullptr)
        return;
    auto* nameField = findNameField (*box);
    if (nameField == nullptr)
        return;

    release();
    dialog = box;
    box->addComponentListener (this);
    hearEscapeIn (*box);
    hearEscapeInTextFieldsOf (*box);

    // The window's focus-in gives the keys to the first component in focus order (the name
    // field) rather than keep them on the window itself, where no key does anything.
    box->setWantsKeyboardFocus (false);
    for (juce::Component* c = nameField; c != nullptr && c != box; c = c->getParentComponent())
        c->setExplicitFocusOrder (1);

    takeFullPathsAtOnce (*nameField);
    nameField->grabKeyboardFocus();
}

void FileChooserKeys::giveKeysBack()
{
    auto* target = keysBack.get();
    if (target != nullptr && target->isShowing() && ! target->hasKeyboardFocus (true))
        target->grabKeyboardFocus();
}

juce::TextEditor* FileChooserKeys::findNameField (juce::Component& dialog)
{
    // The file browser's only text editor of its own is its name field (the folder box is a
    // combo box).
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&dialog))
    {
        for (auto* child : browser->getChildren())
            if (auto* field = dynamic_cast<juce::TextEditor*> (child))
                return field;
        return nullptr;
    }

    for (auto* child : dialog.getChildren())
        if (auto* field = findNameField (*child))
            return field;
    return nullptr;
}

juce::Button* FileChooserKeys::findEscapeButton (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child);
            button != nullptr && button->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)))
            return button;
        if (auto* button = findEscapeButton (*child))
            return button;
    }
    return nullptr;
}

void FileChooserKeys::hearEscapeInTextFieldsOf (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
            hearEscapeIn (*child);
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            label->addListener (this);
            labels.emplace_back (label);
        }
        hearEscapeInTextFieldsOf (*child);
    }
}

void FileChooserKeys::hearEscapeIn (juce::Component& component)
{
    component.addKeyListener (this);
    escapeHeard.emplace_back (&component);
}

bool FileChooserKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Closed as the key goes down, as a desktop dialog is: its release then reaches the window
    // the keys went back to, where a key's release does nothing.
    if (key != juce::KeyPress::escapeKey || dialog == nullptr)
        return false;
    auto* cancel = findEscapeButton (*dialog);
    if (cancel == nullptr)
        return false;
    cancel->triggerClick();
    return true;
}

void FileChooserKeys::componentVisibilityChanged (juce::Component& component)
{
    // Told before the window is hidden: the keys go back while it still has them.
    if (! component.isVisible())
        giveKeysBack();
}

void FileChooserKeys::componentBeingDeleted (juce::Component&)
{
    giveKeysBack();
    release();
}

void FileChooserKeys::release()
{
    if (dialog != nullptr)
        dialog->removeComponentListener (this);
    dialog = nullptr;
    for (auto& component : escapeHeard)
        if (component != nullptr)
            component->removeKeyListener (this);
    escapeHeard.clear();
    for (auto& label : labels)
        if (label != nullptr)
            label->removeListener (this);
    labels.clear();
}

void FileChooserKeys::takeFullPathsAtOnce (juce::TextEditor& nameField)
{
    auto* browser = dynamic_cast<juce::FileBrowserComponent*> (nameField.getParentComponent());
    if (browser == nullptr || nameField.onReturnKey == nullptr)
        return;

    nameField.onReturnKey = [&nameField, browser, browsersOwn = nameField.onReturnKey]
    {
        const auto typed = nameField.getText();
        const auto file = browser->getRoot().getChildFile (typed);
        browsersOwn();

        // For a path to a file the browser only opened the file's folder and left its name in
        // the field; the name is taken now, as a second Return would. A folder's path, or one
        // into a folder that does not exist, stays as the browser left it.
        if (typed.containsChar (juce::File::getSeparatorChar()) && ! file.isDirectory()
            && file.getParentDirectory().isDirectory() && nameField.getText() == file.getFileName())
            browsersOwn();
    };
}
} // namespace kelmora::ui
