/*
 * Chooses the time and pitch range a roll shows at first from its notes, the duration and the
 * roll's height. The time window is settled first, because only notes playing inside it supply
 * pitch samples. Length-weighted percentiles of those samples then give the pitch range, which is
 * widened when too narrow and cut down when its rows would get too thin.
 */
#include "ui/workspace/FirstView.h"

#include "manual/render/ShapeCurves.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelmora::ui
{
namespace
{
using Note = manual::ManualDocument::Note;

constexpr double openingSpan = 12.0; // seconds
constexpr double rowHeight = 24.0;   // pixels a semitone row needs at the least

double roundHalfAway (double x)
{
    return std::round (x); // std::round rounds halves away from zero
}

/** (pitch, weight) samples of the pitched notes playing inside (t0, t1): each note's detected
    and corrected pitch, weighted by its length; confident notes only unless none is. */
std::vector<std::pair<double, double>> pitchSamples (const std::vector<Note>& notes, double t0, double t1)
{
    std::vector<std::pair<double, double>> samples;
    for (const bool confidentOnly : { true, false })
    {
        for (const auto& note : notes)
        {
            // Whether a note plays in the window depends on its shifted and stretched position,
            // but its weight is its unstretched length.
            const auto start = note.start + note.timeOffset;
            const auto end = start + (note.end - note.start) * note.durationScale;
            if (note.centre <= 0.0f || end <= t0 || start >= t1 || (confidentOnly && note.confidence < 0.5f))
                continue;
            const auto weight = note.end - note.start;
            samples.emplace_back (note.centre, weight);
            samples.emplace_back (note.centre + manual::noteStep (note), weight);
        }
        if (! samples.empty())
            break;
    }
    return samples;
}
} // namespace

manual::ViewRange firstView (const std::vector<Note>& notes, double duration, int rollHeight)
{
    // Starts half a second before the first note in the list, which is taken to be the earliest.
    auto t0 = notes.empty() ? 0.0 : std::max (notes.front().start + notes.front().timeOffset - 0.5, 0.0);
    const auto t1 = std::min (t0 + openingSpan, std::max (0.5, duration));
    // Near the end the window slides back: with a first note at 15 s and a duration of 20 s, 14.5
    // to 20 becomes 8 to 20.
    if (t1 - t0 < openingSpan)
        t0 = std::max (t1 - openingSpan, 0.0);

    auto samples = pitchSamples (notes, t0, t1);
    double low = 48.0, high = 72.0, median = 60.0;
    if (! samples.empty())
    {
        std::sort (samples.begin(), samples.end());
        double total = 0.0;
        for (const auto& s : samples)
            total += s.second;

        bool haveLow = false, haveMedian = false;
        double covered = 0.0;
        high = samples.front().first;
        for (const auto& [pitch, weight] : samples)
        {
            covered += weight;
            if (! haveLow && covered >= 0.05 * total)
                low = pitch, haveLow = true;
            if (! haveMedian && covered >= 0.5 * total)
                median = pitch, haveMedian = true;
            // Ends as the last pitch reached within 95% of the weight, so brief outliers at the
            // top do not stretch the range.
            if (covered <= 0.95 * total)
                high = pitch;
        }
        low = std::floor (low) - 2.0;
        high = std::ceil (high) + 2.0;
        // Guarantees an octave: 58 to 66 has its middle at 62 and becomes 56 to 68.
        if (high - low < 12.0)
        {
            const auto middle = (low + high) / 2.0;
            low = std::floor (middle - 6.0);
            high = low + 12.0;
        }
    }

    const auto plotHeight = rollHeight - std::min (rollHeight, 24);
    if (plotHeight > 0)
    {
        // A roll 480 pixels high has a plotHeight of 456 and room for 19 rows. With a median of 60
        // a wider range becomes 51 to 70.
        const auto widest = std::clamp (roundHalfAway (plotHeight / rowHeight), 8.0, 36.0);
        if (high - low > widest)
        {
            low = roundHalfAway (median - widest / 2.0);
            high = low + widest;
        }
    }
    return { t0, t1, (float) low, (float) high };
}
} // namespace kelmora::ui
