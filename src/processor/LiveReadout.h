#pragma once

#include <atomic>

namespace kelmora
{
/**
    Values the audio callback leaves for the interface. Each field is a single
    value that the audio thread overwrites (relaxed) and the interface polls
    without locking, so a reader may see fields of two different frames. Only
    the interface clears the clip flags (exchange with false).
*/
struct LiveReadout
{
    std::atomic<float> detectedHz { 0.0f };   ///< detector frequency, 0 = none (per frame)
    std::atomic<float> detectedNote { 0.0f }; ///< detector MIDI note (per frame)
    std::atomic<float> targetNote { 0.0f };   ///< corrected pitch (per frame)
    std::atomic<float> cents { 0.0f };        ///< readoutNote's distance from its nearest semitone × 100
    std::atomic<float> clarity { 0.0f };
    std::atomic<float> ratio { 1.0f };        ///< pitch ratio applied (per frame)
    std::atomic<int> voiced { 0 };
    std::atomic<float> inputLevel { 0.0f };   ///< RMS of the block's input before input gain
    std::atomic<float> outputLevel { 0.0f };  ///< RMS of the block's output before the switch fades
    std::atomic<bool> inputClipped { false };
    std::atomic<bool> outputClipped { false };
    std::atomic<float> readoutNote { 0.0f };  ///< detected note against the A4 reference
    std::atomic<int> targetIndex { -1 };      ///< note chosen by an active correction, else -1
    std::atomic<int> frameCounter { 0 };      ///< detector frames handled
    std::atomic<float> cpuLoad { 0.0f };      ///< callback time / real time, 0..1
};
} // namespace kelmora
