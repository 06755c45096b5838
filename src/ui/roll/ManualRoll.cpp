/*
 * Sets up the note editor and provides its layout, its queries to the session's document, the tail
 * that follows an edit and the choice of tool. The constructor installs default callbacks for
 * menus and panels, and the pitch bar is created by the first resize. Drawing scales are derived
 * from the current size and view on each call, so none can go stale. After an edit, the session
 * hears of it first, then the selection is pruned, then listeners are told.
 */
#include "ui/roll/ManualRoll.h"

#include "manual/session/ImportedAudio.h"
#include "ui/radial/RadialNoteMenu.h"
#include "ui/roll/ManualViewPainter.h"
#include "ui/roll/PitchZoomBar.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
constexpr float barWidth = 14.0f;
constexpr double interactionHoldMs = 2000.0;
} // namespace

double effectivePitch (const manual::ManualDocument::Note& note)
{
    return (double) note.centre + manual::noteStep (note);
}

ManualRoll::ManualRoll (manual::ManualSession& sessionToUse)
    : session (sessionToUse),
      noteCache (sessionToUse),
      clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    setName ("Note editor");
    setWantsKeyboardFocus (true);
    // These defaults capture this, so a copy of one must not be called after the roll is gone.
    launchPanel = [this] (std::unique_ptr<juce::Component> panel, juce::Point<float> at)
    { launchInCallOut (std::move (panel), at); };
    menuLinks.contextMenu = [this] (juce::Point<float> at) { contextMenu (at); };
    menuLinks.regionMenu = [this] (const RegionHit& hit, juce::Point<float> at) { regionMenu (hit, at); };
    menuLinks.showInspector = [this] (int valueId, juce::Point<float> at) { showInspector (valueId, at); };
    restoreReplacedEdits = [this] { session.restoreReplacedEdits(); };
}

ManualRoll::~ManualRoll()
{
    // Both go while the rest of the roll still exists. Left to member destruction, they would
    // outlive noteCache and clock, which are declared after them.
    radialMenu.reset();
    pitchBar.reset();
}

manual::ViewExtras ManualRoll::initialExtras()
{
    manual::ViewExtras initial;
    initial.scaleMask = 0x0fff;
    initial.keyTonic = -1;
    initial.showWaveform = initial.showOriginalCurve = initial.showGrid = initial.showUnsure = true;
    initial.pitchSegmented = true;
    initial.noun = "note";
    return initial;
}

void ManualRoll::resized()
{
    // Null until the first resize, so code that may run earlier has to check pitchBar.
    if (pitchBar == nullptr)
    {
        pitchBar = std::make_unique<PitchZoomBar> (*this);
        pitchBar->setName ("Pitch zoom");
        pitchBar->setTooltip (
            "Pitch zoom: drag to scroll, drag an end to zoom, wheel to zoom, double-click to fit the vocal range");
        addAndMakeVisible (*pitchBar);
    }
    const auto width = std::min (getWidth(), (int) barWidth);
    pitchBar->setBounds (getWidth() - width, 0, width, getHeight());
}

manual::ViewGeometry ManualRoll::geometry() const
{
    // Keeps the width from going negative: 800 px leaves 786 for the notes, and 10 px leaves 0.
    const auto areaWidth = std::max ((float) getWidth(), barWidth) - barWidth;
    return manual::ViewGeometry::forArea (areaWidth, (float) getHeight(), view, ! capabilities().pitched);
}

const char* ManualRoll::unpitchedLabel() const
{
    const auto& state = session.document.algorithmState;
    // With automatic requested, the label follows the algorithm that was chosen for the take. A
    // rhythmic kind counts only if usableAlgorithm returns it unchanged.
    const auto kind = state.requested == manual::AlgorithmKind::automatic ? state.choice : state.requested;
    const auto rhythmic = kind == manual::AlgorithmKind::rhythmic && manual::usableAlgorithm (kind) == kind;
    return rhythmic ? "HITS" : "REGIONS";
}

manual::ViewCanvas ManualRoll::canvas() const
{
    // Takes its right edge from geometry(), so both end at the pitch bar.
    return { { 0.0f, 0.0f, geometry().notes.getRight(), (float) getHeight() }, view };
}

const manual::Capabilities& ManualRoll::capabilities() const
{
    return session.document.capabilities();
}

double ManualRoll::takeDuration() const
{
    return session.document.source.durationSeconds();
}

std::shared_ptr<const manual::UnvoicedAnalysis> ManualRoll::effectiveRegions() const
{
    return noteCache.regions();
}

bool ManualRoll::isHidden (const Note& note) const
{
    // A confidence of exactly 0.5 stays visible.
    return ! extras.showUnsure && note.confidence < 0.5f;
}

void ManualRoll::touchInteraction()
{
    // Restarts the hold and does not add to it: a call at 5000 ms sets 7000, whatever was left
    // before.
    interactionUntil = clock() + interactionHoldMs;
}

bool ManualRoll::analysing() const
{
    return session.state == manual::ManualSession::State::analysing;
}

void ManualRoll::notifyViewChanged()
{
    if (onViewChanged)
        onViewChanged();
    repaint();
}

void ManualRoll::notifySelectionChanged()
{
    if (onSelectionChanged)
        onSelectionChanged();
    repaint();
}

void ManualRoll::pruneSelection()
{
    // erase returns the next valid iterator, so the loop advances in both cases without touching a
    // removed element.
    for (auto it = selection.begin(); it != selection.end();)
        it = session.document.findNote (*it) ? std::next (it) : selection.erase (it);
}

void ManualRoll::edited (bool changed)
{
    if (changed)
        session.documentChanged();
    // Runs after the session is informed and before listeners are, so they see only ids that the
    // document still has. This happens with changed false too.
    pruneSelection();
    notifySelectionChanged();
}

bool ManualRoll::toolAllowed (Tool candidate, const manual::Capabilities& abilities)
{
    switch (candidate)
    {
        case Tool::pitch: return abilities.pitchEdit;
        case Tool::drift:
        case Tool::modulation:
        case Tool::transition: return abilities.pitchShape;
        case Tool::formant: return abilities.formantEdit;
        case Tool::gain: return abilities.gainEdit;
        case Tool::main:
        case Tool::timing:
        case Tool::separate:
        case Tool::join: return true;
    }
    // Reached only by a value outside the enum, which is refused.
    return false;
}

void ManualRoll::setTool (Tool newTool)
{
    const auto allowed = toolAllowed (newTool, capabilities());
    if (! allowed)
        return;
    // Choosing the current tool again keeps previousTool: main, pitch, pitch still leaves main.
    // The running drag and the split preview are dropped even then, whereas a refused tool changes
    // nothing.
    if (newTool != tool)
        previousTool = tool;
    tool = newTool;
    dragState = DragState::none;
    splitPreview.reset();
    repaint();
}

} // namespace kelmora::ui
