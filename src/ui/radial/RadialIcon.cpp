/*
 * Turns an icon value into a path and strokes it. drawRadialIcon asks radialIconPath for the
 * outline, which hands a DesignPen to addDesign; the pen scales and shifts each design shape into
 * the path as it is added. Designs are therefore written once in unit coordinates and fit any size
 * and centre. Nothing is cached, so each draw builds its path anew.
 */
#include "ui/radial/RadialIcon.h"

#include <cmath>
#include <initializer_list>

namespace kelmora::ui
{
namespace
{
using P = juce::Point<float>;

/** Adds design-unit shapes (half-width 1, y downwards) to a path in drawing
    coordinates: design point (x, y) lands at centre + r (x, y). */
class DesignPen
{
public:
    // Keeps a reference to target, so the path must outlive the pen.
    DesignPen (juce::Path& target, P centreIn, float radius) : path (target), centre (centreIn), r (radius) {}

    /** One open sub-path through the points. */
    void polyline (std::initializer_list<P> points)
    {
        bool first = true;
        for (auto point : points)
        {
            if (first)
                path.startNewSubPath (at (point));
            else
                path.lineTo (at (point));
            first = false;
        }
    }

    void moveTo (P point) { path.startNewSubPath (at (point)); }
    void lineTo (P point) { path.lineTo (at (point)); }
    void cubicTo (P c1, P c2, P end) { path.cubicTo (at (c1), at (c2), at (end)); }
    void close() { path.closeSubPath(); }

    /** Angles as Path::addCentredArc takes them: clockwise from twelve o'clock. */
    void arc (P middle, float radius, float from, float to)
    {
        // Only the middle goes through at(); a radius is a length, so it is scaled by r but not
        // shifted. The last argument starts a new sub-path, without which a line would join the
        // arc to the shape before it.
        const auto c = at (middle);
        path.addCentredArc (c.x, c.y, radius * r, radius * r, 0.0f, from, to, true);
    }

    void circle (P middle, float radius)
    {
        const auto c = at (middle);
        // addEllipse takes a top left corner and a full width and height, hence the subtracted
        // radius and the doubled one.
        path.addEllipse (c.x - radius * r, c.y - radius * r, 2.0f * radius * r, 2.0f * radius * r);
    }

    void roundedRect (float x, float y, float w, float h, float corner)
    {
        const auto topLeft = at ({ x, y });
        path.addRoundedRectangle (topLeft.x, topLeft.y, w * r, h * r, corner * r);
    }

    /** A sub-path through the 41 points (-0.95 + 1.9 t, -amplitude sin(2 pi cycles t)), t = i / 40. */
    void wave (float amplitude, float cycles)
    {
        for (int i = 0; i <= 40; ++i)
        {
            // Forty segments are shared by all cycles: at 2.5 cycles each gets 16, and many more
            // cycles would look angular.
            const float t = (float) i / 40.0f;
            const P point { -0.95f + 1.9f * t, -amplitude * std::sin (juce::MathConstants<float>::twoPi * cycles * t) };
            if (i == 0)
                moveTo (point);
            else
                lineTo (point);
        }
    }

private:
    // With centre (50, 40) and r = 10, design point (0.5, -0.8) lands at (55, 32).
    P at (P design) const { return { centre.x + r * design.x, centre.y + r * design.y }; }

