/*
 * Checks the two settings slots that ABCompare keeps in a child node of the processor's state
 * tree. A test sets parameters, calls select or store, then compares the live parameter values and
 * the raw node with what it expects. A switch first stores the current settings in the slot being
 * left, then recalls the other slot if it exists. The last test repeats the switches while a
 * second thread saves and reloads the processor state.
 */
#include "processor/ABCompare.h"
#include "processor/ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kelmora::presets;
using namespace kelmora::test;

namespace
{
class ABCompareTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse. The processor and the lock must
    // stay above ab, which is constructed from both.
    KelmoraAudioProcessor processor;
    juce::CriticalSection lock;
    ABCompare ab { processor.apvts, lock };

    float value (const char* id) const { return parameterValue (processor, id); }
    void set (const char* id, float v) { setParameter (processor, id, v); }
    // Looks the node up afresh and gives an invalid tree if it is missing. Unlike isOnB, it does
    // not add the node.
    juce::ValueTree node() const { return processor.apvts.state.getChildWithName (kNode); }
};
} // namespace

TEST_F (ABCompareTest, AskingAddsAnEmptyNodeAndSelectingTheActiveSlotChangesNothing)
{
    // Must come before isOnB, because that call adds the node.
    ASSERT_FALSE (node().isValid());
    EXPECT_FALSE (ab.isOnB());
    ASSERT_TRUE (node().isValid());
    EXPECT_EQ (node().getNumChildren(), 0);
    EXPECT_EQ (node().getNumProperties(), 0);
    EXPECT_EQ (processor.apvts.state.indexOf (node()), processor.apvts.state.getNumChildren() - 1);

    ab.select (false);
    EXPECT_EQ (node().getNumChildren(), 0); // not even A was stored
    EXPECT_FALSE (node().hasProperty (kActive));
}

TEST_F (ABCompareTest, TheFirstSwitchStoresAAndKeepsTheSettings)
{
    set ("humanize", 40.0f);
    set ("key", 2.0f);
    ab.select (true);

    EXPECT_TRUE (ab.isOnB());
    EXPECT_EQ (node()[kActive].toString(), "B");
    const auto a = node().getChildWithName (kA);
    ASSERT_TRUE (a.isValid());
    EXPECT_FALSE (node().getChildWithName (kB).isValid());
    EXPECT_EQ ((double) a["humanize"], 40.0);
    EXPECT_EQ ((double) a["key"], 2.0);
    EXPECT_TRUE (a["humanize"].isDouble());
    // The two parameters left out are bypass and liveMode, hence the 2.
    EXPECT_EQ (a.getNumProperties(), processor.getParameters().size() - 2);
    EXPECT_FALSE (a.hasProperty ("bypass"));
    EXPECT_FALSE (a.hasProperty ("liveMode"));
    EXPECT_EQ (value ("humanize"), 40.0f); // B was empty: the settings stay

    // Settings made on B; back to A stores them as B and recalls A.
    set ("humanize", 70.0f);
    set ("key", 11.0f);
    ab.select (false);
    EXPECT_FALSE (ab.isOnB());
    EXPECT_EQ (value ("humanize"), 40.0f);
    EXPECT_EQ (value ("key"), 2.0f);
    // Proves the order inside select: had A's 40 been recalled before B was stored, this would
    // read 40 instead of 70.
    EXPECT_EQ ((double) node().getChildWithName (kB)["humanize"], 70.0);

    ab.select (true);
    EXPECT_EQ (value ("humanize"), 70.0f);
    EXPECT_EQ (value ("key"), 11.0f);
    EXPECT_EQ (node().getNumChildren(), 2); // each slot is replaced, never duplicated
}

TEST_F (ABCompareTest, BypassAndLiveModeAreNeverStoredOrRecalled)
{
    ab.select (true);
    set ("bypass", 1.0f);
    set ("liveMode", 1.0f);
    ab.select (false);
    EXPECT_EQ (value ("bypass"), 1.0f);
    EXPECT_EQ (value ("liveMode"), 1.0f);

    // Even a slot that carries them (written by hand or by another program) does not recall them.
    auto b = node().getChildWithName (kB);
    // A ValueTree is a handle to shared data, so writing through b changes the slot inside the
    // processor's state.
    b.setProperty ("bypass", 0.0, nullptr);
    b.setProperty ("liveMode", 0.0, nullptr);
    ab.select (true);
    EXPECT_EQ (value ("bypass"), 1.0f);
    EXPECT_EQ (value ("liveMode"), 1.0f);
    EXPECT_FALSE (node().getChildWithName (kA).hasProperty ("bypass"));
}

