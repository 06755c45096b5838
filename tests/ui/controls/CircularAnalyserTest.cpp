/*
 * Drives the circular analyser frame by frame with made-up or real readouts and checks its
 * keyboard, texts, animation state and painted pixels. A frame consists of moving the shared
 * motion clock on, storing a readout in the analyser's live field and calling advanceFrame;
 * runAura and singInto repeat that sequence. The synthetic tests choose level, clarity and pitch
 * directly, while the processor tests render a voice and pass on what the detector reports.
 * Animation state carries over from frame to frame, so the order and length of the runs inside a
 * test matter.
 */
#include "ui/controls/CircularAnalyser.h"

#include "processor/PluginProcessor.h"
#include "support/AllocationGuard.h"
#include "support/MessagePump.h"
#include "support/OfflineProcessorRunner.h"
#include "support/PaintProbe.h"
#include "support/SyntheticVoice.h"
#include "ui/main/LiveReadoutRecord.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace kelmora::ui;

namespace
{
// The dash is given as UTF-8 bytes through CharPointer_UTF8 because juce::String expects plain
// ASCII when it is built from a char literal.
const juce::String kDash = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));

// Member order matters: the message thread comes up first, and motion must exist before the
// analyser that is built with it. Destruction runs the other way round.
struct AnalyserFixture : ::testing::Test
{
    kelmora::test::ScopedMessageThread messageThread;
    theme::Motion motion;
    CircularAnalyser analyser { motion };
};

// Steps the aura for the given seconds at 60 frames per second with one readout.
void runAura (CircularAnalyser& a, theme::Motion& motion, const theme::Live& live, double seconds)
{
    // The interval and the clock are kept in step, so code that uses either one sees the same 60
    // frames per second.
    motion.interval = 1.0 / 60.0;
    a.live = live;
    // The duration is rounded to whole frames: 0.12 s is 7.2 frames and runs as 7, and 1.0 / 60.0
    // runs exactly one.
    for (int i = 0; i < juce::roundToInt (seconds * 60.0); ++i)
    {
        motion.time += motion.interval;
        a.advanceFrame();
    }
}

// The processor's latest readout as the main view hands it to the analyser
// (the readout counts as fresh: the audio runs without gaps here).
theme::Live liveFrom (KelmoraAudioProcessor& processor)
{
    return kelmora::ui::LiveReadoutRecord::from (processor.liveReadout, true, 440.0f);
}

// Sings into a real processor and gives the analyser one display frame per
// audio block, as the editor would while the voice plays.
void singInto (KelmoraAudioProcessor& processor, CircularAnalyser& analyser, theme::Motion& motion, double midiPitch)
{
    kelmora::test::SyntheticVoiceSettings settings;
    settings.notes = { { midiPitch, 1.5, 0.0, 1.0f } };
    settings.vibratoRateHz = 5.0;
    settings.vibratoDepthCents = 15.0;
    const auto clip = kelmora::test::SyntheticVoice::render (settings);
    kelmora::test::OfflineRunOptions options;
    options.beforeBlock = [&] (int, juce::int64, juce::MidiBuffer&)
    {
        // The animation clock follows the audio and not the wall clock. One step stands for 512
        // samples, which at 48 kHz would be about 10.7 ms, so the result does not depend on how
        // fast the machine renders.
        motion.interval = 512.0 / settings.sampleRate;
        motion.time += motion.interval;
        analyser.live = liveFrom (processor);
        analyser.advanceFrame();
    };
    kelmora::test::OfflineProcessorRunner::run (processor, clip.toBuffer (2), settings.sampleRate, options);
}

// Builds a readout that is already marked as voiced. Tests that need silence use a default Live or
// clear the voiced flag afterwards.
theme::Live voice (float level, float clarity, int note, float cents)
{
    theme::Live live;
    live.voiced = true;
    live.inputLevel = level;
    live.clarity = clarity;
    live.note = note;
    live.cents = cents;
    return live;
}
} // namespace

