/*
 * Checks the skin images built into the program and the functions that draw them, by painting into
 * small off-screen images and probing single pixels or comparing whole pictures. Expected colours
 * are mostly read from the same strips the drawing functions use, so the tests pin which frame is
 * drawn and where, not the artwork itself. The images, the cache of prescaled copies and the
 * active palette are shared by all tests. A test that empties an image must therefore put it back,
 * cache sizes are compared with a starting count or a full cache, and the fixture returns to the
 * dark palette.
 */
#include "ui/theme/Skins.h"

#include "BinaryData.h"
#include "support/PaintProbe.h"
#include "ui/theme/Palette.h"
#include "ui/theme/SkinImages.h"

#include <gtest/gtest.h>

using namespace kelmora::ui::theme;
using kelmora::test::isBlank;
using kelmora::test::nearColour;
using kelmora::test::paintInto;
using kelmora::test::pixel;
using kelmora::test::sameImage;

namespace
{
// One row of expectations for an embedded image. The width is that of the whole strip, not of one
// frame: 324 x 81 with 4 frames means frames of 81 x 81.
struct SkinSize
{
    const char* name;
    const char* data;
    int size;
    int width, height, frames;
};

// Builds the name, the data pointer and the byte count from one identifier: card_png gives the
// text "card_png", BinaryData::card_png and BinaryData::card_pngSize.
#define KELMORA_SKIN(resource, w, h, n) { #resource, BinaryData::resource, BinaryData::resource##Size, w, h, n }
const SkinSize kSkins[] = {
    KELMORA_SKIN (card_png, 243, 243, 1),            KELMORA_SKIN (cardlight_png, 243, 243, 1),
    KELMORA_SKIN (buttoncaps_png, 324, 81, 4),       KELMORA_SKIN (buttoncapslight_png, 324, 81, 4),
    KELMORA_SKIN (notecaps_png, 783, 87, 9),         KELMORA_SKIN (notecapslight_png, 783, 87, 9),
    KELMORA_SKIN (noteled_png, 42, 42, 1),
    KELMORA_SKIN (lightswitch_png, 224, 64, 2),      KELMORA_SKIN (lightswitchlight_png, 224, 64, 2),
    KELMORA_SKIN (lighttick_png, 128, 64, 2),        KELMORA_SKIN (lightticklight_png, 128, 64, 2),
    KELMORA_SKIN (lightled_png, 112, 56, 2),         KELMORA_SKIN (lightledlight_png, 112, 56, 2),
    KELMORA_SKIN (lightpower_png, 144, 72, 2),       KELMORA_SKIN (lightpowerlight_png, 144, 72, 2),
    KELMORA_SKIN (logomark_png, 180, 98, 1),         KELMORA_SKIN (logomarklight_png, 180, 98, 1),
    KELMORA_SKIN (findermeter_png, 1560, 540, 2),    KELMORA_SKIN (findermeterlight_png, 1560, 540, 2),
    KELMORA_SKIN (finderlamps_png, 180, 60, 3),      KELMORA_SKIN (finderlampslight_png, 180, 60, 3),
    KELMORA_SKIN (findericon_png, 192, 96, 2),       KELMORA_SKIN (findericonlight_png, 192, 96, 2),
    KELMORA_SKIN (finderdial_png, 303, 810, 1),      KELMORA_SKIN (finderdiallight_png, 303, 810, 1),
    KELMORA_SKIN (finderkeys_png, 864, 528, 4),      KELMORA_SKIN (finderkeyslight_png, 864, 528, 4),
    KELMORA_SKIN (finderbed_png, 408, 408, 1),       KELMORA_SKIN (finderbedlight_png, 408, 408, 1),
    KELMORA_SKIN (finderlisten_png, 1080, 360, 3),   KELMORA_SKIN (finderlistenlight_png, 1080, 360, 3),
    KELMORA_SKIN (knobbody_png, 1024, 1024, 1),      KELMORA_SKIN (knobbodylight_png, 1024, 1024, 1),
    KELMORA_SKIN (dialplatter_png, 2292, 780, 1),    KELMORA_SKIN (dialplatterlight_png, 2292, 780, 1),
    KELMORA_SKIN (dialhub_png, 2292, 780, 1),        KELMORA_SKIN (dialhublight_png, 2292, 780, 1),
    KELMORA_SKIN (tempodisplay_png, 150, 54, 2),     KELMORA_SKIN (tempodisplaylight_png, 150, 54, 2),
    KELMORA_SKIN (pianokeys_png, 144, 2736, 1),
};
#undef KELMORA_SKIN

// The image is created without clearing because the next step fills every pixel anyway.
juce::Image solid (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), c);
    return image;
}

