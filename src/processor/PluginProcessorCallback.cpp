/*
 * Turns each host block into pitch-corrected audio in place. The block is first placed on the host
 * timeline, where transport jumps and a start of playback reset the chain, and is then cut into
 * sub-blocks no longer than the prepared size. In a sub-block the input stage stores a delayed dry
 * copy, the detector is fed up to its hop boundaries, and each finished frame becomes a command
 * for the shifter in use. The later stages mix against that delayed copy, so the order of the
 * stages matters. switchState silences the output while the live and the PSOLA shifter are
 * exchanged, and readouts leave through relaxed atomics.
 */
#include "processor/PluginProcessor.h"

#include "processor/ManualSessionWait.h"

#include <algorithm>
#include <cmath>

namespace
{

// Relaxed order is enough for a single value, but two parameters read one after the other may stem
// from different moments.
float load (const std::atomic<float>* value) { return value->load (std::memory_order_relaxed); }

/** A parameter value, or `fallback` (its default) when a host or a damaged state made it no number. */
float loadOr (const std::atomic<float>* value, float fallback)
{
    // The value is read once, so that the number tested is also the number returned.
    const float v = load (value);
    return std::isfinite (v) ? v : fallback;
}

/** A parameter value truncated to an integer (0 when not finite). */
int wholeOf (float value) { return std::isfinite (value) ? (int) value : 0; }

// T is deduced from both arguments and must match exactly, which is why callers cast: a double
// passed for an atomic float would not compile.
template <typename T>
void relaxedStore (std::atomic<T>& target, T value)
{
    target.store (value, std::memory_order_relaxed);
}
} // namespace

// Settles everything that holds for the whole block (position, waits, jumps, ramp targets) before
// the sub-block loop uses it. Steps that need sample-exact timing, such as an engine switch,
// happen between sub-blocks instead.
void KelmoraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const juce::AudioProcessLoadMeasurer::ScopedTimer timer (loadMeasurer, std::max (1, numSamples));

    const int inputs = getTotalNumInputChannels();
    const int outputs = getTotalNumOutputChannels();
    const int channels = std::min ({ inputs, outputs, buffer.getNumChannels() });
    // The stages below keep two-element pointer arrays, so no more than two channels may be handed
    // to them.
    const int used = std::min (channels, 2);

    const auto block = readHostPosition (numSamples);

    // Manual playback corrects against a 440 Hz grid.
    manualSession.liveParams = correctionParams (440.0f, false);
    // Read once, so that one block does not see two answers if the flag changes meanwhile.
    // liveParamsActive is fixed for the block in the same way and is read again by the playback
    // and restart code.
    const bool manualActive = manualSession.active.load();
    manualSession.liveParamsActive = manualActive && manualSession.liveAutoTune.load();
    waitForManualWork (block, manualActive);
    waitForHostRegions (block);
    // The scan gets the input before the gain and correction stages overwrite the buffer in place.
    lendInputToScan (buffer, inputs, block);
    playHostRegions (buffer, inputs, block);

    runningWithPosition = block.running && hostPositionValid;
    manualMix.setTargetValue (manualActive ? 1.0f : 0.0f);
    relaxedStore (hostRunning, block.running);
    trackTransportJumps (block, numSamples);
    // A switch starts only from rest. If the request changes again during a switch, beginSubBlock
    // looks at it after the fade-out, and a later change is picked up here once switchState is
    // back at 0.
    if (switchState == 0 && liveActive != liveRequested())
    {
        switchState = 1;
        switchCounter = 0;
    }

    // Outputs without a matching input may arrive with leftover data, so they are silenced.
    for (int c = inputs; c < std::min (outputs, buffer.getNumChannels()); ++c)
        buffer.clear (c, 0, numSamples);

    setRampTargets();

    if (numSamples > 0 && preparedBlockSize > 0)
    {
        float* subBlock[2] = { nullptr, nullptr };
        for (int offset = 0; offset < numSamples;)
        {
            // Comes before the length is chosen, because it can change switchState, on which the
            // length depends.
            beginSubBlock();
            const int length = subBlockLength (numSamples - offset);
            for (int c = 0; c < used; ++c)
                subBlock[c] = buffer.getWritePointer (c, offset);
            const bool wetFault = processSubBlock (subBlock, used, offset, length);
            // Advanced only after the sub-block, because feedDetector dates its frames as
            // sampleCounter plus an offset into the sub-block.
            sampleCounter += length;
            offset += length;
            if (wetFault)
                restartWetStages();
        }

        if (channels > 0)
        {
            // Replaces the levels that publishLevels wrote for each sub-block with the RMS of the
            // whole block, so that a short last sub-block does not decide the meter.
            const double count = (double) numSamples * channels;
            relaxedStore (liveReadout.inputLevel, (float) std::sqrt (inputEnergy / count));
            relaxedStore (liveReadout.outputLevel, (float) std::sqrt (outputEnergy / count));
        }
    }

    relaxedStore (liveReadout.cpuLoad, (float) std::clamp (loadMeasurer.getLoadAsProportion(), 0.0, 1.0));
}

