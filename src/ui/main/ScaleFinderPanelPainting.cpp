// Layout and drawing of the Scale Finder and of its note keys and Listen button.

#include "ui/main/ScaleFinderPanel.h"

#include "BinaryData.h"
#include "dsp/NoteNames.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Skins.h"

#include <bit>
#include <cmath>

namespace kelmora::ui
{
namespace
{
const juce::Colour dialInkDark { 0xffb88e5e }; // dial rails, ticks and labels
const juce::Colour dialInkLight { 0xff7a5a2c }; // the same gold, dark enough to read on the cream plate
const juce::Colour dialLit { 0xfffff0da };  // the found key's name
const juce::Colour meterInk { 0xff2b2724 }; // gauge labels and caption
const juce::Colour focusRing { 0xff4de0c8 };

constexpr int majorSteps[] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int minorSteps[] = { 0, 2, 3, 5, 7, 8, 10 };

using dsp::note::pitchClassOf;

} // namespace

juce::Colour ScaleFinderPanel::dialInk()
{
    return theme::isLight() ? dialInkLight : dialInkDark;
}

juce::Colour ScaleFinderPanel::dialLitInk()
{
    return theme::isLight() ? theme::accentText : dialLit; // cream vanishes on the light dial
}

namespace
{
juce::String pitchClassName (int note) { return dsp::note::pitchClassName (pitchClassOf (note)); }

/** The first amount px of r (clamped to what is there); r keeps the rest. */
juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int amount)
{
    return r.removeFromTop (juce::jlimit (0, r.getHeight(), amount));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& r, int amount)
{
    return r.removeFromRight (juce::jlimit (0, r.getWidth(), amount));
}

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& r, int amount)
{
    return r.removeFromLeft (juce::jlimit (0, r.getWidth(), amount));
}

float displayScale (juce::Graphics& g)
{
    return std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
}

/** An edge moved onto the nearest physical pixel (halves away from zero). */
float snapped (float edge, float scale)
{
    return std::round (edge * scale) / scale;
}

/**
    A three-slice image: column of the image cut into a start cap, a stretched
    middle and an end cap along x (horizontal) or y, the caps startCap and
    endCap source pixels long drawn startLength and endLength long over dst.
    The four slice edges sit on physical pixels.
*/
void drawThreeSlice (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> column, juce::Rectangle<float> dst,
                     bool horizontal, int startCap, int endCap, float startLength, float endLength)
{
    const float scale = displayScale (g);
    const float from = horizontal ? dst.getX() : dst.getY();
    const float to = horizontal ? dst.getRight() : dst.getBottom();
    const float edges[] = { snapped (from, scale), snapped (from + startLength, scale), snapped (to - endLength, scale),
                            snapped (to, scale) };
    const int length = horizontal ? column.getWidth() : column.getHeight();
    const int sourceEdges[] = { 0, startCap, length - endCap, length };

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);
    for (int i = 0; i < 3; ++i)
    {
        const int s0 = sourceEdges[i], s1 = sourceEdges[i + 1];
        const float d0 = edges[i], d1 = std::max (edges[i + 1], d0);
        if (horizontal)
            theme::drawPrescaled (g, image, { column.getX() + s0, column.getY(), s1 - s0, column.getHeight() },
                                  { d0, dst.getY(), d1 - d0, dst.getHeight() });
        else
            theme::drawPrescaled (g, image, { column.getX(), column.getY() + s0, column.getWidth(), s1 - s0 },
                                  { dst.getX(), d0, dst.getWidth(), d1 - d0 });
    }
}

const juce::Image& dialImage()
{
    return theme::finderImage (BinaryData::finderdial_png, BinaryData::finderdial_pngSize, BinaryData::finderdiallight_png,
                               BinaryData::finderdiallight_pngSize);
}

const juce::Image& keysImage()
{
    return theme::finderImage (BinaryData::finderkeys_png, BinaryData::finderkeys_pngSize, BinaryData::finderkeyslight_png,
                               BinaryData::finderkeyslight_pngSize);
}

const juce::Image& bedImage()
{
    return theme::finderImage (BinaryData::finderbed_png, BinaryData::finderbed_pngSize, BinaryData::finderbedlight_png,
                               BinaryData::finderbedlight_pngSize);
}

