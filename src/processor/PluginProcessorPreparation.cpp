#include "processor/PluginProcessor.h"

#include "dsp/LivePitchRange.h"
#include "dsp/SignalMath.h"

#include <algorithm>
#include <cmath>

double KelmoraAudioProcessor::workingRate() const noexcept
{
    return kelmora::dsp::usableSampleRate (sampleRate);
}

bool KelmoraAudioProcessor::liveRequested() const noexcept
{
    return liveModeValue->load (std::memory_order_relaxed) >= 0.5f && ! isBoundToARA();
}

void KelmoraAudioProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    // Every engine takes the checked rate: a host that hands over an infinite or
    // NaN rate must not size buffers without bound (an exception here ends the host).
    const double rate = workingRate();
    const double rampRate = std::isfinite (newSampleRate) ? std::max (0.0, newSampleRate) : 0.0;

    inputGainRamp.reset ((int) std::floor (0.02 * rampRate));
    outputGainRamp.reset ((int) std::floor (0.02 * rampRate));
    dryWetRamp.reset ((int) std::floor (0.02 * rampRate));
    bypassRamp.reset ((int) std::floor (0.01 * rampRate));
    inputGainRamp.setCurrentAndTargetValue (gainOf (inputGainValue->load()));
    outputGainRamp.setCurrentAndTargetValue (gainOf (outputGainValue->load()));
    dryWetRamp.setCurrentAndTargetValue (dryWetValue->load() * 0.01f);
    bypassRamp.setCurrentAndTargetValue (bypassValue->load() >= 0.5f ? 1.0f : 0.0f);

    preparedBlockSize = std::max (1, maximumBlockSize);
    const bool live = liveRequested();

    detector.medianOfThree = ! live;
    detector.maxFrequency = kelmora::dsp::kLiveMaxFrequency;
    if (detector.isPrepared())
        detector.updateSettings();
    detector.prepare (rate, preparedBlockSize);
    detector.setRangeMode (kelmora::AutoVocalRange::rangeModeForChoice (vocalRangeValue->load()));

    correctionEngine.sampleRate = rate;
    correctionEngine.frameSeconds = detector.getHopSize() > 0 ? detector.getHopSize() / rate : 0.01;
    correctionEngine.holdFrames = std::max (2, (int) std::lround (0.02 / correctionEngine.frameSeconds));
    correctionEngine.reset();

    monoBuffer.setSize (1, preparedBlockSize);

    // The shifter must reach the detector's top: below its shortest period the
    // commands for higher notes would be clamped. The latency depends on the
    // lowest frequency only, so it stays as it is.
    shifter.prepare (rate, preparedBlockSize, 2, detector.maxFrequency);
    tdPsolaLatency = shifter.latency;

    liveShifter.prepare (rate, 2, preparedBlockSize);
    liveShifter.reset();

    liveActive = live;
    processLatency = live ? kelmora::dsp::LiveSplicePitchShifter::kLatency : tdPsolaLatency;

    switchState = 0;
    switchCounter = 0;
    switchFadeLength = std::max (1, juce::roundToInt (0.005 * rampRate));

    enhancer.prepare (rate, preparedBlockSize, std::clamp (godModeValue->load() * 0.01f, 0.0f, 1.0f));
    enhancer.reset();

    const int delayCapacity = std::max (1, tdPsolaLatency);
    dryDelay.setSize (2, delayCapacity);
    gainDelay.assign ((size_t) delayCapacity, inputGainRamp.getCurrentValue());
    dryDelayLength = std::max (1, processLatency);

    delayedDry.setSize (2, preparedBlockSize);
    delayedDry.clear();
    delayedGain.assign ((size_t) preparedBlockSize, inputGainRamp.getCurrentValue());

    manualSession.setProcessingRate (newSampleRate);
    offlineWaitExpired = false;
    araWaitExpired = false;
    manualBuffer.setSize (2, preparedBlockSize);
    manualBuffer.clear();
    manualMix.reset ((int) std::floor (0.02 * rampRate));
    manualMix.setCurrentAndTargetValue (manualSession.active.load() ? 1.0f : 0.0f);

    if (isBoundToARA())
    {
        const auto* output = getBus (false, 0);
        prepareToPlayForARA (newSampleRate, preparedBlockSize, output != nullptr ? output->getNumberOfChannels() : 0,
                             getProcessingPrecision());
    }

    loadMeasurer.reset (rate, preparedBlockSize);

    reset();

    // The tempo watch tells the host under the same mutex on the message thread.
    const std::lock_guard<std::recursive_mutex> lock (latencyMutex);
    pendingLatency.store (processLatency, std::memory_order_relaxed);
    setLatencySamples (processLatency);
}

void KelmoraAudioProcessor::releaseResources()
{
    if (isBoundToARA())
        releaseResourcesForARA();
}

void KelmoraAudioProcessor::reset()
{
    resetSignalHistory();
    hadHostPosition = false;
    wasRunning = false;
}

void KelmoraAudioProcessor::resetSignalHistory() noexcept
{
    restartCorrectionChain();
    enhancer.reset();

    dryDelay.clear();
    std::fill (gainDelay.begin(), gainDelay.end(), inputGainRamp.getTargetValue());
    dryDelayIndex = 0;
    useSingleChannel = false;
    chosenChannel = 0;
    channelEnergy = {};
    resetVocalRange();
}

void KelmoraAudioProcessor::restartCorrectionChain() noexcept
{
    // A shifter applies a command once its own clock reaches the command's time:
    // the clocks and the time stamps start again together.
    detector.reset();
    correctionEngine.reset();
    shifter.reset();
    liveShifter.reset();
    sampleCounter = 0;
    lastPeriod = (float) (workingRate() / 220.0);
    wasHolding = false;
    holdStart = 0;
}

void KelmoraAudioProcessor::resetVocalRange() noexcept
{
    autoRange.reset();
}
