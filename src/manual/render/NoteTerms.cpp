/*
 * Blends a note's transpose towards macroTarget by macroCentre; a target of 0 or less is ignored.
 */
#include "manual/render/NoteTerms.h"

namespace kelmora::manual
{
double noteStep (const ManualDocument::Note& note)
{
    double step = note.transpose;
    if (note.macroTarget > 0.0)
        step += (note.macroTarget - note.centre - note.transpose) * note.macroCentre;
    return step;
}
} // namespace kelmora::manual
