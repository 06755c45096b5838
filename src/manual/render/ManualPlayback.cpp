/*
 * Renders the current snapshot into host blocks while other threads may replace it. publish() arms
 * a fade and swaps the raw pointers; render() claims a reader slot, pins the snapshot there,
 * writes its audio, then lays first the cross-fade and then the pitch refinement over it. The
 * hand-over depends on order under sequentially consistent atomics: a reader fills its slot and
 * then re-reads the published pointer, while the publisher changes the pointer and then scans the
 * slots. Refinements never enter a slot themselves, so a replaced one waits until all slots are
 * free.
 */
#include "manual/render/ManualPlayback.h"

#include "dsp/LivePitchRange.h"

#include <algorithm>
#include <cmath>

namespace kelmora::manual
{
namespace
{
    constexpr std::uint32_t kLiveWindowMs = 99;  // a publication this soon after a live block cross-fades
    constexpr std::uint32_t kFadeExpiryMs = 101; // an armed fade older than this is dropped
    constexpr double kFadeSeconds = 0.005;
    constexpr double kHopSeconds = 0.005;
    constexpr float kBypassAmount = 0.001f;

    // Wraps at 32 bits, so ages are taken by unsigned subtraction, which survives one wrap: 5 -
    // 0xFFFFFFFB gives 10.
    std::uint32_t millisecondCounter()
    {
        return juce::Time::getMillisecondCounter();
    }

    // The tolerance scales with the reference: at 48000 Hz the rates may differ by 0.048 Hz.
    bool ratesMatch (double a, double b, double reference)
    {
        return std::abs (a - b) <= 1.0e-6 * reference;
    }

    // 48000 Hz gives 240 samples; the floor of 1 keeps the length usable as a divisor.
    int fadeSamples (double sampleRate)
    {
        return std::max (1, static_cast<int> (std::lround (kFadeSeconds * sampleRate)));
    }

