/*
 * Checks that a processor's state survives being saved to one block of bytes and restored into
 * another processor, and that partial or damaged blocks change no more than they should. A block
 * holds an XML part (parameters, preset, manual session archive) and then an optional chunk with
 * the take's audio, and the two parts are accepted or refused separately. Helpers build blocks by
 * hand or take them from a processor; the tests apply them to a second processor and compare what
 * arrives. Where a real take is bound, the session is pumped until it settles before its state is
 * saved, because loading ends outside the calling code.
 */
#include "processor/PluginProcessor.h"
#include "processor/ProcessorFixtures.h"
#include "processor/StateBlock.h"

#include "manual/session/EmbeddedAudioFolder.h"

#include "manual/document/DocumentFixtures.h"
#include "manual/session/ImportedSungTake.h"
#include "manual/session/SessionPump.h"
#include "support/BackgroundMessageThread.h"
#include "support/HangGuard.h"
#include "support/HomeSandbox.h"
#include "support/InvalidUtf8.h"
#include "support/WavFiles.h"

#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <thread>

namespace
{
using kelmora::StateBlock;
using kelmora::manual::ManualSession;
using kelmora::test::parameterValue;
using kelmora::test::setParameter;

// Saves through the same call a host uses, so the tests see exactly the bytes a project file would
// hold.
juce::MemoryBlock stateOf (KelmoraAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Restores through the host's entry point. That call takes its size as an int, hence the cast.
void apply (KelmoraAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Returns the record by value. Its `bytes` pointer is null when no audio is embedded, which is how
// the tests tell a refused chunk from an accepted one.
ManualSession::EmbeddedAudio embeddedOf (KelmoraAudioProcessor& processor)
{
    return processor.manualSession.getEmbeddedAudio();
}

/** The XML part of a block, as text. */
juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    // A block whose XML can't be read gives an empty string here, so a caller that parses the
    // result gets a null element rather than a crash.
    auto read = StateBlock::read (block.getData(), (int) block.getSize());
    return read.xml != nullptr ? read.xml->toString (juce::XmlElement::TextFormat().singleLine()) : juce::String();
}

/** A state block built by hand: the XML text, then optional raw chunk bytes. */
juce::MemoryBlock handMade (const juce::String& xml, const juce::MemoryBlock& chunk = {})
{
    juce::MemoryBlock block;
    // With false the stream starts at the block's beginning instead of appending to it.
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    // The length counts the UTF-8 bytes without the closing zero, which is written separately
    // below. A reader therefore finds the chunk at 4 + 4 + length + 1, or 9 + length.
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    out.write (chunk.getData(), chunk.getSize());
    // The stream grows the block in larger steps than it writes, and flushing trims it to the
    // bytes written. This has to happen before the return, or the block could carry spare bytes
    // after the chunk.
    out.flush();
    return block;
}

// Builds an audio chunk: magic, extension and hash each closed by a zero, a 64-bit byte count,
// then the bytes. The count and the real number of bytes are separate arguments so that a test can
// make them disagree.
juce::MemoryBlock chunkOf (const juce::String& extension, const juce::String& hash, juce::int64 count, int actualBytes)
{
    juce::MemoryBlock chunk;
    juce::MemoryOutputStream out (chunk, false);
    out.write ("KMAU", 4);
    out.writeString (extension);
    out.writeString (hash);
    out.writeInt64 (count);
    for (int i = 0; i < actualBytes; ++i)
        out.writeByte ((char) (i * 7));
    out.flush();
    return chunk;
}

// Carries one parameter and no session archive. Applying it sets retuneSpeed to 33 and also leaves
// the session inactive, which the tests below use to tell whether the XML was taken.
const char* const parametersOnly = "<PARAMETERS><PARAM id=\"retuneSpeed\" value=\"33.0\"/></PARAMETERS>";

//==============================================================================
TEST (PluginState, TheBlockCarriesParametersPresetSessionAndTheTakesFile)
{
    KelmoraAudioProcessor source;
    setParameter (source, "tuningA4", 442.0f);
    // Applied after tuningA4 is set, so the later check for 442 also relies on this preset leaving
    // that parameter alone.
    source.presetManager.applyPreset (3);
    source.manualSession.setActive (true);
    source.manualSession.setTimelineStart (1.5);
    source.manualSession.setEmbeddedAudio ({ std::make_shared<juce::MemoryBlock> ("RIFF-bytes", 10), ".wav", "00112233aabbccdd" });
    const auto block = stateOf (source);

    // Layout: "VC2!", the XML length, the XML, a zero byte, then the chunk.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
    const auto length = juce::ByteOrder::littleEndianInt (block.begin() + 4);
    EXPECT_EQ (block[(size_t) 8 + length], 0);
    // Offsets inside the chunk: the magic fills 0 to 3, ".wav" with its zero 4 to 8, the
    // 16-character hash with its zero 9 to 25, the count 26 to 33, and the audio starts at 34.
    const char* chunk = block.begin() + 9 + length;
    EXPECT_EQ (std::memcmp (chunk, "KMAU", 4), 0);
    EXPECT_STREQ (chunk + 4, ".wav");
    EXPECT_STREQ (chunk + 9, "00112233aabbccdd");
    EXPECT_EQ ((juce::int64) juce::ByteOrder::littleEndianInt64 (chunk + 26), 10);
    EXPECT_EQ (std::memcmp (chunk + 34, "RIFF-bytes", 10), 0);
    // The chunk is 4 + 5 + 17 + 8 + 10 = 44 bytes, and 9 + length bytes come before it.
    EXPECT_EQ (block.getSize(), (size_t) 9 + length + 44) << "nothing follows the chunk";

    const auto xml = juce::parseXML (xmlTextOf (block));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("currentPreset"), 3);
    EXPECT_EQ (xml->getStringAttribute ("currentPresetName"), kelmora::presets::PresetManager::factoryPresetName (3));
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getTagName(), "KELMORA_MANUAL_SESSION")
        << "the session archive goes last";