TEST_F (AnalyserFixture, KeyboardSitsCentredAtTheBottomWithBlackKeysOverTheGaps)
{
    struct Case
    {
        int width, left;
    };
    // The keyboard is 346 pixels wide: seven white keys of 46 at a step of 50. Its left edge is
    // (width - 346) / 2, so 400 gives 27, 345 gives -0.5 and thus 0, and 300 gives -23, which lets
    // the keyboard overhang both sides.
    for (auto c : { Case { 400, 27 }, Case { 346, 0 }, Case { 345, 0 }, Case { 300, -23 } }) // truncates toward zero
    {
        analyser.setSize (c.width, 260);
        // White keys sit 2 pixels above the bottom edge: 232 + 26 = 258 of 260. E is two steps of
        // 50 from C and B is six.
        EXPECT_EQ (analyser.keys[0].getBounds(), juce::Rectangle<int> (c.left, 232, 46, 26)) << c.width;          // C
        EXPECT_EQ (analyser.keys[4].getBounds(), juce::Rectangle<int> (c.left + 100, 232, 46, 26)) << c.width;    // E
        EXPECT_EQ (analyser.keys[11].getBounds(), juce::Rectangle<int> (c.left + 300, 232, 46, 26)) << c.width;   // B
        // A black key is centred on the 4 pixel gap between two white ones. The gap after C runs
        // from 46 to 50, so its centre is 48, and half the width of 34 to the left of it gives 31.
        // The row ends at 228, 4 pixels above the white keys.
        EXPECT_EQ (analyser.keys[1].getBounds(), juce::Rectangle<int> (c.left + 31, 202, 34, 26)) << c.width;     // C#
        EXPECT_EQ (analyser.keys[6].getBounds(), juce::Rectangle<int> (c.left + 181, 202, 34, 26)) << c.width;    // F#
        EXPECT_EQ (analyser.keys[10].getBounds(), juce::Rectangle<int> (c.left + 281, 202, 34, 26)) << c.width;   // A#
    }
    EXPECT_TRUE (analyser.keys[3].isBlack);
    EXPECT_FALSE (analyser.keys[4].isBlack);
}

TEST (CircularAnalyserTexts, NoteNamesAndCentsRoundHalvesToEven)
{
    struct NoteCase
    {
        int note;
        const char* text;
    };
    // The octave is note / 12 - 1 and the name comes from the remainder: 60 gives C4, 0 gives C-1,
    // and 127 gives 10 - 1 = 9 with remainder 7, hence G9.
    for (auto c : { NoteCase { 60, "C4" }, NoteCase { 69, "A4" }, NoteCase { 0, "C-1" }, NoteCase { 127, "G9" }, NoteCase { 61, "C#4" } })
        EXPECT_EQ (CircularAnalyser::classicNoteText (true, c.note), c.text);
    EXPECT_EQ (CircularAnalyser::classicNoteText (false, 60), kDash);

    struct CentsCase
    {
        float cents;
        const char* text;
    };
    // Exact halves go to the even neighbour, so 0.5 becomes 0 while 1.5 and 2.5 both become 2.
    // Positive results carry a plus sign and zero carries none.
    for (auto c : { CentsCase { 0.5f, "0 c" }, CentsCase { 0.4f, "0 c" }, CentsCase { 0.6f, "+1 c" }, CentsCase { 1.5f, "+2 c" },
                    CentsCase { 2.5f, "+2 c" }, CentsCase { -0.6f, "-1 c" }, CentsCase { -2.5f, "-2 c" }, CentsCase { -12.0f, "-12 c" } })
        EXPECT_EQ (CircularAnalyser::classicCentsText (true, c.cents), c.text) << c.cents;
    EXPECT_EQ (CircularAnalyser::classicCentsText (false, 3.0f), kDash);
}

