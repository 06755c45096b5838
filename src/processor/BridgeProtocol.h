#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

namespace kelmora::host
{

/** Command byte of a bridge message. */
enum class BridgeCommand : std::uint8_t
{
    ping = 1,         // plug-in -> script, new id, value 0
    pingReply = 2,    // script -> plug-in, the ping's id
    seek = 3,         // plug-in -> script, new id, target song position in ms
    seekDone = 4,     // script -> plug-in, the seek's id, position reached in ms
    seekRejected = 5  // script -> plug-in, the seek's id
};

/** One decoded bridge message. */
struct BridgeMessage
{
    BridgeCommand command = BridgeCommand::ping;
    std::uint32_t id = 0;    // 28 bits
    std::uint64_t value = 0; // 35 bits on the wire

    bool operator== (const BridgeMessage&) const = default;
};

/** Every bridge message is one SysEx message of exactly this many bytes. */
inline constexpr int bridgeMessageSize = 17;

/** Largest id; ids run from 1 to this and never 0. */
inline constexpr std::uint32_t maxBridgeId = (1u << 28) - 1;

/** Largest value a message may carry: 24 hours in ms. */
inline constexpr std::uint64_t maxBridgeValue = 86'400'000;

using BridgeBytes = std::array<std::uint8_t, bridgeMessageSize>;

/** The 17 bytes of a message: F0, 7D, "KM", version 1, command, id and value in
    7-bit groups (least significant first), checksum, F7. The id is cut to 28 bits
    and the value to 35. Any thread; no allocation. */
BridgeBytes encodeBridgeMessage (const BridgeMessage& message);

/** The message held by bytes, or nothing when they are not a well-formed bridge
    message: wrong length, framing, manufacturer id, tag, version or command, a
    payload byte of 0x80 or above, a wrong checksum or a value above
    maxBridgeValue. Any thread; no allocation. */
std::optional<BridgeMessage> decodeBridgeMessage (const std::uint8_t* bytes, int size);

/** The id after previous: one up modulo 2^28, skipping 0. */
std::uint32_t nextBridgeId (std::uint32_t previous);

} // namespace kelmora::host
