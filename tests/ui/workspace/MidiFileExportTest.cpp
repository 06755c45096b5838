#include "ui/workspace/MidiFileExport.h"

#include "platform/WholeFileReplace.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using kelmora::manual::ManualDocument;
using kelmora::test::ScratchFolder;
using kelmora::ui::exportMidiFile;

namespace
{
using Bytes = std::vector<std::uint8_t>;

ManualDocument::Note pitched (double start, double end, float centre, float confidence = 0.8f)
{
    ManualDocument::Note note;
    note.start = start;
    note.end = end;
    note.centre = centre;
    note.confidence = confidence;
    return note;
}

Bytes bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

/** The header every export starts with, then the track chunk around `track` (hand-written). */
Bytes fileWithTrack (const Bytes& track)
{
    Bytes file { 'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0,
                 'M', 'T', 'r', 'k', 0x00, 0x00, (std::uint8_t) (track.size() >> 8), (std::uint8_t) track.size() };
    for (const auto byte : track) // (a range insert here trips a false -Warray-bounds in GCC 12)
        file.push_back (byte);
    return file;
}

const Bytes tempoAndNoName { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x03, 0x00 };
const Bytes endOfTrack { 0x00, 0xFF, 0x2F, 0x00 };

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

/** Exports the notes of an unnamed take and returns the file's bytes. */
Bytes exported (const std::vector<ManualDocument::Note>& notes)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("notes.mid");
    const auto result = exportMidiFile (notes, {}, target);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return bytesOf (target);
}
} // namespace

// A small take, byte for byte: header, tempo, track name, note events with running status
// (two note-ons, two note-offs in a row), a moved and scaled note with a macro, end of track.
TEST (MidiFileExport, WritesTheFixtureByteForByte)
{
    auto moved = pitched (2.0, 2.5, 62.4f, 0.5f); // key 62.4 + 1 + (65 - 62.4 - 1) * 0.5 = 64.2
    moved.transpose = 1.0;
    moved.macroTarget = 65.0;
    moved.macroCentre = 0.5;
    moved.timeOffset = 0.25;  // on at 2.25 s
    moved.durationScale = 2.0; // off at 3.25 s

    const std::vector<ManualDocument::Note> notes { pitched (1.0, 1.5, 60.2f),     // key 60, velocity 96
                                                    pitched (1.0, 1.25, 64.0f, 1.0f), // key 64, velocity 110
                                                    pitched (1.2, 1.4, 0.0f),       // no pitch: left out
                                                    moved };

    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("Lead (notes).mid");
    ASSERT_TRUE (target.replaceWithText ("an older export"));
    const auto result = exportMidiFile (notes, "Lead", target);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const Bytes expected {
        0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, // "MThd", 6
        0x00, 0x01, 0x00, 0x01, 0x03, 0xC0,             // type 1, one track, 960 ticks per quarter
        0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x2E, // "MTrk", 46 bytes
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // tempo 500000 us per quarter
        0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd',     // track name
        0x8F, 0x00, 0x90, 0x3C, 0x60,                   // 1920: on 60 96
        0x00, 0x40, 0x6E,                               // 1920: on 64 110 (running status)
        0x83, 0x60, 0x80, 0x40, 0x00,                   // 2400: off 64
        0x83, 0x60, 0x3C, 0x00,                         // 2880: off 60 (running status)
        0x8B, 0x20, 0x90, 0x40, 0x4B,                   // 4320: on 64 75
        0x8F, 0x00, 0x80, 0x40, 0x00,                   // 6240: off 64
        0x00, 0xFF, 0x2F, 0x00                          // end of track
    };
    EXPECT_EQ (bytesOf (target), expected);
    EXPECT_EQ (scratch.entries(), juce::StringArray ("Lead (notes).mid"));
}

