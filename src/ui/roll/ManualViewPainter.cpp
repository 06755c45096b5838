/*
 * Draws a take as notes over pitch and time, with ruler, piano keys and playhead.
 * paintManualView() turns the area and the visible range into a ViewCanvas, and the painters take
 * their coordinates from it, working from back to front so that later layers cover earlier ones.
 * Horizontal positions are take times: timelineOffset is added for bars and labels, while unvoiced
 * regions first go through mapToTake(). The notes are expected in time order, since several
 * searches stop at the first candidate or read the last note as the end.
 */
#include "ui/roll/ManualViewPainter.h"

#include "manual/render/ShapeCurves.h"
#include "ui/roll/PainterColours.h"
#include "ui/roll/ViewCanvas.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <BinaryData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace kelmora::manual
{
namespace
{
namespace colours = painterColours;
namespace theme = ui::theme;

constexpr std::array<const char*, 12> pitchClassNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// C++ keeps the sign in %, so a row below 0 needs the second step: -1 gives -1, then 11, which is
// B.
int pitchClassOf (int row) noexcept
{
    return ((row % 12) + 12) % 12;
}

bool isBlackKey (int pitchClass) noexcept
{
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

// Bit 0 stands for C and bit 11 for B, so 0x0fff is the full chromatic set.
bool inMask (std::uint16_t mask, int pitchClass) noexcept
{
    return ((mask >> pitchClass) & 1) != 0;
}

/** A background row outside the scale when only scale notes are shown. */
juce::Colour dimmedRow()
{
    return theme::gridBackground.darker (0.15f);
}

// Clip regions take whole pixels; rounding outwards keeps partly covered edge pixels from being
// cut off.
juce::Rectangle<int> integerCover (juce::Rectangle<float> r)
{
    return r.getSmallestIntegerContainer();
}

/** The three one-octave key strips (small, medium and large rows), cut once from the
    embedded piano-keys image; a slot stays null when the image is too short for it. */
const juce::Image& keyOctave (double rowHeight)
{
    // Built on the first call and kept, so the returned reference stays valid. The bands are pairs
    // of top and height, and their heights come to 24, 60 and 144 image pixels per key row.
    static const std::array<juce::Image, 3> octaves = []
    {
        std::array<juce::Image, 3> strips;
        const auto source = juce::ImageCache::getFromMemory (BinaryData::pianokeys_png, BinaryData::pianokeys_pngSize);
        constexpr std::array<std::pair<int, int>, 3> bands { { { 0, 288 }, { 288, 720 }, { 1008, 1728 } } };
        for (size_t i = 0; i < bands.size(); ++i)
        {
            const auto [top, height] = bands[i];
            // The bands follow one another downwards, so once one doesn't fit, the later ones
            // can't either.
            if (! source.isValid() || source.getHeight() < top + height)
                break;
            // getClippedImage() shares the source's pixels; the copy makes the strip independent
            // of the full image.
            strips[i] = source.getClippedImage ({ 0, top, source.getWidth(), height }).createCopy();
        }
        return strips;
    }();
    return octaves[rowHeight < 13.0 ? 0 : (rowHeight < 32.0 ? 1 : 2)];
}

double macroShownPitch (const ManualDocument::Note& note)
{
    return note.centre + noteStep (note);
}

std::set<int> selectedRows (const std::vector<ManualDocument::Note>& notes, const ViewExtras& extras)
{
    std::set<int> rows;
    if (extras.selection == nullptr || extras.selection->empty())
        return rows;
    for (const auto& note : notes)
        if (isSelected (extras, note))
            rows.insert ((int) std::lround (macroShownPitch (note) + extras.pitchOffset));
    return rows;
}

//==============================================================================
int paintLanes (juce::Graphics& g, const ViewCanvas& c, const ViewExtras& extras)
{
    const auto& notes = c.notes;
    if (extras.unpitchedLabel != nullptr)
    {
        g.setColour (theme::laneAccidental);
        g.fillRect (notes);
        g.setColour (theme::laneNatural);
        g.fillRect (juce::Rectangle<float> (notes.getX(), c.y (62.5), notes.getWidth(), (float) (5 * c.rowHeight)));
        return 0;
    }

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (integerCover (notes));
    const auto rowHeight = (float) c.rowHeight;
    const bool chromatic = extras.scaleMask == 0x0fff;
    int rows = 0;
    for (int r = c.lowRow(); r <= c.highRow() && c.lowRow() < c.highRow(); ++r)
    {
        ++rows;
        const auto pc = pitchClassOf (r);
        const juce::Rectangle<float> row (notes.getX(), c.y (r + 0.5), notes.getWidth(), rowHeight);
        if (extras.scaleNotesOnly && ! inMask (extras.scaleMask, pc))
        {
            g.setColour (dimmedRow());
            g.fillRect (row);
            continue;
        }
        // With all twelve notes in the scale the rows are shaded like piano keys; with fewer,
        // membership in the scale decides.
        const bool natural = chromatic ? ! isBlackKey (pc) : inMask (extras.scaleMask, pc);
        g.setColour (natural ? theme::laneNatural : theme::laneAccidental);
        g.fillRect (row);
        if (extras.showGrid)
        {
            g.setColour (pc == 0 ? theme::octaveLine : theme::laneLine);
            // The line straddles the lower edge of the row, so the octave line falls between B and
            // C.
            g.fillRect (juce::Rectangle<float> (notes.getX(), row.getY() + rowHeight - 0.5f, notes.getWidth(), 1.0f));
        }
    }
    return rows;
}

//==============================================================================
/** The musical grid: bar and beat lines and numbered bars over the tempo map. */
void paintBars (juce::Graphics& g, const ViewCanvas& c, const ViewExtras& extras, double pxPerSecond)
{
    const auto& map = *extras.tempoMap;
    const auto offset = extras.timelineOffset;
    const auto t0 = c.view.start + offset;
    const auto beat0 = map.beatAt (t0);
    const auto bpm = map.bpmAt (t0);
    // Beats are quarter notes, which is why the bar length has the factor 4 / denominator: 6/8 at
    // 120 bpm lasts 0.5 * 6 * 4 / 8 = 1.5 s. A tempo of 1 bpm or less counts as 60 s per beat,
    // which avoids dividing by zero.
    const auto secondsPerBeat = bpm > 1.0 ? 60.0 / bpm : 60.0;
    const auto& first = map.signatureInForceAt (beat0);
    const auto secondsPerBar = secondsPerBeat * first.numerator * 4.0 / first.denominator;

    long long labelStep = 1;
    // Doubles until labels are at least 44 px apart, judged by the tempo at the left edge. Bars of
    // 20 px go 20, 40, 80, so each fourth bar is labelled. The step has to stay a power of two,
    // because the loop below tests it with a bit mask; the cap ends the search at extreme zoom.
    while (labelStep < (1ll << 40) && (double) labelStep * secondsPerBar * pxPerSecond < 44.0)
        labelStep *= 2;

    const auto timeOf = [&] (double beat) { return map.timeAt (beat) - offset; };
    const auto& notes = c.notes;
    const auto& ruler = c.ruler;
    const auto tickColour = theme::rulerText.withAlpha ((juce::uint8) 0x66);
    const bool namesSignatures = map.signatures.size() >= 2;

    auto [barIndex, barBeat] = map.barAt (beat0);
    // Starts at the bar containing the left edge and follows bar by bar, since tempo and signature
    // can change on the way. The count limit bounds the work when a very long stretch is visible.
    for (int bars = 0; bars < 4000; ++bars, ++barIndex)
    {
        const auto barTime = timeOf (barBeat);
        if (barTime > c.view.end)
            break;
        const auto& signature = map.signatureInForceAt (barBeat);
        const auto beatStep = 4.0 / std::max (signature.denominator, 1);
        auto nextBar = barBeat + std::max (signature.numerator, 1) * beatStep;
        bool signatureStarts = false;
        for (const auto& s : map.signatures)
        {
            // A signature change inside a bar cuts it short: a 4/4 bar from beat 8 would end at
            // 12, but with a change at beat 10 the next bar starts there. The 1e-9 margin keeps a
            // change on this bar's own start from counting as one inside it.
            if (barBeat + 1e-9 < s.beat && s.beat < nextBar)
                nextBar = std::min (nextBar, s.beat);
            signatureStarts = signatureStarts || std::abs (s.beat - barBeat) < 1e-9;
        }

        // Beats appear when the first one is wider than 14 px. Counting starts at k = 1 because
        // the bar line marks beat 0.
        if ((timeOf (barBeat + beatStep) - barTime) * pxPerSecond > 14.0)
        {
            for (int k = 1; barBeat + k * beatStep < nextBar - 1e-9; ++k)
            {
                const auto bx = c.x (timeOf (barBeat + k * beatStep));
                if (extras.showGrid)
                {
                    g.setColour (theme::beatLine);
                    g.fillRect (juce::Rectangle<float> (bx, notes.getY(), 1.0f, notes.getHeight()));
                }
                g.setColour (tickColour);
                g.fillRect (juce::Rectangle<float> (bx, ruler.getBottom() - 4.0f, 1.0f, 4.0f));
            }
        }

        const auto x = c.x (barTime);
        const bool onLabelStep = (barIndex & (labelStep - 1)) == 0;
        // Bars narrower than 4 px lose their line unless they carry a label, so a distant zoom
        // doesn't turn into a solid block.
        if (extras.showGrid && ((timeOf (nextBar) - barTime) * pxPerSecond >= 4.0 || onLabelStep))
        {
            g.setColour (theme::barLine);
            g.fillRect (juce::Rectangle<float> (x, notes.getY(), 1.0f, notes.getHeight()));
        }
        // A change of signature gets a label even off the label step, provided the map has at
        // least two signatures. A single signature is written just where its bar is labelled
        // anyway.
        const bool namesSignature = signatureStarts && namesSignatures;
        if (onLabelStep || namesSignature)
        {
            g.setColour (theme::rulerText);
            g.fillRect (juce::Rectangle<float> (x, c.area.getY() + 4.0f, 1.0f, c.rulerHeight - 4.0f));
            auto text = juce::String (barIndex + 1);
            if (signatureStarts)
                text << "  " << signature.numerator << "/" << signature.denominator;
            g.drawText (text, juce::Rectangle<float> (x + 3.0f, c.area.getY(), 60.0f, c.rulerHeight),
                        juce::Justification::centredLeft, false);
        }
        barBeat = nextBar;
    }
}

juce::String secondsLabel (double seconds, double step)
{
    // The decimals follow the step: one for 0.1, two for 0.25 and 0.5. From 1 s on, %g drops
    // trailing zeros but still shows the fraction that a timeline offset can bring in.
    if (step < 0.25)
        return juce::String (seconds, 1) + "s";
    if (step < 1.0)
        return juce::String (seconds, 2) + "s";
    char text[32];
    std::snprintf (text, sizeof (text), "%g", seconds);
    return juce::String (text) + "s";
}

/** The plain grid: a line and a label every so many seconds. */
void paintSeconds (juce::Graphics& g, const ViewCanvas& c, const ViewExtras& extras, double pxPerSecond)
{
    constexpr std::array<double, 9> steps { 0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0 };
    double step = 60.0;
    // Takes the smallest step that puts lines at least 60 px apart, which leaves room for the 52
    // px label and its 3 px inset. At 100 px per second, 0.5 gives 50 px and is too narrow, so the
    // step is 1 s; if none fits it stays at 60 s.
    for (const auto s : steps)
        if (s * pxPerSecond >= 60.0)
        {
            step = s;
            break;
        }
    for (auto t = std::ceil (c.view.start / step) * step; t <= c.view.end; t += step)
    {
        const auto x = c.x (t);
        if (extras.showGrid)
        {
            g.setColour (theme::beatLine);
            g.fillRect (juce::Rectangle<float> (x, c.notes.getY(), 1.0f, c.notes.getHeight()));
        }
        g.setColour (theme::rulerText);
        g.fillRect (juce::Rectangle<float> (x, c.area.getY() + 4.0f, 1.0f, c.rulerHeight - 4.0f));
        // The lines lie on multiples of the step in take time; the offset goes into the text
        // alone.
        g.drawText (secondsLabel (t + extras.timelineOffset, step),
                    juce::Rectangle<float> (x + 3.0f, c.area.getY(), 52.0f, c.rulerHeight),
                    juce::Justification::centredLeft, false);
    }
}

void paintRulerAndGrid (juce::Graphics& g, const ViewCanvas& c, const ViewExtras& extras)
{
    g.setColour (theme::rulerFill);
    g.fillRect (c.ruler);
    g.fillRect (juce::Rectangle<float> (c.area.getX(), c.area.getY(), 48.0f, 24.0f));

    juce::Graphics::ScopedSaveState state (g);
    // The clip joins ruler and note area, keeping grid lines and labels out of the key column. An
    // empty part is left out of the union.
    const auto band = c.ruler.isEmpty() ? c.notes : (c.notes.isEmpty() ? c.ruler : c.ruler.getUnion (c.notes));
    g.reduceClipRegion (integerCover (band));
    g.setFont (theme::sans (11.0f));
    const auto pxPerSecond = c.notes.getWidth() / c.span;
    if (extras.tempoMap != nullptr && extras.tempoMap->points.size() >= 2)
        paintBars (g, c, extras, pxPerSecond);
    else
        paintSeconds (g, c, extras, pxPerSecond);
}

//==============================================================================
void paintKeyLabel (juce::Graphics& g, const ViewCanvas& c, int r, float top, bool dim, bool inScale, bool haveImage,
                    const ViewExtras& extras)
{
    const auto rowHeight = (float) c.rowHeight;
    const auto pc = pitchClassOf (r);
    // A row cut off by the top or bottom edge gets no name, with half a pixel of tolerance for
    // rounding. C is named from 6 px row height and the other notes from 9 px, so small rows keep
    // just the octave names.
    const bool fullyInside = top >= c.notes.getY() - 0.5f && top + rowHeight <= c.notes.getBottom() + 0.5f;
    if (! fullyInside || rowHeight < (pc == 0 ? 6.0f : 9.0f))
        return;
    const bool white = ! isBlackKey (pc);
    juce::Colour colour;
    if (dim)
        colour = juce::Colour (0xff7e838c);
    else if (white)
        colour = (! inScale && haveImage) ? juce::Colour (0x8c25272c) : juce::Colour (0xff25272c);
    else
        colour = juce::Colours::white.withAlpha ((juce::uint8) (inScale ? 0xe6 : 0xa6));
    g.setColour (colour);
    g.setFont (theme::sans (std::min (0.75f * rowHeight, 11.0f), pc == extras.keyTonic));
    const auto labelWidth = keyLabelWidth (c.keyWidth, ! white, haveImage);
    // Numbers octaves so that row 60 is C4: 60 / 12 - 1 = 4.
    g.drawText (juce::String (pitchClassNames[(size_t) pc]) + juce::String (r / 12 - 1),
                juce::Rectangle<float> (c.area.getX(), top, labelWidth, rowHeight), juce::Justification::centredRight, false);
}

// Draws the keys left of the notes, from the image if there is one and from plain rectangles
// otherwise, then the selection marks and names on top. An unpitched view shows a single label at
// row 60, the middle of its lane.
void paintKeyStrip (juce::Graphics& g, const ViewCanvas& c, const ViewExtras& extras, const std::set<int>& selected)
{
    const juce::Rectangle<float> strip (c.area.getX(), c.notes.getY(), c.keyWidth, c.notes.getHeight());
    if (extras.unpitchedLabel != nullptr)
    {
        g.setColour (colours::keyOut);
        g.fillRect (strip);
        g.setColour (colours::keyBlack);
        g.setFont (theme::sans (10.5f));
        g.drawText (extras.unpitchedLabel,
                    juce::Rectangle<float> (c.area.getX() + 3.0f, c.y (60.5), std::max (c.keyWidth - 6.0f, 0.0f),
                                            std::max ((float) c.rowHeight, 0.0f)),
                    juce::Justification::centred, false);
        return;
    }

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (integerCover (strip));
    const auto rowHeight = (float) c.rowHeight;
    const auto lowRow = c.lowRow();
    const auto highRow = c.highRow();
    const auto& image = keyOctave (c.rowHeight);
    const bool haveImage = image.isValid();
    if (haveImage)
    {
        // Images are drawn with the context's current opacity, so a translucent colour set earlier
        // would otherwise fade the keys.
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Begins at the C at or below the lowest row; dividing by 12.0 makes floor() round down
        // for negative rows too. Each image spans twelve rows, from the lower edge of C to the
        // upper edge of B, and the clip cuts what sticks out.
        for (int cRow = (int) std::floor (lowRow / 12.0) * 12; cRow <= highRow; cRow += 12)
        {
            const auto top = c.y (cRow + 11.5);
            g.drawImage (image, juce::Rectangle<float> (c.area.getX(), top, c.keyWidth, c.y (cRow - 0.5) - top));
        }
    }

    for (int r = lowRow; r <= highRow && lowRow < highRow; ++r)
    {
        const auto top = c.y (r + 0.5);
        const auto pc = pitchClassOf (r);
        const bool white = ! isBlackKey (pc);
        const bool inScale = inMask (extras.scaleMask, pc);
        const bool dim = extras.scaleNotesOnly && ! inScale && ! haveImage;
        if (! haveImage)
        {
            g.setColour (dim ? dimmedRow() : (inScale ? colours::keyWhite : colours::keyOut));
            g.fillRect (juce::Rectangle<float> (c.area.getX(), top, c.keyWidth, rowHeight));
            if (! white && ! dim)
            {
                // The black key ends 12 px before the right edge; keyLabelWidth() allows for this.
                g.setColour (inScale ? colours::keyBlack : colours::keyBlack.darker (0.2f));
                g.fillRect (juce::Rectangle<float> (c.area.getX(), top, std::max (c.keyWidth - 12.0f, 0.0f), rowHeight));
            }
            g.setColour (juce::Colour (0xff101114).withAlpha ((juce::uint8) (white ? 0x4c : 0x8c)));
            g.fillRect (juce::Rectangle<float> (c.area.getX(), top + rowHeight - 0.5f, c.keyWidth, 1.0f));
        }
        if (selected.count (r) != 0)
        {
            g.setColour (theme::editorInk.withAlpha ((juce::uint8) 0xe6));
            g.fillRect (juce::Rectangle<float> (c.notes.getX() - 3.0f, top, 3.0f, rowHeight));
        }
        paintKeyLabel (g, c, r, top, dim, inScale, haveImage, extras);
    }
}

//==============================================================================
struct KindLook
{
    juce::uint32 rgb;
    const char* name;
};

// The colours carry no alpha of their own, so paintUnvoiced() sets one for each use. An unknown
// kind has an empty name and therefore gets a bar without a label.
KindLook kindLook (std::uint8_t kind)
{
    switch (kind)
    {
        case 0: return { 0xf2b64b, "s" };
        case 1: return { 0xe08a3c, "f" };
        case 2: return { 0x5cc8d8, "br" };
        case 3: return { 0xe8d85a, "t" };
        case 4: return { 0x7e838c, "?" };
        default: return { 0, "" };
    }
}

/** The note whose level a region's label shows: one overlapping it, else one starting
    within 0.15 s after it, else one ending within 0.15 s before it. */
const ManualDocument::Note* owningNote (const std::vector<ManualDocument::Note>& notes, const UnvoicedRegion& region)
{
    for (const auto& note : notes)
        if (note.end > region.start && region.end > note.start)
            return &note;
    // With the notes in time order, the first one starting after the region is the nearest, so the
    // search ends there whether or not it is close enough. This pass comes before the backward
    // one, so a following note within reach wins even when the preceding one is nearer.
    for (const auto& note : notes)
        if (note.start >= region.end)
        {
            if (note.start - region.end <= 0.15)
                return &note;
            break;
        }
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if (it->end <= region.start)
        {
            if (region.start - it->end <= 0.15)
                return &*it;
            break;
        }
    return nullptr;
}

// Tints each region over the full height and adds a bar with a label along the bottom, then
// outlines the edited regions. Region and edit times pass through the time map first, so they
// follow notes that have been moved or stretched.
void paintUnvoiced (juce::Graphics& g, const ViewCanvas& c, const std::vector<ManualDocument::Note>& notes,
                    const ViewExtras& extras)
{
    static const std::vector<UnvoicedRegion> none;
    const auto& regions = extras.unvoiced != nullptr ? extras.unvoiced->regions : none;
    const bool haveEdits = extras.regionEdits != nullptr && ! extras.regionEdits->empty();
    if (regions.empty() && ! haveEdits)
        return;

    const auto map = takeTimeMap (notes, extras.unvoiced, takeDurationForMap (notes, extras, c.view));
    const auto laneTop = c.notes.getBottom() - 9.0f;
    // Gives the left and right pixel of a stretch, cut to the note area, or nothing when it is
    // off-screen or less than 1 px wide.
    const auto spanOf = [&] (double start, double end) -> std::optional<std::pair<float, float>>
    {
        const auto t0 = mapToTake (map, start);
        const auto t1 = mapToTake (map, end);
        if (t1 < c.view.start || t0 > c.view.end)
            return std::nullopt;
        const auto x0 = std::max (c.x (t0), c.notes.getX());
        const auto x1 = std::min (c.x (t1), c.notes.getRight());
        if (x1 - x0 < 1.0f)
            return std::nullopt;
        return std::make_pair (x0, x1);
    };

    g.setFont (theme::sans (9.0f));
    for (const auto& region : regions)
    {
        const auto span = spanOf (region.start, region.end);
        if (! span)
            continue;
        const auto [x0, x1] = *span;
        const auto look = kindLook (region.kind);
        const auto colour = juce::Colour (look.rgb);
        g.setColour (colour.withAlpha ((juce::uint8) 0x1f));
        g.fillRect (juce::Rectangle<float> (x0, c.notes.getY(), x1 - x0, c.notes.getHeight()));
        // Confidence 0..1 becomes an opacity of 0.35..0.9; the limit catches values outside that
        // scale, since the colour takes 0..1.
        g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, 0.35f + 0.55f * region.confidence)));
        g.fillRoundedRectangle (juce::Rectangle<float> (x0, laneTop, x1 - x0, 7.0f), 2.0f);

        juce::String label (look.name);
        if (region.kind <= 3)
            if (const auto* note = owningNote (notes, region))
            {
                // Kind 2 shows the owning note's breath level, kinds 0, 1 and 3 its sibilant
                // level. Below 0.05 dB the text would read 0.0, so it is left out.
                const auto dB = region.kind == 2 ? note->breathDb : note->sibilantDb;
                if (std::abs (dB) >= 0.05)
                    label << " " << (dB > 0.0 ? "+" : "") << juce::String (dB, 1);
            }
        // Reckons with 7 px per character: "s +2.5" needs 42 px, and in a narrower bar the text is
        // dropped rather than squeezed.
        if (label.isNotEmpty() && x1 - x0 >= 7.0f * (float) label.length())
        {
            g.setColour (juce::Colour (0xff0f1012));
            g.drawText (label, juce::Rectangle<float> (x0, laneTop - 1.0f, x1 - x0, 9.0f), juce::Justification::centred, false);
        }
    }

    if (! haveEdits)
        return;
    for (const auto& edit : *extras.regionEdits)
    {
        const auto span = spanOf (edit.start, edit.end);
        if (! span)
            continue;
        const juce::Rectangle<float> box (span->first, laneTop - 0.5f, span->second - span->first, 8.0f);
        // An enabled edit is outlined when region data is present; a disabled one gets a dashed
        // outline either way.
        if (edit.enabled && extras.unvoiced != nullptr)
        {
            g.setColour (theme::editorInk.withAlpha (0.9f));
            g.drawRoundedRectangle (box, 2.0f, 1.0f);
        }
        else if (! edit.enabled)
        {
            juce::Path outline, dashed;
            outline.addRoundedRectangle (box, 2.0f);
            const float dashes[] = { 2.0f, 2.0f };
            // createDashedStroke() yields the dashes as closed shapes, so the result is filled,
            // not stroked.
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
            g.setColour (colours::ghost);
            g.fillPath (dashed);
        }
    }
}

