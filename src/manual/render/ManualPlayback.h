#pragma once

#include "dsp/CorrectionEngine.h"
#include "dsp/TdPsolaPitchShifter.h"
#include "manual/render/PlaybackRegion.h"
#include "manual/render/RenderSnapshot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelmora::manual
{
/**
    Plays the current render snapshot of a take on the audio thread, locked to
    the host timeline. A new snapshot replaces the old one with a 5 ms
    cross-fade while playback runs; "hear the original" reads the unedited
    take; with live correction parameters a private shifter, steered by a
    correction engine that follows the snapshot's tuning frames, refines the
    pitch over the rendered audio.

    Threads: the audio thread calls only render(). publish(), prepare(),
    collectGarbage() and destruction run on one thread at a time: the message
    thread, or the thread that deletes the owning session once the session has
    withdrawn its message-thread work (a private export instance runs all of
    them on its own worker).

    Hand-over: snapshots reach the audio thread as raw pointers through
    atomics. While render() reads one it holds it in one of 16 reader slots;
    owning references stay in `kept` on the message thread until
    collectGarbage() finds a snapshot neither current, previous nor in a slot.
    The audio thread therefore never locks, allocates or frees here.
*/
class ManualPlayback
{
public:
    /**
        Live refinement state for one playback region: a shifter and a
        correction engine fed from the snapshot just ahead of the played
        position, so that their output lines up with the block despite the
        shifter's latency. Made by prepare(); afterwards its members are touched
        only by render() on one thread.
    */
    struct Refinement
    {
        static constexpr int chunk = 256;

        dsp::TdPsolaPitchShifter shifter;
        dsp::CorrectionEngine engine;
        juce::AudioBuffer<float> scratch;
        float detectorInput[chunk] {};
        double sampleRate = 0.0;
        int hop = 1;                    // samples between correction steps (5 ms)
        std::int64_t fed = 0;           // samples fed since the last reset: the shifter's timeline
        std::int64_t origin = 0;        // take position of fed sample 0
        std::int64_t nextPosition = -1; // take position at which the next render continues seamlessly
        const RenderSnapshot* lastSnapshot = nullptr; // compared only, never dereferenced
        float gain = 0.0f;              // share of refined audio in the output
        bool active = false;
        dsp::CorrectionParams params;   // latest live parameters

        /** Feeds numSamples of the snapshot, from take position fed + origin, through
            the engine and shifter. With out non-null (two pointers, the second may
            be null) it mixes the shifted audio over out from outOffset while the
            gain ramps over 5 ms in the given direction. Audio thread, no allocation. */
        void feed (const RenderSnapshot& snapshot, const dsp::CorrectionParams& liveParams, int numSamples,
                   float* const* out, int outOffset, bool fadeIn);

        /** Starts a fresh signal whose first fed sample lies at take position firstFedPosition. */
        void restartAt (std::int64_t firstFedPosition, const RenderSnapshot* snapshot);

    private:
        void correctionStep (const RenderSnapshot& snapshot, const dsp::CorrectionParams& liveParams,
                             std::int64_t position);
    };

    static constexpr int numReaderSlots = 16;

    ManualPlayback() = default;

    /** No render() call may be running. */
    ~ManualPlayback();

    /** Builds a fresh refinement for the rate and retires the old one. Message thread; allocates. */
    void prepare (double sampleRate);

    /** A refinement ready for the rate, for a caller that keeps its own per region. Allocates. */
    static std::unique_ptr<Refinement> makeRefinement (double sampleRate);

    /** Hands a snapshot (or null to stop playback) to the audio thread, cross-fading
        when the audio thread rendered live within the last 99 ms at the same rate.
        Message thread. */
    void publish (std::shared_ptr<const RenderSnapshot> snapshot);

    /** Frees the snapshots and refinements the audio thread can no longer reach. Message thread. */
    void collectGarbage();

    /**
        Writes the part of the region that falls inside the block [hostPosition,
        hostPosition + numSamples) into out at the matching offset; every other
        sample of out is left as it was. live false plays the unedited take (no
        tiles, fade or refinement). params: live correction parameters or null.
        refinement: caller-owned refinement used in place of this player's own.
        Returns true when it wrote audio; false with no current snapshot, a rate
        mismatch, no overlap or all reader slots busy.

        Audio thread: no lock, allocation or free.
    */
    bool render (float* const* out, int numChannels, int numSamples, std::int64_t hostPosition, double sampleRate,
                 const PlaybackRegion& region, bool live, const dsp::CorrectionParams* params,
                 Refinement* refinement);

    /** Makes the live refinement start afresh at its next render (its shifter and
        engine reset), as after a seek; does nothing while all reader slots are busy.
        Audio thread, like render(). */
    void restartRefinement() noexcept;

    /** Sample rate of the current snapshot, 0 when none. Written by publish();
        the processor's offline wait polls it from any thread. */
    std::atomic<double> currentRate { 0.0 };

    ManualPlayback (const ManualPlayback&) = delete;
    ManualPlayback& operator= (const ManualPlayback&) = delete;

private:
    // Lets tests hold reader slots the way concurrent renders do.
    friend struct ManualPlaybackProbe;

    using Slot = std::atomic<const RenderSnapshot*>;

    Slot* claimSlot();
    static const RenderSnapshot* loadInto (Slot& slot, const std::atomic<const RenderSnapshot*>& source);
    bool isInAnySlot (const RenderSnapshot* snapshot) const;
    bool allSlotsFree() const;
    void crossFade (const RenderSnapshot& fadingOut, float* const* out, int numChannels, int destOffset,
                    std::int64_t takePosition, int count);
    static void refine (Refinement& r, const RenderSnapshot& snapshot, const dsp::CorrectionParams* params,
                        float* const* out, int numChannels, int destOffset, std::int64_t takePosition, int count);

    // [message thread] owns the refinement in use and those replaced, until no reader can hold them
    std::shared_ptr<Refinement> refinement;
    std::atomic<Refinement*> liveRefinement { nullptr };
    std::vector<std::shared_ptr<Refinement>> retiredRefinements;

    // [message thread writes, audio thread reads]
    std::atomic<const RenderSnapshot*> current { nullptr };
    std::atomic<const RenderSnapshot*> previous { nullptr }; // being faded out
    std::atomic<int> fadeRemaining { 0 };                    // samples left; 0 = no fade
    std::atomic<int> fadeLength { 1 };
    std::atomic<std::uint32_t> fadeStartMs { 0 };

    // [audio thread writes, message thread reads]
    std::atomic<std::uint32_t> lastLiveMs { 0 };     // 0 = never rendered live
    std::atomic<std::int64_t> expectedPosition { -1 }; // host sample a seamless next block starts at

    // [audio thread claims and releases, message thread inspects]
    std::array<Slot, numReaderSlots> readers {};
    RenderSnapshot claimMarker; // address held by a slot that is claimed but not loaded yet

    // [message thread] owning references to every published snapshot still reachable
    std::vector<std::shared_ptr<const RenderSnapshot>> kept;
};
} // namespace kelmora::manual
