#pragma once

#include "manual/analysis/TempoMap.h"
#include "manual/session/ManualSession.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace kelmora::ui
{
class ManualRoll;

/**
    The tempo rules of the Manual view: which tempo map the host is using, which
    stored map a take's tempo is compared with, the notice that says the host's
    tempo changed, and the map the note roll's grid follows. Pure; message thread
    (the session is read only).
*/
class TempoFollow
{
public:
    /** A tempo change found inside the take's span on the host timeline. */
    struct Change
    {
        double time = 0.0;
        double fromBpm = 0.0;
        double toBpm = 0.0;
    };

    /** A change as hundredths of BPM, rounded half away from zero; -1, -1 for none. */
    struct Hundredths
    {
        double from = -1.0;
        double to = -1.0;
        bool operator== (const Hundredths&) const = default;
    };

    /** The first of: the region's map (two points or more), the learned map (two
        points or more), a map of the host's current tempo and signature, nothing. */
    static manual::TempoMap effective (const manual::TempoMap& regionTempo, const manual::TempoMap& learned,
                                       double hostBpm, int numerator, int denominator);

    /** A map that counts for the take: two points or more and a non-empty key equal to takeKey. */
    static bool belongsToTake (const manual::TempoMap& map, const juce::String& key, const juce::String& takeKey);

    /** The stored map a take is compared with: the user's tempo choice, else the
        tempo recorded when the take came in; null when neither counts. */
    static const manual::TempoMap* reference (const manual::ManualSession& session);

    static Hundredths hundredths (const Change& change);

    /** The notice shows a change unless the user cancelled the same change before. */
    static bool noticeShown (const std::optional<Change>& change, Hundredths dismissed);

    /** "120" within 0.005 of an integer, else two decimals ("126.50"). */
    static juce::String bpmText (double bpm);

    /** "Tempo changed: 120 → 126.50 BPM". */
    static juce::String noticeText (const Change& change);

    /** The toggle state of the blinking notice: always on with reduced motion. */
    static bool noticeLit (double time, bool reduceMotion);

    /** The map the roll's grid follows: the recorded take tempo while the take is
        stretched to the chosen tempo (its own grid is the one it was recorded at),
        else the host's effective map. */
    static const manual::TempoMap& rollTempo (const manual::ManualSession& session, const manual::TempoMap& effective);

    /** Hands the roll its grid's tempo map, timeline offset, scale and key; the
        roll repaints only when one of them changed. Returns whether it did. */
    static bool syncRoll (ManualRoll& roll, const manual::TempoMap& chosen, double timelineOffset,
                          std::uint16_t scaleMask, int keyTonic);

    /** Point by point on time and beat, signature by signature on beat and bar. */
    static bool sameMap (const manual::TempoMap& a, const manual::TempoMap& b);
};
} // namespace kelmora::ui
