#pragma once

#include "processor/BridgeClock.h"
#include "processor/BridgeMidiPorts.h"
#include "processor/BridgeProtocol.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace kelmora::host
{

/**
    Moves FL Studio's playhead through the controller script that runs inside it.

    The bridge owns a pair of virtual MIDI ports, pings the script every second and
    sends it seek commands; the script answers pings, confirms seeks with the song
    position it reached, or reports a refused seek. One bridge serves every plug-in
    instance of the process (the processor hands it out).

    Threads: construction, the timer, send and requestSeek run on the message
    thread; destruction on any thread (the last owner may be a processor that a
    host deletes on its own thread). handleIncomingMidiMessage runs on the MIDI
    input thread; it only reads lastPingId and lastSeekId and writes atomics. The
    state accessors are for the message thread.
*/
class FLStudioBridge final : public juce::Timer,
                             public juce::MidiInputCallback
{
public:
    /** The system's virtual MIDI ports, its high-resolution clock and a random first id. */
    FLStudioBridge();

    /** For tests and other port pairs: ids start after firstId. */
    FLStudioBridge (std::unique_ptr<BridgeMidiPorts> ports,
                    std::unique_ptr<BridgeClock> clock,
                    std::uint32_t firstId);

    ~FLStudioBridge() override;

    /** Sends one message at once; does nothing without an output port. */
    void send (BridgeCommand command, std::uint32_t id, std::uint64_t value);

    /** Asks for a seek to targetMs (song position). True when it was sent now or
        will be sent by the timer; false (and nothing queued) when the script does
        not answer or the target is beyond 24 hours. Without immediate, seeks go out
        at most once per 50 ms, always with the newest target. */
    bool requestSeek (std::uint64_t targetMs, bool immediate);

    /** Both ports exist and a matching ping reply came in the last 3500 ms. */
    bool isResponding() const;

    /** One step of the 33 ms timer: pings once a second and sends a waiting seek. */
    void timerCallback() override;

    /** MIDI input thread: takes a reply of the script; anything else is ignored. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    //==============================================================================
    // State for the interface (message thread).
    bool hasInputPort() const;
    bool hasOutputPort() const;

    /** The last answered seek was refused by the script. */
    bool wasLastSeekRejected() const;

    /** The script has answered the last seek sent (done or refused). */
    bool isLastSeekAnswered() const;

    struct SeekConfirmation
    {
        double seconds = 0; // song position the last confirmed seek reached
        double atMs = 0;    // clock time when the confirmation arrived
    };

    /** The last seek confirmation, or nothing when none arrived yet or it was
        being written during every one of a few tries. */
    std::optional<SeekConfirmation> readSeekConfirmation() const;

private:
    bool portsOpen() const;
    std::uint32_t takeNextId();
    void sendPendingSeek (double now);
    void publishConfirmation (double seconds, double now);

    std::unique_ptr<BridgeMidiPorts> ports;
    std::unique_ptr<BridgeClock> clock;

    std::uint64_t pendingSeekMs = 0; // [message thread]
    bool seekPending = false;        // [message thread]

    std::atomic<std::uint32_t> lastPingId { 0 };     // written: message thread; read: MIDI thread
    std::atomic<std::uint32_t> lastSeekId { 0 };     // written: message thread; read: MIDI thread
    std::atomic<std::uint32_t> answeredSeekId { 0 }; // written: MIDI thread
    std::atomic<double> lastReplyMs { -1.0 };        // written: MIDI thread
    std::atomic<bool> lastSeekRejected { false };    // written: both (cleared when a seek is sent)

    // Seek confirmation, written by the MIDI thread: the counter is odd while the
    // two values are being written, 0 before the first confirmation.
    std::atomic<std::int32_t> confirmSequence { 0 };
    std::atomic<double> confirmedSeconds { 0.0 };
    std::atomic<double> confirmedAtMs { 0.0 };

    std::uint32_t nextId = 0;        // [message thread] last id used
    double lastPingMs = -2000.0;     // [message thread]
    double lastSeekSentMs = 0.0;     // [message thread]

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FLStudioBridge)
};

} // namespace kelmora::host
