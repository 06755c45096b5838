/*
 * Makes fonts from embedded typefaces that are loaded once and then shared. The public functions
 * pick a face from faces() and mostly pass it to fontOf, which replaces a null face with the
 * default font. A face that fails to load therefore changes the look of the text but still yields
 * a font of the asked size.
 */
#include "ui/theme/Fonts.h"

#include "BinaryData.h"

namespace kelmora::ui::theme
{
namespace
{
juce::Typeface::Ptr loadFace (const char* data, int size)
{
    auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    // A face that FreeType could not read comes back without a family name.
    if (face == nullptr || face->getName().isEmpty())
        return nullptr;
    return face;
}

struct Faces
{
    juce::Typeface::Ptr regular = loadFace (BinaryData::GeistRegular_ttf, BinaryData::GeistRegular_ttfSize);
    juce::Typeface::Ptr medium = loadFace (BinaryData::GeistMedium_ttf, BinaryData::GeistMedium_ttfSize);
    juce::Typeface::Ptr semiBold = loadFace (BinaryData::GeistSemiBold_ttf, BinaryData::GeistSemiBold_ttfSize);
    juce::Typeface::Ptr mono = loadFace (BinaryData::GeistMonoRegular_ttf, BinaryData::GeistMonoRegular_ttfSize);
};

const Faces& faces()
{
    // The first call loads all four faces together. A face that failed stays null for the rest of
    // the run, as nothing loads it again.
    static const Faces f;
    return f;
}

juce::Font fontOf (const juce::Typeface::Ptr& face, float size)
{
    if (face == nullptr)
        return juce::Font (size);
    return juce::Font (face).withHeight (size);
}
} // namespace

juce::Font sans (float size, bool bold)
{
    return fontOf (bold ? faces().semiBold : faces().regular, size);
}

juce::Font medium (float size)
{
    return fontOf (faces().medium, size);
}

juce::Font mono (float size)
{
    // Tested here because the fallback in fontOf would not be monospaced.
    if (faces().mono == nullptr)
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), "Regular", size);
    return fontOf (faces().mono, size);
}

juce::Font label (float size)
{
    // The factor is relative to the font height, so the gaps grow with the text: at height 10 it
    // adds 0.6 per character.
    return fontOf (faces().regular, size).withExtraKerningFactor (0.06f);
}

juce::Typeface::Ptr regularTypeface()
{
    return faces().regular;
}
} // namespace kelmora::ui::theme
