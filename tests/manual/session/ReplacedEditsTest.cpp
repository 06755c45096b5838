/*
 * Exercises the session's stack of replaced edits: saved document archives that are put aside when
 * notes are replaced and can be swapped back in. The newest archive sits in replacedEdits and the
 * ones below it in olderReplacedEdits, newest at the front. Helpers build archives marked by the
 * transpose of their first note, so a test can tell by one number which set is in the document and
 * which is on the stack. The first tests cover the stack itself and the check for manual edits;
 * the later ones cover restoring, analysing again with another algorithm, and importing another
 * recording. Where an analysis job runs, the session must be pumped before its result shows in the
 * document.
 */
#include "manual/session/ManualSession.h"

#include "manual/document/DocumentFixtures.h"
#include "manual/session/ImportedSungTake.h"

#include <gtest/gtest.h>

namespace kelmora::manual
{
namespace
{
using State = ManualSession::State;

/** A document archive told apart by the transpose of its first note. */
juce::ValueTree archiveTagged (double tag)
{
    // Each call binds a document of its own, so archives made by successive calls share no nodes
    // and differ in the transpose alone.
    test::BoundDocument bound;
    bound.document.transpose ({ 1 }, tag);
    return bound.document.save();
}

// Reads the transpose of the first child of NOTES, the note archiveTagged changes. An invalid
// archive or one without notes reads as 0.0, because a missing child or property in a ValueTree
// gives an empty value.
double tagOf (const juce::ValueTree& archive)
{
    return archive.getChildWithName ("NOTES").getChild (0)["transpose"];
}

/** A ready session on the sung take whose current notes are transposed by `current` (0: untouched),
    with one earlier set of edits set aside (its first note transposed by `earlier`). */
void prepareSwap (ManualSession& session, double earlier, double current)
{
    session.setProcessingRate (44100.0);
    test::bindSungTake (session);
    // The ASSERT macros need a function that returns void, and a failure here leaves only this
    // helper: the test that called it carries on.
    ASSERT_EQ (session.state, State::ready);
    const auto first = session.document.getNote (0).id;
    ASSERT_TRUE (session.document.transpose ({ first }, earlier));
    // The archive has to be saved while the earlier transpose is still on the note. Only then is
    // the pitch restored, which leaves the document as detected unless a current transpose is
    // applied on top.
    session.setAside (session.document.save());
    ASSERT_TRUE (session.document.restorePitch ({ first }));
    if (current != 0.0)
        ASSERT_TRUE (session.document.transpose ({ first }, current));
}

double firstTranspose (const ManualSession& session)
{
    return session.document.getNote (0).transpose;
}

//==============================================================================
TEST (ReplacedEdits, TheStackKeepsTheNewestSeventeen)
{
    ManualSession session;
    EXPECT_FALSE (session.takeAside().isValid()) << "an empty stack gives nothing";
    EXPECT_FALSE (session.replacedEdits.isValid());

    session.setAside (juce::ValueTree());
    EXPECT_FALSE (session.replacedEdits.isValid()) << "an invalid archive changes nothing";

    for (int i = 1; i <= 18; ++i)
        session.setAside (archiveTagged (0.5 * i));
    // The eighteen pushes are tagged 0.5 to 9.0 in steps of 0.5. The newest, 9.0, is held apart,
    // and the sixteen below it run from 8.5 down to 1.0, so the limit of seventeen has dropped
    // only 0.5.
    EXPECT_EQ (tagOf (session.replacedEdits), 9.0);
    ASSERT_EQ (session.olderReplacedEdits.size(), 16u);
    EXPECT_EQ (tagOf (session.olderReplacedEdits.front()), 8.5);
    EXPECT_EQ (tagOf (session.olderReplacedEdits.back()), 1.0) << "the first one pushed is gone";

    session.setAside (juce::ValueTree());
    EXPECT_EQ (tagOf (session.replacedEdits), 9.0);

    // Taking gives the newest archive first and moves the next one up. The loop runs from 18 to 2
    // and so expects 9.0 down to 1.0, seventeen archives, after which both parts of the stack must
    // be empty.
    for (int i = 18; i >= 2; --i)
        EXPECT_EQ (tagOf (session.takeAside()), 0.5 * i);
    EXPECT_FALSE (session.replacedEdits.isValid());
    EXPECT_TRUE (session.olderReplacedEdits.empty());
}

// Each case changes a freshly analysed document in one way and asks whether the session sees
// manual edits. The answer rests on the state of the notes and not on their history: a note moved
// up by 1.0 and back down counts as unedited. Region edits and the vocal setting count as well as
// notes. Without a valid source sample rate the answer is no, while a document that has lost its
// analysis counts as edited.
TEST (ReplacedEdits, ManualEditsAreWhatDiffersFromAFreshDetection)
{
    struct Case
    {
        const char* name;
        std::function<void (ManualDocument&)> change;
        bool edited;
    };
    const Case cases[] = {
        { "as detected", [] (ManualDocument&) {}, false },
        { "no valid source", [] (ManualDocument& d) { d.source.sampleRate = 0.0; }, false },
        { "a region edit", [] (ManualDocument& d) { ASSERT_TRUE (d.setRegionEdit ({ 3.0, 3.25, 2, false })); }, true },
        { "vocal handling off", [] (ManualDocument& d) { d.regionEdits.setProperty ("vocal", false, nullptr); }, true },
        { "no analysis", [] (ManualDocument& d) { d.analysis.reset(); }, true },
        { "a transposed note", [] (ManualDocument& d) { ASSERT_TRUE (d.transpose ({ 2 }, 1.0)); }, true },
        { "a note transposed and back", [] (ManualDocument& d)
          {
              ASSERT_TRUE (d.transpose ({ 2 }, 1.0));
              ASSERT_TRUE (d.transpose ({ 2 }, -1.0));
          },
          false },
        { "a split", [] (ManualDocument& d) { ASSERT_TRUE (d.split (1, 0.75)); }, true },
        { "a shape value", [] (ManualDocument& d) { ASSERT_TRUE (d.setShape ({ 3 }, ManualDocument::Shape::gain, -3.0)); }, true },
        { "saved and loaded untouched", [] (ManualDocument& d)
          {
              // The analysis is held across the load and set again afterwards, since a document
              // without one counts as edited. Passing the archive through XML text also checks
              // that values read back from strings still compare as untouched.
              const auto analysis = d.analysis;
              ASSERT_TRUE (d.load (juce::ValueTree::fromXml (d.save().toXmlString())).wasOk());
              d.setAnalysis (analysis);
          },
          false },
        { "a deleted note", [] (ManualDocument& d) { d.notes.removeChild (1, nullptr); }, true },
    };
    for (const auto& c : cases)
    {
        ManualSession session;
        session.document.setSource (test::tenSecondTake());
        session.document.setAnalysis (test::sungAnalysis());
        c.change (session.document);
        EXPECT_EQ (session.hasManualEdits(), c.edited) << c.name;
    }
}

//==============================================================================
TEST (ReplacedEdits, RestoringSwapsTheEarlierEditsInAndSetsAsideOnlyEditedNotes)
{
    struct Case
    {
        // The longer message is expected whenever an archive is still on the stack after the
        // restore, whether it is the notes just replaced or an older set from below.
        const char* name;
        double current;    // transpose of the current first note; 0 = as detected
        bool olderRemains; // a second, older archive below the one restored
        bool currentAside;
        const char* message;
    };
    const Case cases[] = {
        { "unedited, nothing older", 0.0, false, false, "The earlier edits are back" },
        { "unedited, something older", 0.0, true, false,
          "The earlier edits are back; the ones you had are kept aside (restore again to swap)" },
        { "edited", 3.0, false, true,
          "The earlier edits are back; the ones you had are kept aside (restore again to swap)" },
    };
    for (const auto& c : cases)
    {
        ManualSession session;
        prepareSwap (session, 2.0, c.current);
        // The extra archive goes straight into the older list, below the one prepareSwap set
        // aside, so the restore must take the one with transpose 2.0 and move this one up.
        if (c.olderRemains)
            session.olderReplacedEdits.push_back (session.document.save());
        const auto identity = session.document.source;
        // Counted before the restore, which uses up the top archive. Unedited notes are not
        // pushed, so exactly this many archives must be left: with one older archive, the list
        // ends empty and that archive is the new top, 0 + 1 = 1.
        const auto older = session.olderReplacedEdits.size();

        session.restoreReplacedEdits();
        EXPECT_EQ (firstTranspose (session), 2.0) << c.name;
        EXPECT_EQ (session.statusMessage, c.message) << c.name;
        EXPECT_EQ (session.document.source.path, identity.path) << c.name << ": the current audio's identity stays";
        EXPECT_EQ (session.document.source.hash, identity.hash) << c.name;
        // The restored notes must be tied to the analysis the session holds for the current take.
        EXPECT_EQ (session.document.analysis, session.takeAnalysis) << c.name;
        EXPECT_TRUE (session.renderDirty) << c.name;
        if (c.currentAside)
            EXPECT_EQ (tagOf (session.replacedEdits), c.current) << c.name;
        else
            EXPECT_EQ (session.olderReplacedEdits.size() + (session.replacedEdits.isValid() ? 1 : 0), older) << c.name;
    }

    // Restoring again swaps back when both sets hold edits.
    ManualSession session;
    // The document starts at 3.0 with 2.0 aside. The first restore makes that 2.0 with 3.0 aside,
    // and the second brings back 3.0 with 2.0 aside. The older list stays empty, so swapping to
    // and fro does not make the stack grow.
    prepareSwap (session, 2.0, 3.0);
    session.restoreReplacedEdits();
    session.restoreReplacedEdits();
    EXPECT_EQ (firstTranspose (session), 3.0);
    EXPECT_EQ (tagOf (session.replacedEdits), 2.0);
    EXPECT_TRUE (session.olderReplacedEdits.empty());
}

TEST (ReplacedEdits, RestoringIsRefusedWhenTheEditsCannotBePlaced)
{
    ManualSession session;
    prepareSwap (session, 2.0, 3.0);
    const auto stack = session.replacedEdits;

    // Not ready, or no analysis: nothing at all.
    for (auto state : { State::idle, State::analysing, State::rendering, State::stoppedWithNotes })
    {
        session.state = state;
        session.restoreReplacedEdits();
        EXPECT_EQ (firstTranspose (session), 3.0);
        // Comparing two ValueTrees with == asks whether they refer to the same node, not whether
        // their contents match, so this also rules out the archive being taken off and replaced by
        // an equal copy.
        EXPECT_EQ (session.replacedEdits, stack);
    }
    // Without this the refusals below would come from the state and say nothing about the
    // archives.
    session.state = State::ready;

    // An archive the document cannot read stays where it is.
    auto unreadable = stack.createCopy();
    // The change is made on a deep copy because a ValueTree is a shared handle: setting the
    // property through `stack` would alter the session's own archive too.
    unreadable.setProperty ("schema", 999, nullptr);
    session.replacedEdits = unreadable;
    // Cleared first, so that an empty message afterwards shows that this refusal is silent, unlike
    // the one for a different length.
    session.statusMessage.clear();
    session.restoreReplacedEdits();
    EXPECT_EQ (session.replacedEdits, unreadable);
    EXPECT_TRUE (session.statusMessage.isEmpty());

    // Edits of audio of another length are refused with the message.
    test::BoundDocument other; // a ten-second take
    other.document.transpose ({ 1 }, 5.0);
    session.replacedEdits = other.document.save();
    session.restoreReplacedEdits();
    EXPECT_EQ (session.statusMessage,
               "The earlier edits were made on audio of a different length; they cannot be placed on this audio.");
    EXPECT_EQ (firstTranspose (session), 3.0);
    // Contents are compared here, because save() builds a new tree that could never be the same
    // node.
    EXPECT_TRUE (session.replacedEdits.isEquivalentTo (other.document.save()));
}

TEST (ReplacedEdits, EditsMadeWithAnotherAlgorithmComeBackAfterTheTakeIsAnalysedAgain)
{
    ManualSession session;
    prepareSwap (session, 2.0, 3.0);
    ASSERT_EQ (session.document.appliedAlgorithm(), AlgorithmKind::soloMelody);

    // The set-aside edits were made as General.
    auto earlier = session.replacedEdits.createCopy();
    {
        // Loading into a scratch document and saving it again changes the requested algorithm and
        // keeps the transpose of 2.0, which is looked for after the new analysis.
        ManualDocument scratch;
        ASSERT_TRUE (scratch.load (earlier).wasOk());
        scratch.algorithmState.requested = AlgorithmKind::general;
        earlier = scratch.save();
    }
    session.replacedEdits = earlier;
    // The restore cannot finish at once, because the edits need an analysis by their own
    // algorithm. The archive waits in pendingRestore while the job runs, the current edits take
    // its place on the stack, and the backup keeps the former top.
    session.restoreReplacedEdits();
    EXPECT_TRUE (session.reanalysisPending);
    EXPECT_EQ (session.pendingRestore, earlier);
    EXPECT_EQ (tagOf (session.replacedEdits), 3.0) << "the current edits went aside";
    ASSERT_NE (session.analysisJob, nullptr);
    EXPECT_EQ (session.state, State::analysing);
    EXPECT_TRUE (session.replacedEditsBackup == earlier);

    // Once the job's result is bound, the waiting archive is applied to the new notes and
    // pendingRestore is emptied.
    test::pumpUntilSettled (session);
    ASSERT_EQ (session.state, State::ready);
    EXPECT_EQ (session.document.algorithmState.requested, AlgorithmKind::general);
    EXPECT_EQ (firstTranspose (session), 2.0);
    EXPECT_FALSE (session.pendingRestore.isValid());
    EXPECT_FALSE (session.reanalysisPending);
    EXPECT_EQ (session.statusMessage, "The earlier edits are back, analysed as General (Algorithm menu: restore earlier edits)");
}

//==============================================================================
TEST (ReplacedEdits, AnotherEngineReanalysesAndSetsAsideOnlyManualEdits)
{
    struct Case
    {
        const char* name;
        double current;
        bool setAside;
    };
    const Case cases[] = { { "unedited", 0.0, false }, { "edited", 1.0, true } };
    for (const auto& c : cases)
    {
        ManualSession session;
        session.setProcessingRate (44100.0);
        test::bindSungTake (session);
        ASSERT_EQ (session.document.algorithmState.requested, AlgorithmKind::automatic);
        if (c.current != 0.0)
            ASSERT_TRUE (session.document.transpose ({ session.document.getNote (0).id }, c.current));

        // The same engine only stores the request.
        session.requestAlgorithm (AlgorithmKind::soloMelody);
        EXPECT_EQ (session.document.algorithmState.requested, AlgorithmKind::soloMelody) << c.name;
        EXPECT_EQ (session.analysisJob, nullptr) << c.name;
        // Saved after the request for soloMelody, since an archive carries the requested
        // algorithm: one taken earlier would still say automatic and would not match what is set
        // aside.
        const auto before = session.document.save();

        session.requestAlgorithm (AlgorithmKind::general);
        ASSERT_NE (session.analysisJob, nullptr) << c.name;
        EXPECT_TRUE (session.reanalysisPending) << c.name;
        // Edits go aside when the analysis is requested, not when its result arrives, which is why
        // abandoning the analysis has to undo it.
        EXPECT_EQ (session.replacedEdits.isValid(), c.setAside) << c.name;
        EXPECT_EQ (session.document.algorithmState.requested, AlgorithmKind::soloMelody) << c.name << ": not until bound";

        // Asking again while it runs does nothing.
        const auto* job = session.analysisJob.get();
        // A third algorithm is asked for, so a request that got through would show as another job
        // here, or as rhythmic in place of general once the session settles.
        session.requestAlgorithm (AlgorithmKind::rhythmic);
        EXPECT_EQ (session.analysisJob.get(), job) << c.name;

        test::pumpUntilSettled (session);
        EXPECT_EQ (session.document.algorithmState.requested, AlgorithmKind::general) << c.name;
        EXPECT_EQ (session.replacedEdits.isValid(), c.setAside) << c.name;
        if (c.setAside)
        {
            EXPECT_TRUE (session.replacedEdits.isEquivalentTo (before)) << c.name;
            EXPECT_EQ (session.statusMessage, "Analysed again as General (Algorithm menu: restore earlier edits)");
        }
    }

    // Cancelling the re-analysis puts the stack back as it was.
    ManualSession session;
    session.setProcessingRate (44100.0);
    test::bindSungTake (session);
    ASSERT_TRUE (session.document.transpose ({ session.document.getNote (0).id }, 1.0));
    session.requestAlgorithm (AlgorithmKind::general);
    ASSERT_TRUE (session.replacedEdits.isValid());
    // The job is dropped before the session is told to abandon the analysis. The stack was empty
    // before the request, so putting it back means no archive is left.
    session.analysisJob.reset();
    session.abandonReanalysis();
    EXPECT_FALSE (session.replacedEdits.isValid());
}

TEST (ReplacedEdits, ADifferentRecordingImportedOverEditsSetsThemAside)
{
    // Gives the imported take another id, hash and length, so that it does not pass for the
    // recording the notes were made on.
    const auto otherPerformance = [] (SourceAsset& asset)
    {
        asset.id = "other.wav";
        asset.hash = "0000000000000002";
        asset.length -= 4410;
    };
    struct Case
    {
        const char* name;
        bool edited;
        const char* message;
    };
    const Case cases[] = {
        { "edited", true,
          "A different recording was imported; the earlier edits are kept aside (Algorithm menu: Restore earlier edits)" },
        { "unedited", false, "" },
    };
    for (const auto& c : cases)
    {
        ManualSession session;
        test::bindSungTake (session);
        if (c.edited)
            ASSERT_TRUE (session.document.transpose ({ session.document.getNote (0).id }, 1.0));
        const auto before = session.document.save();

        session.userImport = true;
        // The import is set up by hand, with the flag for a user's import and a job that already
        // has its result, so a single pump binds the new take.
        session.analysisJob = test::endedWith (test::sungTakeAs (otherPerformance));
        session.pump();
        EXPECT_EQ (session.document.source.hash, "0000000000000002") << c.name;
        EXPECT_EQ (session.statusMessage, c.message) << c.name;
        EXPECT_EQ (session.replacedEdits.isValid(), c.edited) << c.name;
        if (c.edited)
            EXPECT_TRUE (session.replacedEdits.isEquivalentTo (before)) << c.name;
        // The edits live on only in the archive: the new recording starts with notes as detected,
        // even when the old ones were edited.
        EXPECT_FALSE (session.hasManualEdits()) << c.name << ": fresh notes";
    }
}
} // namespace
} // namespace kelmora::manual