    /** Releases a reader slot when the block ends, on every path out of render(). */
    struct SlotRelease
    {
        std::atomic<const RenderSnapshot*>* slot = nullptr;
        ~SlotRelease()
        {
            if (slot != nullptr)
                slot->store (nullptr);
        }
    };
} // namespace

//==============================================================================
ManualPlayback::~ManualPlayback()
{
    // The body runs before the members are destroyed, so the raw pointers are cleared while their
    // owners still exist.
    liveRefinement.store (nullptr);
    current.store (nullptr);
    previous.store (nullptr);
}

std::unique_ptr<ManualPlayback::Refinement> ManualPlayback::makeRefinement (double sampleRate)
{
    auto fresh = std::make_unique<Refinement>();
    auto& r = *fresh;
    r.sampleRate = sampleRate;
    // 240 samples at 48000 Hz. feed() takes fed % hop, so the hop must not be 0.
    r.hop = std::max (1, static_cast<int> (std::lround (kHopSeconds * sampleRate)));
    r.scratch.setSize (2, Refinement::chunk);
    r.scratch.clear();
    r.shifter.prepare (sampleRate, Refinement::chunk, 2, kelmora::dsp::kLiveMaxFrequency);

    const auto engineRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    r.engine.sampleRate = engineRate;
    r.engine.frameSeconds = r.hop >= 1 ? r.hop / engineRate : 0.01;
    // Twenty milliseconds counted in correction steps: with 5 ms frames this is 4, and never fewer
    // than 2.
    r.engine.holdFrames = std::max (2, static_cast<int> (std::lround (0.02 / r.engine.frameSeconds)));
    r.engine.reset();
    return fresh;
}

void ManualPlayback::restartRefinement() noexcept
{
    // A slot held, as render() holds one, keeps prepare() from freeing the refinement meanwhile.
    // With every slot busy no render can reach the refinement either: the caller asks again
    // after its next bad block.
    const SlotRelease held { claimSlot() };
    if (held.slot == nullptr)
        return;
    if (auto* r = liveRefinement.load())
        r->nextPosition = -1; // no position continues there: the next render restarts it
}

void ManualPlayback::prepare (double sampleRate)
{
    // The old refinement stays owned in the retired list, because a running render() may still be
    // using it.
    if (refinement != nullptr)
        retiredRefinements.push_back (refinement);

    refinement = makeRefinement (sampleRate);
    // Swapped before the garbage scan: a render that claims its slot after the scan then loads the
    // new pointer.
    liveRefinement.exchange (refinement.get());
    collectGarbage();
}

void ManualPlayback::publish (std::shared_ptr<const RenderSnapshot> snapshot)
{
    // Ownership is taken before the raw pointer is published below.
    if (snapshot != nullptr)
        kept.push_back (snapshot);

    const auto* old = current.load();
    const auto now = millisecondCounter();
    const auto lastLive = lastLiveMs.load();

    // 0 means no live render yet, so it must not be read as a time.
    const bool playingLive = lastLive != 0 && now - lastLive <= kLiveWindowMs;
    const bool switching = old != nullptr && snapshot != nullptr && old != snapshot.get();

    // The fade reads both snapshots at the same take positions, which match in time only at equal
    // rates.
    if (playingLive && switching && std::abs (old->sampleRate - snapshot->sampleRate) < 1.0e-6)
    {
        const auto length = fadeSamples (snapshot->sampleRate);
        previous.store (old);
        fadeLength.store (length);
        fadeStartMs.store (now);
        fadeRemaining.store (length); // last: a reader that sees a remainder sees the rest
    }
    else
    {
        fadeRemaining.store (0);
        previous.store (nullptr);
    }

    // Stored after the fade is armed. A render falling in between finds the same snapshot as
    // current and previous, and its p != s test skips the fade.
    current.store (snapshot.get());
    currentRate.store (snapshot != nullptr ? snapshot->sampleRate : 0.0);
    collectGarbage();
}

void ManualPlayback::collectGarbage()
{
    // An expired fade is dropped here too: if playback stops halfway, no render would count the
    // remainder down and the old snapshot would stay owned. A render still inside crossFade() may
    // subtract afterwards and leave a negative remainder, hence the tests against <= 0 instead of
    // == 0.
    if (fadeRemaining.load() <= 0 || millisecondCounter() - fadeStartMs.load() >= kFadeExpiryMs)
    {
        fadeRemaining.store (0);
        previous.store (nullptr);
    }

    const auto* playing = current.load();
    const auto* fading = previous.load();
    // A slot holding only the claim marker does not protect a snapshot here. Its reader has yet to
    // run loadInto(), whose second look at the source rejects a pointer replaced meanwhile.
    std::erase_if (kept,
                   [&] (const auto& snapshot)
                   {
                       const auto* s = snapshot.get();
                       return s != playing && s != fading && ! isInAnySlot (s);
                   });

    // If a slot is busy the list simply waits for a later call.
    if (! retiredRefinements.empty() && allSlotsFree())
        retiredRefinements.clear();
}

//==============================================================================
ManualPlayback::Slot* ManualPlayback::claimSlot()
{
    for (auto& slot : readers)
    {
        // Declared anew for each slot, since a failed exchange overwrites it with the value found
        // there.
        const RenderSnapshot* expected = nullptr;
        if (slot.compare_exchange_strong (expected, &claimMarker))
            return &slot;
    }
    return nullptr;
}

const RenderSnapshot* ManualPlayback::loadInto (Slot& slot, const std::atomic<const RenderSnapshot*>& source)
{
    // Retry until the pointer in the slot is still the published one: then the
    // message thread either saw it in the slot or still holds it as published.
    for (;;)
    {
        const auto* wanted = source.load();
        slot.exchange (wanted);
        if (source.load() == wanted)
            return wanted;
    }
}

bool ManualPlayback::isInAnySlot (const RenderSnapshot* snapshot) const
{
    return std::any_of (readers.begin(), readers.end(), [snapshot] (const Slot& slot) { return slot.load() == snapshot; });
}

// Unlike isInAnySlot(), this counts a slot that holds just the claim marker as busy.
bool ManualPlayback::allSlotsFree() const
{
    return std::all_of (readers.begin(), readers.end(), [] (const Slot& slot) { return slot.load() == nullptr; });
}

//==============================================================================
bool ManualPlayback::render (float* const* out, int numChannels, int numSamples, std::int64_t hostPosition,
                             double sampleRate, const PlaybackRegion& region, bool live,
                             const dsp::CorrectionParams* params, Refinement* callerRefinement)
{
    // Released in reverse order: the previous snapshot's slot, then the current one's.
    SlotRelease currentRelease { claimSlot() };
    if (currentRelease.slot == nullptr)
        return false;

    const auto* s = loadInto (*currentRelease.slot, current);

    SlotRelease previousRelease;
    const RenderSnapshot* p = nullptr;
    if (live)
    {
        const auto now = millisecondCounter();
        // A counter value of 0 is stored as 1, because 0 is reserved for "never".
        lastLiveMs.store (now != 0 ? now : 1);

        // Updated even when the block misses the region or the rate is wrong, so continuity
        // follows the host timeline: a block of 512 at 1000 expects 1512 next.
        const auto expected = expectedPosition.exchange (hostPosition + numSamples);
        if (fadeRemaining.load() > 0 && (expected != hostPosition || now - fadeStartMs.load() >= kFadeExpiryMs))
            fadeRemaining.store (0); // the transport jumped or the fade went stale

        if (fadeRemaining.load() > 0)
        {
            previousRelease.slot = claimSlot();
            // Without a second slot p stays null and this block plays without the fade.
            if (previousRelease.slot != nullptr)
                p = loadInto (*previousRelease.slot, previous);
        }
    }

    if (s == nullptr || ! ratesMatch (sampleRate, s->sampleRate, sampleRate))
        return false;

    // The end is rounded from the absolute end time, not from a rounded length, so a region
    // starting at exactly that time begins on the same sample.
    const auto regionStart = std::llround (region.start * sampleRate);
    const auto regionEnd = std::llround ((region.start + region.duration) * sampleRate);
    const auto from = std::max<std::int64_t> (regionStart, hostPosition);
    const auto to = std::min<std::int64_t> (hostPosition + numSamples, regionEnd);
    if (to <= from)
        return false;

    const auto count = static_cast<int> (to - from);
    const auto destOffset = static_cast<int> (from - hostPosition);
    // At 48000 Hz, with region start 1 s, offset 0.5 s and a 512-sample block at 47900: from is
    // 48000, count 412, destOffset 100 and takePosition 24000.
    const auto takePosition = std::llround (sampleRate * region.offset) + (from - regionStart);

    // Must come first: the fade and the refinement both mix over what this writes.
    s->read (out, numChannels, destOffset, takePosition, count, live);

    if (numChannels < 1)
        return true;

    if (p != nullptr && p != s && ratesMatch (p->sampleRate, s->sampleRate, sampleRate))
        crossFade (*p, out, numChannels, destOffset, takePosition, count);

    // Loaded while a slot is held, which keeps collectGarbage() from freeing a refinement retired
    // during this call.
    auto* r = callerRefinement != nullptr ? callerRefinement : liveRefinement.load();
    if (r != nullptr && live)
        refine (*r, *s, params, out, numChannels, destOffset, takePosition, count);

    return true;
}

void ManualPlayback::crossFade (const RenderSnapshot& fadingOut, float* const* out, int numChannels, int destOffset,
                                std::int64_t takePosition, int count)
{
    constexpr int chunk = 256;
    float storage[2][chunk] {};
    float* buffer[2] = { storage[0], storage[1] };

    // Further channels get no fade and switch to the new snapshot at once.
    const auto channels = std::min (numChannels, 2);
    const auto length = static_cast<float> (std::max (1, fadeLength.load()));

    for (int done = 0; done < count;)
    {
        // Read again for each piece, as the message thread may cancel the fade meanwhile.
        const auto remaining = fadeRemaining.load();
        if (remaining <= 0)
            break;

        const auto k = std::min ({ count - done, remaining, chunk });
        fadingOut.read (buffer, channels, 0, takePosition + done, k, true);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* dest = out[ch] + destOffset + done;
            for (int i = 0; i < k; ++i)
            {
                // Weight of the new snapshot. With length 240 it is 0 at remaining 240, 0.5 at 120
                // and about 0.996 at 1; the remainder carries the ramp across blocks.
                const auto w = 1.0f - static_cast<float> (remaining - i) / length;
                const auto q = buffer[ch][i];
                dest[i] = q + (dest[i] - q) * w;
            }
        }

        // Subtracting, unlike storing a computed remainder, cannot revive a fade that was set to 0
        // meanwhile.
        fadeRemaining.fetch_sub (k);
        done += k;
    }
}