const juce::Image& listenImage()
{
    return theme::finderImage (BinaryData::finderlisten_png, BinaryData::finderlisten_pngSize,
                               BinaryData::finderlistenlight_png, BinaryData::finderlistenlight_pngSize);
}

/** Absolute pitch-class mask of a major (key < 12) or natural minor key. */
int keyScaleMask (int key)
{
    int mask = 0;
    for (int step : key < 12 ? majorSteps : minorSteps)
        mask |= 1 << pitchClassOf (key + step);
    return mask;
}

/** Text runs of one line: each run starts where the previous one ended. */
struct Run
{
    juce::String text;
    juce::Font font;
    juce::Colour colour;
};

void drawRuns (juce::Graphics& g, juce::Rectangle<float> line, std::initializer_list<Run> runs)
{
    for (const auto& run : runs)
    {
        g.setFont (run.font);
        g.setColour (run.colour);
        g.drawText (run.text, line, juce::Justification::centredLeft, false);
        line.removeFromLeft (std::min (line.getWidth(), run.font.getStringWidthFloat (run.text)));
    }
}

juce::Point<float> onGauge (juce::Point<float> pivot, float radius, float degrees)
{
    const float a = juce::degreesToRadians (degrees);
    return { pivot.x + radius * std::sin (a), pivot.y - radius * std::cos (a) };
}
} // namespace

//==============================================================================
void ScaleFinderPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    juce::Rectangle<int> area (20, 20, std::max (0, W - 40), std::max (0, H - 40));
    auto top = takeTop (area, 36);
    takeTop (area, 16);
    bodyArea = area;

    backButton.setBounds (takeLeft (top, 88).reduced (0, 2));
    applyButton.setBounds (takeRight (top, 132).reduced (0, 2));
    takeRight (top, 8);
    clearButton.setBounds (takeRight (top, 84).reduced (0, 2));

    auto inner = bodyArea.reduced (24, 16);
    inner.setSize (std::max (0, inner.getWidth()), std::max (0, inner.getHeight()));
    dialArea = takeTop (inner, std::min (260, (inner.getHeight() - 182) / 2));
    takeTop (inner, 16);
    auto middle = takeTop (inner, 150);
    takeTop (inner, 16);
    keyboardArea = inner;

    listenArea = takeRight (middle, 120);
    listenButton.setBounds (listenArea.withSizeKeepingCentre (120, 120).translated (0, -10));
    takeRight (middle, 16);
    resultsArea = middle;
    auto results = resultsArea;
    gaugeArea = takeLeft (results, 225);
    takeLeft (results, 24);
    statusArea = results;

    const int cellWidth = (resultsArea.getWidth() - 20) / 3;
    const int cellHeight = (std::max (middle.getHeight(), 24) - 36) / 3;
    for (int k = 0; k < 8; ++k)
        resultButtons[(size_t) k].setBounds (44 + (k % 3) * (cellWidth + 10), middle.getY() + 24 + (k / 3) * (cellHeight + 6),
                                             std::max (0, cellWidth), std::max (0, cellHeight));

    const float available = (float) std::max (0, keyboardArea.getWidth() - 20);
    const float keyWidth = (available - 55.0f) / 12.0f;
    for (int i = 0; i < 12; ++i)
    {
        const float left = (float) keyboardArea.getX() + 10.0f + (float) i * (keyWidth + 5.0f);
        const int x0 = (int) std::nearbyint (left), x1 = (int) std::nearbyint (left + keyWidth);
        noteKeys[(size_t) i].setBounds (x0, keyboardArea.getY() + 40, std::max (0, x1 - x0),
                                        std::max (0, keyboardArea.getHeight() - 48));
    }
}

void ScaleFinderPanel::paint (juce::Graphics& g)
{
    g.fillAll (theme::base);

    g.setFont (theme::sans (15.0f, true));
    g.setColour (theme::text);
    g.drawText ("Scale Finder", juce::Rectangle<int> (124, 20, std::max (0, getWidth() - 144), 36),
                juce::Justification::centredLeft, false);

    theme::drawCard (g, bodyArea.toFloat());
    paintDial (g);
    if (showsMatches())
    {
        paintMatchesHeader (g);
    }
    else
    {
        paintGauge (g);
        paintReadout (g);
    }
    paintKeyboardBed (g);
}

