#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kelmora::manual
{
/**
    64-bit FNV-1a hash with a chosen start state, for the reuse keys of rendered patches.
    Values enter as their little-endian bytes; sample data may enter two samples at a time
    as one 64-bit word, which is four times fewer steps over long stretches of audio.
*/
class Fnv1a
{
public:
    static constexpr std::uint64_t prime = 0x100000001b3ull;

    explicit constexpr Fnv1a (std::uint64_t startState) noexcept : state (startState) {}

    void addBytes (const void* data, std::size_t count) noexcept
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (std::size_t i = 0; i < count; ++i)
            state = (state ^ bytes[i]) * prime;
    }

    template <typename Value>
    void add (Value value) noexcept
    {
        static_assert (std::is_arithmetic_v<Value>);
        static_assert (std::endian::native == std::endian::little, "keys are defined on little-endian bytes");
        addBytes (&value, sizeof (value));
    }

    /** Mixes samples two at a time as one 64-bit word; a final odd sample byte by byte. */
    void addSampleWords (const float* samples, std::size_t count) noexcept
    {
        std::size_t i = 0;
        for (; i + 1 < count; i += 2)
        {
            std::uint64_t word;
            std::memcpy (&word, samples + i, sizeof (word));
            state = (state ^ word) * prime;
        }
        if (i < count)
            add (samples[i]);
    }

    std::uint64_t value() const noexcept { return state; }

private:
    std::uint64_t state;
};
} // namespace kelmora::manual
