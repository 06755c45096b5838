/*
 * Decodes the embedded skin images into one shared set and picks between the dark and light
 * variant of a pair. The set is built inside a function-local static, so the first call to get()
 * pays for all the decoding and later calls return the same object. Choosing a variant happens at
 * each pick(), so a palette change needs no reload.
 */
#include "ui/theme/SkinImages.h"

#include "BinaryData.h"
#include "ui/theme/Palette.h"

namespace kelmora::ui::theme
{
namespace
{
juce::Image decode (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

SkinImages::Pair decodePair (const char* dark, int darkSize, const char* light, int lightSize)
{
    return { decode (dark, darkSize), decode (light, lightSize) };
}

// Pastes the Size suffix onto each name: card_png also yields BinaryData::card_pngSize.
#define KELMORA_SKIN_PAIR(dark, light) \
    decodePair (BinaryData::dark, BinaryData::dark##Size, BinaryData::light, BinaryData::light##Size)

SkinImages decodeAll()
{
    SkinImages s;
    s.card = KELMORA_SKIN_PAIR (card_png, cardlight_png);
    s.buttonCaps = KELMORA_SKIN_PAIR (buttoncaps_png, buttoncapslight_png);
    s.noteCaps = KELMORA_SKIN_PAIR (notecaps_png, notecapslight_png);
    s.logo = KELMORA_SKIN_PAIR (logomark_png, logomarklight_png);
    // The order must follow the values of Light, which index this array.
    s.lights = { KELMORA_SKIN_PAIR (lightswitch_png, lightswitchlight_png),
                 KELMORA_SKIN_PAIR (lighttick_png, lightticklight_png),
                 KELMORA_SKIN_PAIR (lightled_png, lightledlight_png),
                 KELMORA_SKIN_PAIR (lightpower_png, lightpowerlight_png) };
    s.noteLed = decode (BinaryData::noteled_png, BinaryData::noteled_pngSize);
    return s;
}
#undef KELMORA_SKIN_PAIR
} // namespace

SkinImages& SkinImages::get()
{
    static SkinImages images = decodeAll();
    return images;
}

const juce::Image& SkinImages::pick (const Pair& pair)
{
    return isLight() && pair[1].isValid() ? pair[1] : pair[0];
}
} // namespace kelmora::ui::theme
