/*
 * Paints JUCE's stock widgets in the palette's colours, trying a skin first and falling back to
 * vector shapes when the skin is missing. For a text button JUCE calls drawButtonBackground and
 * then drawButtonText; both read the button's property set through flag(), and the frame itself
 * comes from drawControlFrame. Palette colours arrive by two routes: code here that names a
 * palette variable sees a switch at the next repaint, while colours looked up by id change only
 * when applyPalette runs again. Measuring and drawing of tooltips share one layout helper, so the
 * two agree.
 */
#include "ui/theme/KelmoraLookAndFeel.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RightButtonRule.h"
#include "ui/theme/Skins.h"

namespace kelmora::ui
{
namespace
{
using namespace theme;

// Shared by the button frame, its text and its indicator, so the parts of a disabled button fade
// by the same amount.
constexpr float kDisabledOpacity = 0.4f;

// Holds the address of a palette variable, not its value: the table is built once, and
// applyPalette must read whatever colour the variable holds at that moment.
struct ColourMapping
{
    int id;
    const juce::Colour* colour;
};

// Which palette colour each stock colour id takes, applied in this order.
const ColourMapping kColourMap[] = {
    { juce::ResizableWindow::backgroundColourId, &base },
    { juce::ComboBox::textColourId, &text },
    { juce::ComboBox::backgroundColourId, &raised },
    { juce::ComboBox::outlineColourId, &stroke },
    { juce::ComboBox::arrowColourId, &textDim },
    { juce::PopupMenu::backgroundColourId, &raised },
    { juce::PopupMenu::textColourId, &text },
    { juce::PopupMenu::headerTextColourId, &textDim },
    { juce::PopupMenu::highlightedBackgroundColourId, &accentTint },
    { juce::PopupMenu::highlightedTextColourId, &accentText },
    { juce::TextButton::textColourOffId, &text },
    { juce::TextButton::textColourOnId, &accentText },
    { juce::ToggleButton::textColourId, &text },
    { juce::TextEditor::backgroundColourId, &base },
    { juce::TextEditor::textColourId, &text },
    { juce::TextEditor::outlineColourId, &stroke },
    { juce::TextEditor::focusedOutlineColourId, &accent },
    { juce::TextEditor::highlightColourId, &accentEdge }, // the tint alone hardly shows on the field
    { juce::CaretComponent::caretColourId, &accent },
    { juce::AlertWindow::backgroundColourId, &surface },
    { juce::AlertWindow::textColourId, &text },
    { juce::AlertWindow::outlineColourId, &stroke },
    { juce::TooltipWindow::backgroundColourId, &raised },
    { juce::TooltipWindow::textColourId, &text },
    { juce::TextEditor::highlightedTextColourId, &text }, // selected text stays legible on the tint
    // Sliders as the settings panel draws them, with an editable value box.
    { juce::Slider::trackColourId, &accent },
    { juce::Slider::backgroundColourId, &stroke },
    { juce::Slider::thumbColourId, &text },
    { juce::Slider::textBoxTextColourId, &text },
    { juce::Slider::textBoxOutlineColourId, &stroke },
    { juce::Slider::textBoxBackgroundColourId, &raised },
    { juce::Slider::textBoxHighlightColourId, &accentEdge },
};

// A property that was never set reads as false, so a button without properties gets the plain
// capped style.
bool flag (const juce::Component& c, const juce::Identifier& name)
{
    return (bool) c.getProperties().getWithDefault (name, false);
}

// The size stops at zero instead of going negative, while the origin still moves by the full
// amount: a rectangle 3 px wide inset by 2 becomes 0 px wide at x + 2.
juce::Rectangle<float> inset (juce::Rectangle<float> r, float by)
{
    return { r.getX() + by, r.getY() + by, std::max (r.getWidth() - 2.0f * by, 0.0f),
             std::max (r.getHeight() - 2.0f * by, 0.0f) };
}

// The accent tint and edge over a cap, inset by `by` (0 for a normal cap, 2 for
// the smaller cap of a flat accent button).
void drawAccentOverCap (juce::Graphics& g, juce::Rectangle<float> r, float by, float bypassBlend)
{
    // The fill is slightly translucent so that the cap's shading shows through it. It starts at by
    // + 1, just where the 1 px outline centred on by + 0.5 ends, so the two meet without
    // overlapping.
    g.setColour (accentTint.interpolatedWith (panelEdge, bypassBlend).withAlpha ((juce::uint8) 0xe0));
    g.fillRoundedRectangle (inset (r, by + 1.0f), 5.0f);
    g.setColour (accentEdge.interpolatedWith (strokeStrong, bypassBlend));
    g.drawRoundedRectangle (inset (r, by + 0.5f), 6.0f, 1.0f);
}

// Accent wins over hover and press: an accented frame keeps its tint whatever the mouse does, and
// only the highlight line further down still reacts to a press.
void drawVectorFrame (juce::Graphics& g, juce::Rectangle<float> r, bool hover, bool down, bool accent,
                      float bypassBlend, bool useCap)
{
    juce::Colour fill = raised, edge = stroke;
    if (accent)
    {
        fill = accentTint.interpolatedWith (panelEdge, bypassBlend);
        edge = accentEdge.interpolatedWith (strokeStrong, bypassBlend);
    }
    else if (hover || down)
    {
        fill = hoverFill;
        edge = strokeStrong;
    }

    g.setGradientFill (juce::ColourGradient::vertical (fill.brighter (0.025f), r.getY(), fill.darker (0.04f), r.getBottom()));
    g.fillRoundedRectangle (r, 6.0f);

    // A frame at rest has no outline. Neither has a flat button, which gets here only when
    // accented and then shows just the tinted fill.
    if (! useCap || ! (accent || hover || down))
        return;

    // A 1 px stroke is centred on its path, so the half-pixel inset makes it cover exactly the
    // outermost pixel of the frame.
    g.setColour (edge);
    g.drawRoundedRectangle (inset (r, 0.5f), 6.0f, 1.0f);
    // The highlight starts and ends 6 px in, the corner radius, to stay on the straight part of
    // the top edge. A frame 12 px wide or less has no straight part and gets no line.
    const float left = r.getX() + 6.0f, right = r.getRight() - 6.0f;
    if (right > left)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (down ? 0x04 : 0x09)));
        g.fillRect (left, (float) juce::roundToInt (r.getY() + 1.0f), right - left, 1.0f);
    }
}

