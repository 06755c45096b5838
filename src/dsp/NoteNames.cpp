/*
 * Looks up sharp-only note names; the double modulo folds negatives, so -1 gives "B".
 */
#include "dsp/NoteNames.h"

namespace kelmora::dsp::note
{
const char* pitchClassName (int pitchClass) noexcept
{
    static constexpr const char* names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[((pitchClass % 12) + 12) % 12];
}
} // namespace kelmora::dsp::note
