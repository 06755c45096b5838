#include "manual/session/ManualSession.h"

#include "manual/document/DocumentFixtures.h"
#include "manual/session/ImportedSungTake.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace kelmora::manual::manual_session_archive_test
{
namespace
{
using State = ManualSession::State;

juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());
    return names;
}

juce::StringArray childTypes (const juce::ValueTree& tree)
{
    juce::StringArray types;
    for (const auto& child : tree)
        types.add (child.getType().toString());
    return types;
}

/** A document archive of the ten-second take with its first note transposed; `tag` tells copies apart. */
juce::ValueTree editedArchive (double tag = 1.0)
{
    test::BoundDocument bound;
    bound.document.transpose ({ 1 }, tag);
    return bound.document.save();
}

TempoMap twoPointMap()
{
    TempoMap map;
    map.points = { { 0.0, 0.0 }, { 2.0, 4.0 } };
    map.signatures = { { 0.0, 3, 4 } };
    return map;
}

juce::ValueTree tempoChild (const char* type, const juce::String& source)
{
    juce::ValueTree child (type);
    child.setProperty ("source", source, nullptr);
    child.setProperty ("points", "0,0 2,4", nullptr);
    child.setProperty ("signatures", "0,3,4", nullptr);
    return child;
}

/** A session whose document holds the ten-second take (no audio, no jobs). */
void bindDocument (ManualSession& session)
{
    session.document.setSource (test::tenSecondTake());
    session.document.setAnalysis (test::sungAnalysis());
}

//==============================================================================
TEST (ManualSessionArchive, AnEmptySessionSavesTheFourSwitchesOnly)
{
    ManualSession session;
    session.setActive (true);
    session.setLiveAutoTune (false);
    session.setTimelineStart (2.5);

    auto archive = session.save();
    EXPECT_EQ (archive.getType().toString(), "KELMORA_MANUAL_SESSION");
    EXPECT_EQ (propertyNames (archive), juce::StringArray ({ "active", "liveAutoTune", "graphExpanded", "timelineStart" }));
    EXPECT_TRUE (archive["active"].isBool());
    EXPECT_TRUE (archive["graphExpanded"].isBool());
    EXPECT_TRUE (archive["timelineStart"].isDouble());
    EXPECT_EQ ((double) archive["timelineStart"], 2.5);
    EXPECT_EQ (archive.getNumChildren(), 0);

    // Something set aside travels with it even without a take; invalid entries add nothing.
    session.setAside (editedArchive (1.0));
    session.setAside (editedArchive (2.0));
    session.olderReplacedEdits.push_back (juce::ValueTree());
    archive = session.save();
    EXPECT_EQ (childTypes (archive), juce::StringArray ({ "REPLACED_EDITS" }));
    const auto replaced = archive.getChild (0);
    ASSERT_EQ (replaced.getNumChildren(), 2);
    EXPECT_TRUE (replaced.getChild (0).isEquivalentTo (editedArchive (2.0))) << "newest first";
    EXPECT_NE (replaced.getChild (0), session.replacedEdits) << "a deep copy";
}

TEST (ManualSessionArchive, TempoMapsAreWrittenOnlyForTheCurrentTake)
{
    struct Case
    {
        const char* name;
        bool otherSource;
        int points;
        bool written;
    };
    const Case cases[] = {
        { "this take", false, 2, true },
        { "another take's key", true, 2, false },
        { "a single point", false, 1, false },
    };
    for (const auto& c : cases)
    {
        ManualSession session;
        bindDocument (session);
        auto map = twoPointMap();
        map.points.resize ((size_t) c.points);
        const auto key = c.otherSource ? juce::String ("take-1/ffffffffffffffff") : session.takeKey();
        session.takeTempo = session.tempoChoice = map;
        session.takeTempoSource = session.tempoChoiceSource = key;
        session.tempoChoiceMode = 0;
        session.tempoChoiceStretch = true;

        const auto archive = session.save();
        const auto expected = c.written ? juce::StringArray ({ "KELMORA_MANUAL", "TAKE_TEMPO", "TEMPO_CHOICE" })
                                        : juce::StringArray ({ "KELMORA_MANUAL" });
        EXPECT_EQ (childTypes (archive), expected) << c.name;
        if (! c.written)
            continue;
        const auto tempo = archive.getChildWithName ("TAKE_TEMPO");
        EXPECT_EQ (propertyNames (tempo), juce::StringArray ({ "source", "points", "signatures" }));
        EXPECT_EQ (tempo["source"].toString(), "take-1/00112233aabbccdd");
        const auto choice = archive.getChildWithName ("TEMPO_CHOICE");
        EXPECT_EQ (propertyNames (choice), juce::StringArray ({ "source", "mode", "stretch", "points", "signatures" }));
        EXPECT_EQ (choice["mode"].toString(), "constant");
        EXPECT_TRUE ((bool) choice["stretch"]);
        EXPECT_EQ (choice["signatures"].toString(), "0,3,4");
    }
}

