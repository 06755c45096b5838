// The workspace's frame update: every session-dependent part of the screen, once per
// display frame, writing only what changed and never waiting.

#include "ui/workspace/ManualWorkspace.h"

#include "manual/render/ShapeCurves.h"
#include "manual/session/ImportedAudio.h"
#include "manual/session/ManualSession.h"
#include "manual/session/ManualSessionTransfer.h"
#include "ui/radial/RadialNoteMenu.h"
#include "ui/roll/ManualViewPainter.h"
#include "ui/roll/RollTexts.h"
#include "ui/theme/Palette.h"
#include "ui/workspace/FirstView.h"
#include "ui/workspace/ScanCoverage.h"
#include "ui/workspace/WorkspaceTexts.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
using State = manual::ManualSession::State;
using Tool = ManualRoll::Tool;

constexpr double holdMs = 2000.0;       // a gesture keeps follow-playhead away this long
constexpr double scanFollowSpan = 8.0;  // seconds shown at least while following a scan

bool stopped (State state)
{
    return state == State::stoppedWithNotes || state == State::stoppedEmpty;
}

void setTextColour (juce::Label& label, juce::Colour colour)
{
    if (label.findColour (juce::Label::textColourId) != colour)
        label.setColour (juce::Label::textColourId, colour);
}

void setTooltipIfChanged (juce::SettableTooltipClient& client, const juce::String& tip)
{
    if (client.getTooltip() != tip)
        client.setTooltip (tip);
}
} // namespace

void ManualWorkspace::tick (double playheadSeconds, bool playing)
{
    showSelectionReadout();
    collectExportResults();
    if (session.changeCount != roll.curvesChangeCount)
        followSessionChange();

    const auto interactingNow = interacting();
    const auto d = session.document.source.durationSeconds();
    const auto p = std::isfinite (playheadSeconds) && std::isfinite (d) && d > 0.0 && playheadSeconds >= 0.0
                           && playheadSeconds <= d
                       ? playheadSeconds
                       : -1.0;
    const auto viewMoved = followPlayhead (p, playing, interactingNow);
    moveRollMarker (p, viewMoved);
    if (overview != nullptr)
        overview->tick (playheadSeconds);

    const auto scanState = effectiveScanState (session);
    updateScanControls (scanState);
    followRunningScan (scanState);
    fitAfterAcceptedScan();
    updateScanPreview();
    updateToolSelector();
    const auto status = session.getStatusText(); // one figure for the roll and the line
    roll.showSessionStatus (status);
    updateStatusLine (scanState, status);
    importButton.setVisible (! session.hostRegionMode);
    timelineStartField.setVisible (! session.hostRegionMode);
    showPitchZoom (session.document.capabilities().pitched);
    updateAlgorithmButton();
    updateEnabledStates();
    showTimelineStart();
}

// The PITCH caption beside the buttons is painted by the workspace itself, so
// it is repainted whenever the buttons come or go.
void ManualWorkspace::showPitchZoom (bool pitched)
{
    if (pitchZoomInButton.isVisible() == pitched && pitchZoomOutButton.isVisible() == pitched)
        return;
    pitchZoomInButton.setVisible (pitched);
    pitchZoomOutButton.setVisible (pitched);
    repaint (pitchCaptionArea);
}

// Step 1: the values of the one selected note, or how many are selected.
void ManualWorkspace::showSelectionReadout()
{
    const auto menuOpen = roll.radialMenu != nullptr && ! roll.radialMenu->isClosing();
    infoLabel.setVisible (! roll.selection.empty() && ! menuOpen);

    const auto& abilities = session.document.capabilities();
    juce::String text;
    if (roll.selection.size() == 1)
    {
        if (const auto* note = roll.noteCache.find (*roll.selection.begin()))
        {
            text = noteReadout (*note, abilities);
            setTooltipIfChanged (infoLabel, noteReadoutTip (*note));
        }
    }
    else if (roll.selection.size() > 1)
    {
        // Hidden: selected notes the document no longer has, or that the Unsure overlay hides.
        auto hidden = (int) roll.selection.size();
        for (const auto& note : roll.noteCache.notes())
            hidden -= roll.selection.count (note.id) > 0 && ! roll.isHidden (note) ? 1 : 0;
        text << (int) roll.selection.size() << " selected " << eventNoun (abilities) << "s";
        if (hidden > 0)
            text << " (" << hidden << " hidden)";
    }
    infoLabel.setText (text, juce::dontSendNotification);
}