void paintRubberBand (juce::Graphics& g, const ViewExtras& extras)
{
    const auto band = extras.rubberBand;
    if (! (band.getWidth() > 0.0f && band.getHeight() > 0.0f))
        return;
    g.setColour (theme::editorInk.withAlpha ((juce::uint8) 0x14));
    g.fillRect (band);
    g.setColour (theme::editorInk.withAlpha ((juce::uint8) 0x80));
    g.drawRect (band, 1.0f);
}

void paintOffscreenCounts (juce::Graphics& g, const ViewCanvas& c, const std::vector<ManualDocument::Note>& notes,
                           const ViewExtras& extras)
{
    int above = 0, below = 0;
    for (const auto& note : notes)
    {
        // Notes outside the visible time don't count, nor do those under 0.5 confidence while
        // unsure notes are switched off.
        if (! c.playbackMeetsView (note) || (note.confidence < 0.5f && ! extras.showUnsure))
            continue;
        const auto pitch = macroShownPitch (note);
        above += pitch > c.view.high ? 1 : 0;
        below += pitch < c.view.low ? 1 : 0;
    }
    const juce::String noun (extras.noun != nullptr ? extras.noun : "note");
    g.setFont (theme::sans (10.0f));
    g.setColour (theme::rulerText);
    const auto x = juce::roundToInt (c.notes.getX());
    const auto w = juce::roundToInt (c.notes.getWidth());
    if (above > 0)
        g.drawText (juce::String (above) + " " + noun + "s above (Shift+F shows all)",
                    x, juce::roundToInt (c.notes.getY()), w, 16, juce::Justification::centredRight, true);
    if (below > 0)
        g.drawText (juce::String (below) + " " + noun + "s below (Shift+F shows all)",
                    x, juce::roundToInt (c.notes.getBottom() - 16.0f), w, 16, juce::Justification::centredRight, true);
}