TEST_F (AnalyserFixture, ScaleShowsOnTheKeysAndTheRootCarriesTheLamp)
{
    // Bit k of the mask stands for the note k semitones above C. 0xAB5 has bits 0, 2, 4, 5, 7, 9
    // and 11 set, which are the white keys. The root is passed separately as an index.
    analyser.setScale (0xAB5, 9); // C major, root A
    for (int k = 0; k < 12; ++k)
    {
        EXPECT_EQ (analyser.keys[(size_t) k].getToggleState(), ((0xAB5 >> k) & 1) != 0) << k;
        EXPECT_EQ (analyser.keys[(size_t) k].isRoot, k == 9);
    }
    EXPECT_EQ (analyser.keys[9].getTitle(), "Scale note A (root)");
    EXPECT_EQ (analyser.keys[0].getTitle(), "Scale note C");

    analyser.setScale (0x001, 12);
    for (const auto& key : analyser.keys)
        EXPECT_FALSE (key.isRoot) << "a root outside 0..11 marks no key";

    // The handler is called directly, without a mouse event. Key 7 is outside the mask 0x001 and
    // so starts switched off; the click reports its index to the owner and leaves the shown scale
    // alone.
    int clicked = -1;
    analyser.onNoteClicked = [&clicked] (int k) { clicked = k; };
    analyser.keys[7].onClick();
    EXPECT_EQ (clicked, 7);
    EXPECT_FALSE (analyser.keys[7].getToggleState()) << "a click does not toggle the key";
}

TEST_F (AnalyserFixture, StyleSwitchResetsTheAnimationOnlyOnAChange)
{
    EXPECT_EQ (CircularAnalyser::styleFromSetting ("dial3d"), CircularAnalyser::Style::dial3d);
    // The setting is matched with its exact case, and a spelling that does not match falls back to
    // the classic style.
    EXPECT_EQ (CircularAnalyser::styleFromSetting ("Dial3d"), CircularAnalyser::Style::classic);
    analyser.setSize (764, 320);
    analyser.setVisible (true);
    analyser.setStyle ("blueAura");
    EXPECT_TRUE (analyser.getTooltip().contains ("Halo: input level history"));
    // Half a second of voice builds up some energy first. Without it, the later checks for a kept
    // or cleared animation would prove nothing.
    runAura (analyser, motion, voice (0.3f, 0.9f, 57, 4.0f), 0.5);
    ASSERT_GT (analyser.auraState.energy, 0.1f);

    analyser.setStyle ("blueAura");
    EXPECT_GT (analyser.auraState.energy, 0.1f) << "the same style keeps the animation";
    for (const auto& key : analyser.keys)
        EXPECT_FALSE (key.isVisible());

    // A real change of style clears the aura at once, with no further frame needed: energy returns
    // to 0 and the note to -1, which means no note.
    analyser.setStyle ("dial3d");
    EXPECT_EQ (analyser.auraState.energy, 0.0f);
    EXPECT_EQ (analyser.auraState.note, -1);
    for (const auto& key : analyser.keys)
        EXPECT_TRUE (key.isVisible()) << "the keyboard shows under the dial only";
    EXPECT_EQ (analyser.getTooltip(), "Pitch error relative to the nearest note. Right-click to edit scale notes.");
}