TEST (ManualSessionArchive, RestoredSwitchesFallBackWhenMissingOrUnusable)
{
    struct Case
    {
        const char* name;
        std::function<juce::ValueTree()> archive;
        bool active, live, graph;
        double timelineStart;
    };
    const auto session = [] (std::function<void (juce::ValueTree&)> fill)
    {
        return [fill]
        {
            juce::ValueTree a ("KELMORA_MANUAL_SESSION");
            fill (a);
            return a;
        };
    };
    const auto withStart = [&] (double seconds)
    { return session ([seconds] (juce::ValueTree& a) { a.setProperty ("timelineStart", seconds, nullptr); }); };
    const Case cases[] = {
        { "all set", session ([] (juce::ValueTree& a)
                              {
                                  a.setProperty ("active", true, nullptr);
                                  a.setProperty ("liveAutoTune", true, nullptr);
                                  a.setProperty ("graphExpanded", false, nullptr);
                                  a.setProperty ("timelineStart", 12.5, nullptr);
                              }),
          true, true, false, 12.5 },
        { "missing properties", session ([] (juce::ValueTree&) {}), false, false, true, 0.0 },
        { "another type", []
          {
              juce::ValueTree a ("SOMETHING_ELSE");
              a.setProperty ("active", true, nullptr);
              a.setProperty ("graphExpanded", false, nullptr);
              a.setProperty ("timelineStart", 3.0, nullptr);
              return a;
          },
          false, false, true, 0.0 },
        { "invalid tree", [] { return juce::ValueTree(); }, false, false, true, 0.0 },
        { "start as text", session ([] (juce::ValueTree& a) { a.setProperty ("timelineStart", "7.25", nullptr); }),
          false, false, true, 7.25 },
        { "negative start", withStart (-1.0), false, false, true, 0.0 },
        { "start not a number", withStart (std::numeric_limits<double>::quiet_NaN()), false, false, true, 0.0 },
        { "infinite start", withStart (std::numeric_limits<double>::infinity()), false, false, true, 0.0 },
        { "start of 1e9 s", withStart (1.0e9), false, false, true, 1.0e9 },
        { "start past 1e9 s", withStart (1.5e9), false, false, true, 0.0 },
    };
    for (const auto& c : cases)
    {
        ManualSession target;
        target.setActive (! c.active);
        target.setGraphExpanded (! c.graph);
        target.setTimelineStart (99.0);
        target.restore (c.archive());
        EXPECT_EQ (target.active.load(), c.active) << c.name;
        EXPECT_EQ (target.liveAutoTune.load(), c.live) << c.name;
        EXPECT_EQ (target.graphExpanded.load(), c.graph) << c.name;
        EXPECT_EQ (target.timelineStart.load(), c.timelineStart) << c.name;
        EXPECT_EQ (target.state, State::idle) << c.name << ": no document, no take";
        EXPECT_TRUE (target.statusMessage.isEmpty()) << c.name;
    }
}

TEST (ManualSessionArchive, RestoredTempoChildrenKeepModeAndStretchEvenWithoutAMap)
{
    struct Case
    {
        const char* name;
        const char* mode; // nullptr: no property
        const char* points;
        int expectedMode;
        bool hasSource;
    };
    const Case cases[] = {
        { "constant", "constant", "0,0 2,4", 0, true },
        { "variable", "variable", "0,0 2,4", 1, true },
        { "other case", "Constant", "0,0 2,4", 1, true },
        { "any other text", "steady", "0,0 2,4", 1, true },
        { "missing mode", nullptr, "0,0 2,4", 1, true },
        { "one point", "constant", "0,0", 0, false },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree archive ("KELMORA_MANUAL_SESSION");
        auto choice = tempoChild ("TEMPO_CHOICE", "take-1/00112233aabbccdd");
        choice.setProperty ("points", c.points, nullptr);
        if (c.mode != nullptr)
            choice.setProperty ("mode", c.mode, nullptr);
        choice.setProperty ("stretch", true, nullptr);
        archive.appendChild (choice, nullptr);
        archive.appendChild (tempoChild ("TAKE_TEMPO", "take-1/00112233aabbccdd"), nullptr);

        ManualSession session;
        session.restore (archive);
        EXPECT_EQ (session.tempoChoiceMode, c.expectedMode) << c.name;
        EXPECT_TRUE (session.tempoChoiceStretch) << c.name;
        EXPECT_EQ (session.tempoChoiceSource.isNotEmpty(), c.hasSource) << c.name;
        EXPECT_EQ (session.tempoChoice.points.size(), c.hasSource ? 2u : 0u) << c.name;
        EXPECT_EQ (session.takeTempoSource, "take-1/00112233aabbccdd") << c.name;
        EXPECT_EQ (session.takeTempo.signatures.size(), 1u) << c.name;
    }
}