    // A second processor, so that nothing checked from here on can be left over from the one that
    // saved.
    KelmoraAudioProcessor target;
    apply (target, block);
    EXPECT_EQ (parameterValue (target, "tuningA4"), 442.0f);
    EXPECT_EQ (target.presetManager.currentPreset.load(), 3);
    EXPECT_TRUE (target.manualSession.active.load());
    EXPECT_EQ (target.manualSession.timelineStart.load(), 1.5);
    const auto embedded = embeddedOf (target);
    ASSERT_NE (embedded.bytes, nullptr);
    EXPECT_EQ (embedded.bytes->toString(), "RIFF-bytes");
    EXPECT_EQ (embedded.extension, ".wav");
    EXPECT_EQ (embedded.hash, "00112233aabbccdd");
    EXPECT_FALSE (target.apvts.state.getChildWithName ("KELMORA_MANUAL_SESSION").isValid())
        << "the parameter tree never holds the archive";

    // Saved again, the same block comes out.
    EXPECT_EQ (stateOf (target), block);
}

TEST (PluginState, ReadingFillsGapsOfOlderStatesAndPicksThePresetByName)
{
    struct Case
    {
        const char* name;
        juce::String attributes;
        int preset;
    };
    // Preset indices start at 0, so index 2 is the third preset.
    const auto thirdName = kelmora::presets::PresetManager::factoryPresetName (2);
    // The name is tried first, then the index, and -1 stands for no preset. An index of 7 beside
    // the name of preset 2 gives 2; index 4 with an empty name gives 4; 12 and -3 are both out of
    // range and give -1.
    const Case cases[] = {
        { "name wins over index", "currentPreset=\"7\" currentPresetName=\"" + thirdName + "\"", 2 },
        { "unknown name, index out of range", "currentPreset=\"12\" currentPresetName=\"No Such Preset\"", -1 },
        { "empty name, index", "currentPreset=\"4\" currentPresetName=\"\"", 4 },
        { "nothing", "", -1 },
        { "negative index", "currentPreset=\"-3\"", -1 },
    };
    for (const auto& c : cases)
    {
        KelmoraAudioProcessor processor;
        // Differs from what the block sets, since the block doesn't mention tuningA4. The value
        // must still be there after the restore.
        setParameter (processor, "tuningA4", 445.0f);
        // These switches are turned on first, so that finding them at 0 afterwards shows that the
        // restore turned them off.
        for (const auto* id : { "ultraRetune", "sharpNoteJumps", "godMode", "liveMode" })
            setParameter (processor, id, 1.0f);
        // The fifth switch is on without being set. Reading 0 later therefore means that a missing
        // switch becomes off, not that it returns to its default.
        ASSERT_EQ (parameterValue (processor, "autoVocalRange"), 1.0f) << "on by default";

        // Lower-case root, an old child and none of the five switches.
        apply (processor, handMade ("<parameters " + c.attributes + "><PARAM id=\"retuneSpeed\" value=\"33.0\"/>"
                                    "<VocalRangeMap/></parameters>"));
        EXPECT_EQ (processor.presetManager.currentPreset.load(), c.preset) << c.name;
        EXPECT_EQ (parameterValue (processor, "retuneSpeed"), 33.0f) << c.name;
        // Missing parameters are handled in two ways: an ordinary one such as tuningA4 keeps its
        // current value, while the five switches below are set to 0.
        EXPECT_EQ (parameterValue (processor, "tuningA4"), 445.0f) << c.name << ": missing, so kept";
        for (const auto* id : { "ultraRetune", "sharpNoteJumps", "autoVocalRange", "godMode", "liveMode" })
            EXPECT_EQ (parameterValue (processor, id), 0.0f) << c.name << ": " << id;
        // The root tag is matched without regard to case, but the live tree keeps its upper-case
        // type whatever the block used.
        EXPECT_EQ (processor.apvts.state.getType().toString(), "PARAMETERS") << c.name;
        EXPECT_FALSE (processor.apvts.state.getChildWithName ("VocalRangeMap").isValid()) << c.name;
    }
}

TEST (PluginState, ChunksAreAcceptedOnlyWhenWhole)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
        bool accepted;
    };
    // An extension needs a dot and at least one more character, and at most six in all: ".abcde"
    // passes, ".abcdef" doesn't. The count must be above 0 and no larger than the bytes that
    // follow, so 6 with 5 bytes fails. 2^62 would turn into 0 if it were narrowed to 32 bits. The
    // chunk cut short is 4 + 5 + 2 + 8 = 19 bytes less 3, which leaves five of the count's eight
    // bytes. The chunk of 12 bytes ends right after "abc", with no zero to close the hash.
    const Case cases[] = {
        { ".wav", chunkOf (".wav", "any text", 5, 5), true },
        { ".flac", chunkOf (".flac", "", 3, 3), true },
        { "six characters", chunkOf (".abcde", "h", 1, 1), true },
        { "a dot alone", chunkOf (".", "h", 5, 5), false },
        { "seven characters", chunkOf (".abcdef", "h", 5, 5), false },
        { "no leading dot", chunkOf ("wav", "h", 5, 5), false },
        { "a blank", chunkOf (".w v", "h", 5, 5), false },
        { "a path", chunkOf ("./../x", "h", 5, 5), false },
        { "count 0", chunkOf (".wav", "h", 0, 5), false },
        { "count negative", chunkOf (".wav", "h", -5, 5), false },
        { "count beyond the block", chunkOf (".wav", "h", 6, 5), false },
        { "count of 2^62", chunkOf (".wav", "h", juce::int64 (1) << 62, 5), false },
        { "count cut short", [] { auto c = chunkOf (".wav", "h", 5, 0); c.setSize (c.getSize() - 3); return c; }(), false },
        { "no zero after the hash", [] { juce::MemoryBlock c ("KMAU.wav\0abc", 12); return c; }(), false },
        { "other magic", [] { auto c = chunkOf (".wav", "h", 5, 5); c[0] = 'X'; return c; }(), false },
    };
    for (const auto& c : cases)
    {
        KelmoraAudioProcessor processor;
        // An older record is in place first. Without it, a refused chunk that clears the record
        // would look the same as one that leaves it untouched.
        processor.manualSession.setEmbeddedAudio ({ std::make_shared<juce::MemoryBlock> (4, true), ".aif", "old" });
        apply (processor, handMade (parametersOnly, c.chunk));
        const auto embedded = embeddedOf (processor);
        // Only the presence of the bytes is compared, because the table mixes accepted and refused
        // chunks.
        EXPECT_EQ (embedded.bytes != nullptr, c.accepted) << c.name;
        EXPECT_EQ (parameterValue (processor, "retuneSpeed"), 33.0f) << c.name << ": the XML part still applies";
        if (! c.accepted)
            EXPECT_TRUE (embedded.extension.isEmpty() && embedded.hash.isEmpty()) << c.name << ": cleared, not kept";
    }
    // The second text is taken as it is, in UTF-8.
    const juce::String utf8 (juce::CharPointer_UTF8 ("any text \xe2\x88\x86"));
    KelmoraAudioProcessor processor;
    apply (processor, handMade (parametersOnly, chunkOf (".wav", utf8, 5, 5)));
    EXPECT_EQ (embeddedOf (processor).hash, utf8);
}