// The ring is stroked 2 px wide just inside the control: drawn around the bounds, the
// parent's clip would keep only its rounded corners.
void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> r, float radius)
{
    g.setColour (accent);
    g.drawRoundedRectangle (r, radius, 2.0f);
}

// Half of the 2 px stroke lies on each side of its path, so a path 1 px in touches the edge
// without crossing it: for a 100 px wide control it runs from 1 to 99 and paints from 0 to 100.
juce::Rectangle<float> focusRingInside (float width, float height)
{
    return inset ({ 0.0f, 0.0f, width, height }, 1.0f);
}
} // namespace

// Only a reference to m is stored and the paint methods read bypassBlend through it, so m must
// outlive this object.
KelmoraLookAndFeel::KelmoraLookAndFeel (const theme::Motion& m) : motion (m)
{
    setDefaultSansSerifTypeface (regularTypeface());
    applyPalette();
}

KelmoraLookAndFeel::~KelmoraLookAndFeel() = default;

void KelmoraLookAndFeel::applyPalette()
{
    // This resets JUCE's stock ids to the scheme's own colours, so it has to come before the loop;
    // run afterwards, it would overwrite ids the table has just set.
    setColourScheme (isLight() ? getLightColourScheme() : getDarkColourScheme());
    for (const auto& mapping : kColourMap)
        setColour (mapping.id, *mapping.colour);
}