TEST (ManualSessionArchive, AnUnreadableDocumentArchiveIsKeptVerbatimUntilATakeReplacesIt)
{
    auto unreadable = editedArchive();
    unreadable.setProperty ("schema", 999, nullptr);
    unreadable.setProperty ("fromANewerVersion", "keep me", nullptr);
    ManualDocument probe;
    const auto error = probe.load (unreadable).getErrorMessage();
    ASSERT_TRUE (error.isNotEmpty());

    juce::ValueTree archive ("KELMORA_MANUAL_SESSION");
    archive.setProperty ("active", true, nullptr);
    archive.appendChild (unreadable, nullptr);
    auto takeTempo = tempoChild ("TAKE_TEMPO", "take-1/00112233aabbccdd");
    takeTempo.setProperty ("points", "not a map", nullptr); // kept as it came, read or not
    archive.appendChild (takeTempo, nullptr);
    archive.appendChild (tempoChild ("TEMPO_CHOICE", "take-1/00112233aabbccdd"), nullptr);
    juce::ValueTree replaced ("REPLACED_EDITS");
    replaced.appendChild (editedArchive (3.0), nullptr);
    archive.appendChild (replaced, nullptr);

    ManualSession session;
    bindDocument (session);
    session.restore (archive);
    EXPECT_EQ (session.state, State::stoppedEmpty);
    EXPECT_EQ (session.statusMessage, "This project's Manual edits could not be read (" + error
                                          + "). They stay saved in the project unchanged. Import or scan a take to "
                                            "start new edits.");
    EXPECT_FALSE (session.document.source.isValid());
    EXPECT_EQ (session.document.notes.getNumChildren(), 0);
    EXPECT_EQ (session.analysisJob, nullptr) << "nothing to import";
    EXPECT_FALSE (session.takeExpected.load());

    // Every later save writes them back unchanged, followed by the session's own set-aside edits.
    session.setAside (editedArchive (4.0));
    for (int round = 0; round < 2; ++round)
    {
        const auto saved = session.save();
        EXPECT_EQ (childTypes (saved), juce::StringArray ({ "KELMORA_MANUAL", "TAKE_TEMPO", "TEMPO_CHOICE", "REPLACED_EDITS" }));
        EXPECT_EQ (saved.getChild (0).toXmlString(), unreadable.toXmlString());
        EXPECT_EQ (saved.getChild (1).toXmlString(), takeTempo.toXmlString());
        EXPECT_EQ (saved.getChild (3).getNumChildren(), 2 + round);
        session.restore (juce::ValueTree::fromXml (saved.toXmlString()));
        ASSERT_EQ (session.state, State::stoppedEmpty) << "read back through the host's text";
        session.setAside (editedArchive (4.0));
    }

    // A take bound to the document is saved in their place.
    bindDocument (session);
    const auto saved = session.save();
    EXPECT_TRUE (saved.getChild (0).isEquivalentTo (session.document.save()));
    EXPECT_FALSE (saved.getChild (0).hasProperty ("fromANewerVersion"));
}

