/*
 * Paints the static background of the main view: header, main card, three lower cards and footer,
 * beneath the child components. Each part goes through paintSection(), which fades it in and
 * slides it up after its own delay, timed from introStart on the motion clock. Coordinates are
 * mostly fixed and come in two sets, chosen by manualView. The lower cards are drawn at their
 * default place and moved by one transform, so their numbers must stay relative to that place and
 * not to the window.
 */
#include "ui/main/ControlStates.h"
#include "ui/main/MainView.h"

#include "ui/theme/Easing.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Skins.h"

namespace kelmora::ui
{
namespace
{
// When each section of the background starts to fade in after the first frame.
constexpr double kHeaderDelay = 0.0, kMainCardDelay = 0.07, kCorrectionDelay = 0.24, kGodModeDelay = 0.30,
                 kOutputDelay = 0.35, kFooterDelay = 0.40;
// Length of each fade on the motion clock. The footer, with its delay of 0.40, is the last to
// finish, at 1.0 after introStart.
constexpr double kSectionFade = 0.6;
// How far below its final place a section begins, in pixels; paintSection() shrinks this to 0 as
// the fade completes.
constexpr float kSectionRise = 10.0f;
constexpr int kDefaultLowerCardsTop = 480; // where the fixed coordinates of the lower cards were drawn

// The text is centred in a box 18 high that begins 2 above y, so y = 482 fills 480 to 498.
void cardCaption (juce::Graphics& g, const juce::String& text, float x, float y)
{
    g.setFont (theme::sans (14.0f, true));
    g.setColour (theme::text);
    g.drawText (text, juce::Rectangle<float> (x, y - 2.0f, 200.0f, 18.0f), juce::Justification::centredLeft, false);
}

void meterLabel (juce::Graphics& g, const juce::String& text, float x, float y)
{
    g.setFont (theme::label (10.5f));
    g.setColour (theme::textDim);
    g.drawText (text, juce::Rectangle<float> (x, y, 30.0f, 14.0f), juce::Justification::centredLeft, false);
}

/** A recessed track behind segmented buttons, with 1 px separators at the given x. */
void track (juce::Graphics& g, juce::Rectangle<float> area, std::initializer_list<float> separators)
{
    // When the theme draws no cap of its own, a flat rounded track is drawn instead. The
    // separators below are added in both cases.
    if (! theme::drawButtonCap (g, area, theme::ButtonCap::well))
    {
        g.setColour (theme::raised);
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (theme::stroke);
        // Insetting by half a pixel keeps the whole 1 px outline inside the area; on the edge
        // itself, half of it would fall outside.
        g.drawRoundedRectangle (area.reduced (0.5f), 6.0f, 1.0f);
    }
    g.setColour (theme::stroke);
    for (float x : separators)
        g.fillRect (juce::Rectangle<float> (x, area.getY() + 1.0f, 1.0f, area.getHeight() - 2.0f));
}
} // namespace

float MainView::sectionProgress (double delay) const
{
    if (introDone || motion.reduceMotion)
        return 1.0f;
    return theme::easeOut ((float) ((motion.time - introStart - delay) / kSectionFade));
}

// Runs paintIt with the shift and opacity the section has at this moment, and skips it entirely
// while progress is 0 or less. The caller's graphics state is restored afterwards, so a section
// can't leak its transform into the next one.
template <typename Paint>
void MainView::paintSection (juce::Graphics& g, double delay, Paint&& paintIt)
{
    if (introStart < 0.0)
        return; // nothing but the background before the first frame
    const float t = sectionProgress (delay);
    if (t <= 0.0f)
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::translation (0.0f, (1.0f - t) * kSectionRise));
    // A transparency layer renders to a temporary image, so it is opened only while the fade runs.
    // The same test on t closes it below; the two must stay in step, and the layer has to end
    // before the saved state is restored.
    if (t < 1.0f)
        g.beginTransparencyLayer (t);
    paintIt();
    if (t < 1.0f)
        g.endTransparencyLayer();
}