// Reads the play head into the block flags and the host position members. Without a play head or a
// position it returns early with hostPositionValid false, and nothing is published for that block.
KelmoraAudioProcessor::HostBlock KelmoraAudioProcessor::readHostPosition (int numSamples)
{
    HostBlock block;
    block.offline = isNonRealtime();
    // An offline render counts as running even when the host offers no play head.
    block.running = block.offline;
    hostPositionValid = false;

    auto* head = getPlayHead();
    if (head == nullptr)
        return block;
    const auto position = head->getPosition();
    if (! position.hasValue())
        return block;

    block.playsOrRecords = position->getIsPlaying() || position->getIsRecording();
    block.running = block.offline || block.playsOrRecords;

    // A host that reports no usable rate gets the default rate for arithmetic,
    // but its position is not trusted.
    const bool rateUsable = sampleRate > 0.0 && std::isfinite (sampleRate);
    const double rate = workingRate();

    // A tempo outside 0 to 1000, or one that is no number, is published as 0. A host that reports
    // no tempo at all leaves the former value standing.
    if (const auto bpm = position->getBpm())
        relaxedStore (hostBpm, *bpm > 0.0 && *bpm < 1000.0 ? *bpm : 0.0);
    if (const auto signature = position->getTimeSignature())
    {
        relaxedStore (timeSigNumerator, std::clamp (signature->numerator, 1, 32));
        relaxedStore (timeSigDenominator, std::clamp (signature->denominator, 1, 32));
    }

    // Stays empty unless the time can be relied on, which also keeps a beat from being published
    // without one.
    std::optional<double> blockTime;
    // The sample count is preferred because it needs no rounding: 96000 samples at 48000 Hz are
    // 2.0 s. Seconds are the second choice and are rounded to the nearest sample, so 1.5 s becomes
    // 72000.
    if (const auto samples = position->getTimeInSamples())
    {
        hostSeconds = (double) *samples / rate;
        hostSamplePosition = *samples;
        hostPositionValid = rateUsable;
        if (rateUsable)
            blockTime = hostSeconds;
    }
    else if (const auto seconds = position->getTimeInSeconds())
    {
        const bool finite = std::isfinite (*seconds);
        hostSeconds = *seconds;
        hostPositionValid = finite && rateUsable;
        // Rounding a value that is not finite to an integer gives no defined result, so 0 stands
        // in while hostPositionValid is false.
        hostSamplePosition = finite ? (std::int64_t) std::llround (*seconds * rate) : 0;
        if (finite)
            blockTime = *seconds;
    }

    const auto bpm = position->getBpm();
    const auto ppq = position->getPpqPosition();
    // A beat ties time, musical position and tempo together, so it is published only when all
    // three are usable. Otherwise hostBeat keeps its former content.
    if (bpm && ppq && *bpm > 0.0 && *bpm < 1000.0 && std::isfinite (*ppq) && blockTime)
    {
        kelmora::HostBeat beat;
        beat.timeSeconds = *blockTime;
        beat.ppqPosition = *ppq;
        beat.bpm = *bpm;
        if (const auto signature = position->getTimeSignature())
        {
            beat.numerator = std::clamp (signature->numerator, 1, 32);
            beat.denominator = std::clamp (signature->denominator, 1, 32);
        }
        const auto barStart = position->getPpqPositionOfLastBarStart();
        beat.ppqOfLastBarStart = kelmora::lastBarStart (*ppq, barStart ? std::optional<double> (*barStart) : std::nullopt,
                                                        beat.numerator, beat.denominator);
        hostBeat.publish (beat);
    }

    // The millisecond counter is stored next to the position, so that a reader can work out how
    // old the position is. The block length is given in seconds, 480 samples at 48000 Hz being
    // 0.01, and is 0 when the rate cannot be divided by.
    const bool timeWritten = hostPositionValid && std::isfinite (hostSeconds);
    transportSnapshot.publish (timeWritten ? std::optional<double> (hostSeconds) : std::nullopt,
                               juce::Time::getMillisecondCounterHiRes(),
                               rateUsable ? numSamples / sampleRate : 0.0,
                               block.playsOrRecords,
                               block.offline);
    return block;
}

// Any block that is not both offline and manual clears the expiry, so the next export gets its
// full wait again.
void KelmoraAudioProcessor::waitForManualWork (const HostBlock& block, bool manualActive)
{
    // Only an offline render waits, so that its export holds the edited take;
    // one that gave up does not wait again in every block.
    if (! (block.offline && manualActive))
    {
        offlineWaitExpired = false;
        return;
    }
    if (! offlineWaitExpired
        && ! kelmora::waitForManualSession (manualSession, sampleRate, offlineWaitTimeoutMs, isBoundToARA()))
        offlineWaitExpired = true;
}

