#pragma once

#include "dsp/CorrectionEngine.h"
#include "dsp/GodMode.h"
#include "dsp/LiveSplicePitchShifter.h"
#include "dsp/MpmPitchDetector.h"
#include "dsp/TdPsolaPitchShifter.h"
#include "manual/session/ManualSession.h"
#include "manual/session/MessageThreadPause.h"
#include "manual/analysis/TempoLearner.h"
#include "processor/ABCompare.h"
#include "processor/AutoVocalRange.h"
#include "processor/HostBeat.h"
#include "processor/LastInstanceWait.h"
#include "processor/LiveReadout.h"
#include "processor/PresetManager.h"
#include "processor/TransportSnapshot.h"
#include "processor/ara/AudioProcessorExtension.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kelmora::host
{
class FLStudioBridge;
}

/** Options of the user settings file shared by the processor and the editor. */
juce::PropertiesFile::Options userSettingsOptions();

/**
    The plug-in: owns the parameter tree with its 23 parameters, the live
    correction chain (detector, correction engine, the pitch-synchronous shifter
    or the Live splice shifter, enhancer), the hand-over records that the audio
    thread publishes for the interface, and the tempo learner.

    Threads: construction, destruction, preparation and the state calls run
    while no audio runs, on the message thread or on threads of the host's own
    while the message thread runs (the destructor then holds the message
    thread until the last member is gone, so no timer or deferred call of a
    member is running or starts meanwhile). processBlock runs on one thread at
    a time and never allocates, locks or waits. The members are
    declared in the order in which they are built; those marked [audio] are
    touched only by the callback and the preparation, the public hand-over
    members are written by the audio thread and read lock-free elsewhere.
*/
class KelmoraAudioProcessor final : public juce::AudioProcessor, public kelmora::ara::AudioProcessorExtension
{
public:
    /** One detected frame queued for the key finder of the interface. */
    struct KeyFrame
    {
        float note = 0.0f;    ///< detected MIDI note against the A4 reference
        float clarity = 0.0f;
        float seconds = 0.0f; ///< time the frame stands for (detector hop / rate)
        bool voiced = false;
    };

    KelmoraAudioProcessor();
    ~KelmoraAudioProcessor() override;

