/*
 * Keeps a constant table with one row per analysis algorithm and decides which algorithm can run
 * now. A lookup by kind checks the value and then indexes an array of row pointers, while a lookup
 * by id scans the table. The only state that changes is one process-wide atomic flag, false at
 * start. usableAlgorithm weighs it against the row's built flag, so its answer for the two poly
 * kinds can differ from call to call.
 */
#include "manual/analysis/AlgorithmCatalog.h"

#include <atomic>

namespace kelmora::manual
{
namespace
{
// Field order: pitched, engineEvents, pitchEdit, pitchShape, unvoicedHandling,
// formantEdit, gainEdit, stretchEdges, chords, experimental.
constexpr Capabilities kVoiceCapabilities { true, false, true, true, true, true, true, true, false, false };
constexpr Capabilities kGeneralCapabilities { false, true, true, false, false, false, true, true, false, false };
constexpr Capabilities kRhythmicCapabilities { false, true, false, false, false, false, true, false, false, false };
constexpr Capabilities kTunedRhythmCapabilities { true, true, true, false, false, false, true, false, false, false };
constexpr Capabilities kChordCapabilities { true, true, true, false, false, false, true, false, true, true };

// Rows stand in the order of the enumerator values, from 0 automatic to 6 polyAttack. rowsByKind
// points its entry n at row n and algorithmInfo picks the entry by the kind's value, so a row
// moved here alone would give two kinds each other's texts and capabilities.
constexpr std::array<AlgorithmInfo, 7> catalog { {
    { AlgorithmKind::automatic, "automatic", "Automatic", "Any source: chosen from the audio when it is analysed",
      true, "", kVoiceCapabilities },
    { AlgorithmKind::general, "general", "General", "Mixes, loops, complex audio", true, "", kGeneralCapabilities },
    { AlgorithmKind::rhythmic, "rhythmic", "Rhythmic", "Drum loops, claps, hi-hats", true, "", kRhythmicCapabilities },
    { AlgorithmKind::tunedRhythm, "tunedRhythm", "Tuned Rhythm", "808s, tonal toms, tabla", true, "",
      kTunedRhythmCapabilities },
    { AlgorithmKind::soloMelody, "soloMelody", "Solo Melody", "Lead vocals, speech, bass, flute", true, "",
      kVoiceCapabilities },
    { AlgorithmKind::polySustain, "polySustain", "Poly Sustain", "Organ, legato strings, pads", false,
      "Experimental: turn on experimental algorithms in Settings to try per-note chord editing", kChordCapabilities },
    { AlgorithmKind::polyAttack, "polyAttack", "Poly Attack", "Piano, plucked guitar", false,
      "Experimental: turn on experimental algorithms in Settings to try per-note editing of struck chords",
      kChordCapabilities },
} };

// Rows indexed by kind, so a lookup never depends on the order of the table above.
constexpr std::array<const AlgorithmInfo*, 7> rowsByKind {
    &catalog[0], &catalog[1], &catalog[2], &catalog[3], &catalog[4], &catalog[5], &catalog[6]
};

constexpr std::array<AlgorithmKind, 6> kConcreteAlgorithms { AlgorithmKind::general,     AlgorithmKind::rhythmic,
                                                             AlgorithmKind::tunedRhythm, AlgorithmKind::soloMelody,
                                                             AlgorithmKind::polySustain, AlgorithmKind::polyAttack };

// Written by the message thread, read by the audio, worker and message threads.
std::atomic<bool> experimental { false };

// An enum with a fixed underlying type can hold any int32 value, so this guards the array index: 0
// to 6 pass, -1 and 7 do not.
bool isKnownKind (AlgorithmKind kind)
{
    const auto value = static_cast<std::int32_t> (kind);
    return value >= 0 && value < static_cast<std::int32_t> (rowsByKind.size());
}
} // namespace

const AlgorithmInfo& algorithmInfo (AlgorithmKind kind)
{
    if (! isKnownKind (kind))
        return *rowsByKind[static_cast<size_t> (AlgorithmKind::soloMelody)];

    return *rowsByKind[static_cast<size_t> (kind)];
}

const std::array<AlgorithmKind, 6>& concreteAlgorithms()
{
    return kConcreteAlgorithms;
}

AlgorithmKind algorithmFromId (const juce::String& id, AlgorithmKind fallback)
{
    // The ids are plain char pointers, so they are wrapped as UTF-8 before comparing. "automatic"
    // is a row too and can be returned; an empty or unknown id matches none.
    for (const auto& row : catalog)
        if (id == juce::String (juce::CharPointer_UTF8 (row.id)))
            return row.kind;

    return fallback;
}

AlgorithmKind usableAlgorithm (AlgorithmKind kind)
{
    // Needed ahead of the built test: the automatic row is itself marked built and would otherwise
    // come back unchanged.
    if (kind == AlgorithmKind::automatic)
        return AlgorithmKind::soloMelody;

    // Unknown values read the soloMelody row, which is built, so they pass through.
    const auto& row = algorithmInfo (kind);
    if (row.built)
        return kind;

    // Only rows that are not built get here. With the flag on polySustain stays polySustain, with
    // it off it becomes general.
    if (row.capabilities.experimental && experimental.load())
        return kind;

    return AlgorithmKind::general;
}

void setExperimentalAlgorithms (bool on)
{
    experimental.store (on);
}

bool experimentalAlgorithmsEnabled()
{
    return experimental.load();
}

} // namespace kelmora::manual