// Passes on pointers into the host's buffer, which hold good only during this callback. The
// channel count is limited to real inputs, so that output-only channels are not scanned.
void KelmoraAudioProcessor::lendInputToScan (const juce::AudioBuffer<float>& buffer, int inputs,
                                             const HostBlock& block) noexcept
{
    kelmora::manual::ManualSession::ScanCaptureBlock scan;
    scan.channels = buffer.getArrayOfReadPointers();
    scan.numSamples = buffer.getNumSamples();
    scan.numInputChannels = std::min (inputs, buffer.getNumChannels());
    scan.playing = block.playsOrRecords;
    scan.positionKnown = hostPositionValid;
    scan.position = hostSamplePosition;
    scan.sampleRate = sampleRate;
    scan.offline = block.offline;
    manualSession.captureScanBlock (scan);
}

// Compares the position with the one predicted from the last block and resets the chain on a
// mismatch. At 48000 Hz a 480-sample block at 1.0 s predicts 1.01 s, with a tolerance of two
// samples (about 0.00004 s). A position equal to the last one means the host stands still and is
// no jump. The start of playback resets even when the position fits, while the first known
// position has nothing to be compared with.
void KelmoraAudioProcessor::trackTransportJumps (const HostBlock& block, int numSamples)
{
    const double rate = workingRate();
    const double tolerance = 2.0 / rate;

    if (hostPositionValid)
    {
        if (! hadHostPosition)
        {
            hadHostPosition = true;
        }
        else if ((block.running && ! wasRunning)
                 || (std::abs (hostSeconds - expectedNextSeconds) > tolerance
                     && std::abs (hostSeconds - lastBlockSeconds) > tolerance))
        {
            // hadHostPosition is set again afterwards, so that the next block compares positions
            // whatever the reset did to the flag.
            reset();
            hadHostPosition = true;
        }
    }
    else
    {
        hadHostPosition = false;
    }

    if (block.running != wasRunning)
        resetVocalRange();
    autoRangeAllowed = block.running || ! hadHostPosition;
    wasRunning = block.running;
    // Stored even without a valid position. The next valid one is then accepted without a
    // comparison, because hadHostPosition is false.
    lastBlockSeconds = hostSeconds;
    expectedNextSeconds = hostSeconds + numSamples / rate;
    // The sub-blocks add to these sums, which therefore have to start at zero in each block.
    inputEnergy = 0.0;
    outputEnergy = 0.0;
}

// Sets the targets once per block; the input and output stages move the ramps sample by sample.
// Dry/wet is a percentage, so 75 becomes 0.75.
void KelmoraAudioProcessor::setRampTargets() noexcept
{
    inputGainRamp.setTargetValue (gainOf (loadOr (inputGainValue, fallbacks.inputGain)));
    outputGainRamp.setTargetValue (gainOf (loadOr (outputGainValue, fallbacks.outputGain)));
    dryWetRamp.setTargetValue (loadOr (dryWetValue, fallbacks.dryWet) * 0.01f);
    bypassRamp.setTargetValue (load (bypassValue) >= 0.5f ? 1.0f : 0.0f);
}

// Gathers the parameters into one set. processBlock calls it with a fixed 440 Hz for manual
// playback, handleFrame with the tuning parameter for each frame.
kelmora::dsp::CorrectionParams KelmoraAudioProcessor::correctionParams (float a4Hz, bool forLive) const noexcept
{
    kelmora::dsp::CorrectionParams p;
    p.key = wholeOf (load (keyValue));
    p.scaleType = wholeOf (load (scaleValue));
    const float mask = load (customScaleMaskValue);
    // Rounded and limited to twelve bits. A value that is no number gives 4095, which has all
    // twelve bits set.
    p.customMask = (std::uint16_t) std::clamp (std::isfinite (mask) ? std::lround (mask) : 4095L, 0L, 4095L);
    // A higher speed means a shorter time: speed 150 gives 50 ms and speed 200 gives 0 ms.
    p.retuneMs = 200.0f - loadOr (retuneSpeedValue, fallbacks.retuneSpeed);
    p.smoothing = loadOr (smoothingValue, fallbacks.smoothing);
    p.humanize = loadOr (humanizeValue, fallbacks.humanize);
    p.correctionAmount = loadOr (correctionAmountValue, fallbacks.correctionAmount);
    p.mode = wholeOf (load (modeValue));
    p.a4Hz = a4Hz;
    p.flexTune = loadOr (flexTuneValue, fallbacks.flexTune);
    p.reconstructed = load (reconstructedCorrectionValue) >= 0.5f;
    p.forcedNote = -1.0f;

    // The ultra steps continue the retune knob beyond its fastest setting.
    const float speed = load (retuneSpeedValue);
    const float ultra = load (ultraRetuneValue);
    const float s = std::isfinite (speed) ? std::clamp (speed, 0.0f, 200.0f) : 180.0f;
    const float u = std::isfinite (ultra) ? std::clamp (200.0f + ultra, 200.0f, 220.0f) : 200.0f;
    const float knob = s < 200.0f ? s : u;
    // The ultra value counts only with the speed at its end stop. Speed 200 with ultra 5 makes the
    // knob 205 and the fraction 0.25, while speed 199 with ultra 5 stays at 199 and gives 0.
    p.ultraFraction = knob > 200.0f ? (knob - 200.0f) / 20.0f : 0.0f;
    if (p.ultraFraction > 0.0f)
    {
        p.mode = 2;
        p.smoothing = 0.0f;
    }
    // Cleared only after the branch above, so Live mode still takes mode 2 and zero smoothing from
    // the ultra range, just not the fraction itself.
    if (forLive)
        p.ultraFraction = 0.0f;
    return p;
}