// Runs the body with one skin's images taken away (as if they failed to decode),
// then puts them back.
template <typename Body>
void withoutImages (SkinImages::Pair& pair, Body&& body)
{
    // Copying a juce::Image shares its pixels, so this copy keeps them alive while the pair is
    // empty. Both variants are taken away, which leaves a drawing function no dark image to fall
    // back to.
    const auto saved = pair;
    pair = {};
    body();
    pair = saved;
}

// Tests may switch to the light palette and return without switching back, since the next one
// starts from dark again.
class SkinsTest : public ::testing::Test
{
protected:
    void TearDown() override { setPalette (false); }
};
} // namespace

TEST (SkinImagesTest, EverySkinHasItsPixelSizeAndFrameCount)
{
    for (const auto& skin : kSkins)
    {
        const auto image = juce::ImageFileFormat::loadFrom (skin.data, (size_t) skin.size);
        // Stops at the first image that does not decode, as the size checks below would mean
        // nothing for it.
        ASSERT_TRUE (image.isValid()) << skin.name;
        EXPECT_EQ (image.getWidth(), skin.width) << skin.name;
        EXPECT_EQ (image.getHeight(), skin.height) << skin.name;
        // Frames must be a whole number of pixels wide, or cutting them out by index would drift
        // along the strip: 783 / 9 gives 87 exactly.
        EXPECT_EQ (image.getWidth() % skin.frames, 0) << skin.name;
    }
    // Strips of square frames are indexed by their height.
    const auto& images = SkinImages::get();
    // 324 / 81 gives 4 button frames and 783 / 87 gives 9 note frames; a strip of another height
    // would shift the frame positions.
    EXPECT_EQ (images.buttonCaps[0].getWidth() / images.buttonCaps[0].getHeight(), 4);
    EXPECT_EQ (images.noteCaps[1].getWidth() / images.noteCaps[1].getHeight(), 9);
    for (const auto& pair : images.lights)
        EXPECT_TRUE (pair[0].isValid() && pair[1].isValid());
}

TEST_F (SkinsTest, PrescaledDrawingCachesOneCopyPerPhysicalSizeAndDrawsNothingBelowAPixel)
{
    const auto image = solid (30, 30, juce::Colours::orange);
    // The cache may already hold entries from earlier tests, so only the growth from here on is
    // checked.
    const size_t before = prescaledCacheSize();

    // At scale 1 the width of 0.4 rounds to 0, so nothing is drawn even though the height is 5.
    const auto tiny = paintInto (10, 10, [&] (juce::Graphics& g) { drawPrescaled (g, image, { 0, 0, 30, 30 }, { 1.0f, 1.0f, 0.4f, 5.0f }); });
    EXPECT_TRUE (isBlank (tiny));
    EXPECT_EQ (prescaledCacheSize(), before) << "a destination rounding to 0 px adds no entry";

    // Covers pixels 2 to 6 both ways, so 4 lies inside while 1 and 7 lie just outside.
    const auto once = paintInto (10, 10, [&] (juce::Graphics& g) { drawPrescaled (g, image, { 0, 0, 30, 30 }, { 2.0f, 2.0f, 5.0f, 5.0f }); });
    EXPECT_EQ (prescaledCacheSize(), before + 1);
    EXPECT_EQ (pixel (once, 4, 4), juce::Colours::orange);
    EXPECT_TRUE (pixel (once, 1, 1).isTransparent());
    EXPECT_TRUE (pixel (once, 7, 7).isTransparent());

    // Only the position differs from the call before, which shows that the position does not take
    // part in the lookup.
    paintInto (10, 10, [&] (juce::Graphics& g) { drawPrescaled (g, image, { 0, 0, 30, 30 }, { 0.0f, 0.0f, 5.0f, 5.0f }); });
    EXPECT_EQ (prescaledCacheSize(), before + 1) << "same region and physical size: the same entry";

    // At scale 2 the same 5 x 5 destination needs a 10 x 10 copy. It starts at physical pixel 4,
    // so 9 is inside and 3 is still empty.
    const auto doubled = paintInto (10, 10, [&] (juce::Graphics& g) { drawPrescaled (g, image, { 0, 0, 30, 30 }, { 2.0f, 2.0f, 5.0f, 5.0f }); }, 2.0f);
    EXPECT_EQ (prescaledCacheSize(), before + 2) << "a second display scale makes a second entry";
    EXPECT_EQ (pixel (doubled, 9, 9), juce::Colours::orange);
    EXPECT_TRUE (pixel (doubled, 3, 3).isTransparent());
}

