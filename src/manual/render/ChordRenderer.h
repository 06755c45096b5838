#pragma once

#include "manual/analysis/Analysis.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/RenderSnapshot.h"
#include "manual/render/SourceAudio.h"

#include <functional>
#include <memory>
#include <vector>

namespace kelmora::manual
{
/**
    The chord engine: renders the edits of polyphonic takes (poly sustain and,
    with `attack`, poly attack), where a note is one voice of a chord and
    cannot be cut out of the mix in time.

    Each changed note is matched to one tracked component of the chord
    analysis (within half a semitone, the longest overlap in time; the earlier
    component on a tie); a note that matches none is counted in clampedNotes
    and plays unchanged. Around the matched notes a short-time Fourier
    transform with soft masks built from harmonic combs of all components
    splits the take into each edited component and a residual; every
    component is shifted (varispeed for poly attack, transposition for poly
    sustain), moved, levelled and faded as its note says and added back onto
    the residual.

    Returns null when `progress` (may be empty) answers false; reuses nothing
    between renders. Render worker thread; allocation failures propagate.
*/
std::shared_ptr<const RenderSnapshot> buildPolySnapshot (const SourceAudio& audio,
                                                         const Analysis& analysis,
                                                         const std::vector<ManualDocument::Note>& notes,
                                                         const std::function<bool (float)>& progress,
                                                         bool attack);

/** FFT length the chord engine uses at a rate: the smallest power of two not below 85 ms,
    kept within 1024..32768. Its hop is a quarter of it. */
int chordFftSize (double sampleRate);
} // namespace kelmora::manual
