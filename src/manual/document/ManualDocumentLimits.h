#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

/*
    Every limit and tolerance of the note document, in one place. The editing
    operations keep what they write inside these limits and the archive reader
    checks the same limits, so nothing an edit can produce is refused on load.

    Read by the document's source files and its tests; the rest of the system
    uses the few that ManualDocument itself names.
*/
namespace kelmora::manual::documentLimits
{
//==============================================================================
// Notes.

/** Shortest note, in source and in playback seconds. */
inline constexpr double minNoteSeconds = 0.03;
/** Note ids run from 1 to this; it is the largest id a double still counts exactly. */
inline constexpr juce::int64 maxNoteId = 9007199254740990;
/** Transpose limits: the shifter's ratio limits 1/1.7 and 4 in semitones. */
inline constexpr double minTranspose = -9.18641798825166;
inline constexpr double maxTranspose = 24.0;
/** Highest detected pitch and pitch-macro target (MIDI); pitches start at 0. */
inline constexpr double maxPitch = 140.0;
/** Whole octaves by which a note's detected pitch may be repaired, either way. */
inline constexpr int maxOctaveFix = 2;
/** Levelling change in dB. */
inline constexpr double minLevelDelta = -12.0;
inline constexpr double maxLevelDelta = 6.0;
/** Macro amounts, levelling strengths and confidences lie within 0 .. 1. */
inline constexpr double maxAmount = 1.0;

/** Lower and upper bounds of the eleven shape values, indexed by ManualDocument::Shape. */
inline constexpr std::array<double, 11> shapeLower { 0.0, 0.0, -12.0, 0.0, -60.0, 0.0, 0.0, 0.25, -48.0, -48.0, 0.0 };
inline constexpr std::array<double, 11> shapeUpper { 2.0, 1.0, 12.0, 0.3, 24.0, 10.0, 10.0, 4.0, 12.0, 12.0, 0.3 };
/** The level transition a note has when the property is absent. */
inline constexpr double defaultLevelTransition = 0.02;

//==============================================================================
// Timing, time handles and attack.

inline constexpr std::size_t maxHandles = 16;
inline constexpr double minAttackSpeed = 0.5;
inline constexpr double maxAttackSpeed = 2.0;
inline constexpr double minDurationScale = 0.5;
inline constexpr double maxDurationScale = 2.0;
/** The attack covers this much of a note's start, at most this share of the way to the first handle,
    and needs at least the smallest fraction of the note to exist. */
inline constexpr double attackSeconds = 0.1;
inline constexpr double attackShareOfFirstSegment = 0.4;
inline constexpr double minAttackFraction = 0.002;
/** Points of a note's time map stay this far apart (fractions of the note), and no stretch of
    the sung audio plays at less than a quarter or more than four times its length. */
inline constexpr double minMapStep = 0.001;
inline constexpr double minStretch = 0.25;
inline constexpr double maxStretch = 4.0;
/** A segment's stretch is a quotient of fractions; it may miss its limit by this much. */
inline constexpr double stretchTolerance = 1.0e-8;

//==============================================================================
// Region corrections.

inline constexpr double minRegionSeconds = 0.005;
/** Unvoiced kinds are 0 .. unvoicedKinds - 1. */
inline constexpr int unvoicedKinds = 5;

//==============================================================================
// Tolerances.

/** An attack speed, duration scale or level transition this close to its neutral value counts as neutral. */
inline constexpr double unitTolerance = 1.0e-9;
/** Playback may overlap the previous note, start before 0 or end after the take by this much. */
inline constexpr double spanTolerance = 1.0e-8;
/** A stored note or region may end this far after the take (the take's length is in whole samples). */
inline constexpr double storedEndTolerance = 1.0e-6;
/** A region correction may end this far after the take. */
inline constexpr double regionEndTolerance = 1.0e-9;
/** Neighbours this close in source and playback are joined (and hard separation applies to them). */
inline constexpr double joinTolerance = 1.0e-6;
/** Playback times this close count as the same point of a time map. */
inline constexpr double mapTolerance = 1.0e-9;
/** Source times this close count as touching; stored timing this close to a planned one is not rewritten. */
inline constexpr double sameValueTolerance = 1.0e-12;
/** A transpose this close to 0 counts as untransposed. */
inline constexpr double untransposedTolerance = 1.0e-6;

/** Numbers come back from the host's state as text with 15 to 16 significant digits, so a
    stored time may lie a little past a limit its edit kept exactly: by about 1e-10 s at the
    longest take (2^31 samples at 8 kHz), far less in any usual one. This is well above that. */
inline constexpr double textRounding = 1.0e-9;
/** The checks that edits run over the whole document accept stored values this far past a
    limit, so a document read back from text stays editable. */
inline constexpr double storedSlack = textRounding;
/** The reader accepts values this far past a limit: whatever the edits accepted, rounded once more. */
inline constexpr double readSlack = storedSlack + textRounding;
} // namespace kelmora::manual::documentLimits