// Ends a sub-block exactly where a fade-out ends, so that the engines can switch at the start of
// the next one. With 512 samples remaining, a fade length of 256 and a counter at 100, the result
// is 156. The caller has to make sure that preparedBlockSize is above zero, or its loop would not
// advance.
int KelmoraAudioProcessor::subBlockLength (int remaining) const noexcept
{
    int length = std::min (remaining, preparedBlockSize);
    if (switchState == 1)
        length = std::min (length, std::max (1, switchFadeLength - switchCounter));
    return length;
}

// Acts only in state 2, when the fade-out is complete and the output is silent.
void KelmoraAudioProcessor::beginSubBlock() noexcept
{
    if (switchState != 2)
        return;

    const bool request = liveRequested();
    if (liveActive == request)
    {
        switchState = 4; // toggled back during the fade-out: fade in again, nothing changed
        switchCounter = 0;
        return;
    }
    switchEngines (request);
}

// Runs while the output is silent, so neither the cleared history nor the changed delay length is
// heard.
void KelmoraAudioProcessor::switchEngines (bool toLive) noexcept
{
    liveActive = toLive;
    detector.medianOfThree = ! toLive;
    detector.updateSettings();
    processLatency = toLive ? kelmora::dsp::LiveSplicePitchShifter::kLatency : tdPsolaLatency;
    // The delay ring needs at least one slot, because the input stage reads and writes one for
    // each sample.
    dryDelayLength = std::max (1, processLatency);
    resetSignalHistory();
    pendingLatency.store (processLatency, std::memory_order_relaxed);
    // State 3 keeps the output silent for processLatency samples, until the emptied delay has
    // filled with new input.
    switchState = 3;
    switchCounter = 0;
}

// The order is fixed by the buffers: the input stage fills delayedDry, the detector step fills the
// mono buffer that the shifter reads, and manual playback has to be rendered before the output
// stage mixes it. The return value tells processBlock to restart the wet stages.
bool KelmoraAudioProcessor::processSubBlock (float* const* ch, int numChannels, int offset, int length)
{
    const auto input = applyInputStage (ch, numChannels, length);

    const float enhancerAmount = std::clamp (loadOr (godModeValue, fallbacks.godMode) / 100.0f, 0.0f, 1.0f);
    enhancer.setAmount (enhancerAmount);

    selectRangeMode();
    feedDetector (ch, numChannels, length, spliceOutputNeeded (enhancerAmount));

    // The live shifter has already run inside feedDetector, piece by piece. This one runs
    // afterwards over the whole sub-block, when the commands of all its frames are queued.
    if (! liveActive && numChannels > 0)
    {
        const float formant = load (formantShiftValue);
        const bool formantOn = load (formantPreserveValue) >= 0.5f;
        shifter.setFormantShift (formantOn && std::isfinite (formant) ? std::clamp (formant, -12.0f, 12.0f) : 0.0f);
        shifter.process (ch, numChannels, length, monoBuffer.getReadPointer (0));
    }

    const bool manualRuns = renderManualPlayback (numChannels, offset, length);
    const auto output = applyOutputStage (ch, numChannels, length, manualRuns);
    applySwitchFades (ch, numChannels, length);
    publishLevels (input, output, numChannels, length);
    return output.wetFault;
}

bool KelmoraAudioProcessor::spliceOutputNeeded (float enhancerTarget) const noexcept
{
    // The splice shifter's output is thrown away when bypass has settled (and
    // the enhancer rests) or the mix has settled fully dry.
    const bool bypassSettled = ! bypassRamp.isSmoothing() && bypassRamp.getCurrentValue() >= 1.0f;
    // The enhancer sits behind the wet mix, so while it is active it still takes in the splice
    // output, even under full bypass.
    const bool enhancerResting = enhancerTarget <= 0.0f && ! enhancer.isActive();
    const bool drySettled = ! dryWetRamp.isSmoothing() && dryWetRamp.getCurrentValue() <= 0.0f;
    return ! ((bypassSettled && enhancerResting) || drySettled);
}

