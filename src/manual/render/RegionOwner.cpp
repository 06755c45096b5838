#include "manual/render/RegionOwner.h"

namespace kelmora::manual
{
int regionOwner (const std::vector<ManualDocument::Note>& notes, double start, double end)
{
    const auto count = static_cast<int> (notes.size());

    for (int i = 0; i < count; ++i)
        if (notes[(size_t) i].end > start && end > notes[(size_t) i].start)
            return i;

    // Only the first note after the region is a candidate, near enough or not.
    for (int i = 0; i < count; ++i)
    {
        if (notes[(size_t) i].start >= end)
        {
            if (notes[(size_t) i].start - end <= kRegionOwnerReach)
                return i;
            break;
        }
    }

    for (int i = count - 1; i >= 0; --i)
        if (notes[(size_t) i].end <= start && start - notes[(size_t) i].end <= kRegionOwnerReach)
            return i;

    return -1;
}
} // namespace kelmora::manual
