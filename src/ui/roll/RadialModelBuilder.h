#pragma once

#include "dsp/ScaleQuantizer.h"
#include "ui/radial/RadialModel.h"
#include "ui/radial/RadialModelHelpers.h"
#include "ui/roll/RadialRollFunctions.h"

#include <optional>
#include <set>
#include <vector>

namespace kelmora::ui
{
/**
    Builds the radial menu's content for one right-click in the roll: the notes it addresses,
    the headline, the eight tools with their actions, values, previews and wheel steps, what the
    take's algorithm leaves available, the variant beside the notes, the remembered focus and the
    callbacks through which the menu reaches the roll.

    The build changes nothing; only the functions it stores do, and those hold a weak reference
    to the roll and read its selection and the document when they run. Message thread.
*/
class RadialModelBuilder
{
public:
    RadialModelBuilder (ManualRoll& roll, juce::Point<float> point, bool noteTargeted);

    RadialModel build();

private:
    using Note = manual::ManualDocument::Note;
    using Shape = manual::ManualDocument::Shape;

    /** What several tools read of the target notes. */
    struct Facts
    {
        bool pitchEdited = false, driftEdited = false, gainEdited = false, timingEdited = false,
             fadesEdited = false, anyCorrection = false;
        double fadeLength = 0.0;
    };

    // The stages of a build, in order.
    void collectTargets();
    void computeFacts();
    void writeHeadline();
    void findNeighbours();
    RadialTool pitchTool() const;
    RadialTool driftTool() const;
    RadialTool vibratoTool() const;
    RadialTool formantTool() const;
    RadialTool gainTool() const;
    RadialTool resetTool() const;
    RadialTool splitJoinTool() const;
    RadialTool timingTool() const;
    void writeKeysAndMarkers();
    void appendWheelSentences();
    void writeUnpitchedHeadline();
    void applyAvailability();
    void useEmptySpace();
    void preselectRemembered();
    void installCallbacks();

    // Shared rules.
    bool someTarget (const std::function<bool (const Note&)>& test) const;
    /** Whether stepping a shape by step, clamped to its range, changes some target. */
    bool stepChangesSome (Shape shape, double step) const;
    /** The value text of a quantity all targets share (within 1e-6), "mixed", or empty without targets. */
    juce::String sharedValue (const std::function<double (const Note&)>& quantity,
                              const std::function<juce::String (double)>& text) const;
    /** The shape-tool actions that step by delta: value, stays-open flag and preview. */
    RadialAction shapeStep (juce::String label, juce::String hint, RadialIcon icon, Shape shape, double delta,
                            StepForm form, const juce::String& unit, double macroDriftFactor) const;
    juce::String pitchStepValue (double move) const;
    RadialAction timingStep (juce::String label, juce::String hint, RadialIcon icon, double seconds) const;
    std::function<void()> fadeAction (bool fadeIn, bool fadeOut) const;
    std::function<void()> inspector (int valueId) const;
    /** The time under the build's point, take seconds. */
    double timeAtPoint() const;

    ManualRoll& roll;
    RollReference weakRoll;
    const juce::Point<float> point;
    const bool noteTargeted;
    const manual::Capabilities& abilities;

    std::vector<Note> allNotes;
    std::vector<Note> targets;
    std::set<juce::int64> selectionAtBuild;
    bool single = false;
    Facts facts;
    std::optional<dsp::ScaleQuantizer> scale;
    std::optional<Note> previous, next;
    double splitTime = 0.0;
    std::pair<double, double> pitchRoom; ///< (floor, headroom) of a move of the selection, semitones
    RadialModel model;
};
} // namespace kelmora::ui