void ManualPlayback::refine (Refinement& r, const RenderSnapshot& snapshot, const dsp::CorrectionParams* params,
                             float* const* out, int numChannels, int destOffset, std::int64_t takePosition, int count)
{
    bool fadeIn = true;
    if (params != nullptr && params->correctionAmount > kBypassAmount)
    {
        r.params = *params;
    }
    else
    {
        // Once the ramp has reached 0 the refinement goes inactive. Its shifter then misses audio,
        // so the next use has to go through restartAt().
        if (! r.active || r.gain <= 0.0f)
        {
            r.active = false;
            return;
        }
        fadeIn = false; // ramp out over the last parameters rather than cutting
    }

    const auto delay = static_cast<std::int64_t> (r.shifter.latency);

    // A changed snapshot alone does not reset the shifter; only a jump in position or an inactive
    // state does.
    if (r.active && r.nextPosition == takePosition)
        r.lastSnapshot = &snapshot;
    else
        r.restartAt (takePosition - delay, &snapshot);

    r.nextPosition = takePosition + count;

    // Samples the shifter still lacks before its output lines up with this block.
    const auto backlog = takePosition + delay - (r.fed + r.origin);
    float* const outputs[2] = { out[0], numChannels >= 2 ? out[1] : nullptr };

    if (backlog <= 0)
    {
        r.feed (snapshot, r.params, count, outputs, destOffset, fadeIn);
        return;
    }

    // Catch up at four times real time; the first `pre` samples play unrefined.
    const auto pre = (backlog + 2) / 3;
    // Feeding 4 * count while count samples play cuts the backlog by 3 * count. With latency 600 a
    // restart has backlog 1200 and pre 400; a 256-sample block feeds 1024 and leaves 432 for the
    // next, where pre is 144.
    if (pre > count)
    {
        r.feed (snapshot, r.params, 4 * count, nullptr, 0, fadeIn);
        return;
    }

    // This feed is discarded; it brings the shifter's output level with sample pre of the block,
    // where mixing starts.
    r.feed (snapshot, r.params, static_cast<int> (backlog + pre), nullptr, 0, fadeIn);
    r.feed (snapshot, r.params, count - static_cast<int> (pre), outputs, destOffset + static_cast<int> (pre), fadeIn);
}

