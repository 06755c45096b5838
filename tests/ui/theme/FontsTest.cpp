#include "ui/theme/Fonts.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

using namespace kelmora::ui::theme;

namespace
{
struct EmbeddedFace
{
    const char* resource;
    const char* data;
    int size;
    const char* family;
    const char* style;
};

const EmbeddedFace kFaces[] = {
    { "GeistRegular_ttf", BinaryData::GeistRegular_ttf, BinaryData::GeistRegular_ttfSize, "Geist", "Regular" },
    { "GeistMedium_ttf", BinaryData::GeistMedium_ttf, BinaryData::GeistMedium_ttfSize, "Geist", "Medium" },
    { "GeistSemiBold_ttf", BinaryData::GeistSemiBold_ttf, BinaryData::GeistSemiBold_ttfSize, "Geist", "SemiBold" },
    { "GeistMonoRegular_ttf", BinaryData::GeistMonoRegular_ttf, BinaryData::GeistMonoRegular_ttfSize, "Geist Mono", "Regular" },
};

// Every character outside ASCII that the interface prints: arrows ("← Back",
// "A→B", "Tempo changed: 120 → 126.50 BPM"), the single angle quote ("‹ back"),
// the minus sign, the middle dot ("Tape · Presence · Air · Shimmer"), the
// multiplication sign, the en and em dashes ("—" for no reading) and the ellipsis
// ("Save current settings…"). JUCE 7 has no font fallback: a glyph missing from
// the face would print as an empty box.
const juce::juce_wchar kPrintedGlyphs[] = { 0x2190, 0x2192, 0x2039, 0x2212, 0x00b7, 0x00d7, 0x2013, 0x2014, 0x2026 };

// FreeType reads the embedded bytes directly: JUCE's typeface would hand back the
// face's "missing glyph" box for an absent character and hide the fault.
class FreeTypeFace
{
public:
    explicit FreeTypeFace (const EmbeddedFace& face)
    {
        if (FT_Init_FreeType (&library) == 0)
            FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (face.data), face.size, 0, &ftFace);
    }
    ~FreeTypeFace()
    {
        if (ftFace != nullptr)
            FT_Done_Face (ftFace);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }
    bool loaded() const { return ftFace != nullptr; }
    bool hasGlyph (juce::juce_wchar c) const { return FT_Get_Char_Index (ftFace, (FT_ULong) c) != 0; }

private:
    FT_Library library = nullptr;
    FT_Face ftFace = nullptr;
};
} // namespace

TEST (EmbeddedFonts, EveryFaceLoadsWithItsFamilyAndStyle)
{
    for (const auto& face : kFaces)
    {
        auto typeface = juce::Typeface::createSystemTypefaceFor (face.data, (size_t) face.size);
        ASSERT_NE (typeface, nullptr) << face.resource;
        EXPECT_EQ (typeface->getName(), face.family) << face.resource;
        EXPECT_EQ (typeface->getStyle(), face.style) << face.resource;
    }
}

TEST (EmbeddedFonts, EveryFaceHasEveryGlyphTheInterfacePrints)
{
    for (const auto& face : kFaces)
    {
        FreeTypeFace ft (face);
        ASSERT_TRUE (ft.loaded()) << face.resource;
        for (auto c : kPrintedGlyphs)
            EXPECT_TRUE (ft.hasGlyph (c)) << face.resource << " lacks U+" << juce::String::toHexString ((int) c).toUpperCase();
        for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
            EXPECT_TRUE (ft.hasGlyph (c)) << face.resource << " lacks ASCII " << (int) c;
        // The check can fail: the music sharp sign is not in these faces.
        EXPECT_FALSE (ft.hasGlyph (0x266f)) << face.resource;
    }
}

TEST (FontFunctions, PickTheirFaceAtTheAskedHeight)
{
    struct Case
    {
        const char* what;
        juce::Font font;
        const char* family;
        const char* style;
        float height;
    };
    const Case cases[] = {
        { "sans", sans (12.0f), "Geist", "Regular", 12.0f },
        { "sans bold", sans (13.5f, true), "Geist", "SemiBold", 13.5f },
        { "medium", medium (34.0f), "Geist", "Medium", 34.0f },
        { "mono", mono (11.0f), "Geist Mono", "Regular", 11.0f },
        { "label", label (8.5f), "Geist", "Regular", 8.5f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.font.getTypefaceName(), c.family) << c.what;
        EXPECT_EQ (c.font.getTypefaceStyle(), c.style) << c.what;
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.what;
        // The font draws with the embedded face, not one the system found by name.
        EXPECT_EQ (c.font.getTypefacePtr()->getName(), c.family) << c.what;
    }
    EXPECT_FLOAT_EQ (label (10.0f).getExtraKerningFactor(), 0.06f);
    EXPECT_FLOAT_EQ (sans (10.0f).getExtraKerningFactor(), 0.0f);
    EXPECT_GT (label (10.0f).getStringWidthFloat ("SHARP"), sans (10.0f).getStringWidthFloat ("SHARP"));
    EXPECT_EQ (regularTypeface(), sans (12.0f).getTypefacePtr());
}