TEST_F (AnalyserFixture, ClassicFaceEasesCentsAndShowsTheReadout)
{
    // The needle is recognised by theme::accent further down, so the palette has to be known
    // before painting.
    theme::setPalette (false);
    analyser.setSize (764, 260);
    analyser.live = voice (0.2f, 0.9f, 69, 20.0f);
    analyser.advanceFrame();
    // One frame covers 30 percent of the way to the target. Starting at 0, 20 cents gives 6 and a
    // level of 0.2 gives 0.06.
    EXPECT_NEAR (analyser.smoothedCents, 20.0f * 0.3f, 1e-4f);
    EXPECT_NEAR (analyser.smoothedLevel, 0.2f * 0.3f, 1e-5f);
    // With reduced motion the easing is skipped and the value lands on its target in one frame.
    // The flag stays on, so the return to 0 after the voice ends also takes a single frame.
    motion.reduceMotion = true;
    analyser.advanceFrame();
    EXPECT_EQ (analyser.smoothedCents, 20.0f);

    const auto voiced = kelmora::test::paintInto (764, 260, [this] (juce::Graphics& g) { analyser.paint (g); });
    analyser.live.voiced = false;
    analyser.advanceFrame();
    EXPECT_EQ (analyser.smoothedCents, 0.0f);
    const auto silent = kelmora::test::paintInto (764, 260, [this] (juce::Graphics& g) { analyser.paint (g); });
    // The needle at +60° (20 cents) between radius 73 and 101 is drawn only while voiced.
    const auto needle = juce::Point<float> (382.0f + 90.0f * std::sin (juce::degreesToRadians (60.0f)),
                                            124.0f - 90.0f * std::cos (juce::degreesToRadians (60.0f))).toInt();
    // The needle turns 3 degrees per cent, so 20 cents is 60 degrees. The probe at radius 90 lies
    // about 78 pixels right of and 45 above the centre (382, 124), well within the needle's
    // length.
    EXPECT_TRUE (kelmora::test::nearColour (voiced.getPixelAt (needle.x, needle.y), theme::accent, 40));
    EXPECT_FALSE (kelmora::test::nearColour (silent.getPixelAt (needle.x, needle.y), theme::accent, 40));

    // An analyser without any area must leave the canvas untouched.
    analyser.setSize (0, 0);
    EXPECT_TRUE (kelmora::test::isBlank (kelmora::test::paintInto (10, 10, [this] (juce::Graphics& g) { analyser.paint (g); })));
}

TEST_F (AnalyserFixture, AuraLevelClarityAndFades)
{
    analyser.setSize (764, 260);
    analyser.setVisible (true);
    analyser.setStyle ("blueAura");

    struct LevelCase
    {
        float dbfs, energy;
    };
    // Energy rises linearly over 54 dB from -60 to -6 dBFS and is clamped at both ends: -33 gives
    // 27 / 54 = 0.5, and 0 dBFS stays at 1.
    for (auto c : { LevelCase { -60.0f, 0.0f }, LevelCase { -33.0f, 0.5f }, LevelCase { -6.0f, 1.0f }, LevelCase { 0.0f, 1.0f } })
    {
        // Each level starts from a cleared state, so what the previous case built up cannot help
        // it. The 120 frames that follow let the easing settle to within 0.001.
        BlueAuraRenderer::reset (analyser.auraState);
        runAura (analyser, motion, voice (juce::Decibels::decibelsToGain (c.dbfs), 0.9f, 60, 0.0f), 2.0);
        EXPECT_NEAR (analyser.auraState.energy, c.energy, 1e-3f) << c.dbfs << " dBFS";
    }

    runAura (analyser, motion, voice (0.3f, 0.39f, 60, 0.0f), 0.1);
    EXPECT_FALSE (analyser.auraState.voiced) << "clarity below 0.4 counts as unvoiced";
    // The limit itself counts as voiced. This run also brings lock close to 1, which the fade
    // checks below need as their starting point.
    runAura (analyser, motion, voice (0.3f, 0.4f, 60, 0.0f), 0.5);
    EXPECT_TRUE (analyser.auraState.voiced);
    EXPECT_EQ (analyser.auraState.status, 2);
    EXPECT_GT (analyser.auraState.lock, 0.99f);

    // The voice stops: the note holds for 0.35 s (fading after 0.1 s), the halo
    // flattens after 0.45 s of silence, then nothing is shown.
    theme::Live silence;
    // The silent runs add up. They take 6, 9, 7 and 6 frames, so the checks fall at about 0.10,
    // 0.25, 0.37 and 0.47 s after the voice ended. Status goes from 2 while voiced to 1 while the
    // note is held and to 0 at rest.
    runAura (analyser, motion, silence, 0.1);
    EXPECT_EQ (analyser.auraState.note, 60);
    EXPECT_GT (analyser.auraState.lock, 0.99f) << "no fade in the first 0.1 s";
    runAura (analyser, motion, silence, 0.15);
    EXPECT_EQ (analyser.auraState.note, 60);
    EXPECT_LT (analyser.auraState.lock, 0.9f);
    EXPECT_EQ (analyser.auraState.status, 1);
    runAura (analyser, motion, silence, 0.12);
    EXPECT_EQ (analyser.auraState.note, -1) << "cleared after 0.35 s";
    EXPECT_GT (analyser.auraState.energy, 0.0f);
    runAura (analyser, motion, silence, 0.1);
    EXPECT_EQ (analyser.auraState.energy, 0.0f) << "halo flattened after 0.45 s";
    for (float d : analyser.auraState.displacement)
        ASSERT_EQ (d, 0.0f);
    EXPECT_EQ (analyser.auraState.status, 0);

    // The result of step tells whether something changed. It is given a copy of the last painted
    // bypass value, so these direct calls leave the analyser's own record alone. A new bypass
    // blend on its own has to count as a change.
    float bypassSeen = analyser.auraPaintedBypass;
    EXPECT_FALSE (BlueAuraRenderer::step (analyser.auraState, analyser.aura, silence, motion, bypassSeen)) << "nothing moved";
    motion.bypassBlend = 0.2f;
    EXPECT_TRUE (BlueAuraRenderer::step (analyser.auraState, analyser.aura, silence, motion, bypassSeen));
}