void KelmoraLookAndFeel::drawControlFrame (juce::Graphics& g, juce::Rectangle<float> area, bool hover, bool down,
                                           bool accent, float bypassBlend, bool useCap)
{
    // A pressed frame moves down 1 px. drawButtonText moves its text by the same amount, so change
    // both together.
    const auto r = down ? area.translated (0.0f, 1.0f) : area;

    if (useCap)
    {
        const auto cap = down ? ButtonCap::pressed : hover ? ButtonCap::hover : ButtonCap::normal;
        // drawButtonCap returns false when it has no skin to draw; control then falls through to
        // the vector frame at the end.
        if (drawButtonCap (g, r, cap))
        {
            if (accent)
                drawAccentOverCap (g, r, 0.0f, bypassBlend);
            return;
        }
    }
    else if (! accent)
    {
        // A flat button is only a faint wash while hovered or pressed.
        if (hover || down)
        {
            g.setColour (wash.withAlpha ((juce::uint8) (down ? 0x05 : 0x0a)));
            g.fillRoundedRectangle (inset (r, 2.0f), 5.0f);
        }
        // Returns even when no wash was drawn: a flat button at rest paints nothing and its parent
        // shows through.
        return;
    }
    else if (drawButtonCap (g, inset (r, 2.0f), down ? ButtonCap::pressed : ButtonCap::normal))
    {
        // The 2 matches the inset the cap was just drawn with, so tint and edge line up with the
        // smaller cap. Hover has no cap of its own here.
        drawAccentOverCap (g, r, 2.0f, bypassBlend);
        return;
    }

    // Reached only when a cap was wanted but could not be drawn, for a normal button or an
    // accented flat one.
    drawVectorFrame (g, r, hover, down, accent, bypassBlend, useCap);
}

void KelmoraLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool highlighted, bool down)
{
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    // A segment draws no frame of its own, only the focus ring below.
    if (! flag (button, "segment"))
    {
        const bool enabled = button.isEnabled();
        // The layer fades the finished frame as one image; fading cap and tint separately would
        // let the cap show through more strongly. It must be closed under the same condition, and
        // before the focus ring, which stays at full strength.
        if (! enabled)
            g.beginTransparencyLayer (kDisabledOpacity);

        // A disabled button ignores hover. The accent needs both the property and the toggle
        // state, so a toggled button without "accentOn" keeps a neutral frame.
        drawControlFrame (g, { 0.0f, 0.0f, w, h }, highlighted && enabled, down,
                          flag (button, "accentOn") && button.getToggleState(), motion.bypassBlend,
                          ! flag (button, "flat"));

        if (! enabled)
            g.endTransparencyLayer();
    }

    if (button.hasKeyboardFocus (false))
        drawFocusRing (g, focusRingInside (w, h), 6.0f);
}

// The height is ignored: a taller button does not get larger text unless its "fontSize" says so.
juce::Font KelmoraLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    const auto size = (float) (double) button.getProperties().getWithDefault ("fontSize", 12.0);
    return sans (size, flag (button, "bold"));
}

void KelmoraLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const bool segment = flag (button, "segment");
    const bool enabled = button.isEnabled();

    juce::Colour colour;
    // A toggled button with neither "accentOn" nor "segment" takes the other branch and its text
    // looks the same as when off. The white of "solidOn" does not fade with bypass.
    if (button.getToggleState() && (flag (button, "accentOn") || segment))
    {
        colour = flag (button, "solidOn") ? juce::Colours::white
                                          : accentText.interpolatedWith (text, motion.bypassBlend);
    }
    else
    {
        // Segments and "dim" buttons use the dim colour at rest and brighten on hover; other
        // buttons keep the full text colour throughout.
        colour = highlighted ? text : segment ? textDim : text;
        if (flag (button, "dim") && ! highlighted)
            colour = textDim;
    }
    // The layer opened by drawButtonBackground is closed by now, so the text has to be faded on
    // its own.
    if (! enabled)
        colour = colour.withMultipliedAlpha (kDisabledOpacity);

    g.setColour (colour);
    g.setFont (getTextButtonFont (button, button.getHeight()));

    const int height = button.getHeight();
    const int sink = down ? 1 : 0;
    auto box = juce::Rectangle<int> (6, sink, std::max (button.getWidth() - 12, 0), height);

    const int indicator = (int) button.getProperties().getWithDefault ("captureIndicator", 0);
    if (indicator != 0)
    {
        // Up to 18 px on the left are set aside for the indicator. On an 80 by 24 button the box
        // runs from 6 to 74, the light is centred at (15, 12) and the text is centred in the 50 px
        // from 24 on.
        const int s = std::min (box.getWidth(), 18);
        const juce::Point<float> centre (6.0f + (float) s / 2.0f, (float) height / 2.0f + (float) sink);
        const bool lit = indicator == 2;
        const float opacity = enabled ? 1.0f : kDisabledOpacity;
        if (! drawLight (g, Light::led, lit ? 1.0f : 0.0f, juce::Rectangle<float> (14.0f, 14.0f).withCentre (centre), opacity))
        {
            // Without the LED skin: a small square when lit, a dot when not.
            g.setColour (accent.withMultipliedAlpha (opacity));
            const auto dot = juce::Rectangle<float> (8.0f, 8.0f).withCentre (centre);
            if (lit)
                g.fillRoundedRectangle (dot, 1.0f);
            else
                g.fillEllipse (dot);
        }
        // Drawing the indicator may have changed the current colour, so it is set again for the
        // text.
        g.setColour (colour);
        box = box.withTrimmedLeft (s);
    }

    // One line only: long text is squeezed to at most 70 % of its width before it is cut short.
    g.drawFittedText (button.getButtonText(), box, juce::Justification::centred, 1, 0.7f);
}

void KelmoraLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const int height = button.getHeight();
    // The integer division keeps the 16 px box on whole pixels: a height of 25 puts its top at 12
    // - 8 = 4.
    const juce::Rectangle<float> b (0.0f, (float) (height / 2 - 8), 16.0f, 16.0f);
    const bool on = button.getToggleState();
    // Here lit means that the skin was drawn, in either state, not that the button is on.
    const bool lit = drawLight (g, Light::tick, on ? 1.0f : 0.0f, b, 1.0f);

    if (on)
    {
        if (! lit)
        {
            g.setColour (accent.interpolatedWith (strokeStrong, motion.bypassBlend));
            g.fillRoundedRectangle (b, 4.0f);
        }
        // The tick goes over the skin and the plain box alike, so it is needed in both cases.
        juce::Path tick;
        tick.startNewSubPath (4.0f, b.getY() + 8.0f);
        tick.lineTo (7.0f, b.getY() + 11.0f);
        tick.lineTo (12.5f, b.getY() + 4.5f);
        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else if (lit)
    {
        if (highlighted)
        {
            g.setColour (wash.withAlpha ((juce::uint8) 0x0d));
            g.fillRoundedRectangle (b, 4.0f);
        }
    }
    else
    {
        g.setColour (highlighted ? hoverFill : base);
        g.fillRoundedRectangle (b, 4.0f);
        g.setColour (highlighted ? strokeStrong : stroke);
        g.drawRoundedRectangle ({ 0.5f, b.getY() + 0.5f, 15.0f, 15.0f }, 4.0f, 1.0f);
    }

    if (button.hasKeyboardFocus (false))
        drawFocusRing (g, { -2.0f, b.getY() - 2.0f, 20.0f, 20.0f }, 6.0f);

    g.setColour (button.isEnabled() ? text : text.withMultipliedAlpha (kDisabledOpacity));
    g.setFont (sans (12.0f));
    g.drawText (button.getButtonText(), juce::Rectangle<int> (24, 0, std::max (button.getWidth() - 24, 0), height),
                juce::Justification::centredLeft, false);
}

void KelmoraLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (raised);
    g.setColour (stroke);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font KelmoraLookAndFeel::getPopupMenuFont()
{
    return sans (13.0f);
}

void KelmoraLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    // Children count as well: the label covers most of the box, and without them hover would end
    // over the text.
    const bool hover = box.isMouseOver (true);
    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);

    if (! drawButtonCap (g, bounds, hover ? ButtonCap::hover : ButtonCap::normal))
    {
        g.setColour (hover ? hoverFill : raised);
        g.fillRoundedRectangle (bounds, 6.0f);
        if (hover)
        {
            g.setColour (strokeStrong);
            g.drawRoundedRectangle (inset (bounds, 0.5f), 6.0f, 1.0f);
        }
    }

    // The button rectangle JUCE passes is ignored. The chevron sits 6 px from the right edge, and
    // positionComboBoxText leaves room for it.
    drawIcon (g, Icon::chevronDown, { (float) width - 16.0f, (float) (height - 10) / 2.0f, 10.0f, 10.0f },
              textDim, juce::Colours::transparentBlack);

    // Includes the children, so the ring also shows while the label's text editor has the focus.
    if (box.hasKeyboardFocus (true))
        drawFocusRing (g, focusRingInside ((float) width, (float) height), 6.0f);
}