void ScaleFinderPanel::paintDial (juce::Graphics& g)
{
    const auto area = dialArea.toFloat();
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float s = h / 250.0f;

    const auto& plate = dialImage();
    if (plate.isValid())
    {
        drawThreeSlice (g, plate, plate.getBounds(), area.expanded (10.0f * s), true, 150, 150, 50.0f * s, 50.0f * s);
    }
    else
    {
        g.setColour (juce::Colour (0xff0b0a09));
        g.fillRoundedRectangle (area, 14.0f * s);
    }

    const float x0 = x + 34.0f * s, step = (w - 52.0f * s) / 12.0f;
    const float upper = y + 26.0f * s, lower = y + h - 26.0f * s;
    g.setColour (dialInk());
    g.fillRect (x0, upper - 0.6f * s, 12.0f * step, 1.2f * s);
    g.fillRect (x0, lower - 0.6f * s, 12.0f * step, 1.2f * s);
    for (int k = 0; k <= 12; ++k)
    {
        const float tx = x0 + (float) k * step - 0.6f * s;
        g.fillRect (tx, upper, 1.2f * s, 10.0f * s);
        g.fillRect (tx, lower - 10.0f * s, 1.2f * s, 10.0f * s);
    }
    g.setFont (theme::mono (10.0f * s));
    g.drawText ("MAJOR", juce::Rectangle<float> (x0, y + 9.0f * s, 120.0f * s, 14.0f * s), juce::Justification::centredLeft, false);
    g.drawText ("MINOR", juce::Rectangle<float> (x0, y + h - 23.0f * s, 120.0f * s, 14.0f * s), juce::Justification::centredLeft, false);

    const float cy = y + h / 2.0f;
    g.setColour (juce::Colour (0xff2a2018));
    g.fillRect (juce::Rectangle<float> (8.0f * s, std::max (0.0f, h - 76.0f * s)).withCentre ({ x + 21.0f * s, cy }));

    const float parked = x + 21.0f * s, first = x0 + step / 2.0f;
    const float nx = needle < 0.0f ? parked + (needle + 1.0f) * (first - parked) : x0 + (needle + 0.5f) * step;
    const float nh = std::max (0.0f, h - 38.0f * s);
    const auto needleBar = [&] (float width, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (width, nh).withCentre ({ nx, cy }));
    };
    const auto lighter = [] (juce::uint8 c) { return (juce::uint8) (c + (255 - c) / 3); };
    const auto lit = juce::Colour (lighter (theme::accent.getRed()), lighter (theme::accent.getGreen()),
                                   lighter (theme::accent.getBlue()), theme::accent.getAlpha());
    needleBar (9.0f * s, theme::accent.withAlpha ((juce::uint8) 0x24));
    needleBar (5.0f * s, theme::accent.withAlpha ((juce::uint8) 0x4c));
    needleBar (2.2f * s, lit);

    const bool usable = hasUsableResult();
    const int litPosition = usable && std::abs (needle - (float) dialPosition (displayed->key)) <= 0.05f
                                ? dialPosition (displayed->key)
                                : -1;
    const bool litMinor = usable && displayed->key >= 12;
    const float ih = h - 16.0f * s;
    for (int k = 0; k < 12; ++k)
    {
        const float cx = x0 + ((float) k + 0.5f) * step;
        const juce::Rectangle<float> box (step + 8.0f * s, 32.0f * s);
        g.setFont (theme::sans (24.0f * s, true));
        const auto litInk = dialLitInk(), ink = dialInk();
        g.setColour (k == litPosition && ! litMinor ? litInk : ink);
        g.drawText (pitchClassName (7 * k), box.withCentre ({ cx, cy - 0.13f * ih }), juce::Justification::centred, false);
        g.setFont (theme::sans (17.0f * s));
        g.setColour (k == litPosition && litMinor ? litInk : ink);
        g.drawText (pitchClassName (7 * k + 9) + "m", box.withCentre ({ cx, cy + 0.16f * ih }), juce::Justification::centred, false);
    }
}

