/*
 * Shows the roll's pitch range as a thumb and turns mouse gestures into a new range. The thumb is
 * worked out from roll.view on each use, so the bar keeps no range of its own apart from the one
 * saved when a drag starts. Presses, drags and the wheel go through apply(), which writes the
 * view, lets the roll clamp it and then notifies and repaints. mouseDown() picks the drag mode
 * that mouseDrag() follows until mouseUp() clears it.
 */
#include "ui/roll/PitchZoomBar.h"

#include "ui/roll/ManualRoll.h"
#include "ui/theme/Palette.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ui
{
namespace
{
constexpr float gripReach = 8.0f;   // px around either end of the thumb that grab that end
constexpr double narrowest = 6.0;   // semitones an end drag leaves at least
constexpr double lowestBarPitch = 12.0;
constexpr double pitchSpan = 96.0;  // 12..108
} // namespace

PitchZoomBar::PitchZoomBar (ManualRoll& owner) : roll (owner) {}

PitchZoomBar::~PitchZoomBar() = default;

// The bar leaves the roll's top 24 px free. In a roll shorter than that the minimum keeps the note
// height at zero instead of negative.
float PitchZoomBar::notesTop() const
{
    return std::min ((float) roll.getHeight(), 24.0f);
}

float PitchZoomBar::notesHeight() const
{
    return (float) roll.getHeight() - notesTop();
}

float PitchZoomBar::yOf (double pitch) const
{
    // Higher pitches have smaller y. With 960 px of notes below the 24 px strip, pitch 60 lies at
    // 24 + 960 * (1 - 48 / 96) = 504.
    return (float) (notesTop() + notesHeight() * (1.0 - (pitch - lowestBarPitch) / pitchSpan));
}

double PitchZoomBar::pitchAt (float y) const
{
    return (double) (notesTop() + notesHeight() - y) / notesHeight() * pitchSpan + lowestBarPitch;
}

juce::Rectangle<float> PitchZoomBar::handle() const
{
    const auto top = yOf (roll.view.high);
    return { 2.0f, top, (float) getWidth() - 4.0f, std::max (yOf (roll.view.low) - top, 8.0f) };
}

void PitchZoomBar::apply (double low, double high)
{
    // Drops an infinite, NaN, empty or reversed range and leaves the view as it was.
    if (! (std::isfinite (low) && std::isfinite (high) && low < high))
        return;
    roll.touchInteraction();
    roll.view.low = (float) low;
    roll.view.high = (float) high;
    // Clamping comes before the callback, so listeners see the range that is really shown.
    roll.clampView();
    if (roll.onViewChanged)
        roll.onViewChanged();
    roll.repaint();
}

void PitchZoomBar::mouseMove (const juce::MouseEvent& e)
{
    const auto thumb = handle();
    const auto y = e.position.y;
    // Each grip reaches 8 px to both sides of its edge, so an end can also be caught from just
    // outside the thumb.
    const auto nearEnd = std::abs (y - thumb.getY()) < gripReach || std::abs (y - thumb.getBottom()) < gripReach;
    const auto wasHover = hover;
    hover = nearEnd || (thumb.getY() < y && y < thumb.getBottom());
    setMouseCursor (nearEnd ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    if (hover != wasHover)
        repaint();
}

void PitchZoomBar::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void PitchZoomBar::mouseDown (const juce::MouseEvent& e)
{
    const auto thumb = handle();
    const auto y = e.position.y;
    // The top end is tested first. On a thumb of the minimum height the two grips overlap, and a
    // press there takes the high end.
    if (std::abs (y - thumb.getY()) < gripReach)
        dragMode = 2;
    else if (std::abs (y - thumb.getBottom()) < gripReach)
        dragMode = 3;
    else if (thumb.getY() < y && y < thumb.getBottom())
        dragMode = 1;
    else
    {
        // A press beside the thumb keeps the span and moves its centre to the mouse; holding the
        // button then scrolls on from there.
        const auto span = (double) roll.view.high - (double) roll.view.low;
        const auto centre = pitchAt (y);
        apply (centre - span / 2.0, centre + span / 2.0);
        dragMode = 1;
    }
    // Saved after the jump above, so the drag starts from the range as the roll clamped it.
    dragStartView = roll.view;
    dragStartY = y;
}

void PitchZoomBar::mouseDrag (const juce::MouseEvent& e)
{
    // Measured from the press and not from the last event, so clamping on the way does not add up
    // and going back to the start restores the range.
    const auto d = pitchAt (e.position.y) - pitchAt (dragStartY);
    const auto lowStart = (double) dragStartView.low;
    const auto highStart = (double) dragStartView.high;
    if (dragMode == 1)
        apply (lowStart + d, highStart + d);
    else if (dragMode == 2)
        apply (lowStart, std::max (highStart + d, lowStart + narrowest));
    else if (dragMode == 3)
        apply (std::min (lowStart + d, highStart - narrowest), highStart);
}

void PitchZoomBar::mouseUp (const juce::MouseEvent&)
{
    dragMode = 0;
    repaint();
}

void PitchZoomBar::mouseDoubleClick (const juce::MouseEvent&)
{
    // The selection is emptied during the fit so that it covers all notes, then put back before
    // the repaint.
    const auto kept = roll.selection;
    roll.selection.clear();
    roll.fitPitch();
    roll.selection = kept;
    roll.repaint();
}

void PitchZoomBar::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto centre = ((double) roll.view.low + (double) roll.view.high) / 2.0;
    // The factor is positive for whatever delta, so the range cannot flip over. A delta of 0.5
    // scales it by about 0.47, turning 24 semitones into about 11; the opposite delta undoes this
    // unless the roll clamped.
    const auto half = ((double) roll.view.high - (double) roll.view.low) / 2.0 * std::exp (-1.5 * wheel.deltaY);
    apply (centre - half, centre + half);
}

void PitchZoomBar::paint (juce::Graphics& g)
{
    g.setColour (theme::pitchBarTrack);
    g.fillRoundedRectangle ({ 2.0f, notesTop(), (float) getWidth() - 4.0f, notesHeight() }, 3.0f);
    const auto thumb = handle();
    g.setColour (dragMode != 0 || hover ? theme::pitchBarHandleHot : theme::pitchBarHandle);
    g.fillRoundedRectangle (thumb, 3.0f);
    g.setColour (theme::editorInk.withAlpha ((juce::uint8) 0x99));
    g.fillRect (thumb.getX() + 2.0f, thumb.getY() + 1.0f, thumb.getWidth() - 4.0f, 2.0f);
    g.fillRect (thumb.getX() + 2.0f, thumb.getBottom() - 3.0f, thumb.getWidth() - 4.0f, 2.0f);
}
} // namespace kelmora::ui
