/*
 * Chooses between tempo maps and turns a tempo change into a notice, keeping no state of its own.
 * A map counts only from two points up, and a map stored in the session must also carry the key of
 * the current take. The chosen map ends in syncRoll, which copies it into the roll and repaints
 * only on a difference, so it can be called repeatedly at little cost.
 */
#include "ui/main/TempoFollow.h"

#include "ui/roll/ManualRoll.h"

#include <cmath>

namespace kelmora::ui
{
manual::TempoMap TempoFollow::effective (const manual::TempoMap& regionTempo, const manual::TempoMap& learned,
                                         double hostBpm, int numerator, int denominator)
{
    // One point fixes a position but no tempo; it takes two to give a slope in beats per second.
    if (regionTempo.points.size() >= 2)
        return regionTempo;
    if (learned.points.size() >= 2)
        return learned;
    manual::TempoMap map;
    if (hostBpm > 0.0 && std::isfinite (hostBpm))
    {
        // Two points one beat apart describe a steady tempo: 120 BPM gives (0, 0) and (0.5, 1).
        map.points = { { 0.0, 0.0 }, { 60.0 / hostBpm, 1.0 } };
        map.signatures = { { 0.0, std::max (numerator, 1), std::max (denominator, 1) } };
    }
    // Still empty when the host gave no positive, finite tempo, so callers must cope with a map
    // without points.
    return map;
}

bool TempoFollow::belongsToTake (const manual::TempoMap& map, const juce::String& key, const juce::String& takeKey)
{
    // Two empty keys would compare equal, so without the isNotEmpty test a map with no source
    // would count for a session with no take.
    return map.points.size() >= 2 && key.isNotEmpty() && key == takeKey;
}

const manual::TempoMap* TempoFollow::reference (const manual::ManualSession& session)
{
    const auto key = session.takeKey();
    // Tested first, so a choice made for this take wins over the recorded tempo; one left from
    // another take fails the key test and is passed over.
    if (belongsToTake (session.tempoChoice, session.tempoChoiceSource, key))
        return &session.tempoChoice;
    if (belongsToTake (session.takeTempo, session.takeTempoSource, key))
        return &session.takeTempo;
    return nullptr;
}

TempoFollow::Hundredths TempoFollow::hundredths (const Change& change)
{
    // std::round rounds halves away from zero.
    return { std::round (100.0 * change.fromBpm), std::round (100.0 * change.toBpm) };
}

bool TempoFollow::noticeShown (const std::optional<Change>& change, Hundredths dismissed)
{
    // Comparing whole hundredths lets tiny jitter through as the same change: 126.501 and 126.504
    // both become 12650. The default of -1, -1 matches no real tempo.
    return change.has_value() && hundredths (*change) != dismissed;
}

juce::String TempoFollow::bpmText (double bpm)
{
    const double whole = std::round (bpm);
    // 119.996 reads "120", while 119.99 is 0.01 away and keeps its decimals.
    if (std::abs (bpm - whole) < 0.005)
        return juce::String ((juce::int64) whole);
    return juce::String (bpm, 2);
}

juce::String TempoFollow::noticeText (const Change& change)
{
    return "Tempo changed: " + bpmText (change.fromBpm) + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "))
           + bpmText (change.toBpm) + " BPM";
}

bool TempoFollow::noticeLit (double time, bool reduceMotion)
{
    // Lit for the first 0.6 of every second: time 12.3 is lit, 12.7 is not.
    return reduceMotion || std::fmod (time, 1.0) < 0.6;
}

const manual::TempoMap& TempoFollow::rollTempo (const manual::ManualSession& session,
                                                const manual::TempoMap& effectiveMap)
{
    // The result refers into the session or to effectiveMap, so it must not be used after either
    // is gone. The user's tempoChoice is not consulted here.
    if (session.getTempoWarp().has_value()
        && belongsToTake (session.takeTempo, session.takeTempoSource, session.takeKey()))
        return session.takeTempo;
    return effectiveMap;
}

bool TempoFollow::syncRoll (ManualRoll& roll, const manual::TempoMap& chosen, double timelineOffset,
                            std::uint16_t scaleMask, int keyTonic)
{
    // Set before the early return, so the grid reads the roll's own copy even when nothing else
    // changed.
    roll.extras.tempoMap = &roll.tempoMap;
    if (sameMap (roll.tempoMap, chosen) && roll.extras.timelineOffset == timelineOffset
        && roll.extras.scaleMask == scaleMask && roll.extras.keyTonic == keyTonic)
        return false;
    roll.tempoMap = chosen;
    roll.extras.timelineOffset = timelineOffset;
    roll.extras.scaleMask = scaleMask;
    roll.extras.keyTonic = keyTonic;
    roll.repaint();
    return true;
}

bool TempoFollow::sameMap (const manual::TempoMap& a, const manual::TempoMap& b)
{
    // Equal sizes are checked first because the loops below index both maps with one counter.
    // Values must match exactly, without tolerance.
    if (a.points.size() != b.points.size() || a.signatures.size() != b.signatures.size())
        return false;
    for (size_t i = 0; i < a.points.size(); ++i)
        if (a.points[i].time != b.points[i].time || a.points[i].beat != b.points[i].beat)
            return false;
    for (size_t i = 0; i < a.signatures.size(); ++i)
        if (a.signatures[i].beat != b.signatures[i].beat || a.signatures[i].numerator != b.signatures[i].numerator
            || a.signatures[i].denominator != b.signatures[i].denominator)
            return false;
    return true;
}
} // namespace kelmora::ui
