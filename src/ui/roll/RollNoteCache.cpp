/*
 * Serves copies of the notes, regions and time map that are rebuilt lazily behind three validity
 * flags. Tree callbacks only clear flags through forget(); the rebuilding waits for the next read.
 * The map depends on the other two copies, so whatever makes one of them stale makes the map stale
 * as well.
 */
#include "ui/roll/RollNoteCache.h"

#include <algorithm>

namespace kelmora::ui
{
RollNoteCache::RollNoteCache (manual::ManualSession& sessionToWatch)
    : session (sessionToWatch), document (sessionToWatch.document)
{
    document.notes.addListener (this);
    document.regionEdits.addListener (this);
}

RollNoteCache::~RollNoteCache()
{
    document.notes.removeListener (this);
    document.regionEdits.removeListener (this);
}

void RollNoteCache::forget (const juce::ValueTree& tree)
{
    const auto regionChange = tree == document.regionEdits || tree.isAChildOf (document.regionEdits);
    if (regionChange)
        regionsValid = false;
    else
        notesValid = false;
    mapValid = false;
}

const std::vector<manual::ManualDocument::Note>& RollNoteCache::notes()
{
    if (! notesValid)
    {
        noteList = document.getNotes();
        notesValid = true;
    }
    return noteList;
}

const manual::ManualDocument::Note* RollNoteCache::find (juce::int64 id)
{
    const auto& all = notes();
    const auto it = std::find_if (all.begin(), all.end(), [id] (const auto& n) { return n.id == id; });
    return it == all.end() ? nullptr : &*it;
}

std::shared_ptr<const manual::UnvoicedAnalysis> RollNoteCache::regions()
{
    const auto handled = document.capabilities().unvoicedHandling;
    // The analysis and the handling flag lie outside the watched trees, so they are compared on
    // each read. Keeping regionsFrom as a shared pointer holds the old analysis alive, so a new
    // one cannot appear at the same address and pass for it.
    if (! regionsValid || regionsFrom != session.unvoicedAnalysis || regionsHandled != handled)
    {
        effective = session.getUnvoiced();
        regionsFrom = session.unvoicedAnalysis;
        regionsHandled = handled;
        regionsValid = true;
        mapValid = false;
    }
    return effective;
}

const manual::TimeMap& RollNoteCache::timeMap (double duration)
{
    // Has to come before the mapValid test, because regions() clears that flag when it fetches
    // anew.
    const auto shown = regions();
    if (! mapValid || mapDuration != duration)
    {
        map = manual::takeTimeMap (notes(), shown.get(), duration);
        mapDuration = duration;
        mapValid = true;
        ++mapBuilds;
    }
    return map;
}
} // namespace kelmora::ui
