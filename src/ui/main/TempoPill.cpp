/*
 * Paints a button whose width can vary from one image holding two frames side by side. paintButton
 * picks the image for the theme, lets paintArt lay down the background in three slices, then draws
 * a faint glow and the text over it. If no image can be decoded, paintFallback draws the whole
 * button with plain shapes instead.
 */
#include "ui/main/TempoPill.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

#include <BinaryData.h>

namespace kelmora::ui
{
namespace
{
constexpr int kCapSource = 36;   // end caps in the art, pixels (drawn at a third)
constexpr float kCapWidth = 12.0f;
constexpr float kActiveKeep = 0.86956525f;

const juce::Image& art (bool light)
{
    // Both images are decoded once, on the first call, and kept. If the light one fails the dark
    // one stands in, and the caller must still test the result with isValid().
    static const juce::Image dark = juce::ImageCache::getFromMemory (BinaryData::tempodisplay_png,
                                                                      BinaryData::tempodisplay_pngSize);
    static const juce::Image lit = juce::ImageCache::getFromMemory (BinaryData::tempodisplaylight_png,
                                                                     BinaryData::tempodisplaylight_pngSize);
    return light && lit.isValid() ? lit : dark;
}
} // namespace

TempoPill::TempoPill() : juce::Button ("Tempo")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

TempoPill::~TempoPill() = default;

juce::Font TempoPill::font()
{
    return theme::mono (11.5f).boldened();
}

juce::Colour TempoPill::lightened (juce::Colour colour, float keep)
{
    // Scales the distance to white: with keep 0.8696, channel 100 becomes 255 - 155 * 0.8696,
    // about 120. White stays white, and a keep of 1 changes nothing. Alpha is passed through
    // below.
    const auto channel = [keep] (juce::uint8 c) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) c) * keep); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                         colour.getAlpha());
}

void TempoPill::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool active = highlighted || down;
    const auto& image = art (theme::isLight());
    if (! image.isValid())
    {
        paintFallback (g, active, down);
        return;
    }
    paintArt (g, image, active);

    // While pressed the text sits one pixel lower; the background stays where it is.
    const juce::Rectangle<float> box (0.0f, down ? 1.0f : 0.0f, (float) getWidth(), (float) getHeight());
    g.setFont (font());
    g.setColour (theme::accent.withAlpha ((juce::uint8) 0x29));
    // Four faint copies, 0.7 px to each side, form the glow. They go first so that the
    // full-strength text lands on top.
    for (const auto offset : { juce::Point<float> (-0.7f, 0.0f), juce::Point<float> (0.7f, 0.0f),
                               juce::Point<float> (0.0f, -0.7f), juce::Point<float> (0.0f, 0.7f) })
        g.drawText (getButtonText(), box + offset, juce::Justification::centred, false);
    // The light art is pink: the display's pale red would barely show on it, the accent's text colour does.
    const auto ink = theme::isLight() ? theme::accentText.darker (0.25f) : theme::displayAccentText;
    g.setColour (active ? lightened (ink, kActiveKeep) : ink);
    g.drawText (getButtonText(), box, juce::Justification::centred, false);
}

void TempoPill::paintArt (juce::Graphics& g, const juce::Image& image, bool active)
{
    // The idle frame is the left half of the image and the active one the right half, so fx only
    // shifts the source.
    const int fw = image.getWidth() / 2, ih = image.getHeight();
    const int fx = active ? fw : 0;
    const float w = (float) getWidth(), h = (float) getHeight();
    // drawImage uses the context's current opacity, so it is reset to draw the art at full
    // strength.
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto draw = [&] (int sx, int sw, juce::Rectangle<float> dst)
    {
        // Skips a slice with nothing to copy or no room, such as the middle of a very narrow pill.
        if (sw > 0 && ! dst.isEmpty())
            g.drawImage (image, dst.getX(), dst.getY(), dst.getWidth(), dst.getHeight(), sx, 0, sw, ih);
    };
    // The caps keep their width at any pill width, so the round ends are not stretched sideways;
    // only the middle is.
    draw (fx, kCapSource, { 0.0f, 0.0f, kCapWidth, h });
    // Starts slightly inside the left cap so that no seam opens there. Below 23 px of width the
    // clamp gives zero and the slice is skipped.
    draw (fx + kCapSource, fw - 2 * kCapSource, { kCapWidth - 0.5f, 0.0f, std::max (w - 2.0f * kCapWidth + 1.0f, 0.0f), h });
    draw (fx + fw - kCapSource, kCapSource, { w - kCapWidth, 0.0f, kCapWidth, h });
}

void TempoPill::paintFallback (juce::Graphics& g, bool active, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The half-pixel inset keeps the 1 px outline inside the bounds, and a radius of half the
    // height makes the ends round.
    const juce::Rectangle<float> pill (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    g.setColour (active ? lightened (theme::accentTint, 0.8f) : theme::accentTint);
    g.fillRoundedRectangle (pill, (h - 1.0f) * 0.5f);
    g.setColour (active ? theme::accent : theme::accentEdge);
    g.drawRoundedRectangle (pill, (h - 1.0f) * 0.5f, 1.0f);
    g.setColour (theme::accentText);
    g.setFont (font());
    g.drawText (getButtonText(), juce::Rectangle<float> (0.0f, 0.0f, w, h).withY (down ? 1.0f : 0.0f),
                juce::Justification::centred, false);
}
} // namespace kelmora::ui