//==============================================================================
void ManualPlayback::Refinement::restartAt (std::int64_t firstFedPosition, const RenderSnapshot* snapshot)
{
    // With fed at 0 the next feed() begins on a hop boundary, so a correction step precedes the
    // first sample; gain 0 makes the refined audio ramp in.
    shifter.reset();
    engine.reset();
    fed = 0;
    gain = 0.0f;
    origin = firstFedPosition;
    lastSnapshot = snapshot;
    active = true;
}

void ManualPlayback::Refinement::correctionStep (const RenderSnapshot& snapshot,
                                                 const dsp::CorrectionParams& liveParams, std::int64_t position)
{
    const auto t = static_cast<double> (position) / sampleRate;
    // Binary search for the first frame ending after t; it needs frames ordered by end. The start
    // test below then detects gaps between frames.
    const auto frame = std::partition_point (snapshot.frames.begin(), snapshot.frames.end(),
                                             [t] (const RenderSnapshot::TuningFrame& f) { return f.end <= t; });

    dsp::PitchFrame pitch;
    auto stepParams = liveParams;
    if (frame != snapshot.frames.end() && t >= frame->start)
    {
        // MIDI note 69 gives 440 Hz and 81 gives 880 Hz.
        pitch.frequency = 440.0f * std::pow (2.0f, (frame->pitchMidi - 69.0f) / 12.0f);
        pitch.clarity = frame->clarity;
        pitch.voiced = true;
        pitch.midiNote = frame->pitchMidi;
        pitch.cents = 0.0f;
        pitch.rms = 0.1f;
        pitch.analysed = true;
        stepParams.forcedNote = frame->targetNote;
    }
    else
    {
        // Outside the tuned notes the engine passes the audio through.
        pitch.analysed = true;
        stepParams.correctionAmount = 0.0f;
    }

    engine.setParams (stepParams);
    const auto correction = engine.process (pitch);

    // The fallback of 200 Hz avoids a division by zero; at 48000 Hz it means a period of 240
    // samples.
    const auto frequency = pitch.frequency > 0.0f ? pitch.frequency : 200.0f;
    const auto periodBlend = (! stepParams.reconstructed && stepParams.retuneMs > 0.5f) ? 8.0f : 0.0f;
    // Stamped with fed, the shifter's own timeline, and not with the take position.
    shifter.pushCommand (fed, static_cast<float> (sampleRate) / frequency, correction.ratio, correction.active,
                         periodBlend, false, stepParams.ultraFraction, -1);
}