// Step 2: a finished export reports a failure once; a success shows nothing here.
void ManualWorkspace::collectExportResults()
{
    for (const auto& result : exports.takeFinished())
        if (result.failed() && showFailure)
            showFailure ("Export failed", result.getErrorMessage());
}

// Step 3: the document, the take or the session changed.
void ManualWorkspace::followSessionChange()
{
    roll.curvesChangeCount = session.changeCount;
    if (const auto analysis = session.document.getAnalysis())
        roll.curves = manual::shapeCurves (*analysis, session.document.getNotes(), session.document.autoTune,
                                           session.getUnvoiced().get());
    else
        roll.curves = {};

    setUpNewTake();

    const auto& abilities = session.document.capabilities();
    if (! ManualRoll::toolAllowed (roll.tool, abilities))
        roll.tool = roll.previousTool = Tool::main;
    if (! abilities.pitched)
        roll.clampView();
    roll.pruneSelection();
    if (roll.onSelectionChanged)
        roll.onSelectionChanged();
    roll.repaint();
}

// Step 3.2: the first view of a take, once per take identity and only once it has notes.
void ManualWorkspace::setUpNewTake()
{
    const auto key = session.takeKey();
    if (key == roll.curvesKey || session.document.notes.getNumChildren() == 0)
        return;
    roll.curvesKey = key;
    roll.selection.clear();
    const auto opening = firstView (session.document.getNotes(), session.document.source.durationSeconds(),
                                    roll.getHeight());
    roll.view = opening;
    roll.clampView();
    if (roll.onViewChanged)
        roll.onViewChanged();
}

// Step 4: a drag in the roll or a button held anywhere in the workspace holds following off.
bool ManualWorkspace::interacting()
{
    if (roll.dragState == ManualRoll::DragState::none && ! isMouseButtonDown (true))
        return false;
    roll.touchInteraction();
    return true;
}

// Step 6: keeps the playhead between 15 % and 75 % of the view while the host plays.
bool ManualWorkspace::followPlayhead (double p, bool playing, bool interactingNow)
{
    auto& view = roll.view;
    const auto span = view.end - view.start;
    if (! playing || ! roll.followPlayhead || interactingNow || roll.clock() < roll.interactionUntil || p < 0.0
        || ! std::isfinite (view.start) || ! std::isfinite (view.end) || ! std::isfinite (span) || span <= 0.0)
        return false;

    const auto rel = (p - view.start) / span;
    if (rel >= 0.15 && rel <= 0.75)
        return false;
    const auto anchor = rel < 0.15 ? 0.25 : 0.75;
    const auto d = session.document.source.durationSeconds();
    auto start = p - anchor * span;
    start = start < 0.0 ? 0.0 : std::min (start, std::max (d - span, 0.0));
    if (std::abs (start - view.start) <= 1e-9)
        return false;
    view.start = start;
    view.end = start + span;
    if (roll.onViewChanged)
        roll.onViewChanged();
    roll.repaint();
    return true;
}

juce::Rectangle<int> ManualWorkspace::rollMarkerStrip (double t) const
{
    const auto& view = roll.view;
    if (t < 0.0 || t < view.start || t > view.end)
        return {};
    const auto area = roll.geometry().notes;
    const auto x = area.getX() + area.getWidth() * (t - view.start) / std::max (view.end - view.start, 1e-6);
    return manual::playheadMarkerBounds (area, (float) x);
}

// Step 7: repaints only the marker's old and new strips unless the whole roll repaints anyway.
void ManualWorkspace::moveRollMarker (double p, bool viewMoved)
{
    const auto oldStrip = rollMarkerStrip (roll.playheadSeconds);
    const auto newStrip = rollMarkerStrip (p);
    roll.playheadSeconds = p;
    if (viewMoved || oldStrip == newStrip)
        return;
    for (const auto& strip : { oldStrip, newStrip })
        if (! strip.isEmpty())
            roll.repaint (strip.getIntersection (roll.getLocalBounds()));
}