// Key from centre and shift (halves away from zero, clamped to 0..127) and velocity from the
// confidence (clamped to 40..110), read from the first note-on of a one-note export.
TEST (MidiFileExport, MapsPitchAndConfidenceToKeyAndVelocity)
{
    struct Case
    {
        float centre, confidence;
        double transpose;
        int key, velocity;
    };
    for (const auto& c : { Case { 60.5f, 0.0f, 0.0, 61, 40 },  // a half rounds up, not to even
                           Case { 59.5f, 1.0f, 0.0, 60, 110 },
                           Case { 64.0f, 0.5f, -2.5, 62, 75 },  // 61.5 rounds away from zero
                           Case { 127.4f, 2.0f, 1.0, 127, 110 }, // above the range
                           Case { 1.0f, -1.0f, -5.0, 0, 40 } })  // below it
    {
        auto note = pitched (0.0, 1.0, c.centre, c.confidence);
        note.transpose = c.transpose;
        const auto bytes = exported ({ note });
        ASSERT_GT (bytes.size(), 36u);
        EXPECT_EQ (bytes[33], 0x00) << c.centre; // delta
        EXPECT_EQ (bytes[34], 0x90) << c.centre;
        EXPECT_EQ (bytes[35], c.key) << c.centre;
        EXPECT_EQ (bytes[36], c.velocity) << c.centre;
    }
}

// A note moved before the take's start plays from tick 0, after the tempo and name, and every
// later event keeps its time (unclamped, the first note-on went before the meta events and
// the deltas after it came out late).
TEST (MidiFileExport, NotesBeforeTheStartBeginAtZero)
{
    auto early = pitched (0.25, 1.25, 60.0f);
    early.timeOffset = -0.75; // on at -0.5 s, off at 0.5 s
    const auto bytes = exported ({ early, pitched (1.0, 1.5, 62.0f) });

    EXPECT_EQ (bytes, fileWithTrack (concat ({ tempoAndNoName,
                                               { 0x00, 0x90, 0x3C, 0x60 },       // 0: on 60
                                               { 0x87, 0x40, 0x80, 0x3C, 0x00 }, // 960: off 60
                                               { 0x87, 0x40, 0x90, 0x3E, 0x60 }, // 1920: on 62
                                               { 0x87, 0x40, 0x80, 0x3E, 0x00 }, // 2880: off 62
                                               endOfTrack })));
}