TEST (PluginState, UnusableBlocksLeaveEverythingButClearTheEmbeddedRecord)
{
    // Both parts of this block are valid, so each case made from it fails only through the one
    // thing it changes.
    const auto good = handMade (parametersOnly, chunkOf (".wav", "h", 5, 5));
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        // Two separate flags, because a refused XML part doesn't stop the chunk from being read:
        // broken XML and a foreign root both still deliver their audio.
        bool xmlApplies, chunkRead;
    };
    // Takes a copy before changing it, so `good` stays whole for the other cases.
    const auto withByte = [&] (size_t index, char value) { auto b = good; b[index] = value; return b; };
    const auto withLength = [&] (juce::uint32 length)
    {
        auto b = good;
        // Bytes 4 to 7 hold the XML length. Only this field changes; the XML, the zero and the
        // chunk stay where they were.
        std::memcpy (b.begin() + 4, &length, 4);
        return b;
    };
    const Case cases[] = {
        { "empty", juce::MemoryBlock(), false, false },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8), false, false },
        { "wrong magic", withByte (0, 'X'), false, false },
        { "zero length", withLength (0), false, false },
        // The text runs to the end of the block: the XML before the zero byte still reads, the chunk is not looked for.
        { "length beyond the block", withLength (0xfffffff0u), true, false },
        { "broken XML", handMade ("<PARAMETERS><PARAM", chunkOf (".wav", "h", 5, 5)), false, true },
        { "another root", handMade ("<OTHER><PARAM id=\"retuneSpeed\" value=\"1.0\"/></OTHER>", chunkOf (".wav", "h", 5, 5)),
          false, true },
    };
    for (const auto& c : cases)
    {
        KelmoraAudioProcessor processor;
        // Unlike the 33 in the block, so the value afterwards shows whether the XML was applied.
        setParameter (processor, "retuneSpeed", 120.0f);
        processor.manualSession.setActive (true);
        processor.manualSession.setEmbeddedAudio ({ std::make_shared<juce::MemoryBlock> (4, true), ".aif", "old" });
        apply (processor, c.block);
        EXPECT_EQ (parameterValue (processor, "retuneSpeed"), c.xmlApplies ? 33.0f : 120.0f) << c.name;
        // A refused XML part leaves the session active as it was set above. An accepted one has no
        // session archive, and that makes the session inactive.
        EXPECT_EQ (processor.manualSession.active.load(), ! c.xmlApplies) << c.name << ": the session is untouched";
        EXPECT_EQ (embeddedOf (processor).bytes != nullptr, c.chunkRead) << c.name;
        // The old hash is gone in both outcomes: a chunk that was read replaces it, and otherwise
        // the record is cleared.
        EXPECT_NE (embeddedOf (processor).hash, "old") << c.name;
    }
}

/** A state block of raw bytes: the XML text as given, then the chunk. */
juce::MemoryBlock rawBlock (const std::string& xml, const juce::MemoryBlock& chunk = {})
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    out.write (chunk.getData(), chunk.getSize());
    out.flush();
    return block;
}

/** A take chunk whose extension is the raw bytes given. */
juce::MemoryBlock chunkWithExtension (const std::string& extension)
{
    juce::MemoryBlock chunk;
    juce::MemoryOutputStream out (chunk, false);
    out.write ("KMAU", 4);
    // One byte more than the text, to include the zero that closes the string. The 2 below does
    // the same for "h".
    out.write (extension.c_str(), extension.size() + 1);
    out.write ("h", 2);
    out.writeInt64 (5);
    out.write ("12345", 5);
    out.flush();
    return chunk;
}

