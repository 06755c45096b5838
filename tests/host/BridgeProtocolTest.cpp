/*
 * Checks the bridge's MIDI message format by encoding, decoding and damaging byte vectors. One
 * fixed message pins the layout, round trips cover the commands at the limits, and a table of
 * single faults checks that decoding refuses each one. The helpers turn the codec's raw output
 * into vectors, so that tests can compare, edit, shorten and lengthen messages.
 */
#include "processor/BridgeProtocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace kelmora::host;

using Bytes = std::vector<std::uint8_t>;

Bytes encoded (BridgeMessage message)
{
    const auto bytes = encodeBridgeMessage (message);
    return Bytes (bytes.begin(), bytes.end());
}

std::optional<BridgeMessage> decoded (const Bytes& bytes)
{
    return decodeBridgeMessage (bytes.data(), static_cast<int> (bytes.size()));
}

// Rewrites the checksum so that a change to the payload is caught by its own check.
Bytes withFreshChecksum (Bytes bytes)
{
    // XOR over command, id and value, bytes 5 to 14. For the golden message: 0x7E ^ 0x03 ^ 0x01 ^
    // 0x68 ^ 0x07 = 0x13, its byte 15.
    std::uint8_t sum = 0x7E;
    for (int i = 5; i < 15; ++i)
        sum ^= bytes[(size_t) i];
    bytes[15] = sum;
    return bytes;
}

// Pins the byte order, which a round trip cannot: a mistake made alike in encoder and decoder
// would cancel out there. Numbers travel in groups of 7 bits, lowest first, so 1000 = 7 * 128 +
// 104 becomes 0x68 0x07.
TEST (BridgeProtocol, GoldenSeekMessage)
{
    const Bytes golden { 0xF0, 0x7D, 0x4B, 0x4D, 0x01, 0x03, 0x01, 0x00, 0x00,
                         0x00, 0x68, 0x07, 0x00, 0x00, 0x00, 0x13, 0xF7 };
    const BridgeMessage seek { BridgeCommand::seek, 1, 1000 };

    EXPECT_EQ (encoded (seek), golden);
    EXPECT_EQ (decoded (golden), seek);
}

TEST (BridgeProtocol, RoundTripsEveryCommandAtTheLimits)
{
    for (int command = 1; command <= 5; ++command)
    {
        for (const auto& [id, value] : { std::pair<std::uint32_t, std::uint64_t> { 1, 0 },
                                         { maxBridgeId, maxBridgeValue },
                                         { 0x0123456, 12'345'678 } })
        {
            const BridgeMessage message { static_cast<BridgeCommand> (command), id, value };
            // A failed decode gives an empty optional, which compares unequal to the message, so
            // it is reported here without being dereferenced.
            EXPECT_EQ (decoded (encoded (message)), message) << "command " << command << " id " << id;
        }
    }
}

TEST (BridgeProtocol, RejectsEveryMalformedMessage)
{
    const auto valid = encoded ({ BridgeCommand::seekDone, 0x0ABCDEF, 86'400'000 });
    ASSERT_TRUE (decoded (valid).has_value());

    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;

    auto changed = [&] (int index, std::uint8_t value, bool refreshChecksum)
    {
        auto bytes = valid;
        bytes[(size_t) index] = value;
        return refreshChecksum ? withFreshChecksum (bytes) : bytes;
    };

    // Byte 14 is the top group of the value and is zero here, since 86,400,000 is below 2^28.
    // Removing it, or inserting another zero, leaves the XOR sum correct, so the length is what
    // gives these cases away.
    auto shorter = valid;
    shorter.erase (shorter.begin() + 14);
    cases.push_back ({ "16 bytes", shorter });
    auto longer = valid;
    longer.insert (longer.begin() + 14, 0x00);
    cases.push_back ({ "18 bytes", longer });
    cases.push_back ({ "no SysEx start", changed (0, 0x90, false) });
    cases.push_back ({ "manufacturer id", changed (1, 0x7E, false) });
    cases.push_back ({ "byte 2 not K", changed (2, 'X', false) });
    cases.push_back ({ "byte 3 not M", changed (3, 'N', false) });
    cases.push_back ({ "version 2", changed (4, 0x02, false) });
    cases.push_back ({ "command 0", changed (5, 0x00, true) });
    cases.push_back ({ "command 6", changed (5, 0x06, true) });
    cases.push_back ({ "no SysEx end", changed (16, 0x00, false) });
    cases.push_back ({ "wrong checksum", changed (15, (std::uint8_t) (valid[15] ^ 0x01), false) });
    cases.push_back ({ "damaged id byte", changed (7, (std::uint8_t) (valid[7] ^ 0x04), false) });

    // Bytes 6 to 9 carry the id and 10 to 14 the value. The checksum is recomputed so that it
    // matches the altered byte.
    for (int index = 6; index < 15; ++index)
        cases.push_back ({ "group byte of 0x80 or more", changed (index, (std::uint8_t) (valid[(size_t) index] | 0x80), true) });

    // 86,400,001 ms: one past 24 hours, with a correct checksum.
    cases.push_back ({ "value above 24 hours", encoded ({ BridgeCommand::seekDone, 5, 86'400'001 }) });
    // The largest 35-bit value.
    cases.push_back ({ "value of 35 set bits", encoded ({ BridgeCommand::seekDone, 5, (1ull << 35) - 1 }) });

    for (const auto& c : cases)
        EXPECT_FALSE (decoded (c.bytes).has_value()) << c.name;

    // The length is the valid 17, so a length check alone would not stop the null pointer from
    // being read.
    EXPECT_FALSE (decodeBridgeMessage (nullptr, 17).has_value());
}

TEST (BridgeProtocol, IdsWrapAroundAndSkipZero)
{
    const std::pair<std::uint32_t, std::uint32_t> steps[] = {
        { 0, 1 }, { 1, 2 }, { maxBridgeId - 1, maxBridgeId }, { maxBridgeId, 1 }
    };
    for (const auto& [previous, next] : steps)
        EXPECT_EQ (nextBridgeId (previous), next) << "after " << previous;

    EXPECT_EQ (maxBridgeId, 268'435'455u);
}

} // namespace
