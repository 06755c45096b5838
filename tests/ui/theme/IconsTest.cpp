#include "ui/theme/Icons.h"

#include "support/PaintProbe.h"

#include <gtest/gtest.h>

using namespace kelmora::ui::theme;
using kelmora::test::isBlank;
using kelmora::test::paintInto;
using kelmora::test::pixel;

namespace
{
const juce::Colour kMain (0xff20c040), kSecond (0xff3050f0);

// The logo in a 220 x 220 area: 10 px per view-box unit (its ring touches the
// edges of its drawn bounds, so the fit fills the area).
juce::Image logo (juce::Colour main, juce::Colour second)
{
    return paintInto (220, 220, [&] (juce::Graphics& g) { drawIcon (g, Icon::logo, { 0.0f, 0.0f, 220.0f, 220.0f }, main, second); });
}

bool isColour (juce::Colour c, juce::Colour expected)
{
    return c.getAlpha() > 200 && kelmora::test::nearColour (c.withAlpha ((juce::uint8) 255), expected, 30);
}
} // namespace

TEST (Icons, BlackPartsTakeTheMainColourAndRedPartsTheSecond)
{
    const auto image = logo (kMain, kSecond);
    // The ring's leftmost point, and the waveform's flat start at (6.5, 12) of the view box.
    const auto ring = pixel (image, 110, 8);
    const auto wave = pixel (image, 70, 124);
    EXPECT_TRUE (isColour (ring, kSecond)) << ring.toDisplayString (true);
    EXPECT_TRUE (isColour (wave, kMain)) << wave.toDisplayString (true);
    EXPECT_TRUE (pixel (image, 150, 60).isTransparent()) << "inside the ring, away from the wave";
}

TEST (Icons, TransparentSecondPaintsTheAccentPartsInMainAndRecolouringLeavesTheCacheAlone)
{
    EXPECT_TRUE (isColour (pixel (logo (kMain, juce::Colours::transparentBlack), 110, 8), kMain));
    // Drawn again with other colours: the cached icon still has its marker colours.
    const auto again = logo (juce::Colours::white, juce::Colours::red);
    EXPECT_TRUE (isColour (pixel (again, 110, 8), juce::Colours::red));
    EXPECT_TRUE (isColour (pixel (again, 70, 124), juce::Colours::white));
}

TEST (Icons, EveryResourceIconDrawsFittedAndCentred)
{
    for (int i = 0; i <= (int) Icon::search; ++i)
    {
        const auto image = paintInto (60, 40, [i] (juce::Graphics& g)
                                      { drawIcon (g, (Icon) i, { 10.0f, 5.0f, 40.0f, 30.0f }, kMain, kSecond); });
        EXPECT_FALSE (isBlank (image)) << "icon " << i;
        for (int y = 0; y < 40; ++y)
            EXPECT_TRUE (pixel (image, 8, y).isTransparent() && pixel (image, 51, y).isTransparent()) << "icon " << i << " y " << y;
    }
}

TEST (Icons, SearchIgnoresTheSecondColourAndValuesPastItDrawNothing)
{
    const auto search = paintInto (40, 40, [] (juce::Graphics& g) { drawIcon (g, Icon::search, { 0.0f, 0.0f, 40.0f, 40.0f }, kMain, kSecond); });
    // The ring of the magnifier crosses (15.2, 3.2) .. the top of its circle.
    EXPECT_TRUE (isColour (pixel (search, 15, 4), kMain));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_FALSE (isColour (pixel (search, x, y), kSecond));

    for (int value : { 9, 12, -1 })
        EXPECT_TRUE (isBlank (paintInto (40, 40, [value] (juce::Graphics& g)
                                         { drawIcon (g, (Icon) value, { 0.0f, 0.0f, 40.0f, 40.0f }, kMain, kSecond); })))
            << value;
}
