#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelmora::manual
{
/** The take as a render receives it; built by the preparation job and copied into each render job. */
struct SourceAudio
{
    /** The take at sampleRate. */
    std::shared_ptr<const juce::AudioBuffer<float>> audio;

    /** Mono analysis signal at the same rate. */
    std::shared_ptr<const std::vector<float>> mono;

    double sampleRate = 0.0;

    /** The take's content hash, 16 lower-case hexadecimal digits. */
    juce::String hash;

    /** Names `audio` for as long as it lives (nextAudioSerial); 0 = unnamed. Unlike the
        buffer's address it is never handed to another buffer after this one is freed. */
    std::uint64_t serial = 0;
};

/** A serial number no earlier call gave in this run of the program. Any thread. */
inline std::uint64_t nextAudioSerial() noexcept
{
    static std::atomic<std::uint64_t> last { 0 };
    return last.fetch_add (1) + 1;
}
} // namespace kelmora::manual