void paintPlayhead (juce::Graphics& g, const ViewCanvas& c, const ViewExtras& extras)
{
    const auto t = extras.playheadSeconds;
    const auto duration = extras.duration;
    // Nothing is drawn for a playhead outside the take or the visible time. Without these tests a
    // NaN position would get through, as comparisons with NaN are false.
    if (! std::isfinite (t) || ! std::isfinite (duration) || duration <= 0.0 || t < 0.0 || t > duration
        || t < c.view.start || t > c.view.end)
        return;
    const auto markerArea = c.ruler.isEmpty() ? c.notes : (c.notes.isEmpty() ? c.ruler : c.ruler.getUnion (c.notes));
    paintPlayheadMarker (g, markerArea, c.x (t));
}

// Converting a double beyond the range of int is undefined in C++, so the value is limited first.
int saturatedInt (double value)
{
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), value);
}
} // namespace

//==============================================================================
ViewCanvas::ViewCanvas (juce::Rectangle<float> drawingArea, const ViewRange& shown)
    : area (drawingArea), view (shown)
{
    // The lower limits on span and range keep later divisions away from zero. A drawing area of
    // 600 x 324 showing 60..72 leaves 552 x 300 for the notes and so 25 px per row. In a tiny area
    // the key column and the ruler shrink to what is there, and the note area may end up empty.
    span = std::max (view.end - view.start, 1e-6);
    range = std::max ((double) view.high - (double) view.low, 1.0);
    keyWidth = std::min (area.getWidth(), 48.0f);
    rulerHeight = std::min (area.getHeight(), 24.0f);
    notes = { area.getX() + keyWidth, area.getY() + rulerHeight, area.getWidth() - keyWidth, area.getHeight() - rulerHeight };
    ruler = { area.getX() + 48.0f, area.getY(), std::max (area.getRight() - (area.getX() + 48.0f), 0.0f), rulerHeight };
    rowHeight = notes.getHeight() / range;
}