// Measures the input, delays it and applies the gain in one pass. The delay ring keeps the sample
// without gain, because bypass needs it untouched, and the level is also taken before the gain.
KelmoraAudioProcessor::StageLevel KelmoraAudioProcessor::applyInputStage (float* const* ch, int numChannels,
                                                                         int length) noexcept
{
    StageLevel level;
    float* delayRing[2] = { nullptr, nullptr };
    float* delayedOut[2] = { nullptr, nullptr };
    for (int c = 0; c < numChannels; ++c)
    {
        delayRing[c] = dryDelay.getWritePointer (c);
        delayedOut[c] = delayedDry.getWritePointer (c);
    }

    for (int i = 0; i < length; ++i)
    {
        const float g = inputGainRamp.getNextValue();
        // The gain travels through a ring of the same length, so a delayed dry sample later meets
        // the gain that applied when it came in.
        delayedGain[(size_t) i] = gainDelay[(size_t) dryDelayIndex];
        gainDelay[(size_t) dryDelayIndex] = g;
        for (int c = 0; c < numChannels; ++c)
        {
            float x = ch[c][i];
            // A bad sample is replaced before it reaches the ring or the detector, where it would
            // stay on after this block.
            if (! std::isfinite (x))
                x = 0.0f;
            level.energy += (double) x * x;
            level.peak = std::max (level.peak, std::abs (x));
            // Reading before writing yields the sample stored dryDelayLength steps ago: with a
            // length of 4, a sample put in slot 0 comes out when the index is back at 0, four
            // samples later.
            delayedOut[c][i] = delayRing[c][dryDelayIndex];
            delayRing[c][dryDelayIndex] = x;
            const float gained = x * g;
            ch[c][i] = std::isfinite (gained) ? gained : 0.0f; // a huge sample the gain overflows
        }
        if (++dryDelayIndex >= dryDelayLength)
            dryDelayIndex = 0;
    }
    return level;
}

// Cuts the sub-block at hop boundaries, so that each frame is handled right after the sample that
// completes it. With a hop of 256, a counter at 200 and 512 samples, the pieces are 56, 256 and
// 200 long.
void KelmoraAudioProcessor::feedDetector (float* const* ch, int numChannels, int length, bool spliceWrites)
{
    const int hop = detector.getHopSize();
    const float* mono = monoBuffer.getReadPointer (0);

    for (int j = 0; j < length;)
    {
        // Without a valid hop size the rest of the sub-block goes through as one piece.
        const int untilHop = hop > 0 ? hop - detector.getHopCounter() : length - j;
        const int piece = std::min (length - j, std::max (1, untilHop));
        const bool completesHop = piece >= untilHop;

        makeMonoPiece (ch, numChannels, j, piece, completesHop);
        if (completesHop && load (autoVocalRangeValue) >= 0.5f)
        {
            // Every analysed window uses the newest decision.
            if (detector.rangeMode != autoRange.decidedRange)
                detector.setRangeMode (autoRange.decidedRange);
            relaxedStore (vocalRangeInUse, autoRange.decidedRange);
        }

        detector.pushSamples (mono + j, piece);

        // The live shifter takes the piece before handleFrame queues a command for it. The command
        // therefore reaches it with a later piece, and the period it has measured already covers
        // this one.
        if (liveActive)
        {
            float* pieceChannels[2] = { nullptr, nullptr };
            for (int c = 0; c < numChannels; ++c)
                pieceChannels[c] = ch[c] + j;
            liveShifter.processChunk (pieceChannels, numChannels, piece, mono + j, spliceWrites);
        }

        j += piece;
        if (detector.hasNewFrame)
        {
            detector.hasNewFrame = false;
            // The frame describes the hop that just completed: its time is the
            // sample after that hop, which the hop counter (0 right after the
            // boundary) places exactly.
            handleFrame (sampleCounter + j - detector.getHopCounter(), sampleCounter + j);
        }
    }
}

// Writes the detector's mono signal. For stereo it also sums the energies over all pieces of a
// hop, so the choice made at the hop's end takes effect from the next piece.
void KelmoraAudioProcessor::makeMonoPiece (float* const* ch, int numChannels, int start, int length,
                                           bool completesHop) noexcept
{
    float* mono = monoBuffer.getWritePointer (0, start);
    // Without channels the detector is fed silence, so its hop timing goes on.
    if (numChannels <= 0)
    {
        std::fill (mono, mono + length, 0.0f);
        return;
    }
    if (numChannels == 1)
    {
        std::copy (ch[0] + start, ch[0] + start + length, mono);
        return;
    }

    const float* left = ch[0] + start;
    const float* right = ch[1] + start;
    const float* single = ch[chosenChannel] + start;
    for (int i = 0; i < length; ++i)
    {
        const float mix = (left[i] + right[i]) * 0.5f;
        channelEnergy.left += (double) left[i] * left[i];
        channelEnergy.right += (double) right[i] * right[i];
        channelEnergy.mono += (double) mix * mix;
        mono[i] = useSingleChannel ? single[i] : mix;
    }
    channelEnergy.count += length;

    if (completesHop)
        chooseDetectorChannel();
}