void ScaleFinderPanel::paintGauge (juce::Graphics& g)
{
    const auto area = gaugeArea.toFloat();
    const float u = area.getWidth() / 240.0f;
    const auto inner = area.reduced (8.0f * u);
    const juce::Point<float> pivot (inner.getCentreX(), inner.getBottom() - 22.0f * u);
    const bool confidenceMode = hasUsableResult() && ! isListening();

    if (! theme::drawFinderMeter (g, area, false))
    {
        g.setColour (juce::Colour (0xffefe6d3));
        g.fillRoundedRectangle (area, 12.0f * u);
    }

    g.setFont (theme::mono (10.0f * u));
    g.setColour (meterInk);
    struct Label
    {
        const char* text;
        float degrees;
    };
    const Label confidenceLabels[] = { { "LOW", -38.0f }, { "MED", 0.0f }, { "HIGH", 38.0f } };
    const Label signalLabels[] = { { "-40", -100.0f / 3.0f }, { "-20", 25.0f / 3.0f }, { "0", 50.0f } };
    for (const auto& label : confidenceMode ? confidenceLabels : signalLabels)
        g.drawText (label.text, juce::Rectangle<float> (40.0f * u, 14.0f * u).withCentre (onGauge (pivot, 109.08f * u, label.degrees)),
                    juce::Justification::centred, false);
    g.drawText (confidenceMode ? "CONFIDENCE" : "SIGNAL",
                juce::Rectangle<float> (inner.getX() + 12.0f * u, inner.getBottom() - 24.0f * u, 120.0f * u, 14.0f * u),
                juce::Justification::centredLeft, false);

    g.setColour (juce::Colour (0xff141414));
    g.drawLine ({ pivot, onGauge (pivot, 98.08f * u, gauge * 100.0f - 50.0f) }, 1.6f * u);

    theme::drawFinderMeter (g, area, true);
}

