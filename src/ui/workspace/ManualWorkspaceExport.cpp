// The workspace's Export menu: the edited vocal as a WAV file, written on a thread of its
// own, and the notes as a MIDI file, written at once.

#include "ui/workspace/ManualWorkspace.h"

#include "manual/session/ManualSession.h"
#include "platform/DataFolders.h"
#include "ui/workspace/MidiFileExport.h"
#include "ui/workspace/WavExportTask.h"

namespace kelmora::ui
{
namespace
{
// Offers the two exports and takes each from menu item to written file. Both go through
// askForFile, which proposes a name and folder, drops a cancelled choice and remembers the folder
// in lastExportFolder, which the next export of either kind starts from. The exports differ in how
// failures surface: the MIDI result is known on return, while the WAV path reports here only that
// its task could not start, and collectExportResults picks up later failures during the frame
// update.
const juce::String exportFailed ("Export failed");
} // namespace

juce::PopupMenu ManualWorkspace::exportMenu()
{
    juce::PopupMenu menu;
    // The two booleans are enabled and ticked, so the item is greyed until a snapshot exists. The
    // MIDI item depends only on there being at least one note.
    menu.addItem ("Edited vocal (WAV)...", session.currentSnapshot != nullptr, false, [this] { chooseExport(); });
    menu.addItem ("Notes as MIDI...", session.document.notes.getNumChildren() > 0, false, [this] { chooseMidiExport(); });
    return menu;
}

juce::File ManualWorkspace::chooserFolder (const juce::File& last) const
{
    // Tested on each call, so a remembered folder that has since been deleted or unmounted falls
    // through to the choices below.
    if (last.isDirectory())
        return last;

    // Working copies and scans live in the settings tree, no place to look for an export.
    const auto& path = session.document.source.path;
    // juce::File expects an absolute path, so the string is tested before a File is built from it.
    // A source that no longer exists is passed over too.
    if (juce::File::isAbsolutePath (path))
        if (const juce::File original (path); original.existsAsFile() && ! original.isAChildOf (companyDataFolder()))
            return original.getParentDirectory();

    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File ManualWorkspace::exportFileFor (const juce::String& suffix) const
{
    // A source named "Verse" gives "Verse (edited).wav" or "Verse (notes).mid".
    return chooserFolder (lastExportFolder).getChildFile (session.document.source.name + suffix);
}

void ManualWorkspace::launchChooserInDialog (const juce::String& title, const juce::File& initial,
                                             const juce::String& pattern, int flags, ChosenFile chosen)
{
    chooserKeys = std::make_unique<FileChooserKeys> (*this, &roll);
    // Held in a member because launchAsync returns at once and the chooser must outlive this call;
    // destroying it would end the dialog.
    fileChooser = std::make_unique<juce::FileChooser> (title, initial, pattern, desktopChooserProgram);
    juce::Component::SafePointer<ManualWorkspace> self (this);
    fileChooser->launchAsync (flags,
                              [self, chosen = std::move (chosen)] (const juce::FileChooser& chooser)
                              {
                                  // A desktop dialog program is only seen to finish.
                                  if (self != nullptr)
                                      self->chooserKeys->giveKeysBack();
                                  // Runs even when the workspace is gone, and with an empty File
                                  // after a cancel, so the callback must check for both.
                                  chosen (chooser.getResult());
                              });
    chooserKeys->takeOverLaunchedDialog();
}

void ManualWorkspace::askForFile (const juce::String& title, const juce::String& suffix, const juce::String& pattern,
                                  std::function<void (ManualWorkspace&, const juce::File&)> chosen)
{
    if (! launchSaveChooser)
        return;
    juce::Component::SafePointer<ManualWorkspace> self (this);
    launchSaveChooser (title, exportFileFor (suffix), pattern,
                       [self, chosen = std::move (chosen)] (const juce::File& file)
                       {
                           if (self == nullptr || file == juce::File())
                               return;
                           // Stored before the export runs, so a failed export still moves the
                           // starting folder.
                           self->lastExportFolder = file.getParentDirectory();
                           chosen (*self, file);
                       });
}

void ManualWorkspace::chooseExport()
{
    askForFile ("Export the edited vocal", " (edited).wav", "*.wav",
                [] (ManualWorkspace& w, const juce::File& file)
                {
                    // The session is checked now, when the file is known: an edit made while the
                    // chooser was open must be rendered before it can be exported.
                    const auto params = w.correctionParams ? w.correctionParams() : std::nullopt;
                    const auto task = WavExportTask::capture (w.session, file, params);
                    // The lambda holds its own copy of the task, so it does not depend on this
                    // callback's locals.
                    const auto started = w.exports.start ([task] { return task.run(); });
                    if (started.failed() && w.showFailure)
                        w.showFailure (exportFailed, started.getErrorMessage());
                });
}

void ManualWorkspace::chooseMidiExport()
{
    askForFile ("Export the notes as MIDI", " (notes).mid", "*.mid",
                [] (ManualWorkspace& w, const juce::File& file)
                {
                    const auto& document = w.session.document;
                    const auto result = exportMidiFile (document.getNotes(), document.source.name, file);
                    if (result.failed() && w.showFailure)
                        w.showFailure (exportFailed, result.getErrorMessage());
                });
}
} // namespace kelmora::ui