TEST (ManualSessionArchive, AtMostSeventeenSetAsideArchivesAreRestoredInOrder)
{
    juce::ValueTree replaced ("REPLACED_EDITS");
    for (int i = 0; i < 20; ++i)
    {
        if (i == 2)
            replaced.appendChild (juce::ValueTree ("NOT_AN_ARCHIVE"), nullptr);
        replaced.appendChild (editedArchive (0.25 * (i + 1)), nullptr);
    }
    juce::ValueTree archive ("KELMORA_MANUAL_SESSION");
    archive.appendChild (replaced, nullptr);

    ManualSession session;
    session.setAside (editedArchive (9.0));
    session.restore (archive);
    ASSERT_TRUE (session.replacedEdits.isValid());
    EXPECT_TRUE (session.replacedEdits.isEquivalentTo (editedArchive (0.25)));
    ASSERT_EQ (session.olderReplacedEdits.size(), 16u);
    EXPECT_TRUE (session.olderReplacedEdits[1].isEquivalentTo (editedArchive (0.75))) << "other types skipped";
    EXPECT_TRUE (session.olderReplacedEdits.back().isEquivalentTo (editedArchive (0.25 * 17)));

    // A session archive without any clears the stack.
    session.restore (juce::ValueTree ("KELMORA_MANUAL_SESSION"));
    EXPECT_FALSE (session.replacedEdits.isValid());
    EXPECT_TRUE (session.olderReplacedEdits.empty());
}

TEST (ManualSessionArchive, ARestoreEndsTheOldTakeAndWhatWasRunningForIt)
{
    ManualSession session;
    session.setProcessingRate (44100.0);
    test::bindSungTake (session);
    ASSERT_NE (session.currentSnapshot, nullptr);
    session.setHearOriginal (true);
    session.statusMessage = "old message";
    session.documentChanged();
    session.pendingRestore = editedArchive();
    session.reanalysisPending = true;

    session.restore (juce::ValueTree ("KELMORA_MANUAL_SESSION"));
    EXPECT_EQ (session.state, State::idle);
    EXPECT_EQ (session.imported, nullptr);
    EXPECT_EQ (session.takeAnalysis, nullptr);
    EXPECT_EQ (session.currentSnapshot, nullptr);
    EXPECT_EQ (session.sourceAudio.audio, nullptr);
    EXPECT_FALSE (session.hearOriginal.load());
    EXPECT_FALSE (session.renderDirty);
    EXPECT_EQ (session.takeDuration.load(), 0.0);
    EXPECT_EQ (session.document.notes.getNumChildren(), 0);
    EXPECT_TRUE (session.statusMessage.isEmpty());
    EXPECT_FALSE (session.pendingRestore.isValid()) << "the old project's edits never land in this one";
    EXPECT_FALSE (session.reanalysisPending);
    EXPECT_FALSE (session.takeExpected.load());
    EXPECT_FALSE (session.workPending.load());
}

TEST (ManualSessionArchive, ASavedSessionReopensWithItsTakeNotesTempoAndSetAsideEdits)
{
    ManualSession original;
    original.setProcessingRate (44100.0);
    test::bindSungTake (original);
    ASSERT_EQ (original.state, State::ready);
    const auto first = original.document.getNote (0).id;
    ASSERT_TRUE (original.document.transpose ({ first }, 1.5));
    original.documentChanged();
    original.takeTempo = twoPointMap();
    original.takeTempoSource = original.takeKey();
    original.tempoChoice = twoPointMap();
    original.tempoChoiceSource = original.takeKey();
    original.tempoChoiceMode = 0;
    original.setAside (editedArchive (2.0));
    original.setTimelineStart (4.0);
    original.setActive (true);
    test::pumpUntilSettled (original);
    const auto saved = original.save();

    // Through the host's text, as a project reopens.
    ManualSession reopened;
    reopened.setProcessingRate (44100.0);
    reopened.restore (juce::ValueTree::fromXml (saved.toXmlString()));
    EXPECT_EQ (reopened.state, State::analysing) << "the take is imported again";
    EXPECT_TRUE (reopened.takeExpected.load());
    EXPECT_NEAR (reopened.takeDuration.load(), original.takeDuration.load(), 1e-12);
    test::pumpUntilSettled (reopened);

    ASSERT_EQ (reopened.state, State::ready) << reopened.statusMessage;
    EXPECT_EQ (reopened.document.source.hash, original.document.source.hash);
    EXPECT_EQ (reopened.document.save().getChildWithName ("NOTES").toXmlString(),
               original.document.save().getChildWithName ("NOTES").toXmlString());
    EXPECT_TRUE (reopened.hasManualEdits());
    EXPECT_EQ (reopened.save().toXmlString(), saved.toXmlString());
    EXPECT_EQ (reopened.timelineStart.load(), 4.0);
}

