#pragma once

#include "manual/analysis/TempoMap.h"
#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/ShapeCurves.h"
#include "manual/session/WaveformOverview.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace kelmora::manual
{
/**
    Everything the Manual view painter draws besides the notes, the analysis and the view.
    The roll keeps one and completes a copy before each paint; a null pointer or a zero
    value means the item is not given. The pointers are borrowed for the paint only.
*/
struct ViewExtras
{
    const std::set<juce::int64>* selection = nullptr;
    double pitchOffset = 0.0; ///< semitones added to the shown pitch of selected notes
    double playheadSeconds = std::numeric_limits<double>::quiet_NaN(); ///< take seconds; NaN = no marker
    juce::Rectangle<float> rubberBand;
    const ShapeCurves* curves = nullptr;
    std::uint16_t scaleMask = 0x0fff; ///< bit 0 = C
    int keyTonic = -1;                ///< pitch class 0-11, -1 none
    const TempoMap* tempoMap = nullptr;
    double timelineOffset = 0.0; ///< seconds from take time to the tempo map's timeline
    bool showOriginalCurve = false;
    bool showWaveform = false;
    bool showGrid = false;
    bool showUnsure = false;
    const WaveformOverview* overview = nullptr;
    const std::vector<float>* samples = nullptr; ///< mono analysis signal at sampleRate
    double sampleRate = 0.0;
    const UnvoicedAnalysis* unvoiced = nullptr;
    const std::vector<ManualDocument::RegionEdit>* regionEdits = nullptr;
    bool gainTool = false;
    bool scaleNotesOnly = false;
    const char* unpitchedLabel = nullptr; ///< key strip label of an unpitched algorithm, null when pitched
    bool pitchSegmented = false;          ///< the algorithm edits pitched notes: curves are drawn
    const char* noun = nullptr;           ///< noun of the off-screen counts ("note" when null)
    bool ultraNotes = false;              ///< shaded note bodies instead of the classic gradient
    double duration = 0.0;                ///< the take's source duration, 0 when unknown
};
} // namespace kelmora::manual
