// MainView: the preset bar, the preset menu, the save dialog and the A/B controls.

#include "ui/main/MainView.h"

#include "ui/main/PresetMenu.h"
#include "ui/main/UserPresetFile.h"
#include "ui/theme/Popups.h"

namespace kelmora::ui
{
namespace
{
// Asks without blocking: the function returns at once and the answer arrives later through the
// callback. Only result 1 counts as a yes; any other result answers false and leaves the file
// alone.
void askToReplaceInDialog (juce::Component& owner, const juce::String& presetName, std::function<void (bool)> answer)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle ("Replace preset?")
                       .withMessage ("A preset called \"" + presetName + "\" already exists. Replace it?")
                       .withButton ("Replace")
                       .withButton ("Cancel");
    showAlertFor (owner, options, [answer = std::move (answer)] (int result) { answer (result == 1); });
}

/** The message of the "Preset not saved" box: the general advice when the name was the trouble,
    else what went wrong. */
juce::String presetNotSavedText (const juce::String& reason)
{
    if (reason.isEmpty())
        return "Couldn't write the preset. Check the name and the presets folder permissions.";
    return "Couldn't write the preset: " + reason + ".";
}

void warnInDialog (juce::Component& owner, const juce::String& reason)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle ("Preset not saved")
                       .withMessage (presetNotSavedText (reason))
                       .withButton ("OK");
    showAlertFor (owner, options);
}
} // namespace

// Connects the buttons to their actions and installs the two dialogs as replaceable functions.
// savePreset() and writePreset() reach the dialogs only through these members and test them first,
// so they may also be empty.
void MainView::wirePresetControls()
{
    prevPresetButton.onClick = [this] { stepPreset (-1); };
    nextPresetButton.onClick = [this] { stepPreset (+1); };
    presetButton.onClick = [this] { showPresetMenu(); };
    savePresetButton.onClick = [this] { showSaveDialog(); };
    slotAButton.onClick = [this] { processor.abCompare.select (false); };
    slotBButton.onClick = [this] { processor.abCompare.select (true); };
    copySlotButton.onClick = [this] { copyToOtherSlot(); };

    askToReplacePreset = [this] (const juce::String& name, std::function<void (bool)> answer)
    { askToReplaceInDialog (*this, name, std::move (answer)); };
    warnPresetNotSaved = [this] (const juce::String& reason) { warnInDialog (*this, reason); };
}

// Steps through the factory presets and wraps at both ends. A negative current index means that no
// factory preset is selected: forward then begins at the first and back at the last.
void MainView::stepPreset (int direction)
{
    constexpr int count = kelmora::presets::PresetManager::kNumFactoryPresets;
    const int current = processor.presetManager.getCurrentPreset();
    int next = 0;
    if (current < 0)
        next = direction > 0 ? 0 : count - 1;
    else
        next = (current + (direction > 0 ? 1 : count - 1)) % count;
    processor.presetManager.applyPreset (next);
}

void MainView::copyToOtherSlot()
{
    // The target is the slot that isn't selected: while B is active, A is written, and the other
    // way round.
    processor.abCompare.store (processor.abCompare.isOnB() ? kelmora::presets::kA : kelmora::presets::kB);
    // An end time on the motion clock, not a duration; copying again before it is reached simply
    // moves it on.
    copyFlashUntil = motion.time + 1.2;
}

void MainView::showPresetMenu()
{
    // The list is taken once and captured by value below. Menu ids refer to positions in it, so
    // the choice must be resolved against this same list even if the folder changes while the menu
    // is open.
    const auto files = UserPresetFile::list (processor.presetManager.presetsFolder);
    auto menu = PresetMenu::build (processor.presetManager, files);
    menu.setLookAndFeel (&getLookAndFeel());

    // The menu is asynchronous and the view may be deleted before a choice is made, so the
    // callback holds a SafePointer and not this.
    juce::Component::SafePointer<MainView> view (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (&presetButton)
                            .withMinimumWidth (presetButton.getWidth()),
                        [view, files] (int id)
                        {
                            if (view != nullptr)
                                view->presetMenuChosen (id, files);
                        });
}

void MainView::presetMenuChosen (int id, const juce::Array<juce::File>& files)
{
    auto& presets = processor.presetManager;
    if (id >= 1 && id <= kelmora::presets::PresetManager::kNumFactoryPresets)
    {
        // Factory ids start at 1 because a JUCE popup menu returns 0 when it is dismissed; id 3
        // therefore applies preset 2.
        presets.applyPreset (id - 1);
    }
    else if (const int n = PresetMenu::userFileIndex (id, files.size()); n >= 0)
    {
        UserPresetFile::load (processor, files[n]); // an unreadable file changes nothing, silently
    }
    else if (id == PresetMenu::saveId)
    {
        showSaveDialog();
    }
    else if (id == PresetMenu::showFolderId)
    {
        // Created first, so that there is a folder to reveal even when no preset has been saved
        // yet.
        presets.presetsFolder.createDirectory();
        presets.presetsFolder.revealToUser();
    }
}