int ViewCanvas::lowRow() const noexcept
{
    // May include one row just below the visible range, which the clip removes: for low = 60 this
    // is 59, whose upper edge is 59.5.
    return (int) std::floor (view.low - 0.5);
}

int ViewCanvas::highRow() const noexcept
{
    // The last row whose lower edge lies below the top of the view. If high is exactly 72.5, row
    // 73 would only touch the edge, and the result is 72.
    return (int) std::ceil (view.high + 0.5) - 1;
}

// Converts a time on the map's second axis to take time, its first. Between two points it
// interpolates; outside them it shifts by the offset of the nearest end. With (0, 0), (2, 1) and
// (3, 2), 0.5 becomes 1.0 and 3 becomes 4. The second values must ascend for the binary search,
// and an empty map changes nothing.
double mapToTake (const TimeMap& map, double s)
{
    if (map.empty())
        return s;
    const auto after = std::upper_bound (map.begin(), map.end(), s, [] (double v, const auto& p) { return v < p.second; });
    if (after == map.begin())
        return s + (map.front().first - map.front().second);
    if (after == map.end())
        return s + (map.back().first - map.back().second);
    const auto& [x1, y1] = *after;
    const auto& [x0, y0] = *(after - 1);
    return x0 + (s - y0) * (x1 - x0) / std::max (y1 - y0, 1e-12);
}