// Step 9: the scan button, Cancel and Import follow the scan.
void ManualWorkspace::updateScanControls (int s)
{
    const auto analysing = session.state == State::analysing;
    const auto usable = session.scanUsable;
    const auto recording = session.transfer != nullptr;

    cancelButton.setVisible (analysing || (s != manual::scanIdle && s != manual::scanCancelled));
    scanButton.setVisible (true);
    scanButton.setEnabled (! session.hostRegionMode && s != manual::scanAnalysing);

    const int indicator = s == manual::scanScanning ? 2
                          : s == manual::scanArmed  ? 1
                          : (s != manual::scanAnalysing && ! usable) ? 1
                                                                      : 0;
    auto& properties = scanButton.getProperties();
    if ((int) properties.getWithDefault ("captureIndicator", -1) != indicator)
    {
        properties.set ("captureIndicator", indicator);
        scanButton.repaint();
    }
    scanButton.setToggleState (s == manual::scanArmed || s == manual::scanScanning, juce::dontSendNotification);

    const char* text = s == manual::scanScanning ? "Finish Scan"
                       : s == manual::scanArmed  ? "Armed"
                       : recording               ? "Finish Scan"
                       : usable                  ? "Use Scan"
                       : s == manual::scanAnalysing ? "Analysing"
                                                    : "Scan Track";
    scanButton.setButtonText (text);

    const char* tip =
        session.hostRegionMode ? "ARA supplies source audio directly; select a host region to edit"
        : s == manual::scanScanning
            ? "Scanning the DAW's playback. Click to finish the scan and analyse the notes."
        : s == manual::scanArmed ? "Ready to scan: start playback in the DAW. Click to cancel."
        : usable ? "Replace this take and its edits with the scan (asks first; the edits are kept aside)."
                 : "Scan the vocal from DAW playback: click, then press Play in the DAW; Stop finishes the scan and "
                   "analyses the notes.";
    setTooltipIfChanged (scanButton, tip);

    importButton.setEnabled (! usable && ! recording && s != manual::scanArmed && s != manual::scanScanning
                             && s != manual::scanAnalysing);
}

// Step 10: while scanning, the head stays in view: at 10 % of a span of at least 8 s.
void ManualWorkspace::followRunningScan (int s)
{
    if (s != manual::scanScanning)
        return;
    const auto scan = scanCoverage (session);
    if (scan.count <= 0)
        return;
    const auto end = scan.end() - session.timelineStart.load();
    auto& view = roll.view;
    if (end <= view.end && end >= view.start)
        return;
    const auto span = std::max (view.end - view.start, scanFollowSpan);
    roll.showRange (end - 0.1 * span, end + 0.9 * span);
}

// Step 11: once per accepted scan, as soon as its notes are there.
void ManualWorkspace::fitAfterAcceptedScan()
{
    const auto settled = session.state == State::rendering || session.state == State::ready;
    if (session.scanAcceptCount == seenScanAccepts || ! settled || session.document.notes.getNumChildren() == 0)
        return;
    seenScanAccepts = session.scanAcceptCount;
    roll.fit();
}

// Step 12: the scan preview repaints only when what it shows changed.
void ManualWorkspace::updateScanPreview()
{
    const auto scan = scanCoverage (session);
    const auto count = scan.count > 0 ? scan.count : 0;
    const auto origin = scan.count > 0 ? scan.origin : 0.0;
    const auto timelineStart = session.timelineStart.load();
    const auto& view = roll.view;
    const auto& painted = scanPreview.paintedView;
    if (count == scanPreview.paintedPeakCount && origin == scanPreview.paintedOrigin
        && timelineStart == scanPreview.paintedTimelineStart && view.start == painted.start && view.end == painted.end
        && view.low == painted.low && view.high == painted.high)
        return;
    scanPreview.paintedPeakCount = count;
    scanPreview.paintedOrigin = origin;
    scanPreview.paintedTimelineStart = timelineStart;
    scanPreview.paintedView = view;
    scanPreview.repaint();
}

// Step 13: the selector shows the roll's tool and greys the tools the algorithm cannot use.
void ManualWorkspace::updateToolSelector()
{
    toolSelector.setSelectedId ((int) roll.tool + 1, juce::dontSendNotification);
    const auto& abilities = session.document.capabilities();
    for (int id = 1; id <= 10; ++id)
    {
        const auto allowed = ManualRoll::toolAllowed ((Tool) (id - 1), abilities);
        if (toolSelector.isItemEnabled (id) != allowed)
            toolSelector.setItemEnabled (id, allowed);
    }
}