// Opens the save dialog as a child of the view and returns immediately; the outcome reaches
// saveDialogFinished() through the modal callback. Return ends the dialog with 1 and Escape with
// 0.
void MainView::showSaveDialog()
{
    // Chosen from the preset menu, the menu is still on screen until its callback returns.
    juce::PopupMenu::dismissAllActiveMenus();
    repaint();

    const auto shownName = processor.presetManager.getDisplayName();
    saveDialog = std::make_unique<juce::AlertWindow> ("Save preset", "Saves every setting except bypass.",
                                                      juce::MessageBoxIconType::NoIcon);
    // Before its editor and layout are made: they keep the colours and fonts they are made with.
    saveDialog->setLookAndFeel (&getLookAndFeel());
    // "Custom" is a display label and not a preset's name, so a neutral name is proposed in its
    // place.
    saveDialog->addTextEditor ("name", shownName == "Custom" ? "My preset" : shownName, "Name");
    saveDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    addAndMakeVisible (*saveDialog);
    saveDialog->setCentrePosition (getLocalBounds().getCentre());

    juce::Component::SafePointer<MainView> view (this);
    // The final false tells JUCE not to delete the window when it is dismissed. saveDialog owns
    // it, so true would delete it twice.
    saveDialog->enterModalState (true, juce::ModalCallbackFunction::create ([view] (int result)
                                                                            {
                                                                                if (view != nullptr)
                                                                                    view->saveDialogFinished (result);
                                                                            }),
                                 false);
    // Typing replaces the proposed name at once, and Return saves what was typed.
    if (auto* name = saveDialog->getTextEditor ("name"))
    {
        name->grabKeyboardFocus();
        name->selectAll();
    }
}

void MainView::saveDialogFinished (int result)
{
    if (saveDialog == nullptr)
        return;
    // The name is read here, while the dialog still exists; its deletion is only queued further
    // down.
    if (result == 1)
        savePreset (saveDialog->getTextEditorContents ("name"));

    // Deleted later, never inside its own callback; a dialog opened meanwhile stays.
    juce::Component::SafePointer<MainView> view (this);
    // The queued call resets saveDialog only if it still holds this very window. If a new dialog
    // has replaced it by then, the old window is gone, this pointer is null and the new one is
    // left open.
    juce::Component::SafePointer<juce::Component> finished (saveDialog.get());
    juce::MessageManager::callAsync ([view, finished]
                                     {
                                         if (view != nullptr && finished != nullptr
                                             && view->saveDialog.get() == finished.getComponent())
                                             view->saveDialog.reset();
                                     });
}

// Turns the name into a file and decides whether to ask first. A name that gives no file ends in
// the warning with an empty reason, which presetNotSavedText() turns into the general advice. A
// new file is written at once; an existing one waits for the answer, if there is a function to ask
// with.
void MainView::savePreset (const juce::String& name)
{
    const auto file = UserPresetFile::fileFor (processor.presetManager.presetsFolder, name);
    if (file == juce::File())
    {
        if (warnPresetNotSaved)
            warnPresetNotSaved ({});
        return;
    }
    if (! file.existsAsFile() || ! askToReplacePreset)
    {
        writePreset (name, file);
        return;
    }

    juce::Component::SafePointer<MainView> view (this);
    // The question shows the name of the file on disk, while the name as typed is what gets saved.
    // Both are captured by value because this function has returned by the time the answer comes.
    askToReplacePreset (file.getFileNameWithoutExtension(), [view, name, file] (bool replace)
                        {
                            if (replace && view != nullptr)
                                view->writePreset (name, file);
                        });
}

void MainView::writePreset (const juce::String& name, const juce::File& file)
{
    // Must be read before saving, since afterwards the file may exist in either case and the
    // message couldn't tell a replacement from a new preset.
    const bool replacing = file.existsAsFile();
    // The added sentence has no full stop because presetNotSavedText() appends one. A reason of
    // "Disk full" reads "Couldn't write the preset: Disk full. The preset saved earlier under this
    // name is unchanged."
    if (const auto saved = UserPresetFile::save (processor, name, file); saved.failed() && warnPresetNotSaved)
        warnPresetNotSaved (saved.getErrorMessage() + (replacing ? ". The preset saved earlier under this name is unchanged" : ""));
}
} // namespace kelmora::ui
