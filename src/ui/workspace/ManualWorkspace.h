#pragma once

#include "dsp/CorrectionEngine.h"
#include "dsp/ScaleQuantizer.h"
#include "manual/analysis/AlgorithmCatalog.h"
#include "ui/controls/SecondaryClick.h"
#include "ui/main/FileChooserKeys.h"
#include "ui/roll/ManualRoll.h"
#include "ui/workspace/ExportRunner.h"
#include "ui/workspace/ScanCapturePreview.h"
#include "ui/workspace/TrackOverview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelmora::manual
{
class ManualSession;
}

namespace kelmora::ui
{
/**
    The Manual-mode screen: a two-row toolbar above the note roll, an overview strip of
    the whole take, the roll with the scan preview laid over it, and a time scroll bar.

    It has no timer: the main view calls tick() once per display frame, which brings
    every session-dependent text, state and visibility up to date (writing only what
    changed), follows the playhead and a running scan, repaints the playhead's marker
    strips and collects the result of a finished export.

    Message thread only. The session must outlive the workspace.
*/
class ManualWorkspace : public juce::Component, private juce::ScrollBar::Listener
{
public:
    explicit ManualWorkspace (manual::ManualSession& session);
    ~ManualWorkspace() override;

    /** One display frame: the take-relative playhead in seconds and whether the host plays. */
    void tick (double playheadSeconds, bool playing);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void lookAndFeelChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** Shows a failure to the user: an asynchronous warning box with an "OK" button by
        default; tests replace it to read what would be shown. */
    std::function<void (const juce::String& title, const juce::String& message)> showFailure;

    /** Called with the chosen file, or an empty one when the user cancelled. */
    using ChosenFile = std::function<void (const juce::File&)>;

    /** Asks the user where to save a file: by default an asynchronous save chooser kept in
        fileChooser, with the overwrite warning, that the keyboard drives (FileChooserKeys);
        tests replace it to answer themselves. */
    std::function<void (const juce::String& title, const juce::File& initial, const juce::String& pattern,
                        ChosenFile chosen)>
        launchSaveChooser;

    // Export (ManualWorkspaceExport.cpp).

    /** The Export button's menu: the edited vocal as WAV (with a render), the notes as MIDI (with notes). */
    juce::PopupMenu exportMenu();
    /** Asks for a WAV file and exports the edited vocal into it on a thread of its own;
        tick() reports a failure. */
    void chooseExport();
    /** Asks for a MIDI file and writes the notes into it, reporting a failure at once. */
    void chooseMidiExport();

    // Commands of the toolbar (ManualWorkspaceCommands.cpp, ManualWorkspaceAlgorithm.cpp,
    // ManualWorkspaceView.cpp, ManualWorkspaceScan.cpp).

    /** Asks for a file to open, starting in folder: by default an asynchronous open chooser
        kept in fileChooser, that the keyboard drives (FileChooserKeys); tests replace it to
        answer themselves. */
    std::function<void (const juce::String& title, const juce::File& folder, const juce::String& pattern,
                        ChosenFile chosen)>
        launchOpenChooser;
    /** Asks an asynchronous OK/Cancel question with the question icon; answer receives 1 for
        the first button and 0 for "Cancel". Tests replace it to answer themselves. */
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& okText,
                        std::function<void (int)> answer)>
        askToConfirm;
    /** Shows a button's pop-up menu asynchronously, attached to the button; tests replace it. */
    std::function<void (juce::PopupMenu menu, juce::Component& button)> showMenu;

    /** "Import": asks for a recording, then importFile. */
    void chooseImport();
    /** Imports a chosen recording, asking first when the take holds edits. */
    void importFile (const juce::File& file);
    /** "Fit": fits at once, or with the pop-up modifier opens fitMenu. */
    void fitClicked (juce::ModifierKeys mods);
    juce::PopupMenu fitMenu();
    /** "Cancel": stops the scan, or the analysis and render when no scan runs. */
    void cancelBackgroundWork();

    /** The Algorithm button's menu, and showing it. */
    juce::PopupMenu algorithmMenu();
    void showAlgorithmMenu();
    /** Asks the session for another algorithm, confirming first when edits would be set aside. */
    void changeAlgorithm (manual::AlgorithmKind kind);
    /** The kind new sources start with; stored as "defaultAlgorithm". */
    void setDefaultAlgorithm (manual::AlgorithmKind kind);

    /** Applies the four overlay toggles to the roll and stores them. */
    void overlaysToggled();
    juce::PopupMenu viewMenu();

    /** The scan button: cancel, finish, release, offer the scan or start a new one. */
    void scanClicked();
    /** Asks "Use the scan?" and accepts the scan on the first button. */
    void scanTrack();