void ScaleFinderPanel::paintReadout (juce::Graphics& g)
{
    const auto area = statusArea.toFloat();
    const float x = area.getX(), w = area.getWidth();
    const float b = area.getY() + (area.getHeight() - 116.0f) / 2.0f;
    const juce::Rectangle<float> header (x, b, w, 16.0f), keyLine (x, b + 20.0f, w, 58.0f), description (x, b + 84.0f, w, 32.0f);
    const bool listening = isListening();
    const bool usable = hasUsableResult();

    const auto drawHeader = [&] (const juce::String& text, juce::Colour colour, float indent)
    {
        g.setFont (theme::mono (11.0f));
        g.setColour (colour);
        g.drawText (text, header.withTrimmedLeft (indent), juce::Justification::centredLeft, false);
    };
    const auto drawDescription = [&] (const juce::String& text)
    {
        g.setFont (theme::mono (11.0f));
        g.setColour (theme::textDim);
        g.drawFittedText (text, description.toNearestInt(), juce::Justification::topLeft, 2, 1.0f);
    };
    const auto drawKey = [&]
    {
        drawRuns (g, keyLine, { { pitchClassName (displayed->key), theme::sans (48.0f, true), theme::text },
                                { displayed->key < 12 ? "  Major" : "  Natural Minor", theme::sans (22.0f), theme::textDim } });
    };

    if (listening)
    {
        g.setColour (theme::accentText);
        g.fillEllipse (x, b + 4.5f, 7.0f, 7.0f);
        if (currentNote >= 0)
        {
            g.setFont (theme::mono (11.0f));
            g.setColour (theme::textDim);
            g.drawText ("HEARING " + pitchClassName (currentNote), header, juce::Justification::centredRight, false);
        }
    }

    if (listening && usable)
    {
        drawHeader ("SCALE DETECTED - REFINING", theme::accentText, 14.0f);
        drawKey();
        drawDescription ("Keeps refining while the audio plays. Stop playback, or press Listen, to finish.");
    }
    else if (listening && noAudio)
    {
        drawHeader ("NO AUDIO", theme::accentText, 14.0f);
        drawRuns (g, keyLine, { { "No audio is arriving", theme::sans (22.0f), theme::text } });
        drawDescription ("Nothing reaches the plug-in: start playback, or check the track's or the device's input.");
    }
    else if (listening)
    {
        drawHeader (voicedSeconds < 6.0 ? "LISTENING" : "ANALYZING SCALE", theme::accentText, 14.0f);
        drawRuns (g, keyLine, { { juce::String ((int) std::nearbyint (voicedSeconds)), theme::sans (44.0f, true), theme::text },
                                { " s of singing", theme::sans (18.0f), theme::textDim } });
        drawDescription ("The key appears as soon as it is clear. Stop playback, or press Listen, to finish.");
    }
    else if (finalJob != nullptr)
    {
        drawHeader ("ANALYZING SCALE", theme::textDim, 0.0f);
        drawRuns (g, keyLine, { { "Analyzing the whole take...", theme::sans (22.0f), theme::textDim } });
    }
    else if (displayed != nullptr && displayed->status != 0)
    {
        drawHeader ("INSUFFICIENT AUDIO", theme::textDim, 0.0f);
        drawRuns (g, keyLine, { { "Not enough singing to decide", theme::sans (22.0f), theme::text } });
        drawDescription ("Listen to at least 6 s of singing with 5 or more different notes.");
    }
    else if (usable)
    {
        static const char* const levels[] = { "Low", "Medium", "High" };
        drawHeader ("ANALYSIS COMPLETE", theme::textDim, 0.0f);
        drawKey();
        drawDescription (juce::String (levels[confidenceLevel (*displayed)]) + " confidence. "
                         + juce::String (displayed->agreement) + " of 5 methods agree.");
    }
    else
    {
        drawHeader ("READY TO LISTEN", theme::textDim, 0.0f);
        drawRuns (g, keyLine, { { juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")), theme::sans (44.0f), theme::textDim } });
        drawDescription ("Press Listen and play the vocal: the key appears once it is clear, and stopping playback "
                         "finishes. Or pick notes below.");
    }
}

void ScaleFinderPanel::paintMatchesHeader (juce::Graphics& g)
{
    const auto area = resultsArea;
    g.setColour (theme::textDim);
    g.setFont (theme::label (11.0f));
    g.drawText ("MATCHES", area.withHeight (16), juce::Justification::centredLeft, false);

    const int notes = std::popcount ((unsigned) pickedMask);
    auto info = juce::String (notes) + (notes == 1 ? " note, " : " notes, ") + juce::String (candidateCount)
                + (candidateCount == 1 ? " match" : " matches");
    if (candidateCount == 8)
        info << " shown";
    g.setFont (theme::sans (12.0f));
    g.drawText (info, juce::Rectangle<int> (area.getX() + 70, area.getY(), std::max (0, area.getWidth() - 70), 16),
                juce::Justification::centredLeft, false);
}

void ScaleFinderPanel::paintKeyboardBed (juce::Graphics& g)
{
    const bool listening = isListening();
    g.setColour (theme::textDim);
    g.setFont (theme::label (11.0f));
    g.drawText (listening ? "STOP" : "LISTEN", juce::Rectangle<int> (listenArea.getX(), listenArea.getBottom() - 18, listenArea.getWidth(), 18),
                juce::Justification::centred, false);

    const auto& bed = bedImage();
    if (bed.isValid())
    {
        theme::drawNineSlice (g, bed, bed.getBounds(), keyboardArea.toFloat(), 8.0f, 24.0f, 10.0f);
    }
    else
    {
        g.setColour (theme::panelEdge);
        g.fillRoundedRectangle (keyboardArea.toFloat(), 10.0f);
    }

    const bool usable = hasUsableResult();
    const int mask = usable ? keyScaleMask (displayed->key) : pickedMask;
    const int accentLamp = usable ? pitchClassOf (displayed->key) : -1;
    for (int i = 0; i < 12; ++i)
    {
        const auto& key = noteKeys[(size_t) i];
        const bool inMask = ((mask >> i) & 1) != 0;
        const int lamp = i == accentLamp ? 2 : (inMask || (listening && i == currentNote)) ? 1 : 0;
        theme::drawFinderLamp (g, { (float) (key.getX() + key.getWidth() / 2), (float) (keyboardArea.getY() + 22) }, lamp);
    }
}

//==============================================================================
void ScaleFinderPanel::NoteKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float s = (float) getWidth() / 56.0f;
    const bool on = getToggleState() || down;
    const auto b = getLocalBounds().toFloat();

    const auto& image = keysImage();
    if (image.isValid())
    {
        const int column = (on ? 1 : 0) + (black ? 2 : 0);
        const int columnWidth = image.getWidth() / 4;
        drawThreeSlice (g, image, { column * columnWidth, 0, columnWidth, image.getHeight() }, b.expanded (8.0f * s), false,
                        84, 126, 28.0f * s, 42.0f * s);
    }
    else
    {
        g.setColour (juce::Colour (black ? 0xff1a1b1e : 0xffe9e7e2));
        g.fillRoundedRectangle (b, 4.0f);
    }

    if (on)
    {
        const auto pressed = b.reduced (1.5f * s, 1.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (black ? 0x2e : 0x12)));
        g.fillRoundedRectangle (pressed, 4.0f * s);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) (black ? 0x80 : 0x38)), 0.0f, 1.0f,
                                                 juce::Colours::transparentBlack, 0.0f, 1.0f + 26.0f * s, false));
        g.fillRoundedRectangle (pressed.withHeight (std::min (pressed.getHeight(), 26.0f * s)), 4.0f * s);
    }
    if (highlighted && ! down)
    {
        g.setColour ((black ? juce::Colours::white : juce::Colours::black).withAlpha ((juce::uint8) 0x0d));
        g.fillRoundedRectangle (b.reduced (1.0f), 4.0f * s);
    }
    if (hasKeyboardFocus (false))
    {
        g.setColour (focusRing);
        g.drawRoundedRectangle (b.reduced (0.75f), 4.0f * s, 1.5f);
    }

    g.setFont (theme::sans (s > 1.3f ? 16.9f : 13.0f * s, true));
    // A picked white key is teal: its name takes a darker ink to stay readable.
    g.setColour (juce::Colour (black ? 0xffd9dbdf : on ? 0xff0e0f11 : 0xff3a3d44));
    g.drawText (getButtonText(), juce::Rectangle<float> (0.0f, b.getHeight() - 36.0f * s, b.getWidth(), std::max (0.0f, 22.0f * s)),
                juce::Justification::centred, false);
}