TEST_F (AnalyserFixture, AuraWithReducedMotionHasRoundRingsAndAJumpingPointer)
{
    analyser.setSize (764, 260);
    analyser.setVisible (true);
    analyser.setStyle ("blueAura");
    runAura (analyser, motion, voice (0.5f, 0.9f, 64, 10.0f), 1.0);
    // Displacement can go either way, so the largest magnitude is taken. It must be clearly above
    // zero here, or the flat rings checked afterwards would show nothing.
    float largest = 0.0f;
    for (float d : analyser.auraState.displacement)
        largest = std::max (largest, std::abs (d));
    EXPECT_GT (largest, 0.05f) << "the halo breathes";

    motion.reduceMotion = true;
    // A single frame has to be enough: the pointer goes straight to 30 cents, and the rings are
    // exactly round and not merely close to it.
    runAura (analyser, motion, voice (0.5f, 0.9f, 64, 30.0f), 1.0 / 60.0);
    for (float d : analyser.auraState.displacement)
        ASSERT_EQ (d, 0.0f);
    EXPECT_EQ (analyser.auraState.shownCents, 30.0f);

    // Beyond the dial's range the flag is set, while rawCents keeps the unclamped value.
    runAura (analyser, motion, voice (0.5f, 0.9f, 64, -70.0f), 1.0 / 60.0);
    EXPECT_TRUE (analyser.auraState.outOfRange);
    EXPECT_EQ (analyser.auraState.rawCents, -70.0f);
}

TEST_F (AnalyserFixture, FrameStepsAllocateNothing)
{
    analyser.setSize (764, 322);
    analyser.setVisible (true);
    for (const char* style : { "classic", "blueAura", "dial3d" })
    {
        analyser.setStyle (style);
        for (int i = 0; i < 200; ++i)
        {
            // The note alternates between 57 and 58 every 50 frames while the cents swing by up to
            // 25 either way, so the frames cover note changes as well as a moving pitch.
            auto live = voice (0.3f, 0.9f, 57 + (i / 50) % 2, 25.0f * std::sin ((float) i * 0.1f));
            // Frames 60 to 69 and 130 to 139 are silent. Both gaps come after the 20 warm-up
            // frames, so fading out and starting again are also held to the no-allocation rule.
            live.voiced = i % 70 < 60; // gaps break the trail and fade the readout
            motion.time += motion.interval;
            analyser.live = live;
            if (i < 20)
                analyser.advanceFrame(); // warm-up
            else
                EXPECT_NO_ALLOCATION (analyser.advanceFrame());
        }
    }
}

