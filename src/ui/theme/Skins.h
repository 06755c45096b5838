#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelmora::ui::theme
{
/*
    Skinned drawing. The skins are authored at three times their logical size and
    drawn through a cache of copies already resampled to the display's physical
    pixel size, so that animated repaints blit one device pixel per pixel. Where a
    skin has a light variant it is chosen at each call from isLight(). A skin that
    failed to decode makes the function fall back to its vector form or report
    false so that the caller can draw its own. Message thread only.

    Unless noted, the functions change the Graphics' opacity and resampling quality
    and leave them so; callers set their colour before drawing anything else.
*/

/** Frame of the button-cap strip. */
enum class ButtonCap
{
    normal = 0,  // at rest
    hover = 1,
    pressed = 2, // pressed or on
    well = 3,    // recessed track behind segmented controls
};

/** Two-frame (off, on) indicator lights. */
enum class Light
{
    toggle = 0,
    tick = 1,
    led = 2,
    power = 3,
};

/** Draws the src region of image into dst, resampled once per physical size and
    then cached (at most 768 entries; the whole cache is flushed when full). Draws
    nothing when the physical size rounds below one pixel, the region is empty or
    the image is invalid. Keeps the Graphics' state. */
void drawPrescaled (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> src, juce::Rectangle<float> dst);

/** Nine-slice drawing of a 3x-scale skin frame: the centre is filled with the
    frame's centre colour as a rounded rectangle of radius corner, the borders
    (slice logical pixels, 3 x slice source pixels) are drawn around dst grown by
    outset. */
void drawNineSlice (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> src,
                    juce::Rectangle<float> dst, float outset, float slice, float corner);

/** Card background; a vector card when no card image decoded. */
void drawCard (juce::Graphics& g, juce::Rectangle<float> area);

/** False (nothing drawn) when no button-cap image decoded. */
bool drawButtonCap (juce::Graphics& g, juce::Rectangle<float> area, ButtonCap cap);

/** The off frame at opacity while level < 1, with the on frame laid over it at
    level x opacity while level > 0 (level clamped to 0..1). False when the
    indicator's image is unavailable. */
bool drawLight (juce::Graphics& g, Light light, float level, juce::Rectangle<float> area, float opacity);

/** The logo image, fitted and centred in area, never enlarged. Keeps the state. */
void drawLogo (juce::Graphics& g, juce::Rectangle<float> area);

/** Frame 3 x kind + state of the note-cap strip (kind and state 0..2). False when
    no note-cap image decoded. */
bool drawNoteCap (juce::Graphics& g, juce::Rectangle<float> area, int kind, int state);

/** The note LED, 14 x 14 around centre. */
void drawNoteLed (juce::Graphics& g, juce::Point<float> centre, float opacity);

/** The decoded image of the current palette's variant, cached by data address
    (a failed decode is retried on the next request). */
const juce::Image& finderImage (const char* darkData, int darkSize, const char* lightData, int lightSize);

/** The Scale Finder meter's unlit (back) or lit (front) layer over area grown by
    area.width / 24 on every side. False when the meter image is unavailable. */
bool drawFinderMeter (juce::Graphics& g, juce::Rectangle<float> area, bool lit);

/** A Scale Finder lamp, 20 x 20 around centre: 0 off, 1 lit in teal, 2 lit in
    the accent colour (the lit ones with a glow). */
void drawFinderLamp (juce::Graphics& g, juce::Point<float> centre, int lamp);

/** Number of resampled copies held by drawPrescaled's cache (for tests). */
size_t prescaledCacheSize();

/** Empties drawPrescaled's cache, so that the next paints resample again (for
    tests and benchmarks of a first paint). */
void clearPrescaledCache();
} // namespace kelmora::ui::theme
