/*
 * Checks which note id radialTargetAt answers with for a pointer position, given the note already
 * found under the point, the notes, the selection and a geometry. That geometry is built from the
 * same xOf and yOfTop that place the test points, so the expected hits can be worked out by hand.
 * A note under the point comes first; otherwise the point has to lie near the box that encloses
 * the selected notes.
 */
#include "ui/radial/RadialTarget.h"

#include <gtest/gtest.h>

namespace kelmora::test::radial_target_test
{
using namespace kelmora::ui;
using Note = kelmora::manual::ManualDocument::Note;

namespace
{
// A roll 800 x 600: note area from x 48 to 786 and y 24 to 600; the view shows
// 0..10 s and MIDI 40..80, so one row is 14.4 px.
constexpr float left = 48.0f, top = 24.0f, right = 786.0f, bottom = 600.0f;
constexpr float row = (bottom - top) / 40.0f;

float xOf (double seconds) { return left + (float) (seconds / 10.0) * (right - left); }
float yOfTop (double pitch) { return top + (float) ((80.0 - (pitch + 0.5)) / 40.0) * (bottom - top); }

RadialTargetGeometry geometry()
{
    return { { left, top, right - left, bottom - top }, row, [] (const Note& n)
             {
                 const float x = xOf (n.start + n.timeOffset);
                 // The source length is scaled by durationScale before it becomes pixels, and a
                 // very short note still gets a box 2 px wide.
                 const float w = juce::jmax (2.0f, xOf (n.start + n.timeOffset + (n.end - n.start) * n.durationScale) - x);
                 return juce::Rectangle<float> (x, yOfTop (n.centre + n.transpose), w, row);
             } };
}

Note note (juce::int64 id, double start, double end, float pitch)
{
    Note n;
    n.id = id;
    n.start = start;
    n.end = end;
    n.centre = pitch;
    return n;
}
} // namespace

TEST (RadialTarget, PicksTheNoteUnderThePointOrTheLowestSelectedIdNearTheSelection)
{
    const std::vector<Note> notes { note (9, 1.0, 2.0, 60.0f), note (5, 3.0, 4.0, 62.0f), note (2, 7.0, 8.0, 50.0f) };
    const std::set<juce::int64> selected { 9, 5 };
    const float between = xOf (2.5);          // between the two selected notes, inside their union
    const float unionTop = yOfTop (62.0);     // the higher note's top
    const float unionBottom = yOfTop (60.0) + row;

    struct Case
    {
        const char* what;
        juce::Point<float> point;
        std::optional<juce::int64> under;
        std::set<juce::int64> selection;
        std::optional<juce::int64> expected;
    };
    // The selected boxes together span x 121.8 to 343.2 and y 276 to 319.2, with one row (14.4 px)
    // of slack. A row and a half above is y 254.4, past the slack that ends at 261.6, and 5.0 s is
    // x 417, well beyond the right side. Both 5 and 9 are candidates inside the box, and the lower
    // id is expected.
    const Case cases[] = {
        { "a note under the point wins", { xOf (7.5), yOfTop (50.0) + 2 }, 2, selected, 2 },
        { "inside the selection's box", { between, unionTop + 1 }, std::nullopt, selected, 5 },
        { "within one row above", { between, unionTop - row + 0.5f }, std::nullopt, selected, 5 },
        { "within one row below", { between, unionBottom + row - 0.5f }, std::nullopt, selected, 5 },
        { "a row and a half above", { between, unionTop - 1.5f * row }, std::nullopt, selected, std::nullopt },
        { "right of the selection", { xOf (5.0), unionTop + 1 }, std::nullopt, selected, std::nullopt },
        { "nothing selected", { between, unionTop + 1 }, std::nullopt, {}, std::nullopt },
        { "on the ruler", { between, 10.0f }, std::nullopt, selected, std::nullopt },
        { "on the key strip", { 20.0f, unionTop + 1 }, std::nullopt, selected, std::nullopt },
        { "selected ids gone from the document", { between, unionTop + 1 }, std::nullopt, { 77 }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (radialTargetAt (c.point, c.under, notes, c.selection, geometry()), c.expected) << c.what;
}

TEST (RadialTarget, EmptyBoxesDoNotWidenTheUnion)
{
    auto g = geometry();
    const auto drawn = g.noteBox;
    // The lambda holds its own copy of the first box function; calling g.noteBox from inside it
    // would make it call itself.
    g.noteBox = [drawn] (const Note& n) { return n.id == 3 ? juce::Rectangle<float>() : drawn (n); };
    const std::vector<Note> notes { note (3, 0.0, 0.5, 45.0f), note (4, 5.0, 6.0, 70.0f) };
    // Left of note 4, where an empty box at the origin would have stretched the union.
    EXPECT_EQ (radialTargetAt ({ xOf (2.0), yOfTop (70.0) + 1 }, std::nullopt, notes, { 3, 4 }, g), std::nullopt);
    // Note 3 has no box to hit but still counts as selected, so it is the lowest id once note 4's
    // box puts the point in range.
    EXPECT_EQ (radialTargetAt ({ xOf (5.5), yOfTop (70.0) + 1 }, std::nullopt, notes, { 3, 4 }, g), 3);
}
} // namespace kelmora::test::radial_target_test
