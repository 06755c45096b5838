#include "processor/FLStudioBridge.h"

#include "manual/session/MessageThreadPause.h"
#include "processor/VirtualMidiPorts.h"

namespace kelmora::host
{
namespace
{
constexpr int timerIntervalMs = 33;
constexpr double pingIntervalMs = 1000.0;
constexpr double seekIntervalMs = 50.0;
constexpr double replyTimeoutMs = 3500.0;
constexpr int confirmationTries = 4;

std::uint32_t randomFirstId()
{
    return static_cast<std::uint32_t> (juce::Random::getSystemRandom().nextInt()) & maxBridgeId;
}
} // namespace

FLStudioBridge::FLStudioBridge()
    : FLStudioBridge (std::make_unique<VirtualMidiPorts>(), makeSystemBridgeClock(), randomFirstId())
{
}

FLStudioBridge::FLStudioBridge (std::unique_ptr<BridgeMidiPorts> portsToUse,
                                std::unique_ptr<BridgeClock> clockToUse,
                                std::uint32_t firstId)
    : ports (std::move (portsToUse)),
      clock (std::move (clockToUse)),
      nextId (firstId & maxBridgeId)
{
    ports->open (*this);

    // Without both ports the bridge stays inert: no timer, nothing sent. The
    // interface shows the ports as unavailable; no dialog.
    if (! portsOpen())
        return;

    ports->startInput();
    startTimer (timerIntervalMs);
}

FLStudioBridge::~FLStudioBridge()
{
    {
        // The last owner may be a processor deleted on a host's thread: wait for a
        // tick that is running before the members go.
        const manual::MessageThreadPause pause;
        stopTimer();
    }
    // Closing the input waits for a reply being delivered, so no callback can
    // reach the members below once this returns.
    ports->close();
}

bool FLStudioBridge::portsOpen() const
{
    return ports->hasInput() && ports->hasOutput();
}

void FLStudioBridge::send (BridgeCommand command, std::uint32_t id, std::uint64_t value)
{
    if (! ports->hasOutput())
        return;

    const auto bytes = encodeBridgeMessage ({ command, id, value });
    ports->send (juce::MidiMessage (bytes.data(), static_cast<int> (bytes.size())));
}

std::uint32_t FLStudioBridge::takeNextId()
{
    nextId = nextBridgeId (nextId);
    return nextId;
}

bool FLStudioBridge::requestSeek (std::uint64_t targetMs, bool immediate)
{
    if (! isResponding() || targetMs > maxBridgeValue)
    {
        seekPending = false;
        return false;
    }

    pendingSeekMs = targetMs;
    seekPending = true;

    const auto now = clock->nowMs();
    if (immediate || now - lastSeekSentMs >= seekIntervalMs)
        sendPendingSeek (now);

    return true;
}

void FLStudioBridge::sendPendingSeek (double now)
{
    const auto id = takeNextId();
    // Stored before the message leaves, so that the reply can never arrive first.
    lastSeekId.exchange (id);
    lastSeekRejected.store (false);
    send (BridgeCommand::seek, id, pendingSeekMs);
    seekPending = false;
    lastSeekSentMs = now;
}

bool FLStudioBridge::isResponding() const
{
    if (! portsOpen())
        return false;

    const auto lastReply = lastReplyMs.load();
    return lastReply >= 0 && clock->nowMs() - lastReply < replyTimeoutMs;
}

void FLStudioBridge::timerCallback()
{
    if (! portsOpen())
        return;

    const auto now = clock->nowMs();

    if (now - lastPingMs >= pingIntervalMs)
    {
        const auto id = takeNextId();
        lastPingId.exchange (id);
        send (BridgeCommand::ping, id, 0);
        lastPingMs = now;
    }

    if (seekPending && now - lastSeekSentMs >= seekIntervalMs)
    {
        if (isResponding())
            sendPendingSeek (now);
        else
            seekPending = false; // the script stopped answering: drop the seek
    }
}

void FLStudioBridge::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto decoded = decodeBridgeMessage (message.getRawData(), message.getRawDataSize());

    // Our ids are never 0, so an id of 0 can only be foreign; it must not match the
    // initial lastPingId or lastSeekId before the first ping or seek.
    if (! decoded.has_value() || decoded->id == 0)
        return;

    switch (decoded->command)
    {
        case BridgeCommand::pingReply:
            if (decoded->id == lastPingId.load())
                lastReplyMs.store (clock->nowMs());
            break;

        case BridgeCommand::seekDone:
        case BridgeCommand::seekRejected:
            if (decoded->id != lastSeekId.load())
                break; // answer to an older seek

            lastSeekRejected.store (decoded->command == BridgeCommand::seekRejected);
            answeredSeekId.store (decoded->id);

            if (decoded->command == BridgeCommand::seekDone)
                publishConfirmation (static_cast<double> (decoded->value) / 1000.0, clock->nowMs());
            break;

        case BridgeCommand::ping:
        case BridgeCommand::seek:
            break; // our own commands coming back
    }
}

void FLStudioBridge::publishConfirmation (double seconds, double now)
{
    confirmSequence.fetch_add (1); // odd: being written
    confirmedSeconds.store (seconds);
    confirmedAtMs.store (now);
    confirmSequence.fetch_add (1);
}

std::optional<FLStudioBridge::SeekConfirmation> FLStudioBridge::readSeekConfirmation() const
{
    for (int attempt = 0; attempt < confirmationTries; ++attempt)
    {
        const auto before = confirmSequence.load();
        if (before == 0 || (before & 1) != 0)
            continue;

        const SeekConfirmation confirmation { confirmedSeconds.load(), confirmedAtMs.load() };
        if (confirmSequence.load() == before)
            return confirmation;
    }
    return std::nullopt;
}

bool FLStudioBridge::hasInputPort() const { return ports->hasInput(); }
bool FLStudioBridge::hasOutputPort() const { return ports->hasOutput(); }
bool FLStudioBridge::wasLastSeekRejected() const { return lastSeekRejected.load(); }
bool FLStudioBridge::isLastSeekAnswered() const { return lastSeekId.load() == answeredSeekId.load(); }

} // namespace kelmora::host