void ManualPlayback::Refinement::feed (const RenderSnapshot& snapshot, const dsp::CorrectionParams& liveParams,
                                       int numSamples, float* const* out, int outOffset, bool fadeIn)
{
    // Change per sample: 1/240 at 48000 Hz, so a full ramp takes 240 samples.
    const auto step = (fadeIn ? 1.0f : -1.0f) / static_cast<float> (kFadeSeconds * sampleRate);
    auto* const* channels = scratch.getArrayOfWritePointers();

    for (int done = 0; done < numSamples;)
    {
        const auto phase = static_cast<int> (fed % hop);
        // Pieces end at hop boundaries, so correction steps fall every hop samples whatever the
        // block size. With hop 480 a hop is split into 256 and 224, and only the first piece
        // triggers a step.
        const auto k = std::min ({ numSamples - done, hop - phase, chunk });
        const auto position = fed + origin;

        if (phase == 0)
            correctionStep (snapshot, liveParams, position);

        snapshot.read (channels, 2, 0, position, k, true);
        // Copied beforehand because the shifter works in place on these channels.
        std::copy (channels[0], channels[0] + k, detectorInput);
        shifter.process (channels, 2, k, detectorInput);

        // Discarded feeds leave the gain alone, so the ramp advances only over samples that are
        // mixed into the output.
        if (out != nullptr)
        {
            for (int i = 0; i < k; ++i)
            {
                gain = std::clamp (gain + step, 0.0f, 1.0f);
                for (int ch = 0; ch < 2; ++ch)
                {
                    if (out[ch] == nullptr)
                        continue;
                    auto& o = out[ch][outOffset + done + i];
                    o += gain * (channels[ch][i] - o);
                }
            }
        }

        fed += k;
        done += k;
    }
}
} // namespace kelmora::manual
