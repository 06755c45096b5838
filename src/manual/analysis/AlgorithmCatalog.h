#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace kelmora::manual
{

/** The analysis algorithms a take can be edited under; the values are stable and
    the enumerator names equal the ids stored in archives and settings. */
enum class AlgorithmKind : std::int32_t
{
    automatic = 0, // chosen from the audio; stands for soloMelody until then
    general = 1,
    rhythmic = 2,
    tunedRhythm = 3,
    soloMelody = 4,
    polySustain = 5,
    polyAttack = 6
};

/** What the editor may do with the notes of an algorithm. */
struct Capabilities
{
    bool pitched = false;          // notes carry a pitch (scale snap, octave repair)
    bool engineEvents = false;     // notes are engine events, not segmented notes
    bool pitchEdit = false;        // notes may be transposed
    bool pitchShape = false;       // drift, modulation and transition edits
    bool unvoicedHandling = false; // sibilant and breath regions are handled
    bool formantEdit = false;
    bool gainEdit = false;
    bool stretchEdges = false;     // dragging an edge stretches the note
    bool chords = false;           // several notes may sound at once
    bool experimental = false;     // usable only with the experimental setting on

    bool operator== (const Capabilities&) const = default;
};

/** One row of the catalog; all texts are constant UTF-8. */
struct AlgorithmInfo
{
    AlgorithmKind kind;
    const char* id;
    const char* name;
    const char* description;
    bool built;                   // false: usable only through the experimental setting
    const char* experimentalNote; // empty when built
    Capabilities capabilities;
};

/** The catalog row of a kind; a value outside the enumeration gives the soloMelody row.
    Any thread; constant data. */
const AlgorithmInfo& algorithmInfo (AlgorithmKind kind);

/** The six kinds other than automatic, in catalog order. */
const std::array<AlgorithmKind, 6>& concreteAlgorithms();

/** The kind whose id equals id exactly (case-sensitive), else fallback. */
AlgorithmKind algorithmFromId (const juce::String& id, AlgorithmKind fallback);

/** The kind to use now: automatic becomes soloMelody, a kind that is not available
    becomes general. Reads the experimental flag; any thread, lock-free. */
AlgorithmKind usableAlgorithm (AlgorithmKind kind);

/** Sets the process-wide experimental-algorithms flag (the user's setting).
    Written on the message thread; read lock-free from any thread. */
void setExperimentalAlgorithms (bool on);

/** The process-wide experimental-algorithms flag. Any thread, lock-free. */
bool experimentalAlgorithmsEnabled();

} // namespace kelmora::manual