TEST_F (SkinsTest, PrescaleCacheEmptiesWhenAFullCacheMeetsANewEntry)
{
    const auto image = solid (4, 4, juce::Colours::white);
    auto target = paintInto (1, 1, [] (juce::Graphics&) {});
    juce::Graphics g (target);
    int width = 1;
    // Each pass uses a new width and so adds one entry, whatever number earlier tests left. The
    // target is a single pixel because only the cache matters here.
    while (prescaledCacheSize() < 768)
        drawPrescaled (g, image, { 0, 0, 4, 4 }, { 0.0f, 0.0f, (float) width++, 1.0f });
    ASSERT_EQ (prescaledCacheSize(), 768u);

    // The loop drew this image only at height 1, so a height of at least 2 is sure to be a new
    // size. The full cache is emptied and then holds just this entry, hence the count of 1.
    drawPrescaled (g, image, { 0, 0, 4, 4 }, { 0.0f, 0.0f, 1.0f, 1.0f + (float) width });
    EXPECT_EQ (prescaledCacheSize(), 1u);
}

TEST_F (SkinsTest, NineSliceFillsTheCentreWithTheFrameCentreAndGrowsByTheOutset)
{
    // A 3x-scale frame: red border, blue centre.
    auto frame = solid (30, 30, juce::Colours::red);
    // Leaves a red border 9 pixels wide, which is 3 units at the frame's 3x scale.
    frame.clear ({ 9, 9, 12, 12 }, juce::Colours::blue);
    // The area spans 20 to 40 and grows by 5 to 15 to 45. With a border of 3 units, red covers 15
    // to 18 and 42 to 45, so 16 and 43 are red, 30 is blue and 13 is empty.
    const auto out = paintInto (60, 60, [&] (juce::Graphics& g) { drawNineSlice (g, frame, { 0, 0, 30, 30 }, { 20.0f, 20.0f, 20.0f, 20.0f }, 5.0f, 3.0f, 0.0f); });
    EXPECT_EQ (pixel (out, 30, 30), juce::Colours::blue);
    EXPECT_EQ (pixel (out, 16, 30), juce::Colours::red) << "left border in the outset";
    EXPECT_EQ (pixel (out, 43, 43), juce::Colours::red) << "bottom-right corner";
    EXPECT_TRUE (pixel (out, 13, 30).isTransparent()) << "nothing beyond the outset";
}

TEST_F (SkinsTest, ButtonCapsDrawTheirOwnFrameOfTheStrip)
{
    const auto& strip = SkinImages::get().buttonCaps[0];
    std::vector<juce::Colour> centres;
    for (auto cap : { ButtonCap::normal, ButtonCap::hover, ButtonCap::pressed, ButtonCap::well })
    {
        const int h = strip.getHeight();
        // The enum value is the frame index and frames are square, so the height serves as the
        // frame width. With a height of 81, index 1 has its centre at x = 81 + 40 = 121.
        const auto expected = strip.getPixelAt ((int) cap * h + h / 2, h / 2);
        const auto out = paintInto (60, 40, [&] (juce::Graphics& g) { EXPECT_TRUE (drawButtonCap (g, { 10.0f, 10.0f, 40.0f, 20.0f }, cap)); });
        // The middle of the 40 x 20 button. A difference of 1 is allowed because the cap is
        // rescaled on its way to the target.
        EXPECT_TRUE (nearColour (pixel (out, 30, 20), expected, 1)) << (int) cap;
        centres.push_back (expected);
    }
    // Without these checks, a strip with identical frames would pass the loop even if the wrong
    // frame were drawn. The indices follow the order of the loop: 0 normal, 2 pressed, 3 well.
    EXPECT_NE (centres[0], centres[3]) << "the well differs from the cap at rest";
    EXPECT_NE (centres[0], centres[2]);
}