void KelmoraAudioProcessor::chooseDetectorChannel() noexcept
{
    // A stereo voice whose channels cancel in the mix is analysed from its louder channel.
    auto& e = channelEnergy;
    const double energies[2] = { e.left, e.right };
    const int louder = e.right > e.left ? 1 : 0;
    // The other channel must hold more than twice the energy, so two channels of similar level do
    // not swap back and forth.
    if (energies[louder] > 2.0 * energies[chosenChannel])
        chosenChannel = louder;

    if (e.count > 0)
    {
        const double chosenRms = std::sqrt (energies[chosenChannel] / e.count);
        // Near silence keeps the former choice. Otherwise two thresholds prevent flapping: with a
        // channel RMS of 0.1, the single channel is taken once the mix falls below 0.035 and given
        // up once the mix reaches 0.05.
        if (chosenRms > 1e-6)
            useSingleChannel = chosenRms * (useSingleChannel ? 0.5 : 0.35) > std::sqrt (e.mono / e.count);
    }
    e = {};
}

// Turns one detector frame into one command for the shifter in use. commandTime is the sample
// after the completed hop, inputCount the number of samples taken in so far.
void KelmoraAudioProcessor::handleFrame (std::int64_t commandTime, std::int64_t inputCount)
{
    consumeRangeFrame();

    const auto& frame = detector.frame;
    const double rate = workingRate();
    const float a4Hz = loadOr (tuningA4Value, fallbacks.tuningA4);
    const auto params = correctionParams (a4Hz, liveActive);
    correctionEngine.setParams (params);

    // Only this copy is refined. The readouts and lastPeriod keep to the detector's own frame.
    auto heard = frame;
    if (liveActive)
        refineWithSplicePeriod (heard, inputCount);

    const auto c = correctionEngine.process (heard);
    // Remembers the period of the last voiced frame, for example 240 samples for 200 Hz at 48000
    // Hz, so that an unvoiced frame can still send one.
    if (frame.voiced && frame.frequency > 0.0f)
        lastPeriod = (float) (rate / frame.frequency);

    const float blend = params.retuneMs <= 0.5f || params.reconstructed ? 0.0f : 8.0f;

    if (liveActive)
    {
        kelmora::dsp::LiveSplicePitchShifter::Command command;
        command.time = commandTime;
        command.period = heard.voiced && heard.frequency > 0.0f ? (float) (rate / heard.frequency) : lastPeriod;
        command.ratio = c.ratio;
        command.smoothingMs = blend;
        command.voiced = c.active;
        // Set only when correction is immediate and practically complete. Humanize, flex tune, a
        // hold or a partial amount each ask for a pitch beside the target and so rule it out.
        command.periodLock = params.retuneMs <= 0.5f && params.humanize <= 0.0f && params.flexTune <= 0.0f
                             && ! c.holding && params.correctionAmount >= 99.5f;
        liveShifter.pushCommand (command);
    }
    else
    {
        // The analysed window ends at commandTime; its centre is one longest period earlier.
        const std::int64_t t = commandTime - detector.getMaxPeriod();
        if (c.holding && ! wasHolding)
            holdStart = t;
        // When a hold ends without a correction, the command reaches back to the start of the
        // hold, but not beyond the latency. With commandTime 10000 and holdStart 9000, a latency
        // of 2000 gives 9000 and one of 600 gives 9400.
        const std::int64_t applyFrom = ! c.active && wasHolding ? std::max (commandTime - processLatency, holdStart) : t;
        shifter.pushCommand (t, lastPeriod, c.ratio, c.active, blend,
                             params.mode == 2 && load (sharpNoteJumpsValue) >= 0.5f,
                             c.holding ? 0.0f : params.ultraFraction, applyFrom);
    }
    // Updated last, because the tests above need the state of the previous frame.
    wasHolding = c.holding;

    publishReadouts (frame, c, a4Hz);
}

void KelmoraAudioProcessor::refineWithSplicePeriod (kelmora::dsp::PitchFrame& heard, std::int64_t inputCount) const noexcept
{
    // The splice shifter measures the period sample-accurately; trust it over
    // the detector when it is fresh and agrees within a semitone and a half.
    const double lag = liveShifter.lastGoodLag;
    if (! heard.voiced || heard.frequency <= 0.0f || lag <= 0.0
        || inputCount - liveShifter.lastGoodPosition > detector.getHopSize())
        return;

    const double measured = workingRate() / lag;
    if (std::abs (12.0 * std::log2 (measured / heard.frequency)) > 1.5)
        return;

    heard.frequency = (float) measured;
    // Note numbers count from 440 Hz as 69, so 200 Hz becomes about 55.35 and the cents about 35.
    heard.midiNote = (float) (12.0 * std::log2 (measured / 440.0) + 69.0);
    heard.cents = (heard.midiNote - std::round (heard.midiNote)) * 100.0f;
}

