#pragma once

#include "manual/document/ManualDocument.h"
#include "manual/render/WavExport.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kelmora::ui
{
/**
    Writes the notes as a standard MIDI file (type 1, one track, 960 ticks per
    quarter note at 120 bpm, so 1920 ticks per second) so that a workstation can
    place them under the vocal.

    The track holds the tempo, the take's name as the track name, then per
    pitched note (centre above 0, document order) a note-on on channel 1 with
    the corrected key and a velocity from the confidence, and a note-off at the
    note's moved and scaled end. Times before the take's start play at its
    start. Two notes of one key that overlap each keep their own note-off: no
    note-off is added where the second begins, which would end the second note
    at the first one's end for readers that pair a note-off with the oldest
    sounding note of its key.

    The extension of `chosenFile` becomes ".mid". The file is written beside the
    target first and replaces it only once every byte reached the disk; on
    failure the target stays as it was and no temporary file remains. Failures:
    "There are no notes to export", "Cannot write " + the target's full path +
    ": " + the reason ("No space left on device", "Its folder does not exist"),
    "Cannot write " + the target's full path + " (it is a folder)".

    Reads only its arguments: any thread (the workspace calls it on the message thread).
*/
juce::Result exportMidiFile (const std::vector<manual::ManualDocument::Note>& notes, const juce::String& takeName,
                             const juce::File& chosenFile);
} // namespace kelmora::ui