// Notes of one key that overlap end each at its own end: no note-off is added where the second
// begins. Events of equal time keep the order they were added in.
TEST (MidiFileExport, OverlappingAndTouchingNotesKeepTheirOwnEnds)
{
    struct Case
    {
        const char* name;
        std::vector<ManualDocument::Note> notes;
        Bytes events;
    };
    const std::vector<Case> cases {
        { "overlapping", { pitched (1.0, 2.0, 60.0f), pitched (1.5, 2.5, 60.0f) },
          { 0x8F, 0x00, 0x90, 0x3C, 0x60, 0x87, 0x40, 0x3C, 0x60, 0x87, 0x40, 0x80, 0x3C, 0x00, 0x87, 0x40, 0x3C, 0x00 } },
        { "inside", { pitched (1.0, 3.0, 60.0f), pitched (1.5, 2.0, 60.0f) },
          { 0x8F, 0x00, 0x90, 0x3C, 0x60, 0x87, 0x40, 0x3C, 0x60, 0x87, 0x40, 0x80, 0x3C, 0x00, 0x8F, 0x00, 0x3C, 0x00 } },
        { "touching", { pitched (1.0, 1.5, 60.0f), pitched (1.5, 2.0, 62.0f) }, // the off first: added first
          { 0x8F, 0x00, 0x90, 0x3C, 0x60, 0x87, 0x40, 0x80, 0x3C, 0x00, 0x00, 0x90, 0x3E, 0x60, 0x87, 0x40, 0x80, 0x3E, 0x00 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (exported (c.notes), fileWithTrack (concat ({ tempoAndNoName, c.events, endOfTrack }))) << c.name;
}

// Without pitched notes only the meta events remain; the name's length is its UTF-8 byte count
// as a variable-length quantity (201 bytes: 81 49).
TEST (MidiFileExport, UnpitchedNotesAndLongNames)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("notes.mid");
    const auto name = juce::String::repeatedString ("a", 199) + juce::String::charToString (0xe9); // 201 bytes
    ASSERT_TRUE (exportMidiFile ({ pitched (1.0, 2.0, 0.0f), pitched (2.0, 3.0, -3.0f) }, name, target).wasOk());

    Bytes track { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x03, 0x81, 0x49 };
    track.insert (track.end(), 199, 'a');
    track.insert (track.end(), { 0xC3, 0xA9 });
    track.insert (track.end(), endOfTrack.begin(), endOfTrack.end());
    EXPECT_EQ (bytesOf (target), fileWithTrack (track));
}

// The chosen name's extension becomes ".mid"; failures name the target and the reason, keep an
// existing file as it was and leave no temporary file behind.
TEST (MidiFileExport, FailuresKeepTheOldFileAndLeaveNoTemporaryFile)
{
    ScratchFolder scratch;
    const std::vector<ManualDocument::Note> notes { pitched (1.0, 1.5, 60.0f) };

    ASSERT_TRUE (exportMidiFile (notes, "Lead", scratch.folder.getChildFile ("notes.txt")).wasOk());
    EXPECT_EQ (scratch.entries(), juce::StringArray ("notes.mid"));

    const auto target = scratch.folder.getChildFile ("notes.mid");
    const auto previous = bytesOf (target);
    const auto expectKept = [&] (const juce::Result& result, const juce::String& message, const juce::String& what)
    {
        EXPECT_TRUE (result.getErrorMessage().startsWith (message)) << what << ": " << result.getErrorMessage();
        EXPECT_EQ (bytesOf (target), previous) << what;
        EXPECT_EQ (scratch.entries(), juce::StringArray ("notes.mid")) << what;
    };
    const auto cannotWrite = "Cannot write " + target.getFullPathName() + ": ";

    expectKept (exportMidiFile ({}, "Lead", target), "There are no notes to export", "no notes");
    for (const juce::int64 room : { 0, 20, 40 }) // the disk fills up on the way
    {
        {
            kelmora::WholeFileReplace::DiskRoomForTests disk (room);
            expectKept (exportMidiFile (notes, "Other", target), cannotWrite + "No space left on device",
                        "disk full at " + juce::String (room));
        }
        if (room > 0) // (with no room at all, even a disk that lies has to refuse)
        {
            kelmora::WholeFileReplace::DiskRoomForTests disk (room, 28, true);
            expectKept (exportMidiFile (notes, "Other", target),
                        cannotWrite + "The file was written with " + juce::String (room) + " of its ",
                        "short writes reported whole at " + juce::String (room));
        }
    }
    {
        kelmora::WholeFileReplace::DiskRoomForTests disk (0, 5 /* EIO */);
        expectKept (exportMidiFile (notes, "Other", target), cannotWrite + "Input/output error", "a failing disk");
    }

    // A folder that cannot hold files (its path names a regular file), and targets that are
    // folders, empty or not: refused, and left as they were.
    const auto inside = target.getChildFile ("notes.mid");
    EXPECT_EQ (exportMidiFile (notes, "Lead", inside).getErrorMessage(), "Cannot write " + inside.getFullPathName() + ": Its folder does not exist");
    const auto folderTarget = scratch.folder.getChildFile ("taken.mid");
    ASSERT_TRUE (folderTarget.getChildFile ("keep").create());
    const auto emptyFolder = scratch.folder.getChildFile ("empty.mid");
    ASSERT_TRUE (emptyFolder.createDirectory());
    for (const auto& folder : { folderTarget, emptyFolder })
    {
        EXPECT_EQ (exportMidiFile (notes, "Lead", folder).getErrorMessage(),
                   "Cannot write " + folder.getFullPathName() + " (it is a folder)");
        EXPECT_TRUE (folder.isDirectory());
    }
    EXPECT_EQ (scratch.entries(), juce::StringArray ({ "empty.mid", "notes.mid", "taken.mid" }));
    EXPECT_EQ (bytesOf (target), previous);
}