// The readouts are separate relaxed atomics, so a reader may see values of two neighbouring frames
// together.
void KelmoraAudioProcessor::publishReadouts (const kelmora::dsp::PitchFrame& frame, const kelmora::dsp::Correction& c,
                                             float a4Hz) noexcept
{
    // Moves the note onto the user's tuning: with A4 at 442 Hz, a sung 442 Hz is 69.08 against 440
    // and reads as 69.
    const float readoutNote = frame.midiNote - 12.0f * std::log2 (a4Hz / 440.0f);
    relaxedStore (liveReadout.detectedHz, frame.frequency);
    relaxedStore (liveReadout.detectedNote, frame.midiNote);
    relaxedStore (liveReadout.targetNote, c.targetNote);
    relaxedStore (liveReadout.cents, frame.frequency > 0.0f ? (readoutNote - std::round (readoutNote)) * 100.0f : 0.0f);
    relaxedStore (liveReadout.clarity, frame.clarity);
    relaxedStore (liveReadout.ratio, c.ratio);
    relaxedStore (liveReadout.voiced, frame.voiced ? 1 : 0);
    relaxedStore (liveReadout.readoutNote, readoutNote);
    relaxedStore (liveReadout.targetIndex, c.active ? c.noteIndex : -1);
    liveReadout.frameCounter.fetch_add (1, std::memory_order_relaxed);

    if (scaleFinderListening.load (std::memory_order_relaxed))
        pushKeyFrame ({ readoutNote, frame.clarity, (float) (detector.getHopSize() / workingRate()), frame.voiced });
}

// The free slot lies in the second range when the first is empty. The write is announced only
// after the copy, so that the reader does not get an unfinished frame.
void KelmoraAudioProcessor::pushKeyFrame (const KeyFrame& frame) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    keyFrameFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 < 1)
        return; // full: the frame is dropped

    keyFrames[(size_t) (size1 > 0 ? start1 : start2)] = frame;
    keyFrameFifo.finishedWrite (1);
}

void KelmoraAudioProcessor::consumeRangeFrame() noexcept
{
    // Frozen while the transport stands still at a known position, except in Live mode.
    if (load (autoVocalRangeValue) < 0.5f || ! (autoRangeAllowed || liveActive))
        return;

    const auto& f = detector.frame;
    autoRange.consumeFrame ({ f.frequency, f.clarity, f.voiced, detector.lowCandidateHz, detector.lowCandidateClarity });
    relaxedStore (autoRangeState, autoRange.readoutState());
}

// Returns whether manualBuffer holds this sub-block. A fade-out keeps rendering until the ramp has
// settled at zero.
bool KelmoraAudioProcessor::renderManualPlayback (int numChannels, int offset, int length)
{
    if (! manualMix.isSmoothing() && manualMix.getTargetValue() <= 0.0f)
        return false;

    // Where nothing is rendered the Manual output is the delayed input.
    float* channels[2] = { nullptr, nullptr };
    for (int c = 0; c < numChannels; ++c)
    {
        manualBuffer.copyFrom (c, 0, delayedDry, c, 0, length);
        channels[c] = manualBuffer.getWritePointer (c);
    }

    if (runningWithPosition && numChannels > 0)
    {
        kelmora::manual::PlaybackRegion region;
        // A warped render plays over its warped span.
        const double warpStart = manualSession.renderedWarpStart.load();
        // A negative warp start means there is no warped render, so the take's own start and
        // length apply.
        region.start = warpStart >= 0.0 ? warpStart : manualSession.timelineStart.load();
        region.duration = warpStart >= 0.0 ? manualSession.renderedWarpLength.load() : manualSession.takeDuration.load();
        region.offset = 0.0;
        // The position is set back by the latency to match the other signals in the mix: host
        // position 48000, offset 512 and latency 100 give 48412.
        manualSession.playback.render (channels, numChannels, length, hostSamplePosition + offset - processLatency,
                                       sampleRate, region, ! manualSession.hearOriginal.load(),
                                       manualSession.liveParamsActive ? &manualSession.liveParams : nullptr, nullptr);
    }
    return true;
}