    juce::Path& path;
    P centre;
    float r;
};

void addReset (DesignPen& pen)
{
    // Runs clockwise from about 34 to 321 degrees, leaving a gap of some 73 degrees around twelve
    // o'clock.
    pen.arc ({ 0.0f, 0.0f }, 0.75f, 0.6f, 5.6f);
    // The arc's starting point, about (0.42, -0.62): sine and negated cosine turn a clockwise
    // angle from the top into x and downward y. The 0.75 and 0.6 must match the arc's radius and
    // start, or the arrowhead comes off its end.
    const P tip { 0.75f * std::sin (0.6f), -0.75f * std::cos (0.6f) };
    pen.polyline ({ tip + P (0.05f, -0.4f), tip, tip + P (0.42f, 0.05f) });
}

// Adds the strokes of one icon to the pen's path. Since y grows downwards, negative y is the upper
// half. Each polyline is a sub-path of its own, so separate strokes are not connected.
void addDesign (DesignPen& pen, RadialIcon icon)
{
    switch (icon)
    {
        case RadialIcon::pitch:
            // The control points on both sides of each inner join share the join's y, so the curve
            // passes through it level and without a kink.
            pen.moveTo ({ -0.95f, 0.35f });
            pen.cubicTo ({ -0.55f, 0.35f }, { -0.55f, -0.55f }, { -0.15f, -0.55f });
            pen.cubicTo ({ 0.2f, -0.55f }, { 0.2f, 0.25f }, { 0.55f, 0.25f });
            pen.cubicTo ({ 0.75f, 0.25f }, { 0.8f, -0.1f }, { 0.95f, -0.15f });
            break;
        case RadialIcon::drift:
            // Five dashes 0.16 long, one every 0.42, form a middle line from -0.95 to 0.89. The
            // wave over it stops after 0.8 of a cycle, so it ends below that line, at y of about
            // 0.59.
            for (int k = 0; k < 5; ++k)
                pen.polyline ({ { -0.95f + 0.42f * (float) k, 0.0f }, { -0.79f + 0.42f * (float) k, 0.0f } });
            pen.wave (0.62f, 0.8f);
            break;
        case RadialIcon::vibrato:
            // Two and a half cycles bring the wave back to the middle line at its right end.
            pen.wave (0.5f, 2.5f);
            break;
        case RadialIcon::formant:
        {
            // Half-heights: each bar reaches equally far above and below the middle. The loop's 7
            // must match the number of entries; the bars then run from x = -0.9 to 0.9.
            const float heights[] = { 0.25f, 0.6f, 0.9f, 0.45f, 0.75f, 0.35f, 0.15f };
            for (int k = 0; k < 7; ++k)
            {
                const float x = -0.9f + 0.3f * (float) k;
                pen.polyline ({ { x, -heights[k] }, { x, heights[k] } });
            }
            break;
        }
        case RadialIcon::gain:
            pen.polyline ({ { -0.85f, -0.3f }, { -0.45f, -0.3f }, { 0.0f, -0.75f }, { 0.0f, 0.75f }, { -0.45f, 0.3f }, { -0.85f, 0.3f } });
            pen.close();
            // Both arcs are centred on about 1.57 radians, a quarter turn from twelve o'clock, so
            // they open around the point straight to the right of the closed outline.
            pen.arc ({ 0.05f, 0.0f }, 0.45f, 0.75f, 2.4f);
            pen.arc ({ 0.05f, 0.0f }, 0.8f, 0.7f, 2.45f);
            break;
        case RadialIcon::reset:
        // Shares the drawing of reset, so the two values give identical paths.
        case RadialIcon::restore:
            addReset (pen);
            break;
        case RadialIcon::join:
            // Two uprights at the middle, with an arrow from each side whose tip stops 0.25 short
            // of its upright.
            pen.polyline ({ { -0.15f, -0.85f }, { -0.15f, 0.85f } });
            pen.polyline ({ { 0.15f, -0.85f }, { 0.15f, 0.85f } });
            pen.polyline ({ { -0.95f, 0.0f }, { -0.4f, 0.0f } });
            pen.polyline ({ { -0.78f, 0.3f }, { -0.4f, 0.0f }, { -0.78f, -0.3f } });
            pen.polyline ({ { 0.95f, 0.0f }, { 0.4f, 0.0f } });
            pen.polyline ({ { 0.78f, -0.3f }, { 0.4f, 0.0f }, { 0.78f, 0.3f } });
            break;
        case RadialIcon::timing:
            pen.circle ({ 0.0f, 0.0f }, 0.85f);
            // Both hands are one stroke through the centre, which gives them a rounded joint
            // there.
            pen.polyline ({ { 0.0f, -0.5f }, { 0.0f, 0.0f }, { 0.38f, 0.25f } });
            break;
        case RadialIcon::up:
            pen.polyline ({ { 0.0f, 0.8f }, { 0.0f, -0.8f } });
            // The head is one stroke through the tip, so the tip is a joint and not two loose
            // ends; the other arrows do the same.
            pen.polyline ({ { 0.3f, -0.42f }, { 0.0f, -0.8f }, { -0.3f, -0.42f } });
            break;
        case RadialIcon::down:
            pen.polyline ({ { 0.0f, -0.8f }, { 0.0f, 0.8f } });
            pen.polyline ({ { -0.3f, 0.42f }, { 0.0f, 0.8f }, { 0.3f, 0.42f } });
            break;
        case RadialIcon::flatten:
            pen.polyline ({ { -0.85f, 0.0f }, { 0.85f, 0.0f } });
            pen.polyline ({ { -0.55f, -0.55f }, { 0.55f, 0.55f } });
            break;
        case RadialIcon::exactValue:
            // The uprights lean, their lower ends 0.15 further left, and the level strokes are
            // offset by 0.05 to follow that slant.
            pen.polyline ({ { -0.3f, -0.8f }, { -0.45f, 0.8f } });
            pen.polyline ({ { 0.45f, -0.8f }, { 0.3f, 0.8f } });
            pen.polyline ({ { -0.8f, -0.3f }, { 0.85f, -0.3f } });
            pen.polyline ({ { -0.85f, 0.3f }, { 0.8f, 0.3f } });
            break;
        case RadialIcon::move:
            // Four arrows leave the centre, each head set back 0.38 from its tip and 0.3 to either
            // side.
            pen.polyline ({ { 0.0f, 0.0f }, { 0.0f, -0.9f } });
            pen.polyline ({ { 0.3f, -0.52f }, { 0.0f, -0.9f }, { -0.3f, -0.52f } });
            pen.polyline ({ { 0.0f, 0.0f }, { 0.0f, 0.9f } });
            pen.polyline ({ { -0.3f, 0.52f }, { 0.0f, 0.9f }, { 0.3f, 0.52f } });
            pen.polyline ({ { 0.0f, 0.0f }, { -0.9f, 0.0f } });
            pen.polyline ({ { -0.52f, -0.3f }, { -0.9f, 0.0f }, { -0.52f, 0.3f } });
            pen.polyline ({ { 0.0f, 0.0f }, { 0.9f, 0.0f } });
            pen.polyline ({ { 0.52f, 0.3f }, { 0.9f, 0.0f }, { 0.52f, -0.3f } });
            break;
        case RadialIcon::snapToScale:
            pen.circle ({ 0.0f, 0.0f }, 0.8f);
            // The stroke is normally 0.2 wide in design units, so this small circle keeps a hole
            // of radius 0.1.
            pen.circle ({ 0.0f, 0.0f }, 0.2f);
            break;
        case RadialIcon::split:
            // Four dashes 0.25 long, one every 0.45, run from y = -0.9 to 0.7 between the two
            // boxes.
            for (int k = 0; k < 4; ++k)
                pen.polyline ({ { 0.0f, -0.9f + 0.45f * (float) k }, { 0.0f, -0.65f + 0.45f * (float) k } });
            pen.roundedRect (-0.95f, -0.3f, 0.75f, 0.6f, 0.15f);
            pen.roundedRect (0.2f, -0.3f, 0.75f, 0.6f, 0.15f);
            break;
        case RadialIcon::joinPrevious:
            // The arrow points at the bar and stops 0.3 short of it; the case below mirrors it.
            pen.polyline ({ { -0.8f, -0.8f }, { -0.8f, 0.8f } });
            pen.polyline ({ { 0.85f, 0.0f }, { -0.5f, 0.0f } });
            pen.polyline ({ { -0.12f, -0.3f }, { -0.5f, 0.0f }, { -0.12f, 0.3f } });
            break;
        case RadialIcon::joinNext:
            pen.polyline ({ { 0.8f, -0.8f }, { 0.8f, 0.8f } });
            pen.polyline ({ { -0.85f, 0.0f }, { 0.5f, 0.0f } });
            pen.polyline ({ { 0.12f, 0.3f }, { 0.5f, 0.0f }, { 0.12f, -0.3f } });
            break;
        case RadialIcon::earlier:
            // The same arrow idea without a bar, which is what sets earlier and later apart from
            // the join icons.
            pen.polyline ({ { 0.85f, 0.0f }, { -0.85f, 0.0f } });
            pen.polyline ({ { -0.47f, -0.3f }, { -0.85f, 0.0f }, { -0.47f, 0.3f } });
            break;
        case RadialIcon::later:
            pen.polyline ({ { -0.85f, 0.0f }, { 0.85f, 0.0f } });
            pen.polyline ({ { 0.47f, 0.3f }, { 0.85f, 0.0f }, { 0.47f, -0.3f } });
            break;
        case RadialIcon::start:
            // The arrow leads away from the bar here, while in the end icon it leads towards it.
            pen.polyline ({ { -0.8f, -0.8f }, { -0.8f, 0.8f } });
            pen.polyline ({ { -0.45f, 0.0f }, { 0.85f, 0.0f } });
            pen.polyline ({ { 0.47f, 0.3f }, { 0.85f, 0.0f }, { 0.47f, -0.3f } });
            break;
        case RadialIcon::end:
            pen.polyline ({ { 0.8f, -0.8f }, { 0.8f, 0.8f } });
            // Only 0.05 shorter than the arrow of joinNext, whose bar is the same, so these two
            // icons look nearly alike.
            pen.polyline ({ { -0.85f, 0.0f }, { 0.45f, 0.0f } });
            pen.polyline ({ { 0.07f, 0.3f }, { 0.45f, 0.0f }, { 0.07f, -0.3f } });
            break;
        case RadialIcon::comb:
            // Teeth spaced 0.5 apart hang down from the spine at y = -0.2.
            for (float x : { -0.75f, -0.25f, 0.25f, 0.75f })
                pen.polyline ({ { x, 0.8f }, { x, -0.2f } });
            pen.polyline ({ { -0.95f, -0.2f }, { 0.95f, -0.2f } });
            break;
        case RadialIcon::fadeIn:
            // Low on the left, then up to a level top, because y = 0.7 is below y = -0.7.
            pen.polyline ({ { -0.9f, 0.7f }, { 0.3f, -0.7f }, { 0.9f, -0.7f } });
            break;
        case RadialIcon::fadeOut:
            pen.polyline ({ { -0.9f, -0.7f }, { -0.3f, -0.7f }, { 0.9f, 0.7f } });
            break;
        case RadialIcon::fades:
            pen.polyline ({ { -0.95f, 0.7f }, { -0.4f, -0.7f }, { 0.4f, -0.7f }, { 0.95f, 0.7f } });
            break;
        case RadialIcon::addNote:
            pen.roundedRect (-0.95f, -0.25f, 1.1f, 0.5f, 0.22f);
            pen.polyline ({ { 0.62f, -0.4f }, { 0.62f, 0.4f } });
            // Ends at x = 1, the edge of the design square, so the round stroke end reaches
            // slightly past it.
            pen.polyline ({ { 0.22f, 0.0f }, { 1.0f, 0.0f } });
            break;
        case RadialIcon::selectAll:
            // Four corner brackets, each one stroke bent at its corner, around two staggered
            // lines.
            pen.polyline ({ { -0.9f, -0.4f }, { -0.9f, -0.85f }, { -0.45f, -0.85f } });
            pen.polyline ({ { -0.9f, 0.4f }, { -0.9f, 0.85f }, { -0.45f, 0.85f } });
            pen.polyline ({ { 0.9f, -0.4f }, { 0.9f, -0.85f }, { 0.45f, -0.85f } });
            pen.polyline ({ { 0.9f, 0.4f }, { 0.9f, 0.85f }, { 0.45f, 0.85f } });
            pen.polyline ({ { -0.5f, -0.25f }, { 0.05f, -0.25f } });
            pen.polyline ({ { -0.05f, 0.25f }, { 0.5f, 0.25f } });
            break;
        // Leaves the path empty. A new enumerator without a case also ends here and draws nothing.
        default:
            break;
    }
}
} // namespace

juce::Path radialIconPath (RadialIcon icon, juce::Point<float> centre, float size)
{
    juce::Path path;
    // size is the full width of the design square, while the pen wants half of it.
    DesignPen pen (path, centre, size * 0.5f);
    addDesign (pen, icon);
    return path;
}

void drawRadialIcon (juce::Graphics& g, RadialIcon icon, juce::Point<float> centre, float size, juce::Colour colour)
{
    const auto path = radialIconPath (icon, centre, size);
    // Set before the empty check, so the context gets the colour even when nothing is drawn.
    g.setColour (colour);
    if (path.isEmpty())
        return;
    // A size of 24 gives a width of 2.4; below 10 the minimum of 1 takes over and keeps small
    // icons visible.
    g.strokePath (path, juce::PathStrokeType (juce::jmax (0.1f * size, 1.0f), juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
}
} // namespace kelmora::ui