// JUCE's XML parser reads past the end of text that stops inside a multi-byte sequence:
// text that is not UTF-8 is refused first, as broken XML is, and a chunk whose texts are not
// UTF-8 is dropped, as one with an unusable extension is. Well-formed multi-byte text reads.
TEST (PluginState, TextThatIsNotUtf8IsRefusedLikeBrokenXml)
{
    // The '@' marks the place inside an attribute value where other text is put. The rest is well
    // formed, so only the inserted bytes decide whether the document is accepted.
    const std::string document = "<PARAMETERS name=\"@\"><PARAM id=\"retuneSpeed\" value=\"33.0\"/></PARAMETERS>";
    // This lambda hides the free function of the same name, so its body has to call `::apply` to
    // reach that one. It checks the XML and the chunk independently, each with its own flag.
    const auto apply = [] (const juce::MemoryBlock& block, bool xmlApplies, bool chunkRead)
    {
        KelmoraAudioProcessor processor;
        setParameter (processor, "retuneSpeed", 120.0f);
        processor.manualSession.setActive (true);
        ::apply (processor, block);
        EXPECT_EQ (parameterValue (processor, "retuneSpeed"), xmlApplies ? 33.0f : 120.0f);
        EXPECT_EQ (processor.manualSession.active.load(), ! xmlApplies) << "the session is untouched";
        EXPECT_EQ (embeddedOf (processor).bytes != nullptr, chunkRead);
    };

    for (const auto& bad : kelmora::test::invalidUtf8Cases())
    {
        SCOPED_TRACE (bad.what);
        const auto alone = rawBlock (textWith (bad, document));
        // Asks the reader directly that no element comes back at all, which the processor checks
        // below couldn't tell apart from an element refused later.
        EXPECT_EQ (StateBlock::read (alone.getData(), (int) alone.getSize()).xml, nullptr);
        // Bad text in the XML with a good chunk, then the reverse on the next line: each part is
        // refused alone and the other still arrives.
        apply (rawBlock (textWith (bad, document), chunkWithExtension (".wav")), false, true);
        apply (rawBlock (parametersOnly, chunkWithExtension (".wa" + bad.bytes)), true, false);
    }

    SCOPED_TRACE ("well-formed UTF-8 of every length");
    auto wellFormed = document;
    // One character each of two, three and four bytes, among one-byte letters. This guards against
    // a check so strict that it refuses valid text.
    wellFormed.replace (wellFormed.find ('@'), 1, "Ch\xc5\x93ur \xe2\x80\x94 \xf0\x9f\x8e\xa4");
    apply (rawBlock (wellFormed, chunkWithExtension (".wav")), true, true);
}

TEST (PluginState, TheReaderSurvivesDamagedBlocks)
{
    // A new seed for each run, so that repeated runs cover different damage. It is printed so that
    // a failing run can be repeated with the same numbers.
    const auto seed = (std::uint32_t) std::random_device {}();
    // std::endl flushes, so the seed is already out if a damaged block brings the process down.
    std::cout << "seed " << seed << std::endl;
    std::mt19937 random (seed);

    KelmoraAudioProcessor source;
    // Gives the archive nested content, so the damage below also lands inside a larger XML part
    // than bare parameters would give.
    source.manualSession.setAside (kelmora::test::BoundDocument().document.save());
    source.manualSession.setEmbeddedAudio ({ std::make_shared<juce::MemoryBlock> (300, true), ".wav", "00112233aabbccdd" });
    const auto good = stateOf (source);

    KelmoraAudioProcessor target;
    // The value of an untouched processor, which `good` carries too because `source` never changed
    // it. The check after the loop confirms that it isn't 77; otherwise an unwanted restore would
    // go unnoticed.
    const auto retuneBefore = parameterValue (target, "retuneSpeed");
    setParameter (target, "retuneSpeed", 77.0f);
    // The kind of damage follows from round % 3, so the 600 rounds give 200 of each.
    for (int round = 0; round < 600; ++round)
    {
        auto block = good;
        const int kind = round % 3;
        if (kind == 0) // truncated anywhere
            block.setSize (std::uniform_int_distribution<size_t> (0, good.getSize()) (random));
        else if (kind == 1) // a few bytes changed
            for (int n = std::uniform_int_distribution<int> (1, 8) (random); --n >= 0;)
                block[std::uniform_int_distribution<size_t> (0, block.getSize() - 1) (random)] = (char) random();
        else // a length field changed: the XML length or the chunk's byte count
        {
            // Read from the undamaged block, since the position of the chunk depends on it.
            const auto xmlLength = juce::ByteOrder::littleEndianInt (good.begin() + 4);
            // Offset 4 is the XML length. The other is the chunk's byte count: the chunk starts at
            // 9 + xmlLength, and the count comes after 4 bytes of magic, 5 of ".wav" and its zero,
            // and 17 of the hash and its zero.
            const size_t at = random() % 2 == 0 ? 4 : 9 + xmlLength + 4 + 5 + 17;
            // Either a 32-bit number or the same range moved to the upper half of 64 bits. The
            // second kind gives huge or negative byte counts, and for the 4-byte XML length it
            // gives 0 on a little-endian machine.
            const auto value = (juce::uint64) random() * (random() % 2 == 0 ? 1u : 0x100000000ull);
            std::memcpy (block.begin() + at, &value, at == 4 ? 4 : 8);
        }

        // The reader is asked first and serves as the reference: random damage can leave a block
        // valid, so which rounds should change the processor isn't known beforehand.
        const auto expected = StateBlock::read (block.getData(), (int) block.getSize());
        apply (target, block);
        // Matches the processor's own rule: the XML must read, and its root must be PARAMETERS in
        // upper or lower case.
        const bool usable = expected.xml != nullptr && expected.xml->getTagName().equalsIgnoreCase ("PARAMETERS");
        if (! usable)
            EXPECT_EQ (parameterValue (target, "retuneSpeed"), 77.0f) << "seed " << seed << " round " << round;
        const auto embedded = embeddedOf (target);
        // Audio may survive the damage, but it can't be larger than the block it came from. A
        // bigger result would mean that a false count was believed.
        if (embedded.bytes != nullptr)
            EXPECT_LE (embedded.bytes->getSize(), block.getSize()) << "seed " << seed << " round " << round;
        // A usable block may have changed the value, so it is put back for the next round's check.
        setParameter (target, "retuneSpeed", 77.0f);
    }
    EXPECT_NE (retuneBefore, 77.0f);

    // The undamaged block still reads whole afterwards.
    apply (target, good);
    EXPECT_EQ (embeddedOf (target).bytes->getSize(), 300u);
}

//==============================================================================
// The golden state: the block a fixed processor writes. Run with TALLOWMERE_REGENERATE_FIXTURES=1 to
// rewrite it, but only when the format was changed on purpose and blocks of the old form still load.

juce::File stateFixture()
{
    return juce::File (TALLOWMERE_STATE_FIXTURES).getChildFile ("state-with-session-and-chunk.bin");
}

// Only the exact value "1" turns this on. With the variable unset, empty or "0" the stored file is
// left alone.
bool regeneratingFixtures()
{
    const char* flag = std::getenv ("TALLOWMERE_REGENERATE_FIXTURES");
    return flag != nullptr && juce::String (flag) == "1";
}