// Applies dry/wet, manual mix, enhancer, output gain and bypass, in that order. Each ramp moves
// once per sample, outside the channel loop, so both channels get the same values.
KelmoraAudioProcessor::StageLevel KelmoraAudioProcessor::applyOutputStage (float* const* ch, int numChannels,
                                                                          int length, bool manualRuns) noexcept
{
    StageLevel level;
    for (int i = 0; i < length; ++i)
    {
        const float og = outputGainRamp.getNextValue();
        const float mix = dryWetRamp.getNextValue();
        const float byp = bypassRamp.getNextValue();
        const float dg = delayedGain[(size_t) i];
        const float mm = manualRuns ? manualMix.getNextValue() : 0.0f;
        enhancer.advance();

        for (int c = 0; c < numChannels; ++c)
        {
            const float raw = delayedDry.getSample (c, i);
            const float dry = raw * dg;
            // A stage that let a value that is no number through plays the dry signal and starts afresh.
            float wet = ch[c][i];
            if (! std::isfinite (wet))
            {
                wet = dry;
                level.wetFault = true;
            }
            // With dry 0.2, wet 0.6 and mix 0.25 the result is 0.3.
            float y = dry + (wet - dry) * mix;
            if (manualRuns)
            {
                float manual = manualBuffer.getSample (c, i) * dg;
                if (! std::isfinite (manual))
                {
                    manual = dry;
                    level.wetFault = true;
                }
                // At full mix the manual sample is taken directly, since the interpolation could
                // round it.
                y = mm >= 1.0f ? manual : y + (manual - y) * mm;
            }
            y = enhancer.processSample (c, y) * og;
            // Bypass blends towards the delayed input without input or output gain. The enhancer
            // has run before it, so its state goes on while bypassed.
            float out = y + (raw - y) * byp;
            if (liveActive && byp >= 1.0f)
                out = raw; // bypass in Live mode is the exact 4-sample delay
            if (! std::isfinite (out))
                out = 0.0f; // a huge dry sample that the gains overflowed
            ch[c][i] = out;
            level.energy += (double) out * out;
            level.peak = std::max (level.peak, std::abs (out));
        }
    }
    return level;
}

void KelmoraAudioProcessor::restartWetStages() noexcept
{
    // The detector goes too: it holds the bad samples, and the chain restarts on one clock.
    restartCorrectionChain();
    if (manualSession.liveParamsActive)
        manualSession.playback.restartRefinement();
}

// Multiplies the finished output by the gain of the switch: 1 fades out, 2 waits in silence, 3
// stays silent for the latency, 4 fades in. With a fade length of 256, the gain falls from 255/256
// to 0 and later rises from 1/256 to 1. The loop ends as soon as state 0 is reached, leaving the
// remaining samples at full level.
void KelmoraAudioProcessor::applySwitchFades (float* const* ch, int numChannels, int length) noexcept
{
    const float fade = (float) switchFadeLength;
    for (int i = 0; i < length && switchState != 0; ++i)
    {
        float gain = 0.0f;
        switch (switchState)
        {
            case 1:
                gain = 1.0f - (float) ++switchCounter / fade;
                if (switchCounter >= switchFadeLength)
                    switchState = 2;
                break;
            case 3:
                ++switchCounter;
                if (switchCounter >= processLatency)
                {
                    switchState = 4;
                    switchCounter = 0;
                }
                break;
            case 4:
                gain = (float) ++switchCounter / fade;
                if (switchCounter >= switchFadeLength)
                {
                    switchState = 0;
                    switchCounter = 0;
                }
                break;
            default:
                break; // 2: silent until the next sub-block switches the engines
        }
        for (int c = 0; c < numChannels; ++c)
            ch[c][i] *= gain;
    }
}

void KelmoraAudioProcessor::publishLevels (const StageLevel& input, const StageLevel& output, int numChannels,
                                           int length) noexcept
{
    // The clip flags are only set here, so a single peak at full scale stays visible until other
    // code clears them.
    if (input.peak >= 1.0f)
        relaxedStore (liveReadout.inputClipped, true);
    if (output.peak >= 1.0f)
        relaxedStore (liveReadout.outputClipped, true);
    if (numChannels > 0 && length > 0)
    {
        inputEnergy += input.energy;
        outputEnergy += output.energy;
        const double count = (double) numChannels * length;
        relaxedStore (liveReadout.inputLevel, (float) std::sqrt (input.energy / count));
        relaxedStore (liveReadout.outputLevel, (float) std::sqrt (output.energy / count));
    }
}

// Runs before the detector is fed, so a changed choice already applies to this sub-block. With the
// automatic off, its state is reset each time, and switching it on starts from a fresh decision.
void KelmoraAudioProcessor::selectRangeMode() noexcept
{
    const bool automatic = autoVocalRangeValue->load (std::memory_order_relaxed) >= 0.5f;
    if (! automatic)
        resetVocalRange();

    const int mode = automatic ? autoRange.decidedRange : kelmora::AutoVocalRange::rangeModeForChoice (vocalRangeValue->load (std::memory_order_relaxed));
    // The detector is touched only on a real change, not once per sub-block.
    if (mode != detector.rangeMode)
        detector.setRangeMode (mode);

    if (automatic)
    {
        vocalRangeInUse.store (autoRange.decidedRange, std::memory_order_relaxed);
        autoRangeState.store (autoRange.readoutState(), std::memory_order_relaxed);
    }
}