TEST_F (SkinsTest, NoteCapsDrawFrameThreeTimesKindPlusState)
{
    const auto& strip = SkinImages::get().noteCaps[0];
    const int h = strip.getHeight();
    for (int kind = 0; kind < 3; ++kind)
        for (int state = 0; state < 3; ++state)
        {
            // Kind 2 in state 1 is frame 7, whose centre in a strip 87 pixels high is at x = 7 *
            // 87 + 43 = 652.
            const auto expected = strip.getPixelAt ((3 * kind + state) * h + h / 2, h / 2);
            const auto out = paintInto (50, 50, [&] (juce::Graphics& g) { EXPECT_TRUE (drawNoteCap (g, { 10.0f, 10.0f, 30.0f, 30.0f }, kind, state)); });
            EXPECT_TRUE (nearColour (pixel (out, 25, 25), expected, 1)) << kind << " " << state;
        }
    // The lit (on) kinds differ from the off kind, and a highlighted cap from one at rest.
    EXPECT_NE (strip.getPixelAt (h / 2, h / 2), strip.getPixelAt (6 * h + h / 2, h / 2));
    // Frame 1 is kind 0 in state 1, and frame 6 in the line above is kind 2 in state 0; both are
    // compared with frame 0.
    EXPECT_NE (strip.getPixelAt (h / 2, h / 2), strip.getPixelAt (h + h / 2, h / 2));
}

TEST_F (SkinsTest, LightLevelsLayTheOnFrameOverTheOffFrame)
{
    const auto& image = SkinImages::get().lights[(size_t) Light::led][0];
    const int fw = image.getWidth() / 2;
    const juce::Rectangle<float> area (2.0f, 2.0f, 14.0f, 14.0f);
    const auto light = [&] (float level)
    { return paintInto (18, 18, [&] (juce::Graphics& g) { EXPECT_TRUE (drawLight (g, Light::led, level, area, 1.0f)); }); };
    // Builds the expected picture by hand from the two halves of the strip, off on the left and on
    // at the right. It uses the same area as drawLight, so both go through the same rescaling and
    // can be compared pixel by pixel. An opacity of 0 leaves that layer out.
    const auto frames = [&] (float offOpacity, float onOpacity)
    {
        return paintInto (18, 18, [&] (juce::Graphics& g)
        {
            if (offOpacity > 0.0f)
            {
                g.setOpacity (offOpacity);
                drawPrescaled (g, image, { 0, 0, fw, image.getHeight() }, area);
            }
            if (onOpacity > 0.0f)
            {
                g.setOpacity (onOpacity);
                drawPrescaled (g, image, { fw, 0, fw, image.getHeight() }, area);
            }
        });
    };

    EXPECT_TRUE (sameImage (light (0.0f), frames (1.0f, 0.0f)));
    // At full level the on frame stands alone, without the off frame beneath it.
    EXPECT_TRUE (sameImage (light (1.0f), frames (0.0f, 1.0f)));
    // Fading both layers at once would let the background through: two opaque layers at half
    // opacity cover only 0.5 + 0.5 * 0.5 = 0.75.
    EXPECT_TRUE (sameImage (light (0.5f), frames (1.0f, 0.5f), 1)) << "the off frame stays at full opacity";
    // Levels outside 0 to 1 are clamped, so 3 looks like 1 and -1 looks like 0.
    EXPECT_TRUE (sameImage (light (3.0f), light (1.0f)));
    EXPECT_TRUE (sameImage (light (-1.0f), light (0.0f)));
    EXPECT_FALSE (sameImage (light (0.0f), light (1.0f)));
}

