#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace kelmora::test
{
/**
    Stands in for a format wrapper's audio thread that sets the plug-in's bypass
    parameter before every block under the callback lock, as the LV2 wrapper
    does: flips it as fast as it can from construction until destruction.
*/
class BypassEveryBlock
{
public:
    explicit BypassEveryBlock (juce::AudioProcessor& processor);
    ~BypassEveryBlock();

    BypassEveryBlock (const BypassEveryBlock&) = delete;
    BypassEveryBlock& operator= (const BypassEveryBlock&) = delete;

private:
    std::atomic<bool> stop { false };
    std::thread audio;
};
} // namespace kelmora::test
