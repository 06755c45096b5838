#pragma once

#include "manual/analysis/UnvoicedAnalysis.h"
#include "manual/document/ManualDocument.h"
#include "manual/render/TakeTimeMap.h"
#include "manual/session/ManualSession.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

namespace kelmora::ui
{
/**
    The roll's copy of what a hover reads many times: the document's notes, the session's
    effective unvoiced regions and the take's time map. It listens to the document's NOTES
    and REGION_EDITS trees and drops its copies on any change there (undo included), and
    asks the session again when the take's unvoiced analysis or the algorithm's handling of
    unvoiced sounds changed, so the copies always match what is rendered; reading them
    costs nothing until the next edit. Message thread only; the session must outlive it.
*/
class RollNoteCache : private juce::ValueTree::Listener
{
public:
    explicit RollNoteCache (manual::ManualSession& sessionToWatch);
    ~RollNoteCache() override;

    const std::vector<manual::ManualDocument::Note>& notes();
    /** The note with this id, or null; valid until the next edit. */
    const manual::ManualDocument::Note* find (juce::int64 id);
    /** The session's effective unvoiced regions (ManualSession::getUnvoiced; may be null). */
    std::shared_ptr<const manual::UnvoicedAnalysis> regions();
    /** The take time map of the notes and regions over duration seconds. */
    const manual::TimeMap& timeMap (double duration);
    /** How often the time map was built: one per document change at most, never per region. */
    int timeMapBuilds() const noexcept { return mapBuilds; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override { forget (tree); }
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { forget (parent); }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { forget (parent); }
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override { forget (parent); }
    void valueTreeRedirected (juce::ValueTree& tree) override { forget (tree); }
    /** Drops what a change in tree (or below it) makes stale: a region edit leaves the notes be. */
    void forget (const juce::ValueTree& tree);

    const manual::ManualSession& session;
    manual::ManualDocument& document;
    bool notesValid = false, regionsValid = false, mapValid = false;
    bool regionsHandled = false; // the algorithm's unvoiced handling the regions were asked under
    std::vector<manual::ManualDocument::Note> noteList;
    std::shared_ptr<const manual::UnvoicedAnalysis> regionsFrom, effective;
    manual::TimeMap map;
    double mapDuration = -1.0;
    int mapBuilds = 0;

    JUCE_DECLARE_NON_COPYABLE (RollNoteCache)
};
} // namespace kelmora::ui
