/*
 * Tests the bridge without real MIDI or real time: the fixture hands it fake ports that log what
 * it sends and a clock that moves when a test sets it. A test plays both the timer, by calling
 * timerCallback(), and the remote script, by delivering encoded replies, then checks the log and
 * the bridge's state. Most seek tests must first complete a ping and its reply, because seeks are
 * refused until then. Two tests outside the fixture use the default ports and the processors that
 * share one bridge.
 */
#include "processor/FLStudioBridge.h"
#include "processor/PluginProcessor.h"
#include "processor/VirtualMidiPorts.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace kelmora::host;

// What the fake ports saw; shared with the test because the bridge owns the ports.
struct PortLog
{
    // The two created flags are set by a test before it builds the bridge; the remaining fields
    // are written by the fake ports.
    bool inputCreated = true;
    bool outputCreated = true;
    bool inputStarted = false;
    bool closed = false;
    std::vector<BridgeMessage> sent;
};

class FakePorts final : public BridgeMidiPorts
{
public:
    explicit FakePorts (std::shared_ptr<PortLog> logToUse) : log (std::move (logToUse)) {}

    // The callback is not kept, since deliver() calls the bridge's MIDI handler directly.
    void open (juce::MidiInputCallback&) override {}
    bool hasInput() const override { return log->inputCreated; }
    bool hasOutput() const override { return log->outputCreated; }
    void startInput() override { log->inputStarted = true; }
    void close() override { log->closed = true; }

    void send (const juce::MidiMessage& message) override
    {
        const auto decoded = decodeBridgeMessage (message.getRawData(), message.getRawDataSize());
        // ASSERT leaves just this function, so a malformed message fails the test and is not
        // logged, while the test body runs on.
        ASSERT_TRUE (decoded.has_value()) << "the bridge sent a malformed message";
        log->sent.push_back (*decoded);
    }

private:
    std::shared_ptr<PortLog> log;
};

// The bridge owns the clock, so the time itself is shared with the fixture, which can then move it
// after the bridge is built.
struct ManualClock final : public BridgeClock
{
    explicit ManualClock (std::shared_ptr<std::atomic<double>> time) : now (std::move (time)) {}
    double nowMs() const override { return now->load(); }
    std::shared_ptr<std::atomic<double>> now;
};

