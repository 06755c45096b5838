#pragma once

#include "manual/analysis/Analysis.h"
#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/document/ManualDocument.h"

#include <functional>
#include <vector>

namespace kelmora::manual
{
/** Per-analysis-frame control curves of a take's edits; each vector has one value per frame. */
struct ShapeCurves
{
    std::vector<float> pitch;   ///< semitones of pitch shift, within kMinShift..kMaxShift
    std::vector<float> formant; ///< semitones of formant shift; 0 outside notes
    std::vector<float> gainDb;  ///< dB of gain; 0 = unchanged
};

/**
    Turns a take's note edits into its pitch, formant and gain curves: transposition and
    the pitch macro with glides between notes, vibrato and drift scaling, formant, gain and
    levelling with level transitions, fades with their curve, sibilant and breath levels
    over the unvoiced regions (when given) and the document's auto-tune through the live
    correction engine.

    Pure: keeps nothing between calls, so the renderers and the displays may call it on
    several threads at once. unvoiced may be null. keepGoing (may be empty) lets a renderer
    stop the auto-tune pass of a long take: it is asked every 8192 frames, and a false answer
    gives three empty curves.
*/
ShapeCurves shapeCurves (const Analysis& analysis,
                         const std::vector<ManualDocument::Note>& notes,
                         const ManualDocument::AutoTune& autoTune,
                         const UnvoicedAnalysis* unvoiced,
                         const std::function<bool()>& keepGoing = {});

/** A note's own pitch step in semitones: its transpose plus its share of the pitch macro. */
double noteStep (const ManualDocument::Note& note);
} // namespace kelmora::manual
