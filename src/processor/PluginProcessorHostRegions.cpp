// The processor's part in a host's audio document: binding, the offline wait
// for the regions' sessions and the playback of the regions.

#include "processor/PluginProcessor.h"

#include "processor/ara/RegionPlayback.h"
#include "processor/ara/RegionWait.h"

#include <algorithm>

void KelmoraAudioProcessor::didBindToARA()
{
    manualSession.hostRegionMode = true;
    manualSession.takeExpected.exchange (true);
}

void KelmoraAudioProcessor::waitForHostRegions (const HostBlock& block)
{
    auto* renderer = getPlaybackRenderer();
    if (! block.offline || renderer == nullptr)
    {
        araWaitExpired = false;
        return;
    }
    if (! araWaitExpired && ! kelmora::ara::waitForPlaybackRegions (*renderer, araWaitTimeoutMs))
        araWaitExpired = true;
}

void KelmoraAudioProcessor::playHostRegions (juce::AudioBuffer<float>& buffer, int inputs,
                                             const HostBlock& block) noexcept
{
    auto* renderer = getPlaybackRenderer();
    if (renderer == nullptr)
        return;

    kelmora::ara::RegionBlock regions;
    regions.channels = buffer.getArrayOfWritePointers(); // also marks the buffer as not clear
    regions.numChannels = std::min ({ inputs, 2, buffer.getNumChannels() });
    regions.numSamples = buffer.getNumSamples();
    regions.runningWithPosition = block.running && hostPositionValid;
    regions.hostPosition = hostSamplePosition;
    regions.live = manualSession.active.load();
    regions.blockParams = manualSession.liveParamsActive ? &manualSession.liveParams : nullptr;
    kelmora::ara::playRegions (*renderer, regions);
}