// Step 14: the session's status, with what the user should know about the take. What
// still holds and is wrong (a failed save, a working copy that cannot be written) comes
// first, the most serious and then the newest first, so that the two lines shown always
// hold it; then what the user just did: the session's last message (which its take
// summary carries last), or the work under way; then the warnings about the take and the
// news; then the summary. The line wraps over two lines; a click on it shows everything
// (and so does the tip).
void ManualWorkspace::updateStatusLine (int s, juce::String text)
{
    using Weight = manual::StatusNotices::Weight;
    juce::String newest;
    const auto& message = session.statusMessage;
    if (session.state == State::ready && message.isNotEmpty() && text.endsWith (dot + message))
    {
        newest = message;
        text = text.dropLastCharacters ((dot + message).length());
    }
    const auto& notices = session.notices;
    juce::StringArray holding (notices.texts (Weight::failure));
    holding.addArray (notices.texts (Weight::warning));
    juce::StringArray warnings;
    auto warn = stopped (session.state) || session.unreliableNotes || s == manual::scanPartial
                || s == manual::scanFailed || ! holding.isEmpty();
    if (! stopped (session.state))
    {
        const auto ready = session.state == State::ready;
        if (session.unreliableNotes && ready)
            warnings.add ("Noisy, layered or reverberant: notes may be unreliable");
        if (session.hearOriginal.load() && ready)
            text << dot << "playing the original";
        if (session.playsEmbeddedCopy)
            warnings.add (originalMissingText);
        const auto snapshot = session.currentSnapshot;
        if (ready && snapshot != nullptr && snapshot->outputPeak > 1.0f)
            warnings.add (clipText (snapshot->outputPeak, snapshot->outputPeakTime));
        warn = warn || ! warnings.isEmpty();
    }
    juce::StringArray parts (holding);
    if (session.state == State::ready)
        parts.add (newest);
    else
        parts.add (text);
    parts.addArray (warnings);
    parts.addArray (notices.texts (Weight::news));
    if (session.state == State::ready)
        parts.add (text);
    parts.removeEmptyStrings();
    statusMessages = parts;
    text = parts.joinIntoString (dot);
    statusLabel.setText (text, juce::dontSendNotification);
    setTextColour (statusLabel, warn ? theme::warning : theme::text);
    const auto quiet = s == manual::scanIdle || s == manual::scanCancelled;
    const auto detail = quiet ? takeFilesText() : session.getTrackScanStatusText();
    const auto tip = text.isEmpty() ? detail : (detail.isEmpty() || detail == text ? text : text + "\n" + detail);
    setTooltipIfChanged (statusLabel, tip);
}

// The take's file for the status line's tip; when the original is missing, which path is
// the missing original and which the copy that plays.
juce::String ManualWorkspace::takeFilesText() const
{
    const auto& original = session.document.source.path;
    if (! session.playsEmbeddedCopy || session.imported == nullptr)
        return original;
    const auto copy = session.playsFromMemory ? juce::String ("the one the saved state carries (no working copy holds it)")
                                              : session.imported->asset.path;
    return "Original (missing): " + original + "\nPlaying the copy: " + copy;
}

// Step 17: the algorithm in use, in warning colour while automatic asks for a review.
void ManualWorkspace::updateAlgorithmButton()
{
    const auto& state = session.document.algorithmState;
    algorithmButton.setButtonText (algorithmButtonText (state));
    const auto review = state.requested == manual::AlgorithmKind::automatic && state.review;
    const auto colour = review ? theme::warning : theme::text;
    if (algorithmButton.findColour (juce::TextButton::textColourOffId) != colour)
        algorithmButton.setColour (juce::TextButton::textColourOffId, colour);
    setTooltipIfChanged (algorithmButton, algorithmTooltip (state));
}

// Steps 18 to 21.
void ManualWorkspace::updateEnabledStates()
{
    const auto& history = session.document.undoManager;
    undoButton.setEnabled (history.canUndo());
    redoButton.setEnabled (history.canRedo());
    exportButton.setEnabled (session.currentSnapshot != nullptr && session.state == State::ready
                             && session.transfer == nullptr);
    const auto selected = ! roll.selection.empty();
    resetButton.setEnabled (selected);
    const auto gridUsable = roll.grid.mode == 2 || (roll.grid.mode == 1 && roll.tempoMap.points.size() >= 2);
    quantizeButton.setEnabled (selected && gridUsable);
    const auto original = session.hearOriginal.load();
    editedButton.setToggleState (! original, juce::dontSendNotification);
    originalButton.setToggleState (original, juce::dontSendNotification);
}

// Step 22: the field shows the session's value unless the user is typing in it.
void ManualWorkspace::showTimelineStart()
{
    if (! timelineStartField.isBeingEdited())
        timelineStartField.setText (timelineStartText(), juce::dontSendNotification);
}
} // namespace kelmora::ui