    /** The 23 parameters in the order hosts list them. No side effects. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;

    void prepareToPlay (double newSampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    /** Clears every signal history and restarts the host position tracking. */
    void reset() override;

    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    /** Makes the editor the plug-in shows; without one, createEditor gives JUCE's
        generic editor. Set once by the plug-in's entry point, before any
        processor exists (the core knows nothing of the interface library). */
    using EditorFactory = juce::AudioProcessorEditor* (*) (KelmoraAudioProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** The state a host saves, or the standalone app writes to a file the user chose: it
        carries the take's file whole, so that it opens on any computer. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** What a state is written from, taken on the message thread. The block is written on any
        thread: the take's bytes stay shared with the session until then, not copied, so that
        taking a state costs the same whatever the take's length. */
    struct StateParts
    {
        std::shared_ptr<const juce::XmlElement> xml;
        juce::String archive;
        kelmora::manual::ManualSession::EmbeddedAudio embedded;

        juce::MemoryBlock block() const;
    };

    /** The standalone app's own state and what it keeps of the take. */
    struct AppState
    {
        enum class Take
        {
            none,    // no take, or nothing of it to keep
            named,   // the state names the working copy
            carried, // the state carries the take's bytes
            leftOut  // neither: the state keeps the edits and the original file's path
        };

        StateParts parts;
        Take take = Take::none;
        std::shared_ptr<const kelmora::manual::WorkingCopyLease> namedCopy; // held while `take` is named
    };

    /**
        The standalone app's own state, saved into its settings a few seconds after each change.
        What it keeps of the take is decided here and nowhere else:
        - it names the working copy once this process holds the copy and the record lists it
          (manual::recordBeforeSave), so that a save costs a few milliseconds whatever the take's
          length. Every sweep keeps what the record lists and what any instance holds: naming
          only such a copy is what keeps every copy any settings file may name;
        - else it carries the take's bytes, when the app has them and they are no more than
          `roomForTake` (the disk must hold them);
        - else it leaves the take out: the edits and the original file's path are kept, and a
          restart finds the take there.
        Message thread.
    */
    AppState getAppStateInformation (juce::int64 roomForTake);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The host bound this instance to its document: the own session now edits
        a host region (and asks for one) and an offline render waits for it. */
    void didBindToARA() override;

    /** Tells the host the latency the audio thread asked for, when it is
        positive and differs from the one reported. Message thread. */
    void reportPendingLatency();

    /** The host's musical position last published by the audio callback;
        nothing before the first one or when four tries met a write. Any thread. */
    std::optional<kelmora::HostBeat> readHostBeat() const noexcept { return hostBeat.read(); }

    /** Gives the tempo learner the published host beat when it is a new one.
        Message thread (the tempo watch and the editor's per-frame update). */
    void feedTempoLearner();

    /** One tick of the tempo watch: the learner, the latency, then the session's state. Message thread. */
    void tempoWatchTick();

    /** Tells the host that the state it would save changed outside the parameters (a note
        edit, a new take, a tempo or algorithm choice), once per change the session counted.
        Message thread. */
    void reportStateChange();

    kelmora::manual::TempoLearner& getTempoLearner() noexcept { return tempoLearner; } ///< message thread
    int getLastHostBeatSequence() const noexcept { return lastHostBeatSequence; }      ///< message thread

    /** Queues a frame for the key finder; dropped when the queue is full.
        The one writer: the audio thread. Wait-free, never allocates. */
    void pushKeyFrame (const KeyFrame& frame) noexcept;

    /** Appends every queued key frame to out, oldest first, and removes them
        from the queue. The one reader: the key finder on the message thread;
        may grow out. */
    void popKeyFrames (std::vector<KeyFrame>& out);

    /** The process-wide FL Studio playhead bridge, made on first use and shared by
        every instance; this processor keeps the reference for the rest of its
        life. Message thread; creates the virtual MIDI ports the first time. */
    std::shared_ptr<kelmora::host::FLStudioBridge> getFLStudioBridge();

    /** The latency the audio thread wants reported (samples). Any thread. */
    int getPendingLatency() const noexcept { return pendingLatency.load (std::memory_order_relaxed); }

private:
    friend struct ProcessorProbe; // tests look at the audio thread's state while no audio runs

    /** The parts of a state block with the session's archive and `embedded`'s take chunk. */
    StateParts takeState (kelmora::manual::ManualSession::EmbeddedAudio embedded);

    /** Message-thread timer of the processor (33 ms). */
    class TempoWatch final : public juce::Timer
    {
    public:
        explicit TempoWatch (KelmoraAudioProcessor& owner) : processor (owner) {}
        void timerCallback() override;

    private:
        KelmoraAudioProcessor& processor;
    };

    // First of all, so that it goes last: the last processor waits for job threads still running.
    kelmora::LastInstanceWait lastInstanceWait;

    // Engaged by the destructor off the message thread. Declared next, so that
    // it is released only after every other member but the wait has gone.
    std::optional<kelmora::manual::MessageThreadPause> teardownPause;

public:
    // Hand-over to the interface ------------------------------------------------
    std::atomic<bool> hostRunning { false }; ///< the host played, recorded or rendered offline in the last block
    std::atomic<double> hostBpm { 0.0 };     ///< last host tempo, 0 when none
    std::atomic<int> timeSigNumerator { 4 }, timeSigDenominator { 4 };
    std::atomic<bool> scaleFinderListening { false }; ///< while set, the audio thread queues key frames
    std::atomic<int> vocalRangeInUse { 1 };  ///< 0 = 65–500 Hz, 1 = 65–1000 Hz, 2 = 130–1000 Hz
    std::atomic<int> autoRangeState { 0 };   ///< 0 no data, 1 gathering, 2 settled

private:
    kelmora::manual::TempoLearner tempoLearner; // message thread
    int lastHostBeatSequence = 0;               // message thread
    int reportedStateChangeCount = 0;           // message thread: the session's count last told the host
    TempoWatch tempoWatch { *this };

public:
    juce::AbstractFifo keyFrameFifo { 4096 }; ///< one writer (audio thread), one reader
    std::array<KeyFrame, 4096> keyFrames {};

private:
    std::shared_ptr<kelmora::host::FLStudioBridge> flStudioBridge; // message thread

public:
    kelmora::TransportSnapshot transportSnapshot;
    kelmora::PublishedHostBeat hostBeat;

    juce::AudioProcessorValueTreeState apvts;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // Raw parameter values (atomics owned by apvts), read lock-free by the callback.
    std::atomic<float>* inputGainValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;
    std::atomic<float>* dryWetValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;

    Ramp inputGainRamp, outputGainRamp, dryWetRamp, bypassRamp; // [audio]

    std::atomic<float>* keyValue = nullptr;
    std::atomic<float>* scaleValue = nullptr;
    std::atomic<float>* customScaleMaskValue = nullptr;
    std::atomic<float>* retuneSpeedValue = nullptr;
    std::atomic<float>* humanizeValue = nullptr;
    std::atomic<float>* correctionAmountValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* vocalRangeValue = nullptr;
    std::atomic<float>* autoVocalRangeValue = nullptr;
    std::atomic<float>* formantShiftValue = nullptr;
    std::atomic<float>* formantPreserveValue = nullptr;
    std::atomic<float>* smoothingValue = nullptr;
    std::atomic<float>* tuningA4Value = nullptr;
    std::atomic<float>* flexTuneValue = nullptr;
    std::atomic<float>* reconstructedCorrectionValue = nullptr;
    std::atomic<float>* sharpNoteJumpsValue = nullptr;
    std::atomic<float>* ultraRetuneValue = nullptr;
    std::atomic<float>* godModeValue = nullptr;
    std::atomic<float>* liveModeValue = nullptr;

    /** The layout's defaults of the values the callback reads through loadOr: what stands in
        for a value that a host or a damaged state made no number. Set by the constructor. */
    struct Fallbacks
    {
        float inputGain = 0.0f, outputGain = 0.0f, dryWet = 0.0f, retuneSpeed = 0.0f, smoothing = 0.0f,
              humanize = 0.0f, correctionAmount = 0.0f, flexTune = 0.0f, godMode = 0.0f, tuningA4 = 0.0f;
    } fallbacks;

    kelmora::dsp::MpmPitchDetector detector; // [audio]

    kelmora::AutoVocalRange autoRange; // [audio] the detector range chosen from the sung pitches

    // Host position tracking [audio]
    bool autoRangeAllowed = false;
    double hostSeconds = 0.0;
    double expectedNextSeconds = 0.0;
    bool hostPositionValid = false;
    bool hadHostPosition = false;
    bool wasRunning = false;
    double lastBlockSeconds = 0.0;

    kelmora::dsp::CorrectionEngine correctionEngine; // [audio]
    juce::AudioBuffer<float> monoBuffer;             // [audio] the detector's input of one sub-block

public:
    kelmora::LiveReadout liveReadout;

private:
    // The parameter tree's state (juce::ValueTree) is not thread-safe: the A/B
    // slots change it on the message thread while the host may save or load
    // the state on another. Both sides hold this lock while they touch it.
    juce::CriticalSection stateLock;

public:
    kelmora::presets::PresetManager presetManager { apvts }; // message thread (the state calls read it)
    kelmora::presets::ABCompare abCompare { apvts, stateLock }; // message thread

private:
    juce::AudioProcessLoadMeasurer loadMeasurer;

    kelmora::dsp::TdPsolaPitchShifter shifter;        // [audio]
    kelmora::dsp::GodMode enhancer;                   // [audio]
    kelmora::dsp::LiveSplicePitchShifter liveShifter; // [audio]
    bool liveActive = false;                          // [audio] the splice shifter is in use

    // Serialises telling the host a latency (the tempo watch and prepareToPlay);
    // recursive, because a host may re-prepare from inside the notification.
    std::recursive_mutex latencyMutex;
    int tdPsolaLatency = 0;
    std::atomic<int> pendingLatency { 0 }; // audio thread stores (relaxed), message thread reports

    int switchState = 0, switchCounter = 0; // [audio] Live switch state machine
    int switchFadeLength = 1;               // [audio]

public:
    /** Manual mode: its switches and timeline are atomics the callback reads;
        its player is rendered by the callback without locks. */
    kelmora::manual::ManualSession manualSession;

private:
    Ramp manualMix;                    // [audio] share of the Manual playback in the output, 20 ms
    juce::AudioBuffer<float> manualBuffer; // [audio] the delayed input with the Manual playback over it
    bool offlineWaitExpired = false;       // [audio] an offline wait gave up; no more until the render ends
    double offlineWaitTimeoutMs = 30000.0; // per expiry
    bool araWaitExpired = false;           // [audio] the same for the host regions' sessions
    double araWaitTimeoutMs = 30000.0;     // per expiry

    // [audio] block and signal bookkeeping
    std::int64_t hostSamplePosition = 0;
    bool runningWithPosition = false;
    std::int64_t sampleCounter = 0; // samples since the correction chain last restarted: time base of the shifter commands
    float lastPeriod = 0.0f;
    bool wasHolding = false;
    std::int64_t holdStart = 0;

    // [audio] stereo pick for the detector
    bool useSingleChannel = false;
    int chosenChannel = 0;
    struct ChannelEnergy
    {
        double left = 0.0, right = 0.0, mono = 0.0;
        int count = 0;
    } channelEnergy;
    double inputEnergy = 0.0, outputEnergy = 0.0;

    // [audio] dry path, delayed by the latency in use
    juce::AudioBuffer<float> dryDelay;
    std::vector<float> gainDelay;
    int dryDelayLength = 1, dryDelayIndex = 0;
    juce::AudioBuffer<float> delayedDry;
    std::vector<float> delayedGain;

    int processLatency = 0;    // [audio] 4 in Live mode, else tdPsolaLatency
    int preparedBlockSize = 0; // [audio] the longest sub-block, >= 1 once prepared
    double sampleRate = 44100.0;

    // Callback stages (audio thread; none allocates, locks or waits) -----------
    struct HostBlock
    {
        bool running = false;
        bool playsOrRecords = false;
        bool offline = false;
    };
    struct StageLevel
    {
        double energy = 0.0; // sum of squares over the used channels
        float peak = 0.0f;
        bool wetFault = false; // output stage: a pitch stage let a value that is no number through
    };

    /** The gain of a level in decibels, silent from -100 dB down. */
    static float gainOf (float decibels) { return juce::Decibels::decibelsToGain (decibels, -100.0f); }
    double workingRate() const noexcept;
    bool liveRequested() const noexcept;
    HostBlock readHostPosition (int numSamples);
    void trackTransportJumps (const HostBlock& block, int numSamples);
    void waitForManualWork (const HostBlock& block, bool manualActive);
    void lendInputToScan (const juce::AudioBuffer<float>& buffer, int inputs, const HostBlock& block) noexcept;
    void waitForHostRegions (const HostBlock& block);
    void playHostRegions (juce::AudioBuffer<float>& buffer, int inputs, const HostBlock& block) noexcept;
    void setRampTargets() noexcept;
    kelmora::dsp::CorrectionParams correctionParams (float a4Hz, bool forLive) const noexcept;
    void selectRangeMode() noexcept;
    void resetVocalRange() noexcept;
    int subBlockLength (int remaining) const noexcept;
    void beginSubBlock() noexcept;
    void switchEngines (bool toLive) noexcept;
    /** True when a pitch stage let a value that is no number through: the caller restarts them. */
    bool processSubBlock (float* const* ch, int numChannels, int offset, int length);
    bool renderManualPlayback (int numChannels, int offset, int length);
    bool spliceOutputNeeded (float enhancerTarget) const noexcept;
    StageLevel applyInputStage (float* const* ch, int numChannels, int length) noexcept;
    void feedDetector (float* const* ch, int numChannels, int length, bool spliceWrites);
    void makeMonoPiece (float* const* ch, int numChannels, int start, int length, bool completesHop) noexcept;
    void chooseDetectorChannel() noexcept;
    void handleFrame (std::int64_t commandTime, std::int64_t inputCount);
    void refineWithSplicePeriod (kelmora::dsp::PitchFrame& heard, std::int64_t inputCount) const noexcept;
    void publishReadouts (const kelmora::dsp::PitchFrame& frame, const kelmora::dsp::Correction& c, float a4Hz) noexcept;
    void consumeRangeFrame() noexcept;
    StageLevel applyOutputStage (float* const* ch, int numChannels, int length, bool manualRuns) noexcept;
    /** After a value that is no number came out of a pitch stage, between sub-blocks: the
        pitch stages start afresh. */
    void restartWetStages() noexcept;
    /** Restarts the detector, the correction engine and both shifters on one clock (sampleCounter at 0). */
    void restartCorrectionChain() noexcept;
    void applySwitchFades (float* const* ch, int numChannels, int length) noexcept;
    void publishLevels (const StageLevel& input, const StageLevel& output, int numChannels, int length) noexcept;
    void resetSignalHistory() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmoraAudioProcessor)
};