juce::Font KelmoraLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return sans (13.0f);
}

void KelmoraLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Ends 6 px before the chevron: in a 120 px box the label covers 4 to 98 and the chevron 104
    // to 114.
    label.setBounds (4, 0, std::max (box.getWidth() - 26, 0), box.getHeight());
    const auto font = getComboBoxFont (box);
    if (label.getFont() != font)
        label.setFont (font);
    if (label.getJustificationType() != juce::Justification::centredLeft)
        label.setJustificationType (juce::Justification::centredLeft);
}

// The cached image is left unused and the path is painted afresh, so no old colours linger after a
// palette switch.
void KelmoraLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    g.setColour (raised);
    g.fillPath (path);
    g.setColour (stroke);
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::AlertWindow* KelmoraLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                          const juce::String& button1, const juce::String& button2,
                                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                                          int numButtons, juce::Component* associatedComponent)
{
    // No icon: the title says what kind of question or warning it is.
    juce::ignoreUnused (iconType);
    auto* window = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3,
                                                      juce::MessageBoxIconType::NoIcon, numButtons, associatedComponent);
    // The window refers to this look from here on, so it must be deleted before the look is. The
    // caller owns the returned window.
    window->setLookAndFeel (this); // lays it out again with this look's fonts and colours
    RightButtonRule::applyTo (*window);
    return window;
}

void KelmoraLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                       juce::TextLayout& textLayout)
{
    // Square and opaque to its edges (the window is a rectangle), no icon, the text where JUCE's layout put it.
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));
    // Asked of the window, not of this look, so a colour set on one particular alert takes
    // precedence.
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (alert.getLocalBounds(), 1);
    const auto bounds = alert.getLocalBounds().reduced (1);
    textLayout.draw (g, juce::Rectangle<int> (bounds.getX(), 30, bounds.getWidth(),
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20)
                            .toFloat());
}

juce::Font KelmoraLookAndFeel::getLabelFont (juce::Label& label)
{
    // JUCE resolves a font without a typeface of its own through its default look, not this
    // one: a label left at the default font (a slider's value box, a panel's title) would be
    // drawn in the system's face. It gets the window's face at its size.
    const auto font = label.getFont();
    // The comparison is with JUCE's placeholder name for the default face. Height and boldness are
    // what carries over; a label given a named typeface keeps its font untouched.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return sans (font.getHeight(), font.isBold());
    return font;
}

juce::Font KelmoraLookAndFeel::getAlertWindowTitleFont()
{
    return sans (15.0f, true);
}

juce::Font KelmoraLookAndFeel::getAlertWindowMessageFont()
{
    return sans (13.0f);
}

juce::Font KelmoraLookAndFeel::getAlertWindowFont()
{
    return sans (12.0f);
}

namespace
{
/** JUCE's tip layout (centred, at most 400 px wide) in the program's Regular face, without
    balancing the line lengths when the text has line breaks of its own. */
juce::TextLayout tooltipLayout (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, sans (13.0f), colour);
    juce::TextLayout layout;
    if (text.containsChar ('\n'))
        layout.createLayout (s, 400.0f);
    else
        layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    return layout;
}
} // namespace

juce::Rectangle<int> KelmoraLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea)
{
    // Only the size is used, so the colour does not matter.
    const auto layout = tooltipLayout (tipText, juce::Colours::black);
    // The text is centred, so this leaves about 7 px at each side and 3 px above and below: a 100
    // by 16 layout gives 114 by 22. Fractions are cut off and come out of that margin.
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);
    // The tip opens toward the middle of the area. With an area from 0 to 1000 and a 114 px tip, a
    // pointer at 900 places it from 774 to 888, and one at 100 from 124. The last step shifts it
    // back inside if it still sticks out.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void KelmoraLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 5.0f);
    // This id has no entry in kColourMap, so applyPalette gives it no palette colour.
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f, 0.5f), 5.0f, 1.0f);
    tooltipLayout (text, findColour (juce::TooltipWindow::textColourId)).draw (g, bounds);
}
} // namespace kelmora::ui