// Prefers the real length of the audio. Without samples it takes the end of the last note, or the
// right edge of the view if that is later.
double takeDurationForMap (const std::vector<ManualDocument::Note>& notes, const ViewExtras& extras, const ViewRange& view)
{
    if (extras.samples != nullptr && extras.sampleRate > 0.0)
        return (double) extras.samples->size() / extras.sampleRate;
    return std::max (notes.empty() ? 0.0 : notes.back().end, view.end);
}

bool isSelected (const ViewExtras& extras, const ManualDocument::Note& note)
{
    return extras.selection != nullptr && extras.selection->count (note.id) != 0;
}

// Paints the whole view and reports how many rows, notes and curve frames were drawn. The graphics
// state is restored on return, so the caller's clip and colour survive.
ManualViewPaintCounts paintManualView (juce::Graphics& g,
                                       juce::Rectangle<float> area,
                                       const std::vector<ManualDocument::Note>& notes,
                                       const Analysis* analysis,
                                       const ViewRange& view,
                                       const ViewExtras& extras)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (integerCover (area));
    const ViewCanvas canvas (area, view);
    ManualViewPaintCounts counts;

    g.setColour (theme::gridBackground);
    g.fillRect (area);
    counts.rows = paintLanes (g, canvas, extras);
    paintRulerAndGrid (g, canvas, extras);
    paintKeyStrip (g, canvas, extras, selectedRows (notes, extras));
    {
        // This clip holds for the note layers alone. It ends before the playhead is painted,
        // because that also runs through the ruler above the notes.
        juce::Graphics::ScopedSaveState noteClip (g);
        g.reduceClipRegion (integerCover (canvas.notes));
        counts.notes = paintNoteBodies (g, canvas, notes, analysis, extras);
        counts.curveFrames = paintPitchCurves (g, canvas, notes, analysis, extras);
        paintUnvoiced (g, canvas, notes, extras);
        paintRubberBand (g, extras);
        paintOffscreenCounts (g, canvas, notes, extras);
    }
    paintPlayhead (g, canvas, extras);
    return counts;
}

