#include "ui/workspace/MidiFileExport.h"

#include "platform/WholeFileReplace.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kelmora::ui
{
namespace
{
    constexpr int ticksPerQuarterNote = 960;
    constexpr double ticksPerSecond = 1920.0; // 120 bpm: two quarter notes per second
    constexpr int microsecondsPerQuarterNote = 500000;
    constexpr int channel = 1;
    // The largest delta a four-byte variable-length quantity holds (about 39 hours): keeps every
    // tick inside the int range the writer rounds into and every delta readable.
    constexpr double lastTick = 0x0FFFFFFF;

    struct NoteEvents
    {
        int key = 0;
        int velocity = 0;
        double onTick = 0.0;
        double offTick = 0.0;
    };

    /** The key and velocity a note is written with and its times in ticks; none for a note
        without pitch (or with values no file can hold). Times before 0 become 0: a negative
        tick would be written with delta 0 and shift every later event late. */
    std::optional<NoteEvents> eventsFor (const manual::ManualDocument::Note& note)
    {
        if (! (note.centre > 0.0f))
            return std::nullopt;

        const double centre = note.centre;
        const auto macroShift = note.macroTarget > 0.0 ? (note.macroTarget - centre - note.transpose) * note.macroCentre : 0.0;
        const auto pitch = centre + note.transpose + macroShift;
        const auto level = note.confidence * 70.0f + 40.0f; // single precision, as the velocity rule has it
        const auto on = (note.start + note.timeOffset) * ticksPerSecond;
        const auto off = ((note.end - note.start) * note.durationScale + note.start + note.timeOffset) * ticksPerSecond;
        if (! std::isfinite (pitch) || ! std::isfinite (level) || ! std::isfinite (on) || ! std::isfinite (off))
            return std::nullopt;

        NoteEvents events;
        events.key = (int) std::clamp (std::lround (std::clamp (pitch, -1.0, 128.0)), 0L, 127L);
        events.velocity = (int) std::clamp (std::lroundf (std::clamp (level, 0.0f, 200.0f)), 40L, 110L);
        events.onTick = std::clamp (on, 0.0, lastTick);
        events.offTick = std::clamp (off, events.onTick, lastTick);
        return events;
    }

    /** Tempo and track name at 0, then each note's pair; addEvent keeps events of equal time in
        the order they were added. The pairs are deliberately not matched up afterwards. */
    juce::MidiMessageSequence sequenceFor (const std::vector<manual::ManualDocument::Note>& notes, const juce::String& takeName)
    {
        juce::MidiMessageSequence sequence;
        sequence.addEvent (juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarterNote));
        sequence.addEvent (juce::MidiMessage::textMetaEvent (3, takeName));

        for (const auto& note : notes)
            if (const auto events = eventsFor (note))
            {
                sequence.addEvent (juce::MidiMessage::noteOn (channel, events->key, (juce::uint8) events->velocity), events->onTick);
                sequence.addEvent (juce::MidiMessage::noteOff (channel, events->key, (juce::uint8) 0), events->offTick);
            }
        return sequence;
    }

} // namespace

juce::Result exportMidiFile (const std::vector<manual::ManualDocument::Note>& notes, const juce::String& takeName,
                             const juce::File& chosenFile)
{
    const auto target = chosenFile.withFileExtension ("mid");
    if (notes.empty())
        return juce::Result::fail ("There are no notes to export");
    if (auto folder = manual::refuseFolderTarget (target); folder.failed())
        return folder;

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarterNote);
    midi.addTrack (sequenceFor (notes, takeName));

    juce::MemoryOutputStream bytes;
    if (! midi.writeTo (bytes, 1))
        return manual::cannotWrite (target, "The notes could not be encoded");
    if (const auto written = WholeFileReplace::replace (target, bytes.getData(), bytes.getDataSize()); written.failed())
        return manual::cannotWrite (target, written.getErrorMessage());
    return juce::Result::ok();
}
} // namespace kelmora::ui