TEST (PluginState, TheGoldenBlockIsWrittenAndReadBackUnchanged)
{
    kelmora::test::HomeSandbox home; // reading it back writes the carried file as the take's working copy
    KelmoraAudioProcessor source;
    setParameter (source, "retuneSpeed", 42.0f);
    setParameter (source, "key", 9.0f);
    source.presetManager.applyPreset (5);
    auto& session = source.manualSession;
    // The settings here are fixed, so that the written block is the same on each run and can be
    // compared with a stored one.
    session.setGraphExpanded (false);
    // 0.1 has no exact binary form, and neither has the third used below, so both also test that
    // numbers survive being written as text.
    session.setTimelineStart (0.1);
    session.document.setSource (kelmora::test::tenSecondTake());
    session.document.setAnalysis (kelmora::test::sungAnalysis());
    // The first argument lists note ids, here the note with id 2. The analysis has to be set
    // before this, since it supplies the notes.
    session.document.transpose ({ 2 }, -1.25);
    session.tempoChoice.points = { { 0.0, 0.0 }, { 0.5, 1.0 / 3.0 } };
    session.tempoChoiceSource = session.takeKey();
    session.setAside (kelmora::test::BoundDocument().document.save());
    session.setEmbeddedAudio ({ std::make_shared<juce::MemoryBlock> ("RIFF....WAVE", 12), ".wav", "00112233aabbccdd" });
    const auto written = stateOf (source);

    const auto file = stateFixture();
    // The test continues after writing the file, so in a regenerating run the comparison below
    // only repeats what was just written. A later run without the flag is the one that checks the
    // format.
    if (regeneratingFixtures())
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (written.getData(), written.getSize())) << file.getFullPathName();
    }
    juce::MemoryBlock golden;
    ASSERT_TRUE (file.loadFileAsData (golden)) << file.getFullPathName();
    EXPECT_EQ (written, golden) << "the writer's output changed";

    KelmoraAudioProcessor target;
    // Loads the stored block rather than the one just written, which shows that a saved project
    // still opens.
    apply (target, golden);
    // Compared with the source instead of 42, because the preset was applied after retuneSpeed was
    // set and may have changed it.
    EXPECT_EQ (parameterValue (target, "retuneSpeed"), parameterValue (source, "retuneSpeed"));
    EXPECT_EQ (parameterValue (target, "key"), 9.0f);
    EXPECT_EQ (target.presetManager.currentPreset.load(), source.presetManager.getCurrentPreset());
    EXPECT_EQ (target.manualSession.document.save().toXmlString(), session.document.save().toXmlString());
    EXPECT_EQ (target.manualSession.tempoChoice.points.size(), 2u);
    EXPECT_TRUE (target.manualSession.replacedEdits.isEquivalentTo (session.replacedEdits));
    EXPECT_EQ (embeddedOf (target).bytes->toString(), "RIFF....WAVE");
    // Compares the whole saved session in one go, which also covers settings not checked singly
    // above, such as the collapsed graph and the timeline start.
    EXPECT_EQ (target.manualSession.save().toXmlString(), session.save().toXmlString());
}

//==============================================================================
TEST (PluginState, ATakeWithEditsReopensInAFreshProcessorAndSoundsTheSame)
{
    kelmora::test::HomeSandbox home; // the embedded copy is written under the home folder
    const auto& take = kelmora::test::sungTake();

    KelmoraAudioProcessor original;
    original.prepareToPlay (44100.0, 512);
    auto& session = original.manualSession;
    kelmora::test::bindSungTake (session);
    ASSERT_EQ (session.state, ManualSession::State::ready);
    // The note's id is looked up rather than assumed, because this document comes from an analysis
    // and not from fixed data.
    ASSERT_TRUE (session.document.transpose ({ session.document.getNote (0).id }, 2.0));
    session.documentChanged();
    session.tempoChoice.points = { { 0.0, 0.0 }, { 2.0, 4.0 } };
    session.tempoChoiceSource = session.takeKey();
    session.tempoChoiceMode = 0;
    session.setAside (kelmora::test::BoundDocument().document.save());
    session.setActive (true);
    kelmora::test::pumpUntilSettled (session);
    // The pump has the take's file read for the embedded copy.
    ASSERT_TRUE (kelmora::test::pumpUntil (session, [&] { return embeddedOf (original).bytes != nullptr; }));

    // The project moved to another computer: the take's file is not where it was.
    auto moved = session.document.source;
    // Only the path changes, to a folder that was never created in the sandbox. The hash stays, so
    // the carried copy can still be recognised as the same take.
    moved.path = home.home().getChildFile ("gone/tenor.wav").getFullPathName();
    session.document.relink (moved);
    session.changed();
    const auto state = stateOf (original);

    KelmoraAudioProcessor reopened;
    reopened.prepareToPlay (44100.0, 512);
    apply (reopened, state);
    kelmora::test::pumpUntilSettled (reopened.manualSession);
    ASSERT_EQ (reopened.manualSession.state, ManualSession::State::ready) << reopened.manualSession.statusMessage;
    // The hash identifies the take by its content, so it has to match even though the file was
    // read from another place.
    EXPECT_EQ (reopened.manualSession.document.source.hash, take.loaded->imported->asset.hash);
    EXPECT_EQ (reopened.manualSession.save().getChildWithName ("KELMORA_MANUAL").getChildWithName ("NOTES").toXmlString(),
               session.save().getChildWithName ("KELMORA_MANUAL").getChildWithName ("NOTES").toXmlString());
    EXPECT_TRUE (reopened.manualSession.replacedEdits.isEquivalentTo (session.replacedEdits));
    EXPECT_EQ (reopened.manualSession.tempoChoiceMode, 0);
    EXPECT_EQ (reopened.manualSession.tempoChoiceSource, reopened.manualSession.takeKey());
    EXPECT_TRUE (reopened.manualSession.imported->asset.path.startsWith (home.home().getFullPathName()))
        << "read from the copy the state carried";

    // The same rendered take plays from both.
    const auto silence = kelmora::test::constantSignal (2, 44100 * 2, 0.0f);
    const auto heardBefore = kelmora::test::OfflineProcessorRunner::run (original, silence, 44100.0).output;
    const auto heardAfter = kelmora::test::OfflineProcessorRunner::run (reopened, silence, 44100.0).output;
    float loudest = 0.0f, largestDifference = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < heardBefore.getNumSamples(); ++i)
        {
            loudest = std::max (loudest, std::abs (heardBefore.getSample (ch, i)));
            largestDifference = std::max (largestDifference, std::abs (heardBefore.getSample (ch, i) - heardAfter.getSample (ch, i)));
        }
    // Two silent outputs would also be equal, so the comparison below means something only if the
    // take is really audible.
    EXPECT_GT (loudest, 0.05f) << "the take is heard";
    // Exact equality is intended: the reopened session has to render the same samples, not merely
    // similar ones.
    EXPECT_EQ (largestDifference, 0.0f);
}

