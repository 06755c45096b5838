// Paints every control the look-and-feel draws, and the theme's skins and icons,
// in both palettes into one picture. Set TALLOWMERE_SCREENSHOT_DIR to a folder to
// have it written there as theme-gallery.png for a look by eye.

#include "ui/theme/Fonts.h"
#include "ui/theme/Icons.h"
#include "ui/theme/KelmoraLookAndFeel.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Skins.h"

#include "support/MessagePump.h"
#include "support/PaintProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelmora::test::theme_gallery_test
{
using namespace kelmora::ui;
using namespace kelmora::ui::theme;

namespace
{
// The size of one gallery at scale 1. The coordinates in paint() are fixed numbers chosen for it,
// so a smaller size would cut controls off.
constexpr int kWidth = 760, kHeight = 400;

// One row of settings for paintButton(), which turns it into a short-lived button.
struct StyledButton
{
    const char* text;
    // The list does not own its array, which lives only as long as the braced StyledButton it was
    // written in, so no copy may outlive that one.
    std::initializer_list<const char*> flags;
    // `on` and `enabled` are set on the button itself, while `highlighted` and `down` go straight
    // to the drawing calls, since no mouse is involved.
    bool on, highlighted, down, enabled;
    int indicator;
};

// The combo box and the editor are real children that paint themselves after paint(). Everything
// else is drawn by calling the look-and-feel and the theme's functions directly, which lets each
// state be forced.
class Gallery : public juce::Component
{
public:
    explicit Gallery (KelmoraLookAndFeel& l) : lnf (l)
    {
        setLookAndFeel (&lnf);
        setSize (kWidth, kHeight);
        // Item ids count up from 1, so "C major" is the one selected below.
        combo.addItemList ({ "C major", "A minor" }, 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        combo.setBounds (24, 300, 150, 28);
        addAndMakeVisible (combo);
        addAndMakeVisible (editor); // before the text, which takes the colours of the editor's look-and-feel
        editor.setText ("440.0 Hz", false);
        editor.setBounds (190, 300, 120, 28);
    }
    // Lets go of the look-and-feel while it still exists; JUCE asserts when one is destroyed with
    // components still using it.
    ~Gallery() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        // The card starts 12 pixels in, so a border of plain base colour remains, and the test
        // reads its pixel there.
        g.fillAll (base);
        drawCard (g, { 12.0f, 12.0f, (float) kWidth - 24.0f, (float) kHeight - 24.0f });
        g.setColour (text);
        g.setFont (sans (15.0f, true));
        g.drawText (juce::String::fromUTF8 (isLight() ? "Light \xe2\x80\x94 palette" : "Dark \xe2\x80\x94 palette"), 24, 20, 300, 20, juce::Justification::centredLeft);
        g.setFont (label (10.0f));
        g.setColour (textDim);
        // The literals are split after \x92 because a hex escape takes in every hex digit that
        // follows: "B" or "12" would become part of it.
        g.drawText (juce::String::fromUTF8 ("\xe2\x86\x90 Back  \xc2\xb7  A\xe2\x86\x92" "B  \xc2\xb7  \xe2\x88\x92" "12 \xc3\x97 2  \xe2\x80\x93  Save\xe2\x80\xa6  \xe2\x80\xb9 back"),
                    330, 20, 400, 20, juce::Justification::centredLeft);
        drawLogo (g, { 680.0f, 18.0f, 46.0f, 26.0f });

        const StyledButton buttons[] = {
            { "Rest", {}, false, false, false, true, 0 },
            { "Hover", {}, false, true, false, true, 0 },
            { "Pressed", {}, false, true, true, true, 0 },
            { "Accent on", { "accentOn" }, true, false, false, true, 0 },
            { "Flat", { "flat" }, false, true, false, true, 0 },
            { "Dim", { "dim" }, false, false, false, true, 0 },
            { "Disabled", {}, false, false, false, false, 0 },
            { "Scan", { "flat", "bold" }, false, false, false, true, 2 },
        };
        int x = 24;
        for (const auto& b : buttons)
        {
            paintButton (g, b, { x, 56, 84, 28 });
            // 84 wide plus a gap of 6: the eighth button starts at 24 + 7 * 90 = 654 and ends at
            // 738, inside the card's right edge at 748.
            x += 90;
        }

        // A segmented control: the parent's well, then its cells.
        drawButtonCap (g, { 24.0f, 100.0f, 252.0f, 28.0f }, ButtonCap::well);
        g.setColour (accent); // the selector's own highlight behind the chosen cell
        // The middle cell spans 108 to 192, so this leaves 3 pixels on each side. It has to come
        // before the cells, whose text goes on top.
        g.fillRoundedRectangle ({ 111.0f, 103.0f, 78.0f, 22.0f }, 5.0f);
        const char* cells[] = { "Auto", "Manual", "Live" };
        for (int i = 0; i < 3; ++i)
            paintButton (g, { cells[i], { "segment", "solidOn" }, i == 1, false, false, true, 0 }, { 24 + 84 * i, 100, 84, 28 });

        juce::ToggleButton toggle ("Snap to scale");
        toggle.setLookAndFeel (&lnf);
        toggle.setBounds (0, 0, 140, 24);
        for (int i = 0; i < 3; ++i)
        {
            toggle.setToggleState (i == 1, juce::dontSendNotification);
            // Restores the origin after each pass; without it the offsets would add up, putting
            // the second toggle at 300 + 450 = 750.
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (300 + 150 * i, 102);
            lnf.drawToggleButton (g, toggle, i == 2, false);
        }
        toggle.setLookAndFeel (nullptr);

        // Lights at rest, half way and lit; note caps; icons.
        for (int level = 0; level < 3; ++level)
        {
            // Levels 0, 1 and 2 give v = 0, 0.5 and 1. The y offsets below centre lights of
            // different heights on the same line, y + 8.
            const float y = 150.0f + 30.0f * (float) level, v = (float) level / 2.0f;
            drawLight (g, Light::toggle, v, { 24.0f, y, 28.0f, 16.0f }, 1.0f);
            drawLight (g, Light::tick, v, { 64.0f, y, 16.0f, 16.0f }, 1.0f);
            drawLight (g, Light::led, v, { 92.0f, y + 1.0f, 14.0f, 14.0f }, 1.0f);
            drawLight (g, Light::power, v, { 118.0f, y - 1.0f, 18.0f, 18.0f }, 1.0f);
        }
        for (int kind = 0; kind < 3; ++kind)
            for (int state = 0; state < 3; ++state)
                drawNoteCap (g, { 170.0f + 36.0f * (float) state, 150.0f + 34.0f * (float) kind, 28.0f, 26.0f }, kind, state);
        drawNoteLed (g, { 170.0f + 28.0f - 5.5f, 150.0f + 5.5f }, 1.0f); // the root lamp on the first cap
        // Runs up to `search`, so an icon added after it in the enum would not be drawn until this
        // bound is changed.
        for (int i = 0; i <= (int) Icon::search; ++i)
            drawIcon (g, (Icon) i, { 300.0f + 34.0f * (float) i, 150.0f, 22.0f, 22.0f }, text, accent);
        for (int lamp = 0; lamp < 3; ++lamp)
            drawFinderLamp (g, { 320.0f + 40.0f * (float) lamp, 205.0f }, lamp);

        // Pop-up menu and call-out backgrounds.
        {
            juce::Graphics::ScopedSaveState s (g);
            // The origin moves before the clip is set, because the clip is given in the menu's own
            // coordinates.
            g.setOrigin (480, 190);
            g.reduceClipRegion (0, 0, 120, 70); // a menu window is just this big
            lnf.drawPopupMenuBackground (g, 120, 70);
            g.setColour (text);
            g.setFont (lnf.getPopupMenuFont());
            g.drawText ("Scale notes", 10, 5, 100, 20, juce::Justification::centredLeft);
            g.setColour (accentTint);
            g.fillRect (1, 27, 118, 20);
            g.setColour (accentText);
            g.drawText ("C# / Db", 10, 27, 100, 20, juce::Justification::centredLeft);
        }
        {
            juce::Path p;
            p.addBubble ({ 620.0f, 200.0f, 110.0f, 60.0f }, { 600.0f, 190.0f, 140.0f, 80.0f }, { 675.0f, 186.0f }, 8.0f, 10.0f);
            juce::Image unused;
            juce::Component content;
            content.setSize (10, 10);
            // Given a parent, the box adds itself to it as a child. It is removed again before
            // paint() returns, so the gallery does not paint it a second time among its children.
            // `content` is declared first because the box refers to it.
            juce::CallOutBox callOut (content, { 670, 180, 10, 10 }, this);
            lnf.drawCallOutBoxBackground (callOut, g, p, unused);
            removeChildComponent (&callOut);
        }

        g.setColour (textDim);
        g.setFont (mono (11.0f));
        g.drawText (juce::String::fromUTF8 ("TEMPO 120.00 BPM  \xc2\xb7  4/4"), 340, 300, 250, 28, juce::Justification::centredLeft);
    }

private:
    // Builds a button that never joins the gallery, sets its state without notifying anyone, and
    // draws it in two steps, background then text.
    void paintButton (juce::Graphics& g, const StyledButton& b, juce::Rectangle<int> area)
    {
        juce::TextButton button (b.text);
        button.setLookAndFeel (&lnf);
        button.setBounds (area);
        for (auto flag : b.flags)
            button.getProperties().set (flag, true);
        button.getProperties().set ("captureIndicator", b.indicator);
        button.setToggleState (b.on, juce::dontSendNotification);
        button.setEnabled (b.enabled);
        juce::Graphics::ScopedSaveState s (g);
        // The look-and-feel draws in the button's own coordinates, from 0, 0, so the origin has to
        // move to the area's corner.
        g.setOrigin (area.getPosition());
        lnf.drawButtonBackground (g, button, juce::Colours::grey, b.highlighted, b.down);
        lnf.drawButtonText (g, button, b.highlighted, b.down);
        button.setLookAndFeel (nullptr);
    }

    // Not owned: it must outlive the gallery, which paintGallery() ensures by declaring it first.
    KelmoraLookAndFeel& lnf;
    juce::ComboBox combo;
    juce::TextEditor editor;
};

// Switches the shared palette and leaves it switched, so callers set it back afterwards. The scale
// multiplies the pixels, not the layout: 2.0 gives 1520 x 800.
juce::Image paintGallery (bool light, float scale)
{
    setPalette (light);
    Motion motion;
    KelmoraLookAndFeel lnf (motion);
    Gallery gallery (lnf);
    gallery.sendLookAndFeelChange();
    return gallery.createComponentSnapshot (gallery.getLocalBounds(), true, scale);
}
} // namespace

TEST (ThemeGallery, EveryControlPaintsInBothPalettes)
{
    kelmora::test::ScopedMessageThread messageThread;
    const auto dark = paintGallery (false, 1.0f);
    const auto light = paintGallery (true, 1.0f);
    // Back to dark, so that later tests do not inherit the light palette.
    setPalette (false);

    // The window background takes each palette's base colour.
    EXPECT_TRUE (kelmora::test::nearColour (dark.getPixelAt (2, kHeight - 2), juce::Colour (0xff0f1012), 8));
    EXPECT_TRUE (kelmora::test::nearColour (light.getPixelAt (2, kHeight - 2), juce::Colour (0xffefede8), 8));
    EXPECT_FALSE (kelmora::test::sameImage (dark, light));

    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        // Dark goes top left, light below it, and dark painted at double scale and reduced goes
        // top right, to compare with the first. The last quarter stays transparent.
        juce::Image both (juce::Image::ARGB, kWidth * 2, kHeight * 2, true);
        {
            // Scoped so that the drawing is finished before the image is written.
            juce::Graphics g (both);
            g.drawImageAt (dark, 0, 0);
            g.drawImageAt (light, 0, kHeight);
            g.drawImageTransformed (paintGallery (false, 2.0f).rescaled (kWidth, kHeight), juce::AffineTransform::translation ((float) kWidth, 0.0f));
        }
        setPalette (false);
        const auto file = juce::File (folder).getChildFile ("theme-gallery.png");
        EXPECT_TRUE (kelmora::test::writePng (both, file)) << file.getFullPathName();
        EXPECT_TRUE (kelmora::test::writePng (paintGallery (true, 2.0f), juce::File (folder).getChildFile ("theme-gallery-light-2x.png")));
        setPalette (false);
    }
}
} // namespace kelmora::test::theme_gallery_test