void MainView::paint (juce::Graphics& g)
{
    // Filled outside any section, so the whole window is covered even before the intro has
    // started.
    g.fillAll (theme::window);
    paintSection (g, kHeaderDelay, [&] { paintHeader (g); });
    paintSection (g, kMainCardDelay, [&]
                  {
                      theme::drawCard (g, mainCard.toFloat());
                      if (! manualView)
                      {
                          g.setColour (theme::divider);
                          g.fillRect (17, 146, 786, 1);
                      }
                  });
    // An expanded graph in the Manual view takes the place of the lower cards, so they aren't
    // painted then; the footer still is.
    if (! (manualView && graphExpanded))
        paintCards (g);
    paintSection (g, kFooterDelay, [&] { paintFooter (g); });
}

void MainView::paintHeader (juce::Graphics& g)
{
    theme::drawLogo (g, { 18.0f, 13.0f, 46.0f, 26.0f });

    g.setFont (theme::sans (16.0f, true));
    g.setColour (theme::text);
    g.drawText (processor.getName(), juce::Rectangle<float> (70.0f, 14.0f, 180.0f, 24.0f),
                juce::Justification::centredLeft, false);

    track (g, { 240.0f, 12.0f, 163.0f, 28.0f }, { 305.0f });
    // The A/B track follows the button and starts 1 px to its left. Its width of 108 makes three
    // cells of 36: with the button at x = 600, the track starts at 599 and the separators stand at
    // 635 and 671.
    const float abX = (float) slotAButton.getX() - 1.0f;
    track (g, { abX, 12.0f, 108.0f, 28.0f }, { abX + 36.0f, abX + 72.0f });

    g.setColour (theme::headerRule);
    g.fillRect (0, manualView ? 52 : 92, getWidth(), 1);
}

// The three lower cards. Their fixed coordinates are those of the cards' default
// place; in the Manual view everything moves with the cards.
void MainView::paintCards (juce::Graphics& g)
{
    // How far the layout moved the lower cards down from their default top. With the correction
    // card at y = 540 the offset is 60, and everything drawn below moves by 60.
    const int offset = manualView ? correctionCard.getY() - kDefaultLowerCardsTop : 0;
    // Card bounds come from the layout and already include the offset, so it is taken off here
    // before the transform adds it again: 540 becomes 480 and is painted at 540. Without this the
    // cards would move twice as far as their captions.
    const auto atDefault = [offset] (juce::Rectangle<int> card) { return card.translated (0, -offset).toFloat(); };
    juce::Graphics::ScopedSaveState saved (g);
    // This transform adds up with the slide of each paintSection() call, so the cards still rise
    // into their moved place.
    g.addTransform (juce::AffineTransform::translation (0.0f, (float) offset));

    paintSection (g, kCorrectionDelay, [&]
                  {
                      theme::drawCard (g, atDefault (correctionCard));
                      cardCaption (g, manualView ? "AUTO TUNE" : "Correction", 32.0f, manualView ? 494.0f : 482.0f);
                      g.setColour (theme::divider);
                      g.fillRect (manualView ? juce::Rectangle<int> (320, 524, 1, 168) : juce::Rectangle<int> (320, 502, 1, 120));
                  });
    paintSection (g, kGodModeDelay, [&]
                  {
                      theme::drawCard (g, atDefault (godModeCard));
                      cardCaption (g, "GodMode", 584.0f, manualView ? 494.0f : 482.0f);
                      if (manualView)
                      {
                          g.setFont (theme::sans (11.0f));
                          g.setColour (theme::textFaint);
                          // The escaped bytes are UTF-8 middle dots, which is why the text goes
                          // through CharPointer_UTF8 and not a plain literal. The y of 686 is a
                          // default-place coordinate, while x and width come straight from the
                          // card because the offset is vertical only.
                          g.drawText (juce::String (juce::CharPointer_UTF8 (
                                          "Tape \xc2\xb7 Presence \xc2\xb7 Air \xc2\xb7 Shimmer")),
                                      juce::Rectangle<int> (godModeCard.getX(), 686, godModeCard.getWidth(), 14),
                                      juce::Justification::centred, false);
                      }
                  });
    paintSection (g, kOutputDelay, [&]
                  {
                      theme::drawCard (g, atDefault (outputCard));
                      paintOutputCard (g);
                  });
}