// A real processor hears a sung A3; the readout it leaves, handed over the way
// the main view does, makes the classic face read "A3".
TEST (CircularAnalyserWithProcessor, ClassicFaceShowsTheSungNote)
{
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    theme::Motion motion;
    CircularAnalyser analyser (motion);
    analyser.setSize (764, 260);
    analyser.setVisible (true);
    singInto (processor, analyser, motion, 57.0);

    // An unvoiced readout would make the note text a dash, so the test stops here if the voice was
    // not detected.
    ASSERT_TRUE (analyser.live.voiced) << "the detector hears the voice";
    EXPECT_EQ (CircularAnalyser::classicNoteText (analyser.live.voiced, analyser.live.note), "A3");
    EXPECT_LT (std::abs (analyser.live.cents), 50.0f);
    EXPECT_GT (analyser.smoothedLevel, 0.01f);
    EXPECT_FALSE (kelmora::test::isBlank (kelmora::test::paintInto (764, 260, [&] (juce::Graphics& g) { analyser.paint (g); })));
}

// The three styles while a voice sings into a real processor, in both
// palettes. Set TALLOWMERE_SCREENSHOT_DIR to have them written as
// analyser-styles.png.
TEST (CircularAnalyserGallery, StylesPaintInBothPalettes)
{
    kelmora::test::ScopedMessageThread messageThread;
    KelmoraAudioProcessor processor;
    // One sheet holds all pictures: a column for each of the three styles and a row for each
    // palette, dark on top.
    juce::Image all (juce::Image::ARGB, 764 * 3, 320 * 2, true);
    juce::Graphics out (all);
    int row = 0;
    for (bool light : { false, true })
    {
        theme::setPalette (light);
        int column = 0;
        for (const char* style : { "classic", "blueAura", "dial3d" })
        {
            // Motion and analyser are new for each picture, so no trail or easing carries over
            // from the style before. The processor is shared by all six.
            theme::Motion motion;
            CircularAnalyser analyser (motion);
            analyser.setSize (764, 320);
            analyser.setVisible (true);
            analyser.setStyle (style);
            analyser.setScale (0xAB5, 9);
            singInto (processor, analyser, motion, 57.3); // an A3 about 30 cents sharp, with vibrato
            EXPECT_TRUE (analyser.live.voiced) << style;
            const auto image = kelmora::test::paintInto (764, 320, [&] (juce::Graphics& g)
                                                         {
                                                             g.fillAll (theme::base);
                                                             analyser.paintEntireComponent (g, false);
                                                         });
            EXPECT_FALSE (kelmora::test::isBlank (image)) << style;
            // Inside the 3D dial's status badge at the right: "Voice detected" on the raised colour.
            if (juce::String (style) == "dial3d")
                EXPECT_GE (kelmora::test::contrastIn (image, { 690, 227, 44, 14 }), 4.5) << (light ? "light" : "dark");
            out.drawImageAt (image, 764 * column++, 320 * row);
            const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR");
            // The enlarged file names hold the style but not the palette, so writing them in the
            // light pass too would overwrite the dark ones.
            if (folder != nullptr && ! light)
            {
                const auto crisp = kelmora::test::paintInto (764, 320, [&] (juce::Graphics& g)
                                                             {
                                                                 g.fillAll (theme::base);
                                                                 analyser.paintEntireComponent (g, false);
                                                             }, 2.0f);
                EXPECT_TRUE (kelmora::test::writePng (crisp, juce::File (folder).getChildFile (juce::String ("analyser-") + style + "-2x.png")));
            }
        }
        ++row;
    }
    // The loop ends in the light palette. It is global, so the dark one is put back for the tests
    // that follow.
    theme::setPalette (false);
    if (const char* folder = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
    {
        EXPECT_TRUE (kelmora::test::writePng (all, juce::File (folder).getChildFile ("analyser-styles.png")));
    }
}