class BridgeFixture : public ::testing::Test
{
protected:
    std::shared_ptr<PortLog> log = std::make_shared<PortLog>();
    // Tests use absolute times counted from this start: 10,050 is 50 ms after a seek sent at the
    // outset.
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>> (10'000.0);

    // The first message carries the id after firstId, so with the default the first ping is 101.
    std::unique_ptr<FLStudioBridge> makeBridge (std::uint32_t firstId = 100)
    {
        return std::make_unique<FLStudioBridge> (std::make_unique<FakePorts> (log),
                                                 std::make_unique<ManualClock> (now),
                                                 firstId);
    }

    void setTime (double ms) { now->store (ms); }

    // Goes through the real encoder, so the bridge has to decode and check the bytes as it would
    // those from a port.
    static void deliver (FLStudioBridge& bridge, BridgeCommand command, std::uint32_t id, std::uint64_t value = 0)
    {
        const auto bytes = encodeBridgeMessage ({ command, id, value });
        bridge.handleIncomingMidiMessage (nullptr, juce::MidiMessage (bytes.data(), (int) bytes.size()));
    }

    // A bridge that has pinged once and heard the matching reply at the current time.
    std::unique_ptr<FLStudioBridge> makeRespondingBridge()
    {
        auto bridge = makeBridge();
        // The tick must come first: the reply has to carry the id of a ping already sent.
        bridge->timerCallback();
        deliver (*bridge, BridgeCommand::pingReply, lastSent().id);
        EXPECT_TRUE (bridge->isResponding());
        // Removes the ping, so that the log starts empty for the test.
        log->sent.clear();
        return bridge;
    }

    BridgeMessage lastSent() const
    {
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The default message below keeps back() from being called on an empty vector.
        EXPECT_FALSE (log->sent.empty());
        return log->sent.empty() ? BridgeMessage {} : log->sent.back();
    }

    // Leaves out pings, so that a tick that also pings does not disturb the seek counts.
    std::vector<BridgeMessage> sentSeeks() const
    {
        std::vector<BridgeMessage> seeks;
        for (const auto& m : log->sent)
            if (m.command == BridgeCommand::seek)
                seeks.push_back (m);
        return seeks;
    }
};

TEST_F (BridgeFixture, OpensPortsStartsTimerAndPingsOnFirstTick)
{
    auto bridge = makeBridge (41);
    EXPECT_TRUE (log->inputStarted);
    EXPECT_TRUE (bridge->isTimerRunning());
    EXPECT_FALSE (bridge->isResponding());

    bridge->timerCallback();
    ASSERT_EQ (log->sent.size(), 1u);
    // The extra parentheses keep the macro from splitting the braced message at its commas.
    EXPECT_EQ (log->sent[0], (BridgeMessage { BridgeCommand::ping, 42, 0 }));

    // The log outlives the bridge, so closing the ports on destruction can still be seen.
    bridge.reset();
    EXPECT_TRUE (log->closed);
}

TEST_F (BridgeFixture, IdsWrapFromTheLargestToOne)
{
    auto bridge = makeBridge (maxBridgeId);
    bridge->timerCallback();
    EXPECT_EQ (lastSent().id, 1u);
}

TEST_F (BridgeFixture, StaysInertWhenAPortIsMissing)
{
    for (const auto& [input, output] : { std::pair { false, true }, { true, false }, { false, false } })
    {
        // A fresh log for each combination, set up before the bridge is built because the bridge
        // decides at construction whether to start its input and timer.
        log = std::make_shared<PortLog>();
        log->inputCreated = input;
        log->outputCreated = output;
        auto bridge = makeBridge();

        EXPECT_FALSE (bridge->isTimerRunning());
        EXPECT_FALSE (log->inputStarted);
        // Even a tick by hand must send no ping. The reply below uses 101, the id that a first
        // ping would have had, so a mismatched id is not what makes it ineffective.
        bridge->timerCallback();
        deliver (*bridge, BridgeCommand::pingReply, 101);
        EXPECT_FALSE (bridge->isResponding());
        EXPECT_FALSE (bridge->requestSeek (1000, true));
        EXPECT_TRUE (log->sent.empty()) << "input " << input << " output " << output;
    }
}

TEST (FLStudioBridgeSystemPorts, WithoutASequencerTheBridgeIsInert)
{
    // On a machine without a MIDI sequencer (as in CI containers) the ports cannot be
    // made; the bridge must then neither fail nor claim to work.
    FLStudioBridge bridge;
    const bool bothPorts = bridge.hasInputPort() && bridge.hasOutputPort();
    // Holds on machines with and without a sequencer: the timer runs exactly when both ports
    // exist. The two checks below hold either way, as no ping has been answered.
    EXPECT_EQ (bridge.isTimerRunning(), bothPorts);
    EXPECT_FALSE (bridge.isResponding());
    EXPECT_FALSE (bridge.requestSeek (1000, true));
}

TEST_F (BridgeFixture, PingsOncePerSecond)
{
    auto bridge = makeBridge();
    bridge->timerCallback();
    // 999 ms after the first ping is too early; at 11,000 the full second has passed and the next
    // ping is due.
    setTime (10'999.0);
    bridge->timerCallback();
    EXPECT_EQ (log->sent.size(), 1u);

    setTime (11'000.0);
    bridge->timerCallback();
    ASSERT_EQ (log->sent.size(), 2u);
    EXPECT_EQ (log->sent[1], (BridgeMessage { BridgeCommand::ping, 102, 0 }));
}

TEST_F (BridgeFixture, OnlyTheLatestPingReplyCounts)
{
    auto bridge = makeBridge();
    bridge->timerCallback(); // ping 101
    setTime (11'000.0);
    bridge->timerCallback(); // ping 102

    // Ping 102 has replaced 101, so the late reply is stale. Id 0 is skipped by the id counter,
    // and the third message has the right id but is a ping, not a reply.
    deliver (*bridge, BridgeCommand::pingReply, 101);
    deliver (*bridge, BridgeCommand::pingReply, 0);
    deliver (*bridge, BridgeCommand::ping, 102);
    EXPECT_FALSE (bridge->isResponding()) << "stale, foreign or echoed messages";

    deliver (*bridge, BridgeCommand::pingReply, 102);
    EXPECT_TRUE (bridge->isResponding());

    // The reply arrived at 11,000 and counts for less than 3500 ms. No tick runs between these
    // checks, so the state follows from the clock at the moment of asking.
    setTime (11'000.0 + 3499.0);
    EXPECT_TRUE (bridge->isResponding());
    setTime (11'000.0 + 3500.0);
    EXPECT_FALSE (bridge->isResponding());
}

TEST_F (BridgeFixture, IgnoresDamagedReplies)
{
    auto bridge = makeBridge();
    bridge->timerCallback();
    auto bytes = encodeBridgeMessage ({ BridgeCommand::pingReply, 101, 0 });
    // Flips one bit of the checksum. Command and id match the outstanding ping, so the damage is
    // the one reason to ignore this reply.
    bytes[15] ^= 0x01;
    bridge->handleIncomingMidiMessage (nullptr, juce::MidiMessage (bytes.data(), (int) bytes.size()));
    bridge->handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, 0.5f));
    EXPECT_FALSE (bridge->isResponding());
}

TEST_F (BridgeFixture, RefusesSeeksWhileTheScriptDoesNotAnswer)
{
    auto bridge = makeBridge();
    bridge->timerCallback();
    // The ping has gone out but has no answer yet; asking for an immediate seek does not get round
    // that.
    EXPECT_FALSE (bridge->requestSeek (1000, true));
    EXPECT_TRUE (sentSeeks().empty());
}

TEST_F (BridgeFixture, RefusesTargetsBeyondADay)
{
    auto bridge = makeRespondingBridge();
    // 86,400,000 ms is 24 hours and still allowed. The refused target leaves nothing behind: the
    // single seek logged is the accepted one.
    EXPECT_FALSE (bridge->requestSeek (86'400'001, true));
    EXPECT_TRUE (bridge->requestSeek (86'400'000, true));
    ASSERT_EQ (sentSeeks().size(), 1u);
    EXPECT_EQ (sentSeeks()[0].value, 86'400'000u);
}

TEST_F (BridgeFixture, ThrottlesSeeksToTheNewestTargetEvery50Ms)
{
    auto bridge = makeRespondingBridge();
    EXPECT_TRUE (bridge->requestSeek (1000, false));
    ASSERT_EQ (sentSeeks().size(), 1u) << "the first seek goes out at once";

    setTime (10'010.0);
    // True means accepted, not sent. This target waits for the throttle, and 5000 replaces it 10
    // ms later, so 4000 is never sent.
    EXPECT_TRUE (bridge->requestSeek (4000, false));
    setTime (10'020.0);
    EXPECT_TRUE (bridge->requestSeek (5000, false));
    EXPECT_EQ (sentSeeks().size(), 1u);

    setTime (10'049.0);
    bridge->timerCallback();
    EXPECT_EQ (sentSeeks().size(), 1u);

    setTime (10'050.0);
    bridge->timerCallback();
    EXPECT_EQ (sentSeeks().size(), 2u) << "due exactly 50 ms after the previous seek";
    setTime (10'090.0);
    bridge->timerCallback();
    ASSERT_EQ (sentSeeks().size(), 2u) << "sent once, not repeated";
    EXPECT_EQ (sentSeeks()[1].value, 5000u);
    EXPECT_NE (sentSeeks()[1].id, sentSeeks()[0].id);
}

TEST_F (BridgeFixture, ImmediateSeeksSkipTheThrottle)
{
    auto bridge = makeRespondingBridge();
    EXPECT_TRUE (bridge->requestSeek (1000, false));
    setTime (10'010.0);
    // Just 10 ms after the previous seek, where a throttled request would have to wait until
    // 10,050.
    EXPECT_TRUE (bridge->requestSeek (2000, true));
    ASSERT_EQ (sentSeeks().size(), 2u);
    EXPECT_EQ (sentSeeks()[1].value, 2000u);
}

TEST_F (BridgeFixture, DropsAWaitingSeekWhenTheScriptFallsSilent)
{
    auto bridge = makeRespondingBridge(); // reply heard at 10,000 ms
    ASSERT_TRUE (bridge->requestSeek (1000, true));
    setTime (10'020.0);
    ASSERT_TRUE (bridge->requestSeek (2000, false)); // waits for the throttle

    // The next tick comes 3.5 s after the last reply: it pings and drops the seek.
    setTime (13'500.0);
    bridge->timerCallback();
    EXPECT_FALSE (bridge->isResponding());

    // The script answers that ping; the dropped seek must not go out after all.
    setTime (14'000.0);
    deliver (*bridge, BridgeCommand::pingReply, lastSent().id);
    ASSERT_TRUE (bridge->isResponding());
    // The tick on which a seek that was still waiting would go out, since the script answers again
    // and the 50 ms are long over.
    bridge->timerCallback();

    ASSERT_EQ (sentSeeks().size(), 1u);
    EXPECT_EQ (sentSeeks()[0].value, 1000u);
}

TEST_F (BridgeFixture, ConfirmsOnlyTheLastSeek)
{
    auto bridge = makeRespondingBridge();
    EXPECT_TRUE (bridge->isLastSeekAnswered()) << "nothing in flight yet";
    EXPECT_FALSE (bridge->readSeekConfirmation().has_value());

    ASSERT_TRUE (bridge->requestSeek (1000, true));
    // Taken before the second request, which makes this id outdated.
    const auto older = sentSeeks().back().id;
    ASSERT_TRUE (bridge->requestSeek (2000, true));
    const auto newest = sentSeeks().back().id;
    EXPECT_FALSE (bridge->isLastSeekAnswered());

    deliver (*bridge, BridgeCommand::seekDone, older, 1000);
    EXPECT_FALSE (bridge->isLastSeekAnswered());
    EXPECT_FALSE (bridge->readSeekConfirmation().has_value());

    // The encoder writes the oversized value, but decoding refuses it, so the seek stays
    // unanswered although the id is right.
    deliver (*bridge, BridgeCommand::seekDone, newest, 86'400'001);
    EXPECT_FALSE (bridge->isLastSeekAnswered()) << "a value beyond a day is ignored entirely";

    // Moves the clock on from the request, so that the time in the confirmation can be told apart
    // as that of the arrival. The value is converted from milliseconds: 86,400,000 becomes
    // 86,400.0 seconds.
    setTime (10'500.0);
    deliver (*bridge, BridgeCommand::seekDone, newest, 86'400'000);
    EXPECT_TRUE (bridge->isLastSeekAnswered());
    EXPECT_FALSE (bridge->wasLastSeekRejected());
    const auto confirmation = bridge->readSeekConfirmation();
    ASSERT_TRUE (confirmation.has_value());
    EXPECT_DOUBLE_EQ (confirmation->seconds, 86'400.0);
    EXPECT_DOUBLE_EQ (confirmation->atMs, 10'500.0);
}

TEST_F (BridgeFixture, ReportsARefusedSeekUntilTheNextOne)
{
    auto bridge = makeRespondingBridge();
    ASSERT_TRUE (bridge->requestSeek (1000, true));
    deliver (*bridge, BridgeCommand::seekRejected, sentSeeks().back().id);
    // A refusal counts as an answer, so waiting ends, but it yields no confirmed position.
    EXPECT_TRUE (bridge->isLastSeekAnswered());
    EXPECT_TRUE (bridge->wasLastSeekRejected());
    EXPECT_FALSE (bridge->readSeekConfirmation().has_value());

    setTime (10'100.0);
    ASSERT_TRUE (bridge->requestSeek (2000, true));
    // Sending a new seek clears the refusal at once, before any answer to it.
    EXPECT_FALSE (bridge->wasLastSeekRejected());
    EXPECT_EQ (sentSeeks().size(), 2u) << "a refused seek is not retried";
}

} // namespace

// Checks the shared bridge's lifetime: each processor that has fetched it keeps it alive, and it
// goes away with the last of them.
TEST (FLStudioBridgeSharing, OneBridgeServesEveryProcessorInTheProcess)
{
    auto first = std::make_unique<KelmoraAudioProcessor>();
    auto second = std::make_unique<KelmoraAudioProcessor>();

    auto bridge = first->getFLStudioBridge();
    ASSERT_NE (bridge, nullptr);
    EXPECT_EQ (first->getFLStudioBridge(), bridge);  // kept by the processor
    EXPECT_EQ (second->getFLStudioBridge(), bridge); // shared, not a second pair of ports

    // Without a sequencer the ports cannot be made and the bridge stays inert.
    std::weak_ptr<kelmora::host::FLStudioBridge> watch = bridge;
    // The test's own reference has to go first, or it would keep the bridge alive after both
    // processors are gone.
    bridge.reset();
    first.reset();
    EXPECT_FALSE (watch.expired()); // the second processor still holds it
    second.reset();
    EXPECT_TRUE (watch.expired());
}
