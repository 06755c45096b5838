/*
 * Converts a linear level to a position on a decibel scale, smooths it over time and draws it as a
 * bar with a peak marker. The update step eases the level first and then compares the peak with
 * it, which keeps the marker at or above the bar. Painting only reads the stored fields, and the
 * clip flag takes no part in the smoothing.
 */
#include "ui/controls/LevelMeter.h"

#include "ui/theme/Palette.h"

#include <cmath>

namespace kelmora::ui
{
LevelMeter::LevelMeter()
{
    setTooltip ("Click to clear the clip light");
}

LevelMeter::~LevelMeter() = default;

float LevelMeter::scalePosition (float level)
{
    // Amplitude 1 maps to 1 and 0.1, which is -20 dB, to 40/60 = 0.67. The floor of 1e-5 keeps the
    // logarithm finite for silence, and the limit then turns its -100 dB into 0.
    return juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (std::max (level, 1e-5f)) + 60.0f) / 60.0f);
}

bool LevelMeter::update (float level, juce::Colour newMeterColour, juce::Colour newPeakColour, double dt)
{
    const float before = shown + peak;
    const float x = scalePosition (level);
    // At 60 Hz a rise covers half of the remaining distance per frame and a fall 7%.
    const float c = x > shown ? 0.5f : 0.93f;
    shown += (x - shown) * (1.0f - std::pow (c, 60.0f * (float) dt));

    if (shown >= peak)
    {
        peak = shown;
        peakHold = 1.0f;
    }
    else if (peakHold > 0.0f)
    {
        peakHold -= (float) dt;
    }
    else
    {
        // Falls by 0.36 of the scale per second, or 21.6 dB, and stops at the bar.
        peak = std::max (peak - 0.36f * (float) dt, shown);
    }

    const bool recoloured = newMeterColour != meterColour || newPeakColour != peakColour;
    meterColour = newMeterColour;
    peakColour = newPeakColour;
    // Clip is not compared, so a change to it does not by itself make this true.
    return recoloured || std::abs (shown + peak - before) > 1e-4f;
}

void LevelMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool horizontal = w > h;

    auto bar = juce::Rectangle<float> (w, h);
    if (horizontal)
    {
        // At width 200 the bar takes 188 px and the 6 px lamp sits at x 193.
        const float L = std::min (w, 12.0f);
        bar.setWidth (w - L);
        const float lampX = (w - L) + 4.0f + (L - 4.0f > 0.0f ? (L - 10.0f) / 2.0f : -3.0f);
        g.setColour (clip ? juce::Colour (0xffe5484d) : theme::panelEdge);
        g.fillRoundedRectangle ({ lampX, (h - 6.0f) / 2.0f, 6.0f, 6.0f }, 2.0f);
    }

    juce::Path track;
    track.addRoundedRectangle (bar, std::min (bar.getWidth(), bar.getHeight()) / 2.0f);
    g.setColour (theme::panelEdge);
    g.fillPath (track);

    juce::Graphics::ScopedSaveState state (g);
    // Clipping to the track gives the plain rectangles below its rounded ends.
    g.reduceClipRegion (track);
    g.setColour (meterColour);
    if (horizontal)
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, std::max (0.0f, shown * bar.getWidth()), h));
    else
        g.fillRect (juce::Rectangle<float> (0.0f, h - shown * h, w, shown * h));

    if (peak > 0.01f)
    {
        g.setColour (peakColour);
        if (horizontal)
            g.fillRect (juce::Rectangle<float> (peak * bar.getWidth() - 2.0f, 0.0f, 2.0f, h));
        else
            g.fillRect (juce::Rectangle<float> (0.0f, h - peak * h, w, 2.0f));
    }
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    if (! clip)
        return;
    clip = false;
    repaint();
}
} // namespace kelmora::ui