// A take whose original file went missing plays from the copy the state carries, but it
// stays the take it was: its name is shown and saved, and so is the original's path, so
// that the project finds the file again once it is back.
TEST (PluginState, ATakeWhoseFileWentMissingKeepsItsNameAndPath)
{
    kelmora::test::HomeSandbox home; // the embedded copy is written under the home folder
    // The take is copied into the sandbox, so that the test can delete it without touching the
    // shared fixture file.
    const auto original = home.home().getChildFile ("takes/tenor.wav");
    ASSERT_TRUE (original.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (kelmora::test::sungTake().file.copyFileTo (original));

    KelmoraAudioProcessor first;
    first.prepareToPlay (44100.0, 512);
    auto& session = first.manualSession;
    // Stands in for a finished import: a job that has already ended is handed to the session, its
    // state is set to analysing, and the next pumps collect the result. The path and name are
    // replaced so that the take appears to come from the sandbox file.
    session.analysisJob = kelmora::test::endedWith (kelmora::test::sungTakeAs ([&] (auto& asset) {
        asset.path = original.getFullPathName();
        asset.name = "tenor";
    }));
    session.state = ManualSession::State::analysing;
    kelmora::test::pumpUntilSettled (session);
    // The pump has the take's file read for the embedded copy.
    ASSERT_TRUE (kelmora::test::pumpUntil (session, [&] { return embeddedOf (first).bytes != nullptr; }));
    const auto saved = stateOf (first);

    // Deleted only after the state was saved, so the state names a path that was valid when it was
    // written.
    ASSERT_TRUE (original.deleteFile());

    // Reopened twice without the file: the second time from what the first reopening saved.
    auto state = saved;
    for (int reopening = 1; reopening <= 2; ++reopening)
    {
        SCOPED_TRACE (reopening);
        KelmoraAudioProcessor reopened;
        reopened.prepareToPlay (44100.0, 512);
        apply (reopened, state);
        auto& restored = reopened.manualSession;
        kelmora::test::pumpUntilSettled (restored);
        ASSERT_EQ (restored.state, ManualSession::State::ready) << restored.statusMessage;
        EXPECT_TRUE (restored.imported->asset.path.startsWith (home.appDataDirectory().getFullPathName()))
            << "read from the working copy";
        EXPECT_TRUE (restored.playsEmbeddedCopy);
        EXPECT_EQ (restored.document.source.name, "tenor");
        // Two paths are kept apart here: the imported asset points at the working copy that is
        // being read, while the document's source still names the missing original.
        EXPECT_EQ (restored.document.source.path, original.getFullPathName());
        EXPECT_TRUE (restored.getStatusText().startsWith ("tenor")) << restored.getStatusText();
        // Feeds the next pass. Had this reopening saved the working copy's name or path in place
        // of the original's, the second pass would fail.
        state = stateOf (reopened);
        const auto take = restored.save().getChildWithName ("KELMORA_MANUAL").getChildWithName ("SOURCE");
        EXPECT_EQ (take["name"].toString(), "tenor");
        EXPECT_EQ (take["path"].toString(), original.getFullPathName());
    }
}

//==============================================================================
/** Binds the sung take, read from `file`, as an import does, and transposes its first note. */
void bindAndEditSungTakeAt (ManualSession& session, const juce::File& file, double semitones)
{
    session.analysisJob = kelmora::test::endedWith (kelmora::test::sungTakeAs ([&] (auto& asset) {
        asset.path = file.getFullPathName();
        asset.name = file.getFileNameWithoutExtension();
    }));
    session.state = ManualSession::State::analysing;
    kelmora::test::pumpUntilSettled (session);
    ASSERT_EQ (session.state, ManualSession::State::ready) << session.statusMessage;
    ASSERT_TRUE (session.document.transpose ({ session.document.getNote (0).id }, semitones));
    session.documentChanged();
}

/** A fresh standalone processor restored from `state`, once its take is bound (or the restore gave up). */
std::unique_ptr<KelmoraAudioProcessor> reopenedAppFrom (const juce::MemoryBlock& state)
{
    auto reopened = kelmora::test::makeStandaloneProcessor();
    reopened->prepareToPlay (44100.0, 512);
    apply (*reopened, state);
    kelmora::test::pumpUntilSettled (reopened->manualSession);
    return reopened;
}

// The standalone app saves its own state into its settings every few seconds: the state
// refers to a working copy of the take that the app wrote once into its folder, not to the
// take's bytes, and brings the take back from the original, or from the copy once the
// original was renamed or moved. A state with the take inside, as hosts get it and as
// earlier versions saved the app's, still brings it back, and the app's next save refers
// to the copy.
TEST (PluginState, TheStandaloneAppsStateRefersToAWorkingCopyOfTheTake)
{
    kelmora::test::HomeSandbox home;
    const auto original = home.home().getChildFile ("takes/tenor.wav");
    ASSERT_TRUE (original.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (kelmora::test::sungTake().file.copyFileTo (original));

    KelmoraAudioProcessor host;
    host.prepareToPlay (44100.0, 512);
    // The host's session is transposed by 2.0 and the app's by 1.5, so that the first note shows
    // later which of the two states was restored.
    bindAndEditSungTakeAt (host.manualSession, original, 2.0);
    ASSERT_TRUE (kelmora::test::pumpUntil (host.manualSession, [&] { return embeddedOf (host).bytes != nullptr; }));
    const auto withTakeInside = stateOf (host);
    ASSERT_EQ (StateBlock::read (withTakeInside.getData(), (int) withTakeInside.getSize()).audio.bytes->getSize(),
               (size_t) original.getSize())
        << "a host's state carries the take";

    auto app = kelmora::test::makeStandaloneProcessor();
    app->prepareToPlay (44100.0, 512);
    auto& session = app->manualSession;
    bindAndEditSungTakeAt (session, original, 1.5);
    // The standalone processor's record is complete once it is marked as on disk, whereas the
    // host's above is complete once it holds the bytes.
    ASSERT_TRUE (kelmora::test::pumpUntil (session, [&] { return embeddedOf (*app).onDisk; }));
    const auto hash = session.document.source.hash;
    // The copy's name depends on the hash and the length of the take, so the test can work out the
    // same file without asking the session.
    const auto workingCopy = kelmora::manual::workingCopyFile (hash, original.getSize(), ".wav");
    EXPECT_EQ (workingCopy.getSize(), original.getSize());

    const auto appState = app->getAppStateInformation (std::numeric_limits<juce::int64>::max()).parts.block();
    const auto read = StateBlock::read (appState.getData(), (int) appState.getSize());
    EXPECT_EQ (read.audio.bytes, nullptr);
    EXPECT_TRUE (read.audio.onDisk);
    EXPECT_EQ (read.audio.hash, hash);
    // The state must be under a twentieth of the take: for a take of 1,000,000 bytes that means
    // fewer than 50,000.
    EXPECT_LT (appState.getSize() * 20, (size_t) original.getSize()) << "the take's bytes stay out";

    const auto firstNoteOf = [] (KelmoraAudioProcessor& processor) { return processor.manualSession.document.getNote (0).transpose; };
    const auto renamed = original.getSiblingFile ("tenor (old).wav");
    const auto path = original.getFullPathName();
    // Noted before the cases run, because `original` keeps its old path after the rename, and the
    // size of a file that isn't there reads as 0.
    const auto takeSize = original.getSize();
    struct Case
    {
        const char* what;
        std::function<void()> before;
        // A reference, so the table holds no second copy of a block with the whole take in it.
        // Both states outlive the table.
        const juce::MemoryBlock& state;
        bool fromWorkingCopy;
        double transpose;
    };
    // The order matters, as each case starts from the files the one before left. The second
    // renames the original, and it stays renamed; the third then deletes the working copy, so the
    // bytes inside the state are the only source left.
    const Case cases[] = {
        { "the original in place", [] {}, appState, false, 1.5 },
        { "the original renamed", [&] { ASSERT_TRUE (original.moveFileTo (renamed)); }, appState, true, 1.5 },
        { "the take inside, no copy yet", [&] { ASSERT_TRUE (workingCopy.deleteFile()); }, withTakeInside, true, 2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.before();
        auto reopened = reopenedAppFrom (c.state);
        auto& restored = reopened->manualSession;
        ASSERT_EQ (restored.state, ManualSession::State::ready) << restored.statusMessage;
        EXPECT_EQ (restored.imported->asset.path, c.fromWorkingCopy ? workingCopy.getFullPathName() : path);
        EXPECT_EQ (restored.document.source.path, path) << "the take keeps the original's path";
        EXPECT_EQ (firstNoteOf (*reopened), c.transpose);

        // The next save can refer to the copy only once the record says that it is on disk, so
        // this wait has to come before it.
        ASSERT_TRUE (kelmora::test::pumpUntil (restored, [&] { return embeddedOf (*reopened).onDisk; }));
        const auto saved = reopened->getAppStateInformation (std::numeric_limits<juce::int64>::max()).parts.block();
        const auto again = StateBlock::read (saved.getData(), (int) saved.getSize());
        EXPECT_TRUE (again.audio.onDisk && again.audio.bytes == nullptr && again.audio.hash == hash);
        // In the last case the copy had been deleted, so its full size shows that it was written
        // again from the bytes in the state.
        EXPECT_EQ (workingCopy.getSize(), takeSize);
    }

    // A state of an earlier version names its copy by the take's hash alone (no length follows
    // the reference): it still brings the take back, and the copy takes its new name as a
    // second name, without a second copy's room on the disk.
    const auto earlierCopy = kelmora::manual::workingCopyFile (hash, 0, ".wav");
    // The original is still renamed and the newer copy is gone with this move, so the restore has
    // to find the take under the older name.
    ASSERT_TRUE (workingCopy.moveFileTo (earlierCopy));
    auto earlierState = appState;
    // Drops the last 8 bytes of the block, which hold the 64-bit length that follows the
    // reference.
    earlierState.setSize (appState.getSize() - 8);
    auto reopened = reopenedAppFrom (earlierState);
    auto& restored = reopened->manualSession;
    ASSERT_EQ (restored.state, ManualSession::State::ready) << restored.statusMessage;
    EXPECT_EQ (firstNoteOf (*reopened), 1.5);
    // Also waits for the embed job to be gone, so that the files aren't examined while it is still
    // at work.
    ASSERT_TRUE (kelmora::test::pumpUntil (restored, [&] { return embeddedOf (*reopened).onDisk && restored.embedJob == nullptr; }));
    // The word struct is needed, because `stat` is also the name of the function called below.
    struct stat earlierFile {}, newFile {};
    ASSERT_EQ (::stat (earlierCopy.getFullPathName().toRawUTF8(), &earlierFile), 0);
    ASSERT_EQ (::stat (workingCopy.getFullPathName().toRawUTF8(), &newFile), 0) << "the copy under its new name";
    // Two names of one file share an inode number, while a real copy on the same disk would have
    // its own.
    EXPECT_EQ (newFile.st_ino, earlierFile.st_ino) << "the new name is a second name of the earlier copy";
}

TEST (PluginState, AHostThreadSavingRightAfterSettingGetsBackWhatItSet)
{
    // Runs the message loop on another thread, which leaves the test's own thread to play the host
    // that saves and restores.
    kelmora::test::BackgroundMessageThread messageThread;
    std::unique_ptr<KelmoraAudioProcessor> processor;
    // Built on the message thread, and destroyed there as well at the end of the test.
    messageThread.runAndWait ([&] { processor = std::make_unique<KelmoraAudioProcessor>(); });

    // Hold the message thread so that the restore cannot run in between.
    std::atomic<bool> release { false };
    // Occupies the message thread until `release` is set. Work posted after this waits behind it,
    // so the restore is certain to be pending while the test saves.
    juce::MessageManager::callAsync ([&] { while (! release.load()) std::this_thread::yield(); });

    juce::ValueTree archive ("KELMORA_MANUAL_SESSION");
    archive.setProperty ("active", true, nullptr);
    archive.setProperty ("timelineStart", 8.0, nullptr);
    juce::ValueTree replaced ("REPLACED_EDITS");
    replaced.appendChild (kelmora::test::BoundDocument().document.save(), nullptr);
    archive.appendChild (replaced, nullptr);
    // Without a header the text can be placed inside another element, and on a single line it can
    // be compared directly with what comes back.
    const auto archiveText = archive.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto given = handMade ("<PARAMETERS>" + archiveText + "</PARAMETERS>");

    apply (*processor, given);
    // One restore is counted as waiting, which proves that the save below happens before the
    // session has changed.
    EXPECT_EQ (processor->manualSession.pendingHostRestores.load(), 1);
    const auto returned = juce::parseXML (xmlTextOf (stateOf (*processor)));
    ASSERT_NE (returned, nullptr);
    const auto* returnedArchive = returned->getChildByName ("KELMORA_MANUAL_SESSION");
    ASSERT_NE (returnedArchive, nullptr);
    // Compared as text, so the archive has to come back unaltered, down to the order of its
    // attributes and children.
    EXPECT_EQ (returnedArchive->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), archiveText)
        << "the archive of the pending restore, not the older session";

    release.store (true);
    // An empty call queued behind the restore. Once it returns, the restore has had its turn.
    messageThread.runAndWait ([] {});
    // The session is examined on the message thread, the one that applied the restore.
    messageThread.runAndWait ([&] {
        EXPECT_EQ (processor->manualSession.pendingHostRestores.load(), 0);
        EXPECT_TRUE (processor->manualSession.active.load());
        EXPECT_EQ (processor->manualSession.timelineStart.load(), 8.0);
        processor.reset();
    });
}
} // namespace

// A project whose take file now holds samples no recording holds (1e17 here, a
// float file damaged or made by a program) reopens with the take refused; a host that closes such a project gets its delete back at once,
// whether or not the take's analysis still runs.
TEST (PluginState, AProjectWhoseTakeHoldsHugeSamplesReopensAndClosesAtOnce)
{
    kelmora::test::HomeSandbox home;
    const auto takeFile = home.home().getChildFile ("takes/tenor.wav");
    ASSERT_TRUE (takeFile.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (kelmora::test::sungTake().file.copyFileTo (takeFile));

    // Declared outside the inner block, so that the first processor is gone before the file is
    // changed and only its state remains.
    juce::MemoryBlock state;
    {
        KelmoraAudioProcessor first;
        first.prepareToPlay (44100.0, 512);
        auto& session = first.manualSession;
        session.analysisJob = kelmora::test::endedWith (kelmora::test::sungTakeAs ([&] (auto& asset) {
            asset.path = takeFile.getFullPathName();
        }));
        session.state = ManualSession::State::analysing;
        kelmora::test::pumpUntilSettled (session);
        ASSERT_EQ (session.state, ManualSession::State::ready);
        state = stateOf (first);
    }

    juce::AudioBuffer<float> huge;
    double rate = 0.0;
    ASSERT_TRUE (kelmora::test::WavFiles::read (takeFile, huge, rate).wasOk());
    // Scales by 1e17 divided by the current peak, so the loudest sample lands at about 1e17. With
    // a peak of 0.5 the gain is 2e17, and 0.5 times that is 1e17.
    huge.applyGain (1.0e17f / huge.getMagnitude (0, huge.getNumSamples()));
    // Written at 32 bits to the same path the state names. Integer samples would be cut off at
    // full scale, so values this large need a float format.
    ASSERT_TRUE (kelmora::test::WavFiles::write (takeFile, huge, rate, 32).wasOk());

    // The first round closes after the take was refused; the second closes right after one pump,
    // with the take's load possibly still running.
    for (const bool settleFirst : { true, false })
    {
        SCOPED_TRACE (settleFirst ? "closed once settled" : "closed while the take loads");
        auto reopened = std::make_unique<KelmoraAudioProcessor>();
        reopened->prepareToPlay (44100.0, 512);
        apply (*reopened, state);
        // A single pump lets the session take up the restore without waiting for the result.
        reopened->manualSession.pump();
        if (settleFirst)
        {
            // Lives only in this block, so the time for settling and the time for deleting are
            // limited separately, 60 seconds each.
            const kelmora::test::HangGuard guard ("reopening a project whose take holds 1e17", std::chrono::seconds (60));
            kelmora::test::pumpUntilSettled (reopened->manualSession);
            EXPECT_NE (reopened->manualSession.state, ManualSession::State::analysing);
            EXPECT_TRUE (reopened->manualSession.imported == nullptr) << "the take was refused";
        }
        const kelmora::test::HangGuard guard ("deleting the processor of a project whose take holds 1e17",
                                              std::chrono::seconds (60));
        // Deleted by hand while the guard exists. Left to the end of the scope, the guard would go
        // first, being declared later, and the deletion would run unwatched.
        reopened.reset();
    }
}

