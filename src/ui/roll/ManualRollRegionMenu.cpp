/*
 * Shows the menu for an unvoiced region and carries out the chosen item. The menu runs
 * asynchronously, so the region and the take key travel with it by value, and the command is
 * checked against the current take before it edits the document.
 */
#include "ui/roll/ManualRoll.h"

#include "ui/roll/RollTexts.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelmora::ui
{
namespace
{
/** The unvoiced kind each of the items 1 to 4 chooses: they run sibilant, fricative, plosive, breath. */
constexpr std::array<std::uint8_t, 4> itemKinds { 0, 1, 3, 2 };

/** Whole milliseconds of a time in seconds, halves to even. */
juce::String milliseconds (double seconds)
{
    return juce::String ((juce::int64) std::nearbyint (seconds * 1000.0));
}
} // namespace

// Times appear in milliseconds, so 1.2 to 1.35 s reads as 1200–1350 ms. An ignored region is
// marked as such even if it was also corrected.
juce::String ManualRoll::regionHeader (const RegionHit& hit)
{
    const auto name = unvoicedKindName (hit.kind);
    const auto suffix = ! hit.active ? "  (ignored)" : hit.edited ? "  (corrected)" : "";
    return juce::String (name).toUpperCase() + dot + milliseconds (hit.start) + juce::String::fromUTF8 ("\xe2\x80\x93")
           + milliseconds (hit.end) + " ms" + suffix;
}

// The item ids 1 to 4, 10 and 11 are what regionCommand decodes, so both have to change together.
// An ignored region shows no kind as ticked.
juce::PopupMenu ManualRoll::regionMenuFor (const RegionHit& hit)
{
    static constexpr std::array<const char*, 4> kindTexts { "Sibilant (s, sh)", "Fricative (f, th, h)", "Plosive (t, k, p)",
                                                            "Breath" };
    juce::PopupMenu menu;
    menu.addSectionHeader (regionHeader (hit));
    for (size_t i = 0; i < kindTexts.size(); ++i)
        menu.addItem (1 + (int) i, kindTexts[i], true, hit.active && hit.kind == itemKinds[i]);
    menu.addSeparator();
    menu.addItem (10, "Ignore this region (no level or timing handling)", hit.active, false);
    menu.addItem (11, "Restore the detection", hit.edited, false);
    return menu;
}

void ManualRoll::regionMenu (const RegionHit& hit, juce::Point<float>)
{
    // A desktop pop-up would fall back to the default look; this menu wears the roll's (the editor's).
    auto menu = regionMenuFor (hit);
    menu.setLookAndFeel (&getLookAndFeel());
    // The roll may be gone by the time the menu closes, hence the weak reference.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                        [weak = juce::WeakReference<ManualRoll> (this), hit, key = session.takeKey()] (int id)
                        {
                            if (auto* roll = weak.get())
                                roll->regionCommand (hit, key, id);
                        });
}

void ManualRoll::regionCommand (const RegionHit& region, const juce::String& takeKey, int id)
{
    const auto kindItem = id >= 1 && id <= 4;
    // A dismissed menu returns 0 and stops here. So does a choice made for another take, whose
    // region times would not belong to the current one.
    if ((! kindItem && id != 10 && id != 11) || session.takeKey() != takeKey)
        return;

    auto& document = session.document;
    bool changed = false;
    // Choosing a kind also makes an ignored region active again. The ids start at 1 and the table
    // at 0, so item 4 reads entry 3, which is kind 2.
    if (kindItem)
        changed = document.setRegionEdit ({ region.start, region.end, itemKinds[(size_t) (id - 1)], true });
    else if (id == 10)
        changed = document.setRegionEdit ({ region.start, region.end, region.kind, false });
    else
        changed = document.restoreDetectedRegion ({ region.start, region.end, region.kind, region.active });
    edited (changed);
}
} // namespace kelmora::ui