void MainView::paintOutputCard (juce::Graphics& g)
{
    struct ScaleText
    {
        const char* text;
        juce::Rectangle<float> area;
        juce::Justification justification;
    };

    if (manualView)
    {
        cardCaption (g, "Output", 848.0f, 494.0f);
        meterLabel (g, "IN", 848.0f, 638.0f);
        meterLabel (g, "OUT", 848.0f, 660.0f);
    }
    else
    {
        cardCaption (g, "Output", 32.0f, 664.0f);
        meterLabel (g, "IN", 452.0f, 694.0f);
        meterLabel (g, "OUT", 452.0f, 718.0f);
        g.setColour (theme::stroke);
        // Eleven ticks, 30 px apart, from x = 487.5 to 787.5, with the even ones taller. The scale
        // covers 60 dB in 300 px, so each step is 6 dB: -24 dB is tick 6, at 667.5.
        for (int k = 0; k <= 10; ++k)
            g.fillRect (juce::Rectangle<float> (487.5f + 30.0f * (float) k, 731.0f, 1.0f, k % 2 == 0 ? 5.0f : 3.0f));
    }

    const auto left = juce::Justification::centredLeft, centred = juce::Justification::centred,
               right = juce::Justification::centredRight;
    // The scale runs 288 px from x = 880 to 1168. An inner label's centre is 880 + 288 * (dB + 60)
    // / 60, so -24 gives 1052.8, and the 34 px box starts 17 to the left at 1035.8. The end labels
    // are aligned to the ends of the scale instead. Changing the scale means recalculating all of
    // them.
    const ScaleText manualTexts[] = {
        { "-60", { 880.0f, 676.0f, 34.0f, 12.0f }, left },      { "-24", { 1035.8f, 676.0f, 34.0f, 12.0f }, centred },
        { "-12", { 1093.4f, 676.0f, 34.0f, 12.0f }, centred },  { "-6", { 1122.2f, 676.0f, 34.0f, 12.0f }, centred },
        { "0 dB", { 1134.0f, 676.0f, 34.0f, 12.0f }, right },
    };
    // The inner labels are centred on their ticks to within half a pixel, while the two end labels
    // are pulled inwards.
    const ScaleText compactTexts[] = {
        { "-60", { 488.0f, 738.0f, 34.0f, 14.0f }, centred },  { "-24", { 651.0f, 738.0f, 34.0f, 14.0f }, centred },
        { "-12", { 711.0f, 738.0f, 34.0f, 14.0f }, centred },  { "0 dB", { 754.0f, 738.0f, 34.0f, 14.0f }, centred },
    };
    g.setFont (theme::mono (9.5f));
    g.setColour (theme::textFaint);
    if (manualView)
        for (const auto& s : manualTexts)
            g.drawText (s.text, s.area, s.justification, false);
    else
        for (const auto& s : compactTexts)
            g.drawText (s.text, s.area, s.justification, false);
}

juce::String MainView::footerStatus() const
{
    // Processing state and CPU load are the values the view last stored, while sample rate and
    // latency are asked of the processor at paint time.
    return ControlStates::footerStatus (shownProcessing, processor.getSampleRate(), processor.getLatencySamples(),
                                        shownCpuLoad);
}

void MainView::paintFooter (juce::Graphics& g)
{
    g.setFont (theme::mono (11.0f));
    g.setColour (theme::textFaint);
    // Status and version share one area, aligned to opposite ends; updateTempoPill() centres the
    // tempo pill in the same area, so longer texts here eat into its room.
    g.drawText (footerStatus(), footerArea, juce::Justification::centredLeft, false);
    g.drawText (processor.getName() + " " + ControlStates::version, footerArea, juce::Justification::centredRight,
                false);
}
} // namespace kelmora::ui