void ScaleFinderPanel::NoteKey::buttonStateChanged()
{
    // The key's glow reaches past its bounds: the parent redraws around it.
    if (auto* parent = getParentComponent())
        parent->repaint (getBoundsInParent().expanded (12));
}

bool ScaleFinderPanel::ListenButton::hitTest (int x, int y)
{
    const float dx = (float) x - (float) getWidth() / 2.0f, dy = (float) y - (float) getHeight() / 2.0f;
    return std::hypot (dx, dy) <= (float) getWidth() * 53.0f / 120.0f;
}

void ScaleFinderPanel::ListenButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    const float s = bounds.getWidth() / 120.0f;
    const bool listening = getToggleState();
    const auto c = bounds.getCentre().translated (0.0f, down ? 0.8f * s : 0.0f);

    const auto& image = listenImage();
    if (image.isValid())
    {
        const int frame = down ? 1 : listening ? 2 : 0;
        const int size = image.getHeight();
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setOpacity (1.0f);
        theme::drawPrescaled (g, image, { frame * size, 0, size, size }, bounds);
    }
    else
    {
        g.setColour (listening ? theme::accent : theme::noteOffTop);
        g.fillEllipse (juce::Rectangle<float> (100.0f * s, 100.0f * s).withCentre (bounds.getCentre()));
    }

    if (highlighted && ! down)
    {
        g.setColour ((theme::isLight() ? juce::Colours::black : juce::Colours::white).withAlpha ((juce::uint8) 0x0a));
        g.fillEllipse (juce::Rectangle<float> (80.0f * s, 80.0f * s).withCentre (c));
    }
    if (hasKeyboardFocus (false))
    {
        g.setColour (focusRing);
        g.drawEllipse (juce::Rectangle<float> (108.0f * s, 108.0f * s).withCentre (bounds.getCentre()), 1.5f);
    }

    g.setColour (listening ? theme::accent : theme::textDim);
    if (listening)
    {
        g.fillRoundedRectangle (juce::Rectangle<float> (18.0f * s, 18.0f * s).withCentre (c), 3.0f * s);
        return;
    }
    g.fillRoundedRectangle (juce::Rectangle<float> (11.0f * s, 19.0f * s).withCentre (c.translated (0.0f, -5.0f * s)), 5.5f * s);
    juce::Path stand;
    stand.addCentredArc (c.x, c.y - 3.0f * s, 9.0f * s, 9.5f * s, 0.0f, juce::MathConstants<float>::halfPi,
                         1.5f * juce::MathConstants<float>::pi, true);
    stand.startNewSubPath (c.x, c.y + 6.5f * s);
    stand.lineTo (c.x, c.y + 11.0f * s);
    stand.startNewSubPath (c.x - 5.0f * s, c.y + 11.0f * s);
    stand.lineTo (c.x + 5.0f * s, c.y + 11.0f * s);
    g.strokePath (stand, juce::PathStrokeType (2.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace kelmora::ui