    ManualRoll roll;
    std::function<dsp::ScaleQuantizer()> scaleSource;
    std::function<void (bool)> setSeekBridge;
    bool seekBridgeEnabled = false;
    std::function<std::optional<dsp::CorrectionParams>()> correctionParams;
    manual::ManualSession& session;

    juce::TextButton importButton { "Import" }, editedButton { "Edited" }, originalButton { "Original" },
        undoButton { "Undo" }, redoButton { "Redo" }, fitButton { "Fit" }, exportButton { "Export" },
        cancelButton { "Cancel" }, waveToggle { "Wave" }, originalPitchToggle { "Original pitch" },
        gridToggle { "Grid" }, unsureToggle { "Unsure" }, timeZoomInButton { "+" }, timeZoomOutButton { "-" },
        pitchZoomInButton { "+" }, pitchZoomOutButton { "-" }, quantizeButton { "Quantize" },
        resetButton { "Reset" }, scanButton { "Transfer" }, algorithmButton { "Algorithm" }, viewButton { "View" };
    juce::Label infoLabel;
    std::unique_ptr<TrackOverview> overview;
    juce::ComboBox toolSelector;
    juce::Label statusLabel;
    /** The status line's messages, the newest first; a click on the line shows them whole. */
    juce::StringArray statusMessages;
    juce::Label timelineStartField;
    juce::ScrollBar timeScrollBar { false };
    std::unique_ptr<juce::FileChooser> fileChooser;
    /** The open chooser's keyboard; destroyed before the chooser, so that a chooser deleted
        with the workspace gives it no keys back. */
    std::unique_ptr<FileChooserKeys> chooserKeys;
    /** Whether the default choosers may be a desktop dialog program (where one is installed);
        tests turn it off to drive JUCE's own chooser on every machine. */
    bool desktopChooserProgram = true;
    ScanCapturePreview scanPreview;
    int seenScanAccepts = 0;
    /** The folder of the last file an export chooser gave, for the next chooser (the
        import's is the session's, so that it outlives the window). */
    juce::File lastExportFolder;
    /** Runs WAV exports off the message thread; tick() collects their results. */
    ExportRunner exports;
    /** The toolbar buttons' right-clicks. */
    std::vector<std::unique_ptr<SecondaryClick>> secondaryClicks;

    /** Where the PITCH caption of the pitch zoom buttons is painted. */
    inline static const juce::Rectangle<int> pitchCaptionArea { 722, 58, 36, 22 };

    /** The four overlay toggles, in the order Wave, Original pitch, Grid, Unsure. */
    std::array<juce::TextButton*, 4> overlayToggles() noexcept;

    void mouseUp (const juce::MouseEvent&) override;

    /** Opens the whole status line in a call-out under it. */
    void showWholeStatus();

private:
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void buildChildren();
    void installCallbacks();
    void installCommands();
    void startImport (const juce::File& file);
    juce::PopupMenu gridMenu();
    juce::PopupMenu strengthMenu();
    void applyTimelineStartText();
    /** Where a chooser opens: last (the folder of its kind's last chosen file) while it
        exists, else the take's original folder while the file is there (never the settings
        tree of working copies and scans), else the Documents folder, else the home folder. */
    juce::File chooserFolder (const juce::File& last) const;
    /** The initial file of an export chooser: the take's name with suffix, in the export's chooserFolder(). */
    juce::File exportFileFor (const juce::String& suffix) const;
    /** Runs the chooser, then calls chosen with the file only if the workspace still exists. */
    void askForFile (const juce::String& title, const juce::String& suffix, const juce::String& pattern,
                     std::function<void (ManualWorkspace&, const juce::File&)> chosen);
    /** The default choosers: a new fileChooser launched with flags; the keys go back to the
        workspace's focused component (else the roll) when it closes. */
    void launchChooserInDialog (const juce::String& title, const juce::File& initial, const juce::String& pattern,
                                int flags, ChosenFile chosen);
    juce::String timelineStartText() const;

    // Steps of the frame update (ManualWorkspaceTick.cpp).
    void showSelectionReadout();
    void collectExportResults();
    void followSessionChange();
    void setUpNewTake();
    bool interacting();
    bool followPlayhead (double p, bool playing, bool interactingNow);
    void moveRollMarker (double p, bool viewMoved);
    void updateScanControls (int scanState);
    void followRunningScan (int scanState);
    void fitAfterAcceptedScan();
    void updateScanPreview();
    void updateToolSelector();
    void updateStatusLine (int scanState, juce::String status);
    juce::String takeFilesText() const;
    void updateAlgorithmButton();
    void showPitchZoom (bool pitched);
    void updateEnabledStates();
    void showTimelineStart();
    /** The playhead marker's strip in the roll at take time t; empty unless t lies in the view. */
    juce::Rectangle<int> rollMarkerStrip (double t) const;

    JUCE_DECLARE_NON_COPYABLE (ManualWorkspace)
};
} // namespace kelmora::ui