TEST_F (ABCompareTest, AnOldSlotTurnsTheLaterParametersOffAndIgnoresUnknownOnes)
{
    // Non-zero values, so that a parameter turned off by the old slot shows up as a change to 0.
    set ("godMode", 80.0f);
    set ("ultraRetune", 5.0f);
    set ("sharpNoteJumps", 1.0f);
    set ("autoVocalRange", 1.0f);
    set ("formantShift", 2.0f);

    // An old state: slot B written before the later parameters existed.
    juce::ValueTree oldB (kB);
    oldB.setProperty ("humanize", 25.0, nullptr);
    oldB.setProperty ("retiredParameter", 3.0, nullptr);
    processor.apvts.state.getOrCreateChildWithName (kNode, nullptr).appendChild (oldB, nullptr);

    // Stores A with 80, 5, 1 and 1 before the old B is recalled, which is why the switch back can
    // restore them.
    ab.select (true);
    EXPECT_EQ (value ("godMode"), 0.0f);
    EXPECT_EQ (value ("ultraRetune"), 0.0f);
    EXPECT_EQ (value ("sharpNoteJumps"), 0.0f);
    EXPECT_EQ (value ("autoVocalRange"), 0.0f);
    EXPECT_EQ (value ("humanize"), 25.0f);
    EXPECT_EQ (value ("formantShift"), 2.0f); // not in the slot: kept

    ab.select (false); // A knew them all
    EXPECT_EQ (value ("godMode"), 80.0f);
    EXPECT_EQ (value ("autoVocalRange"), 1.0f);
}

TEST_F (ABCompareTest, CopyingIntoTheInactiveSlotAndSwitchingGivesTheSameSettings)
{
    set ("retuneSpeed", 123.0f);
    set ("tuningA4", 432.5f);
    set ("scale", 4.0f);
    // Writes the current settings to B while A stays active. The 10 set next therefore belongs to
    // A, and the following select stores it there.
    ab.store (kB);
    set ("retuneSpeed", 10.0f);
    ab.select (true);
    EXPECT_EQ (value ("retuneSpeed"), 123.0f);
    EXPECT_FLOAT_EQ (value ("tuningA4"), 432.5f);
    EXPECT_EQ (value ("scale"), 4.0f);
    ab.select (false);
    EXPECT_EQ (value ("retuneSpeed"), 10.0f);
}

TEST_F (ABCompareTest, AnyOtherActiveValueCountsAsA)
{
    // The comparison is case-sensitive: a lower-case "b" does not select B.
    processor.apvts.state.getOrCreateChildWithName (kNode, nullptr).setProperty (kActive, "b", nullptr);
    EXPECT_FALSE (ab.isOnB());
}

TEST (ABCompareAndHostState, AStateSavedOrLoadedDuringSwitchesIsNeverHalfChanged)
{
    // The host saves and reloads the state on its own thread while the user
    // switches slots. Every saved state must pair the active slot with that
    // slot's settings: A holds humanize 10, B holds 90.
    KelmoraAudioProcessor processor;
    // The fixture's ab has a lock of its own, so this test goes through the processor's member
    // instead.
    auto& ab = processor.abCompare;
    setParameter (processor, "humanize", 10.0f);
    ab.select (true);
    setParameter (processor, "humanize", 90.0f);
    ab.select (false);

    std::atomic<bool> done { false };
    std::atomic<int> mismatches { 0 }, saves { 0 };
    std::thread host ([&] {
        juce::MemoryBlock block;
        // Runs until the switches are over, but for at least 50 passes, so a quick main loop still
        // leaves enough saves to judge.
        for (int i = 0; ! done.load() || i < 50; ++i)
        {
            processor.getStateInformation (block);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            const auto tree = juce::ValueTree::fromXml (*xml);
            const bool onB = tree.getChildWithName (kNode)[kActive].toString() == "B";
            const auto humanize = (double) tree.getChildWithProperty ("id", "humanize")["value"];
            if (humanize != (onB ? 90.0 : 10.0))
                ++mismatches;
            ++saves;
            // Every second pass loads the state it has just saved, which may be older than the
            // latest switch.
            if (i % 2 == 1)
                processor.setStateInformation (block.getData(), (int) block.getSize());
        }
    });

    for (int i = 0; i < 2000; ++i)
        ab.select (i % 2 == 0);
    // Must be set before the join, or the host loop would not end.
    done = true;
    host.join();

    EXPECT_EQ (mismatches.load(), 0) << "of " << saves.load() << " saved states";
    // The last select asks for A, but a later reload may bring B back. The check is therefore on
    // the pairing, not on a fixed slot.
    const bool onB = ab.isOnB();
    EXPECT_EQ (parameterValue (processor, "humanize"), onB ? 90.0f : 10.0f);
}
