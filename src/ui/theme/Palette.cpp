/*
 * Keeps the active variant and a switch counter, and rewrites the palette variables in place, so
 * code reading them by name needs no lookup.
 */
#include "ui/theme/Palette.h"

namespace kelmora::ui::theme
{
namespace
{
// Must start as false, since the colour variables are initialised to their dark values.
bool lightPalette = false;
int serial = 0;
} // namespace

void setPalette (bool light)
{
    if (light == lightPalette)
        return;

    lightPalette = light;
    ++serial;

#define KELMORA_WRITE_PALETTE_COLOUR(name, dark, lightValue) \
    name = juce::Colour ((juce::uint32) (light ? (lightValue) : (dark)));
    KELMORA_PALETTE_COLOURS (KELMORA_WRITE_PALETTE_COLOUR)
#undef KELMORA_WRITE_PALETTE_COLOUR

    paletteChanges().sendChangeMessage();
}

juce::ChangeBroadcaster& paletteChanges()
{
    static juce::ChangeBroadcaster broadcaster;
    return broadcaster;
}

bool isLight()
{
    return lightPalette;
}

int paletteSerial()
{
    return serial;
}
} // namespace kelmora::ui::theme