// The pixels a marker at x can touch: 6 px to either side, cut to the area. That covers the head's
// 4 px half-width, its outline and the half-pixel shift at the edges. For x = 100 in a wide area
// it spans 94..106; an x outside the area gives an empty rectangle.
juce::Rectangle<int> playheadMarkerBounds (juce::Rectangle<float> area, float x)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || ! std::isfinite (x) || x < area.getX() || x > area.getRight())
        return {};
    const auto left = std::max (saturatedInt (std::floor ((double) x - 6.0)), saturatedInt (std::floor (area.getX())));
    const auto right = std::min (saturatedInt (std::ceil ((double) x + 6.0)), saturatedInt (std::ceil (area.getRight())));
    const auto top = saturatedInt (std::floor (area.getY()));
    const auto bottom = saturatedInt (std::ceil (area.getBottom()));
    // Subtracted as long long, since the difference of two limited ints can exceed int.
    const auto width = (long long) right - left;
    const auto height = (long long) bottom - top;
    if (width < 0 || height < 0 || width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max())
        return {};
    return { left, top, (int) width, (int) height };
}

void paintPlayheadMarker (juce::Graphics& g, juce::Rectangle<float> area, float x)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || ! std::isfinite (x) || x < area.getX() || x > area.getRight())
        return;
    const auto bounds = playheadMarkerBounds (area, x);
    // Below 1 px of width the two edge limits for cx would cross, so nothing is drawn.
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0 || area.getWidth() < 1.0f)
        return;

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (integerCover (area));
    // Keeps the 1 px line whole at either edge of the area, where half of it would be clipped.
    const auto cx = x < area.getX() + 0.5f ? area.getX() + 0.5f : std::min (x, area.getRight() - 0.5f);
    g.setColour (colours::accent.withAlpha ((juce::uint8) 0x59));
    g.fillRect (juce::Rectangle<float> (cx - 1.5f, area.getY(), 3.0f, area.getHeight()));
    g.setColour (ui::theme::editorInk.withAlpha ((juce::uint8) 0xe6));
    g.fillRect (juce::Rectangle<float> (cx - 0.5f, area.getY(), 1.0f, area.getHeight()));

    juce::Path head;
    head.addTriangle (cx - 4.0f, area.getY() + 1.0f, cx + 4.0f, area.getY() + 1.0f, cx, area.getY() + 7.0f);
    g.setColour (colours::accent);
    g.fillPath (head);
    g.setColour (ui::theme::editorInk.withAlpha ((juce::uint8) 0xcc));
    g.strokePath (head, juce::PathStrokeType (0.75f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// Room for a right-aligned key name, ending short of the key's edge. A 48 px column gives 42 px on
// white keys.
float keyLabelWidth (float keyWidth, bool blackKey, bool haveKeyArt)
{
    // The art's black keys cover 88 of its 144 px: a wider label would run off the black key
    // into the white one (and across its line) in white.
    if (! blackKey)
        return std::max (keyWidth - 6.0f, 0.0f);
    // At 48 px the art's black key is 29.3 px wide and leaves 26.3 px. The drawn one is 48 - 12 =
    // 36 px and leaves 33 px, so both keep a 3 px gap.
    return std::max (haveKeyArt ? keyWidth * 88.0f / 144.0f - 3.0f : keyWidth - 15.0f, 0.0f);
}
} // namespace kelmora::manual