//==============================================================================
TEST (ManualSessionHostState, TheHostsCopyExistsFromTheStartAndFollowsEveryChange)
{
    ManualSession session;
    {
        const std::lock_guard<std::mutex> lock (session.sessionMutex);
        ASSERT_TRUE (session.hostState.isValid()) << "built with the session";
    }
    EXPECT_TRUE (session.archiveForHost().isEquivalentTo (session.save()));

    // A note edit refreshes it at once.
    bindDocument (session);
    ASSERT_TRUE (session.document.transpose ({ 1 }, 2.0));
    session.documentChanged();
    {
        const std::lock_guard<std::mutex> lock (session.sessionMutex);
        EXPECT_TRUE (session.hostState.isEquivalentTo (session.save()));
        EXPECT_EQ (session.hostStateChangeCount, session.changeCount);
    }

    // Any other change reaches it with the next pump; the message thread is handed the change at once.
    const auto lineOf = [] (const juce::ValueTree& tree)
    { return tree.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()); };
    session.setActive (true);
    EXPECT_EQ (session.archiveXmlForHost(), lineOf (session.save()));
    session.pump();
    {
        const std::lock_guard<std::mutex> lock (session.sessionMutex);
        EXPECT_TRUE ((bool) session.hostState["active"]);
    }
    EXPECT_EQ (session.archiveXmlForHost(), lineOf (session.save()));
    session.setGraphExpanded (false);
    EXPECT_TRUE (session.archiveXmlForHost().contains ("graphExpanded=\"0\""));
}

TEST (ManualSessionHostState, AHostThreadGetsBackTheArchiveItSetUntilTheRestoreHasRun)
{
    test::ScopedMessageThread messageThread;
    ManualSession session;
    bindDocument (session);
    session.setActive (false);
    session.refreshHostState();

    juce::ValueTree given ("KELMORA_MANUAL_SESSION");
    given.setProperty ("active", true, nullptr);
    given.setProperty ("graphExpanded", false, nullptr);
    juce::ValueTree second ("KELMORA_MANUAL_SESSION");
    second.setProperty ("liveAutoTune", true, nullptr);
    second.appendChild (editedArchive(), nullptr);

    juce::ValueTree seenAfterFirst, seenAfterSecond;
    std::thread host ([&]
                      {
                          session.restoreFromHost (given);
                          seenAfterFirst = session.archiveForHost();
                          session.restoreFromHost (second);
                          seenAfterSecond = session.archiveForHost();
                      });
    host.join();

    EXPECT_TRUE (seenAfterFirst.isEquivalentTo (given));
    EXPECT_TRUE (seenAfterSecond.isEquivalentTo (second));
    EXPECT_EQ (session.pendingHostRestores.load(), 2);
    EXPECT_TRUE (session.workPending.load());
    EXPECT_TRUE (session.takeExpected.load()) << "the last archive holds a document";
    EXPECT_FALSE (session.active.load()) << "nothing restored off the message thread";

    // Refreshes meanwhile leave the host's copy alone; on the message thread too it is handed out.
    session.refreshHostState();
    session.pump();
    EXPECT_TRUE (session.archiveForHost().isEquivalentTo (second));

    // A restore given on the message thread now queues behind the two.
    juce::ValueTree third ("KELMORA_MANUAL_SESSION");
    third.setProperty ("timelineStart", 6.0, nullptr);
    session.restoreFromHost (third);
    EXPECT_EQ (session.pendingHostRestores.load(), 3);
    EXPECT_EQ (session.timelineStart.load(), 0.0);

    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return session.pendingHostRestores.load() == 0; }, 5000));
    EXPECT_EQ (session.timelineStart.load(), 6.0) << "the last one given wins";
    EXPECT_FALSE (session.liveAutoTune.load()) << "the second ran before the third";
    EXPECT_TRUE (session.graphExpanded.load());
    EXPECT_TRUE (session.archiveForHost().isEquivalentTo (session.save()));
}

TEST (ManualSessionHostState, TheEmbeddedRecordIsSwappedAndCopiedUnderTheLock)
{
    ManualSession session;
    auto bytes = std::make_shared<juce::MemoryBlock> (16, true);
    std::weak_ptr<juce::MemoryBlock> watch = bytes;
    session.setEmbeddedAudio ({ bytes, ".wav", "00112233aabbccdd" });
    bytes.reset();
    auto copy = session.getEmbeddedAudio();
    EXPECT_EQ (copy.extension, ".wav");
    EXPECT_EQ (copy.hash, "00112233aabbccdd");
    copy = {};
    session.setEmbeddedAudio ({});
    EXPECT_TRUE (watch.expired()) << "the previous bytes are released";
}
} // namespace
} // namespace kelmora::manual
