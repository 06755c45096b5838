/*
 * Builds a melody as key frames: the key selects a scale and a tonic, then voiced notes and
 * unvoiced rests alternate until the time is filled. One seeded generator feeds pitch, length,
 * wander and clarity in turn, so adding or reordering a draw changes what follows for the same
 * seed.
 */
#include "support/MelodyKeyFrames.h"

#include <array>
#include <random>

namespace kelmora::test
{
std::vector<KelmoraAudioProcessor::KeyFrame> melodyKeyFrames (int key, double seconds, std::uint32_t seed)
{
    constexpr float hop = 0.005f;
    constexpr std::array<int, 7> major { 0, 2, 4, 5, 7, 9, 11 };
    constexpr std::array<int, 7> minor { 0, 2, 3, 5, 7, 8, 10 };
    const auto& scale = key < 12 ? major : minor;
    // Key 0 gives 54 + 6 = 60, key 5 gives 65 and key 6 wraps round to 54.
    const int tonic = 54 + (key % 12 + 6) % 12; // F#3..F4

    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // Degrees 0 and 4 (tonic and fifth) twice as likely as the others.
    std::discrete_distribution<int> degree ({ 2.0, 1.0, 1.0, 1.0, 2.0, 1.0, 1.0 });

    std::vector<KelmoraAudioProcessor::KeyFrame> frames;
    frames.reserve ((std::size_t) (seconds / hop) + 1);
    const auto add = [&] (float note, bool voiced, double length)
    {
        // Lengths are cut to whole hops, so a 0.06 s breath is 12 frames; the last note or rest
        // stops early when the time is filled.
        for (int n = (int) (length / hop); n > 0 && (double) frames.size() * hop < seconds; --n)
            frames.push_back ({ voiced ? note + (unit (random) - 0.5f) * 0.08f : 0.0f,
                                voiced ? 0.75f + 0.2f * unit (random) : 0.1f, hop, voiced });
    };

    int inPhrase = 0;
    while ((double) frames.size() * hop < seconds)
    {
        const bool phraseEnd = ++inPhrase == 6;
        const int step = phraseEnd ? 0 : degree (random);
        const int octave = unit (random) < 0.2f ? 12 : 0;
        add ((float) (tonic + scale[(std::size_t) step] + (phraseEnd ? 0 : octave)), true, 0.2 + 0.4 * unit (random));
        add (0.0f, false, phraseEnd ? 0.5 : 0.06);
        if (phraseEnd)
            inPhrase = 0;
    }
    return frames;
}
} // namespace kelmora::test