TEST_F (SkinsTest, LightVariantIsUsedWhileTheLightPaletteIsActiveAndFallsBackToDark)
{
    // A reference to the shared images, not a copy, so emptying an entry below changes what
    // drawButtonCap finds.
    auto& caps = SkinImages::get().buttonCaps;
    const auto centreOf = [] (const juce::Image& strip) { return strip.getPixelAt (strip.getHeight() / 2, strip.getHeight() / 2); };
    const auto drawn = []
    {
        const auto out = paintInto (40, 40, [] (juce::Graphics& g) { drawButtonCap (g, { 5.0f, 5.0f, 30.0f, 30.0f }, ButtonCap::normal); });
        return pixel (out, 20, 20);
    };

    setPalette (true);
    EXPECT_TRUE (nearColour (drawn(), centreOf (caps[1]), 1));
    const auto light = caps[1];
    // Only the light entry is emptied and the palette stays light, so the dark strip is the one
    // image left to draw from. The entry is restored at the end, because later tests use the same
    // images.
    caps[1] = {};
    EXPECT_TRUE (nearColour (drawn(), centreOf (caps[0]), 1)) << "a light image that failed to decode falls back to the dark one";
    caps[1] = light;
}

TEST_F (SkinsTest, MissingImagesFallBackToVectorFormsOrReportFalse)
{
    auto& images = SkinImages::get();
    // The card is the one skin here with a drawn substitute. It covers 20 to 80, so x = 20 is its
    // left edge and y = 82 lies just below it, where only the shadow can leave colour.
    withoutImages (images.card, []
    {
        const auto out = paintInto (100, 100, [] (juce::Graphics& g) { drawCard (g, { 20.0f, 20.0f, 60.0f, 60.0f }); });
        EXPECT_EQ (pixel (out, 50, 50), juce::Colour (0xff141518)) << "vector card body";
        EXPECT_TRUE (nearColour (pixel (out, 20, 50), juce::Colour (0xff202227), 40)) << "vector card outline";
        EXPECT_GT (pixel (out, 50, 82).getAlpha(), 0) << "vector card shadow below";
    });
    withoutImages (images.buttonCaps, []
    {
        // Starts as true, so the false expected below can only come from the call itself. The
        // caller relies on that result together with an untouched target to draw something of its
        // own.
        bool drew = true;
        const auto out = paintInto (40, 40, [&] (juce::Graphics& g) { drew = drawButtonCap (g, { 5.0f, 5.0f, 30.0f, 30.0f }, ButtonCap::hover); });
        EXPECT_FALSE (drew);
        EXPECT_TRUE (isBlank (out));
    });
    withoutImages (images.noteCaps, []
    {
        bool drew = true;
        const auto out = paintInto (40, 40, [&] (juce::Graphics& g) { drew = drawNoteCap (g, { 5.0f, 5.0f, 30.0f, 30.0f }, 1, 2); });
        EXPECT_FALSE (drew);
        EXPECT_TRUE (isBlank (out));
    });
    withoutImages (images.lights[(size_t) Light::power], []
    {
        // Level 1 would show the on frame at full strength, so a blank picture cannot be the
        // result of a light that is merely off.
        bool drew = true;
        const auto out = paintInto (40, 40, [&] (juce::Graphics& g) { drew = drawLight (g, Light::power, 1.0f, { 5.0f, 5.0f, 18.0f, 18.0f }, 1.0f); });
        EXPECT_FALSE (drew);
        EXPECT_TRUE (isBlank (out));
    });
    withoutImages (images.logo, []
    {
        // The logo gives no result to check, so the blank picture is the whole expectation.
        EXPECT_TRUE (isBlank (paintInto (80, 40, [] (juce::Graphics& g) { drawLogo (g, { 18.0f, 13.0f, 46.0f, 26.0f }); })));
    });
}

TEST_F (SkinsTest, LogoIsFittedAndCentredButNeverEnlarged)
{
    const auto& logo = SkinImages::get().logo[0];
    const auto big = paintInto (400, 200, [] (juce::Graphics& g) { drawLogo (g, { 0.0f, 0.0f, 400.0f, 200.0f }); });
    // Drawn at its own size (180 x 98), centred: nothing left of x = 110 or above y = 51.
    for (int y = 0; y < 200; ++y)
    {
        // The logo spans 110 to 290 across, since (400 - 180) / 2 = 110. The probes stand two
        // pixels off each side, clear of softened edges.
        EXPECT_TRUE (pixel (big, 108, y).isTransparent()) << y;
        EXPECT_TRUE (pixel (big, 292, y).isTransparent()) << y;
    }
    // Here the width sets the scale: 46 / 180 is about 0.256 and 26 / 98 about 0.265, and the
    // smaller one keeps the whole logo inside 18 to 64.
    const auto atHome = paintInto (80, 40, [] (juce::Graphics& g) { drawLogo (g, { 18.0f, 13.0f, 46.0f, 26.0f }); });
    EXPECT_FALSE (isBlank (atHome));
    for (int y = 0; y < 40; ++y)
        EXPECT_TRUE (pixel (atHome, 16, y).isTransparent() && pixel (atHome, 65, y).isTransparent()) << y;
    // Confirms that the small area really forces the logo to shrink; otherwise the check above
    // would not test fitting.
    EXPECT_GT (logo.getWidth(), 46);
}

