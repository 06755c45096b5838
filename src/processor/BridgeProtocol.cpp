/*
 * Converts bridge messages to and from a fixed 17-byte SysEx layout. Encoding writes header,
 * command, id and value, then the checksum over the last three. Decoding checks framing, command,
 * payload and checksum before it reads any number, then limits the value. Both directions share
 * the same offsets, so a change of layout reaches both.
 */
#include "processor/BridgeProtocol.h"

#include <algorithm>

namespace kelmora::host
{
namespace
{
// Every message opens with SysEx start, the non-commercial id, "KM" and the protocol version.
constexpr std::array<std::uint8_t, 5> header { 0xF0, 0x7D, 'K', 'M', 0x01 };
constexpr std::uint8_t sysExEnd = 0xF7;
constexpr std::uint8_t checksumSeed = 0x7E;

// After the header: command, id and value in 7-bit groups, checksum, SysEx end.
constexpr int commandOffset = (int) header.size();
constexpr int idOffset = commandOffset + 1;
constexpr int idGroups = 4;
constexpr int valueOffset = idOffset + idGroups;
constexpr int valueGroups = 5;
constexpr int checksumOffset = valueOffset + valueGroups;
static_assert (checksumOffset + 2 == bridgeMessageSize);

// Exclusive or of the command, id and value bytes with the seed.
std::uint8_t checksumOf (const std::uint8_t* bytes)
{
    // Command, id and value bytes and the seed are all below 0x80 in a valid message, so the
    // result is a legal SysEx data byte too.
    std::uint8_t sum = checksumSeed;
    for (int i = commandOffset; i < checksumOffset; ++i)
        sum ^= bytes[i];
    return sum;
}

// The lowest seven bits go first: 300 becomes 0x2C, 0x02, then zeros. Bits beyond the given groups
// are dropped.
template <typename Int>
void writeGroups (std::uint8_t* out, Int value, int groups)
{
    for (int i = 0; i < groups; ++i)
        out[i] = static_cast<std::uint8_t> ((value >> (7 * i)) & 0x7F);
}

template <typename Int>
Int readGroups (const std::uint8_t* in, int groups)
{
    Int value = 0;
    // The cast comes before the shift because the fifth group moves up by 28 bits, too far for a
    // 32-bit int.
    for (int i = 0; i < groups; ++i)
        value |= static_cast<Int> (in[i]) << (7 * i);
    return value;
}

bool hasHeader (const std::uint8_t* bytes)
{
    return std::equal (header.begin(), header.end(), bytes) && bytes[bridgeMessageSize - 1] == sysExEnd;
}

bool isKnownCommand (std::uint8_t command)
{
    // Relies on the command values being contiguous from ping to seekRejected.
    return command >= static_cast<std::uint8_t> (BridgeCommand::ping)
           && command <= static_cast<std::uint8_t> (BridgeCommand::seekRejected);
}

bool payloadIsSevenBit (const std::uint8_t* bytes)
{
    for (int i = idOffset; i < checksumOffset; ++i)
        if (bytes[i] >= 0x80)
            return false;
    return true;
}
} // namespace

BridgeBytes encodeBridgeMessage (const BridgeMessage& message)
{
    BridgeBytes bytes {};
    std::copy (header.begin(), header.end(), bytes.begin());
    bytes[commandOffset] = static_cast<std::uint8_t> (message.command);
    writeGroups (bytes.data() + idOffset, message.id, idGroups);
    writeGroups (bytes.data() + valueOffset, message.value, valueGroups);
    bytes[checksumOffset] = checksumOf (bytes.data());
    bytes[bridgeMessageSize - 1] = sysExEnd;
    return bytes;
}

std::optional<BridgeMessage> decodeBridgeMessage (const std::uint8_t* bytes, int size)
{
    // The null and size tests must come first, since the later ones index up to the last byte.
    if (bytes == nullptr || size != bridgeMessageSize || ! hasHeader (bytes)
        || ! isKnownCommand (bytes[commandOffset]) || ! payloadIsSevenBit (bytes)
        || checksumOf (bytes) != bytes[checksumOffset])
        return std::nullopt;

    BridgeMessage message;
    message.command = static_cast<BridgeCommand> (bytes[commandOffset]);
    message.id = readGroups<std::uint32_t> (bytes + idOffset, idGroups);
    message.value = readGroups<std::uint64_t> (bytes + valueOffset, valueGroups);

    // Five groups can hold up to 34,359,738,367, so a message with a correct checksum may still
    // exceed the limit.
    if (message.value > maxBridgeValue)
        return std::nullopt;

    return message;
}

std::uint32_t nextBridgeId (std::uint32_t previous)
{
    // After 268,435,455 the mask gives 0, which is replaced by 1.
    const auto next = (previous + 1) & maxBridgeId;
    return next == 0 ? 1 : next;
}

} // namespace kelmora::host
