// The workspace's toolbar commands: import, A/B, undo and redo, Fit and its menu, zoom,
// Quantize, Reset and Cancel; and the default dialogs and menus the commands go through.

#include "ui/workspace/ManualWorkspace.h"

#include "manual/session/ManualSession.h"
#include "manual/session/ManualSessionTransfer.h"
#include "ui/theme/Popups.h"
#include "ui/workspace/ScanCoverage.h"

namespace kelmora::ui
{
namespace
{
// Only the formats this build can read.
const juce::String importPattern ("*.wav;*.aif;*.aiff;*.flac;*.ogg");

const juce::String importQuestion (
    "If it is the same performance (only the level or format changed), your edits move onto it. Otherwise its notes "
    "are detected fresh and your current edits are kept aside: \"Restore earlier edits\" in the Algorithm menu "
    "brings them back onto audio of the same length.");

constexpr double zoomInFactor = 0.75, zoomOutFactor = 1.333;

void askInDialog (juce::Component& owner, const juce::String& title, const juce::String& message,
                  const juce::String& okText, std::function<void (int)> answer)
{
    showAlertFor (owner,
                  juce::MessageBoxOptions()
                      .withIconType (juce::MessageBoxIconType::QuestionIcon)
                      .withTitle (title)
                      .withMessage (message)
                      .withButton (okText)
                      .withButton ("Cancel"),
                  std::move (answer));
}

void showMenuOnButton (juce::PopupMenu menu, juce::Component& button)
{
    showMenuFor (std::move (menu), button);
}
} // namespace

void ManualWorkspace::installCommands()
{
    launchOpenChooser = [this] (const juce::String& title, const juce::File& folder, const juce::String& pattern,
                                ChosenFile chosen)
    {
        launchChooserInDialog (title, folder, pattern,
                               juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               std::move (chosen));
    };
    askToConfirm = [this] (const juce::String& title, const juce::String& message, const juce::String& okText,
                           std::function<void (int)> answer)
    { askInDialog (*this, title, message, okText, std::move (answer)); };
    showMenu = showMenuOnButton;

    importButton.onClick = [this] { chooseImport(); };
    editedButton.onClick = [this] { session.setHearOriginal (false); };
    originalButton.onClick = [this] { session.setHearOriginal (true); };
    undoButton.onClick = [this] { roll.undo(); };
    redoButton.onClick = [this] { roll.redo(); };

    fitButton.onClick = [this] { fitClicked (juce::ModifierKeys::currentModifiers); };

    timeZoomInButton.onClick = [this] { roll.zoom (false, zoomInFactor); };
    timeZoomOutButton.onClick = [this] { roll.zoom (false, zoomOutFactor); };
    pitchZoomInButton.onClick = [this] { roll.zoom (true, zoomInFactor); };
    pitchZoomOutButton.onClick = [this] { roll.zoom (true, zoomOutFactor); };
    quantizeButton.onClick = [this] { roll.quantizeSelection(); };
    resetButton.onClick = [this] { roll.resetSelection(); };
    cancelButton.onClick = [this] { cancelBackgroundWork(); };

    for (auto* toggle : overlayToggles())
        toggle->onClick = [this] { overlaysToggled(); };
    viewButton.onClick = [this] { showMenu (viewMenu(), viewButton); };
    algorithmButton.onClick = [this] { showAlgorithmMenu(); };
    scanButton.onClick = [this] { scanClicked(); };

    // A right-click means something only where the tooltip says so; on every other button the
    // editor's right-button rule keeps it from clicking.
    secondaryClicks.push_back (std::make_unique<SecondaryClick> (
        fitButton, [this] { fitClicked (juce::ModifierKeys::rightButtonModifier); }));
    secondaryClicks.push_back (std::make_unique<SecondaryClick> (resetButton,
                                                                 [this]
                                                                 {
                                                                     if (showMenu)
                                                                         showMenu (roll.editsMenu(), resetButton);
                                                                 }));
}

//==============================================================================
void ManualWorkspace::chooseImport()
{
    if (! launchOpenChooser)
        return;
    juce::Component::SafePointer<ManualWorkspace> self (this);
    launchOpenChooser ("Import a vocal recording", chooserFolder (session.lastImportFolder), importPattern,
                       [self] (const juce::File& file)
                       {
                           if (self == nullptr)
                               return;
                           if (file.existsAsFile())
                               self->session.lastImportFolder = file.getParentDirectory();
                           self->importFile (file);
                       });
}

void ManualWorkspace::importFile (const juce::File& file)
{
    // A cancelled chooser gives no file; a folder is no recording.
    if (! file.existsAsFile())
        return;
    // A file that cannot be a take is refused before the question and before the take is touched.
    if (session.checkImportFile (file).failed())
        return;
    if (! session.hasManualEdits() || ! askToConfirm)
        return startImport (file);

    juce::Component::SafePointer<ManualWorkspace> self (this);
    askToConfirm ("Import a different recording?", importQuestion, "Import",
                  [self, file] (int answer)
                  {
                      // The file may have changed while the user answered.
                      if (answer == 1 && self != nullptr && self->session.checkImportFile (file).wasOk())
                          self->startImport (file);
                  });
}

// Checked when the load starts: a scan or a host region may have arrived while the user answered.
void ManualWorkspace::startImport (const juce::File& file)
{
    if (session.hostRegionMode || session.transfer != nullptr)
        return;
    session.startLoad (file, false);
    session.userImport = true;
}

//==============================================================================
void ManualWorkspace::fitClicked (juce::ModifierKeys mods)
{
    if (mods.isPopupMenu() || mods.isCtrlDown())
    {
        if (showMenu)
            showMenu (fitMenu(), fitButton);
        return;
    }
    roll.fit();
}

juce::PopupMenu ManualWorkspace::fitMenu()
{
    juce::Component::SafePointer<ManualWorkspace> self (this);
    const auto withRoll = [self] (std::function<void (ManualRoll&)> act)
    {
        return [self, act = std::move (act)]
        {
            if (self != nullptr)
                act (self->roll);
        };
    };

    juce::PopupMenu menu;
    menu.addItem ("Smart Fit", true, false, withRoll ([] (ManualRoll& r)
    {
        // Fits everything shown, then gives the selection back untouched.
        const auto kept = r.selection;
        r.selection.clear();
        r.fit();
        r.selection = kept;
    }));
    menu.addItem ("Fit All", true, false, withRoll ([] (ManualRoll& r) { r.fitAll(); }));
    menu.addItem ("Fit Selection", ! roll.selection.empty(), false, withRoll ([] (ManualRoll& r) { r.fit(); }));
    menu.addItem ("Restore Previous View", true, false, withRoll ([] (ManualRoll& r)
    {
        if (r.viewHistory.empty())
            return;
        r.view = r.viewHistory.back();
        r.viewHistory.pop_back();
        r.clampView();
        if (r.onViewChanged)
            r.onViewChanged();
        r.repaint();
    }));
    return menu;
}

//==============================================================================
void ManualWorkspace::cancelBackgroundWork()
{
    using State = manual::ManualSession::State;
    const auto s = effectiveScanState (session);
    session.cancelTrackScan();
    if (s != manual::scanIdle && s != manual::scanCancelled)
        return;

    // A dropped render leaves edits the published render does not hold yet: render them
    // again, so that an export never takes the older render for the edited take.
    const auto renderDropped = session.renderJob != nullptr;
    session.analysisJob.reset();
    session.renderJob.reset();
    session.abandonReanalysis();
    if (renderDropped)
        session.renderDirty = true;
    session.state = session.currentSnapshot != nullptr ? State::ready : State::idle;
    session.changed();
}
} // namespace kelmora::ui
