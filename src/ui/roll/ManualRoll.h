#pragma once

#include "dsp/ScaleQuantizer.h"
#include "manual/analysis/TempoMap.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/ShapeCurves.h"
#include "manual/render/TakeTimeMap.h"
#include "manual/session/ManualSession.h"
#include "ui/radial/RadialModel.h"
#include "ui/roll/RollNoteCache.h"
#include "ui/roll/ViewCanvas.h"
#include "ui/roll/ViewExtras.h"
#include "ui/roll/ViewGeometry.h"
#include "ui/roll/ViewRange.h"
#include "ui/roll/WindowKeyCatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kelmora::ui
{
class PitchZoomBar;
class RadialNoteMenu;

/**
    The piano roll of Manual mode: the notes of the session's take on a time axis (take
    seconds, left to right) and a pitch axis (MIDI, bottom to top), with the view window, its
    history, the tools, hover feedback and the hit tests the pointer tools use.

    The roll keeps no reference into the document between calls: every handler asks the
    session's document afresh. A gesture changes only roll members; its release makes at
    most one document call, followed by the common tail (edited).

    Message thread only. The one deferred call (the snap bubble's repaint) holds a weak
    reference and does nothing once the roll is gone.
*/
class ManualRoll : public juce::Component, public juce::SettableTooltipClient
{
public:
    using Note = manual::ManualDocument::Note;
    using Shape = manual::ManualDocument::Shape;

    enum class Tool : int
    {
        main = 0,
        pitch = 1,
        drift = 2,
        modulation = 3,
        formant = 4,
        timing = 5,
        separate = 6,
        join = 7,
        gain = 8,
        transition = 9
    };

    enum class DragState : int
    {
        none = 0,
        rulerSeek = 1,
        pitch = 2,
        timeMove = 3,
        leftEdge = 4,
        rightEdge = 5,
        shape = 6,
        pan = 7,
        rubberBand = 8,
        timeHandle = 9,
        regionEdge = 10,
        fadeIn = 11,
        fadeOut = 12
    };

    enum class GraphCommand : int
    {
        selectAll = 0,
        deselect = 1,
        fit = 2,
        previousView = 3,
        fitPitch = 4,
        toggleVocalHandling = 5,
        restoreDetected = 6
    };

    /** Snap and quantize grid: mode 0 off, 1 musical (tempo map), 2 seconds. */
    struct Grid
    {
        int mode = 1;
        double step = 0.25;
    };

    /** The unvoiced region under the pointer. */
    struct RegionHit
    {
        double start = 0.0; ///< source seconds
        double end = 0.0;
        std::uint8_t kind = 0; ///< an UnvoicedKind
        bool active = true;    ///< false: a region the user set to be ignored
        bool edited = false;   ///< a region edit covers it
        int edge = 0;          ///< -1 start edge, +1 end edge, 0 inside or not draggable
    };

    struct FadeHit
    {
        juce::int64 id = 0;
        bool fadeOut = false; ///< false: the fade-in end
    };

    struct HandleHit
    {
        juce::int64 id = 0;
        std::size_t index = 0;
    };

    /** What previewCurves was computed for. */
    struct PreviewCurvesKey
    {
        const manual::Analysis* analysis = nullptr;
        std::set<juce::int64> selection;
        int changeCount = -1;
        int tool = 0;
        int dragState = 0;
        double semitones = 0.0;
        double value = 0.0;
        int radialSerial = 0;
    };

    explicit ManualRoll (manual::ManualSession& sessionToUse);
    ~ManualRoll() override;

    //==============================================================================
    // Members other code reads or writes directly.

    std::function<bool (double seconds, bool immediate)> onSeek;
    juce::String rulerTip { "Enable FL Studio Playhead Bridge in View to seek the DAW" };
    /** The note whose description the hover tip shows; none over anything else. */
    std::optional<juce::int64> tipNote;
    std::function<void (const juce::String& key, const juce::var& value)> onSettingChanged;
    std::set<juce::int64> selection;
    std::function<void()> onSelectionChanged;
    std::function<void()> onViewChanged;
    std::function<std::optional<dsp::ScaleQuantizer>()> currentScale;
    bool showSibilants = false;
    std::unique_ptr<PitchZoomBar> pitchBar;
    juce::String snapFeedback;
    juce::Point<float> snapFeedbackAt;
    double snapFeedbackUntil = 0.0; ///< ms
    std::pair<std::array<juce::String, 8>, int> radialMemory { {}, -1 };
    manual::ManualSession& session;
    manual::ViewRange view { 0.0, 1.0, 48.0f, 72.0f };
    manual::ShapeCurves curves;
    manual::ViewExtras extras = initialExtras();
    manual::TempoMap tempoMap;
    Grid grid;
    double quantizeStrength = 1.0;
    juce::String curvesKey;
    int curvesChangeCount = 0;
    double playheadSeconds = -1.0;
    double lastZoomGesture = 0.0; ///< s
    bool followPlayhead = false;
    double interactionUntil = 0.0; ///< ms
    DragState dragState = DragState::none;
    Tool tool = Tool::main;
    Tool previousTool = Tool::main;
    int lastToolKey = -1;
    double lastToolKeyTime = 0.0;
    std::vector<manual::ViewRange> viewHistory;
    std::optional<Note> dragNote;
    std::optional<Note> copiedNote;
    juce::Point<float> pressPos;
    double dragTimeOffset = 0.0;
    double dragValue = 0.0;
    std::size_t dragHandle = 0;
    std::optional<RegionHit> dragRegion;
    manual::ManualDocument::RegionEdit regionPreview;
    double regionMin = 0.0, regionMax = 0.0;
    std::optional<std::pair<juce::int64, double>> splitPreview;
    manual::ViewRange viewAtPress { 0.0, 1.0, 48.0f, 72.0f };
    float pitchDragY = 0.0f;
    double dragSemitones = 0.0;
    manual::ShapeCurves previewCurves;
    PreviewCurvesKey previewCurvesKey;
    std::optional<std::vector<Note>> radialPreview;
    int radialPreviewSerial = 0;
    juce::Point<float> rubberStart;
    juce::Rectangle<float> rubberBand;
    std::set<juce::int64> selectionAtPress;
    /** The open radial note menu, or null; deleted with the roll. A right-button drag on the
        roll steers it and the release acts in it. */
    std::unique_ptr<RadialNoteMenu> radialMenu;

    /** Asks whether notes with differing edits may be joined; calls back with 1 for "Join".
        Shows an asynchronous question box by default; tests replace it. */
    std::function<void (std::function<void (int)>)> askToJoin { [this] (std::function<void (int)> answer)
                                                                { askToJoinInDialog (std::move (answer)); } };

    /** The notes, regions and time map the hit tests read, kept current with the document. */
    mutable RollNoteCache noteCache;

    /** The millisecond clock of the interaction deadlines and the snap bubble
        (juce::Time::getMillisecondCounterHiRes); tests replace it. */
    std::function<double()> clock;

    /** Where a running track-scan recording has got to on the host timeline, seconds; set by
        whoever owns the recorder. Empty, or returning nothing, when no recording runs. */
    std::function<std::optional<double>()> recordingScanEnd;

    //==============================================================================
    // Layout.

    void resized() override;
    /** The bands and view of the drawing area: the component less the pitch bar. */
    manual::ViewGeometry geometry() const;
    /** The time and pitch scales of the drawing area (x of a take time, y of a pitch). */
    manual::ViewCanvas canvas() const;

    //==============================================================================
    // View navigation.

    /** Keeps view inside the take (and a running scan); calls nothing. */
    void clampView();
    /** Pushes view on the history unless it equals the newest entry; keeps 32. */
    void rememberView();
    void showRange (double start, double end);
    /** Scales one axis by factor (below 1 zooms in) about the selection's first note, the
        playhead or the centre. */
    void zoom (bool pitchAxis, double factor);
    /** Scales the time range about the time under anchorX; no clamping. */
    void zoomTime (float anchorX, double factor);
    /** Scales the pitch range about the pitch under anchorY, within 6..96 semitones; no clamping. */
    void zoomPitch (float anchorY, double factor);
    void fit();
    void fitAll();
    void fitPitch();
    bool canRun (GraphCommand command) const;
    void graphCommand (GraphCommand command);
    /** Selects a tool unless the take's algorithm cannot edit with it. */
    void setTool (Tool newTool);
    /** Whether an algorithm with these capabilities can edit with the tool. */
    static bool toolAllowed (Tool candidate, const manual::Capabilities& abilities);
    /** The grid line nearest to a take time, when the grid gives one. */
    std::optional<double> gridLine (double takeSeconds) const;
    bool canQuantize() const;

    //==============================================================================
    // Hover, hit testing and snapping.

    std::optional<juce::int64> noteAt (juce::Point<float> position) const;
    std::optional<RegionHit> regionAt (juce::Point<float> position) const;
    manual::TimeMap timeMap() const;
    /** The whole note list as the running time move or edge drag would leave it. */
    std::optional<std::vector<Note>> timingPreview() const;
    /** Snaps the selection (made {id} when id is not in it) to the scale and shows the result. */
    void snapAt (juce::int64 id, juce::Point<float> position);
    std::optional<FadeHit> fadeAt (juce::Point<float> position) const;
    std::optional<HandleHit> handleAt (juce::Point<float> position) const;
    /** The source time at which the Separate tool cuts note id for pointer x; 0 without the note. */
    double separateAt (juce::int64 id, float x, bool alt) const;

    //==============================================================================
    // View preferences (each setter stores its key through onSettingChanged, when set).

    /** Shows or hides the sibilant and breath layer; stores "showSibilants" when it changes. */
    void setShowSibilants (bool show);
    /** Scrolls with the playhead or not; stores "manualFollowPlayhead" when it changes. */
    void setFollowPlayhead (bool follow);
    /** The four overlays of extras; hiding unsure notes drops them from the selection. */
    void setOverlays (bool waveform, bool originalCurve, bool grid, bool unsure);

    //==============================================================================
    // Edit tail and selection.

    /** Drops the ids the document no longer has from the selection. */
    void pruneSelection();
    /** The common tail of every edit: documentChanged when changed, prune, notify, repaint. */
    void edited (bool changed);

    //==============================================================================
    // Edit commands on the selection; each change is one undo transaction.

    /** Keeps a copy of the earliest selected note as the source of pasteEdits. */
    void copyEdits();
    /** Writes the copied note's pitch and shape edits onto every selected note. */
    void pasteEdits();
    /** Puts the selected notes back as detected (timing too, moving neighbours when needed). */
    void resetSelection();
    /** Moves each selected note's start towards its grid line by quantizeStrength. */
    void quantizeSelection();
    void removeSelection();
    /** Transposes the selection, stopping where the first note reaches its transpose limit. */
    void moveSelection (double semitones);
    void shapeSelection (Shape shape, double value);
    /** Joins selected neighbours; asks first when their edits differ. */
    void joinSelection();
    void undo();
    void redo();
    /** The default askToJoin: the asynchronous question box, in the roll's look. */
    void askToJoinInDialog (std::function<void (int)> answer);

    //==============================================================================
    // Radial note menu (ManualRollRadial.cpp, RadialModelBuilder).

    /** The roll's list menus and value panels as right presses and the radial menu open
        them: the roll's own by default, replaceable by tests; each may be empty. */
    struct MenuLinks
    {
        std::function<void (juce::Point<float> position)> contextMenu;
        std::function<void (const RegionHit& hit, juce::Point<float> position)> regionMenu;
        std::function<void (int valueId, juce::Point<float> position)> showInspector;
    };
    MenuLinks menuLinks;

    /** The note a right-click at point addresses: the note under it, else the lowest selected
        id when the point lies near the selected notes; none elsewhere. */
    std::optional<juce::int64> radialTargetAt (juce::Point<float> point) const;
    /** Selects the target (when given and not selected), builds the model and opens a new
        radial menu over the roll's parent, replacing any open one. */
    void showRadialMenu (std::optional<juce::int64> target, juce::Point<float> point);
    /** The radial menu's content for a right-click at point (roll coordinates). */
    RadialModel radialModel (juce::Point<float> point, bool noteTargeted);
    /** Opens the menu a right-click asks for: region menu, list menu or radial menu. */
    void popupPress (juce::Point<float> position, juce::ModifierKeys mods);

    // Menus, panels and view settings.

    /** What the context menu captures when it opens; its choice is checked against it. */
    struct MenuRequest
    {
        juce::Point<float> point;
        std::set<juce::int64> selection;
        juce::String takeKey;
        std::optional<std::pair<double, double>> missedSpan; ///< source seconds; only off a note
    };

    /** One row of the snap grid choices (menu ids 500 + row). */
    struct GridChoice
    {
        int mode = 0;
        double step = 0.0;
        juce::String text;
    };

    /** The thirteen grid rows, built once. */
    static const std::vector<GridChoice>& gridChoices();
    /** The text of the grid row the roll's grid matches; empty when none does. */
    juce::String gridText() const;

    /** Selects the note under position (unless it is selected) and shows the note menu. */
    void contextMenu (juce::Point<float> position);
    /** The context menu's capture for a click at point with the current selection. */
    MenuRequest menuRequest (juce::Point<float> point) const;
    /** The note menu for a request, as contextMenu shows it. */
    juce::PopupMenu contextMenuFor (const MenuRequest& request) const;
    /** Carries out a chosen item; nothing when the take, the selection or the analysis state moved on. */
    void menuCommand (const MenuRequest& request, int id);
    /** The note menu's copy and paste and its restore items for the selection, each carrying
        its command (the Reset button's right-click). */
    juce::PopupMenu editsMenu();

    /** Shows the menu of an unvoiced region: its kind, ignore it, or restore the detection. */
    void regionMenu (const RegionHit& hit, juce::Point<float> position);
    static juce::String regionHeader (const RegionHit& hit);
    static juce::PopupMenu regionMenuFor (const RegionHit& hit);
    /** Carries out a region menu choice unless the take changed (region edits are taken while analysing). */
    void regionCommand (const RegionHit& region, const juce::String& takeKey, int id);

    /** Opens the exact-value panel of value id 300..315 for the selected notes. */
    void showInspector (int id, juce::Point<float> point);
    /** Opens the position panel of a time handle of the one selected note. */
    void showTimeHandle (std::size_t index, juce::Point<float> point);
    void showLeveling (juce::Point<float> point);
    void showPitchMacro (juce::Point<float> point);
    /** Snaps the selected notes to the scale (the second argument is not used). */
    void snapToScale (const dsp::ScaleQuantizer& scale, double unused = 0.0);
    /** The selected note ids, in id order. */
    std::vector<juce::int64> selectedIds() const;

    /** Shows a panel in a call-out box pointing at a roll point; tests replace it. */
    std::function<void (std::unique_ptr<juce::Component> panel, juce::Point<float> at)> launchPanel;
    /** The unvoiced regions and region edits the lane shows, a dragged region edge folded in. */
    struct UnvoicedLayer
    {
        std::shared_ptr<const manual::UnvoicedAnalysis> regions;
        std::vector<manual::ManualDocument::RegionEdit> edits;
    };
    UnvoicedLayer unvoicedLayer() const;
    /** The notes paint draws: as the running gesture (or a hovered radial action) would leave them. */
    std::vector<Note> notesToPaint (bool& radialUsed) const;
    /** The text of the running gesture's feedback pill; empty when it shows none. */
    juce::String feedbackText() const;
    /** What the roll says when there are no notes to edit; empty when there are. */
    juce::String emptyText() const;
    /** The session's status as the screen shows it this frame (the status line reads the
        same), so that the roll never shows another figure of a running analysis; repaints
        when it changed. Without it the roll asks the session itself. */
    void showSessionStatus (const juce::String& status);
    std::optional<juce::String> shownSessionStatus;
    /** How often a paint computed preview curves (tests read it). */
    int previewCurveBuilds = 0;
    /** Brings back the edits the session set aside when the audio or the algorithm changed
        (menu item 50, shown while session.replacedEdits holds some): the session's own by default. */
    std::function<void()> restoreReplacedEdits;

    //==============================================================================
    // Component.

    void mouseMove (const juce::MouseEvent& e) override;
    /** The hover tip; over a note it describes the note as it is now, so that an edit
        made while the pointer rests (a key, a menu) shows at once. */
    juce::String getTooltip() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify (const juce::MouseEvent& e, float scale) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;

    //==============================================================================
    /** The usable capabilities of the take's algorithm. */
    const manual::Capabilities& capabilities() const;
    /** Source length / rate of the document's take; 0 without a usable rate. */
    double takeDuration() const;
    /** The session's unvoiced regions as rendering uses them (edits applied); may be null. */
    std::shared_ptr<const manual::UnvoicedAnalysis> effectiveRegions() const;
    /** Notes hidden by the "Unsure" overlay being off. */
    bool isHidden (const Note& note) const;
    /** now + 2000 ms on the interaction clock. */
    void touchInteraction();

private:
    static manual::ViewExtras initialExtras();
    /** The key strip's label of an unpitched take: "HITS" for rhythmic takes, else "REGIONS". */
    const char* unpitchedLabel() const;
    bool analysing() const;
    /** Adds the note the detection missed over a source span and selects it. */
    void addMissedNote (std::pair<double, double> span);
    /** Whether every selected id names a NOTE of the document. */
    bool selectionExists() const;
    bool joinNeedsQuestion() const;
    /** The selected note that plays first (the lower id among equal starts). */
    std::optional<Note> earliestSelected() const;
    /** How far the whole selection may be transposed, (down, up), before a note leaves
        its transpose range; +-unbounded without selected notes. */
    std::pair<double, double> transposeLimits (double unbounded) const;
    void stepHistory (bool backwards);
    // Keyboard steps.
    void selectToolByKey (int keyCode);
    void stepSelectionInTime (int direction, bool fine);
    void selectNextNote (bool backwards);
    bool cancelOrDeselect();
    // Pointer gestures: the press picks one, the drag updates its preview, the release commits it.
    double timeAtX (float x) const;
    double rulerSeekTime (float x) const;
    bool pressInRuler (juce::Point<float> position) const;
    bool startRegionEdge (juce::Point<float> position);
    bool startKnobDrag (juce::Point<float> position);
    void startNoteGesture (juce::int64 id, const juce::MouseEvent& e);
    void addJoinPartner();
    void dragRegionEdge (float x);
    void dragPitch (const juce::MouseEvent& e);
    void dragTime (const juce::MouseEvent& e);
    void dragPan (juce::Point<float> position);
    void dragRubberBand (juce::Point<float> position);
    void commitEdge();
    void commitGesture (DragState state, double semitones, juce::Point<float> releasedAt);
    void commitHandle();
    void rememberZoomGesture();
    void notifyViewChanged();
    void notifySelectionChanged();
    juce::String noteTooltip (const Note& note) const;
    // The hit tests over a note list the caller fetched once (a hover asks several).
    std::optional<juce::int64> noteAmong (const std::vector<Note>& notes, juce::Point<float> position) const;
    std::optional<FadeHit> fadeAmong (const std::vector<Note>& notes, juce::Point<float> position) const;
    std::optional<HandleHit> handleAmong (const std::vector<Note>& notes, juce::Point<float> position) const;
    // Menus and panels.
    juce::PopupMenu timingMenu (const MenuRequest& request, const Note& pointer, double t) const;
    juce::PopupMenu copyMenu (bool oneSelected) const;
    juce::PopupMenu restoreMenu (bool octaveFixed) const;
    /** Whether a panel's apply may still act: not analysing and the same take. */
    bool panelMayApply (const juce::String& takeKey) const;
    void launchInCallOut (std::unique_ptr<juce::Component> panel, juce::Point<float> at);
    // Painting: the overlays over the painter.
    const manual::ShapeCurves* previewCurvesFor (const std::vector<Note>& notes, bool radialUsed);
    void paintSnapBubble (juce::Graphics& g) const;
    void paintCutLine (juce::Graphics& g) const;
    void paintFeedbackPill (juce::Graphics& g) const;
    void paintEmptyText (juce::Graphics& g) const;
    /** Source times inside the note where a cut sounds natural, ascending and splittable. */
    std::vector<double> naturalSplitPoints (const Note& note) const;

    friend class RadialModelBuilder;

    /** Keys that reach the window unfocused after a click on the roll; last, so that it
        stops listening before anything else of the roll goes. */
    WindowKeyCatcher windowKeys { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ManualRoll)
    JUCE_DECLARE_NON_COPYABLE (ManualRoll)
};

/** The effective pitch of a note: centre plus its transpose and its share of the pitch macro. */
double effectivePitch (const manual::ManualDocument::Note& note);
} // namespace kelmora::ui