TEST_F (SkinsTest, FinderLampGlowsOnlyWhenLitAndFinderImagesFollowThePalette)
{
    const auto lamp = [] (int which)
    { return paintInto (40, 40, [which] (juce::Graphics& g) { drawFinderLamp (g, { 20.0f, 20.0f }, which); }); };
    const auto off = lamp (0), teal = lamp (1), red = lamp (2);
    // This probe is 12 pixels left of the lamp's centre, where a lit lamp leaves only its glow.
    EXPECT_TRUE (pixel (off, 8, 20).isTransparent()) << "no glow outside the lamp when off";
    EXPECT_GT (pixel (teal, 8, 20).getAlpha(), 0);
    EXPECT_GT (pixel (teal, 20, 20).getGreen(), pixel (teal, 20, 20).getRed());
    EXPECT_GT (pixel (red, 20, 20).getRed(), pixel (red, 20, 20).getGreen());

    const auto& dark = finderImage (BinaryData::finderbed_png, BinaryData::finderbed_pngSize,
                                    BinaryData::finderbedlight_png, BinaryData::finderbedlight_pngSize);
    // The colour is copied before the switch, so the comparison does not depend on what the
    // returned reference shows afterwards. The bed is 408 x 408, which puts its centre at 204.
    const auto darkCentre = dark.getPixelAt (204, 204);
    setPalette (true);
    // The arguments are the same as before; only the active palette decides which of the two
    // images comes back.
    const auto& light = finderImage (BinaryData::finderbed_png, BinaryData::finderbed_pngSize,
                                     BinaryData::finderbedlight_png, BinaryData::finderbedlight_pngSize);
    EXPECT_NE (light.getPixelAt (204, 204), darkCentre);
    EXPECT_GT (light.getPixelAt (204, 204).getBrightness(), darkCentre.getBrightness());
}

TEST_F (SkinsTest, FinderMeterDrawsItsLayerOverTheGrownArea)
{
    // Grown, it spans 14 to 274 across, so 12 and 276 are just outside. The result is 260 x 180, a
    // third of one 780 x 540 frame of the strip.
    const juce::Rectangle<float> area (24.0f, 24.0f, 240.0f, 160.0f); // grown by 10 on every side
    const auto back = paintInto (290, 210, [&] (juce::Graphics& g) { EXPECT_TRUE (drawFinderMeter (g, area, false)); });
    const auto front = paintInto (290, 210, [&] (juce::Graphics& g) { EXPECT_TRUE (drawFinderMeter (g, area, true)); });
    EXPECT_TRUE (pixel (back, 12, 100).isTransparent()) << "left of the grown area";
    EXPECT_TRUE (pixel (back, 276, 100).isTransparent()) << "right of the grown area";
    EXPECT_TRUE (pixel (back, 144, 90).isOpaque()) << "the gauge face";
    // The flag picks one of two layers, which must differ or the foreground would only repeat the
    // background.
    EXPECT_FALSE (sameImage (back, front));
    // Drawn again at the same size it is the same picture (from the kept copy).
    EXPECT_TRUE (sameImage (back, paintInto (290, 210, [&] (juce::Graphics& g) { drawFinderMeter (g, area, false); })));
    // A palette switch makes the next call build the light copy.
    setPalette (true);
    const auto lightBack = paintInto (290, 210, [&] (juce::Graphics& g) { drawFinderMeter (g, area, false); });
    EXPECT_FALSE (sameImage (back, lightBack));
    setPalette (false);
    // Going back to dark must give the first picture again, so a copy made for the light palette
    // may not be reused here.
    EXPECT_TRUE (sameImage (back, paintInto (290, 210, [&] (juce::Graphics& g) { drawFinderMeter (g, area, false); })));
}
