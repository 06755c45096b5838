/*
 * Checks how the main view follows the host's tempo and playhead and what it offers when the tempo
 * no longer matches the one recorded with a take. Plain tests cover the pure functions that format
 * tempos, pick a map, decide on the notice and estimate the playhead. The fixture tests play
 * blocks from a fake host through the processor and draw a frame after each, so the tempo travels
 * from host to processor to view as in use. Call-outs are then opened and answered, and the result
 * is read from the session. The frames refresh the view's state, so it matters whether a test
 * plays before or after changing something.
 */
#include "ui/main/MainViewHarness.h"

#include "support/FakePlayHead.h"
#include "support/PaintProbe.h"
#include "ui/theme/Palette.h"
#include "ui/main/ManualPlayhead.h"
#include "ui/main/TempoChangePanel.h"
#include "ui/main/TempoFollow.h"
#include "ui/roll/ManualRoll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace kelmora::test::tempo_notice_test
{
using kelmora::manual::TempoMap;
using kelmora::test::click;
using kelmora::test::MainViewHarness;
using kelmora::ui::ManualPlayhead;
using kelmora::ui::TempoChangePanel;
using kelmora::ui::TempoFollow;

namespace
{
// Needed for texts with an arrow or a middle dot, since a juce::String made from a plain char
// pointer expects ASCII.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Two points 60 s apart with bpm beats between them, so the slope in beats per minute is bpm
// itself: steady (100) goes from beat 0 to beat 100 in one minute.
TempoMap steady (double bpm, double from = 0.0)
{
    TempoMap map;
    map.points = { { from, 0.0 }, { from + 60.0, bpm } };
    return map;
}

TEST (TempoFollow, NoticeTextsShowWholeTemposWithoutDecimals)
{
    // Tempos are rounded to hundredths first, and the decimals go only if both are then zero.
    // 126.004 becomes 126.00 and shows as "126", while 126.006 becomes 126.01 and keeps them.
    const std::pair<double, const char*> rows[] = {
        { 120.0, "120" }, { 126.5, "126.50" }, { 126.004, "126" }, { 125.996, "126" },
        { 126.006, "126.01" }, { 89.999, "90" }, { 0.0, "0" },
    };
    for (const auto& [bpm, text] : rows)
        EXPECT_EQ (TempoFollow::bpmText (bpm), text) << bpm;
    EXPECT_EQ (TempoFollow::noticeText ({ 3.0, 120.0, 126.5 }), utf8 ("Tempo changed: 120 \xe2\x86\x92 126.50 BPM"));

    // A cancelled change stays hidden while the same two tempos are found.
    const TempoFollow::Hundredths dismissed { 12000.0, 12650.0 };
    EXPECT_FALSE (TempoFollow::noticeShown (TempoFollow::Change { 1.0, 120.0, 126.5 }, dismissed));
    // Dismissal compares the tempos in whole hundredths and ignores the time. 120.004 and 126.496
    // round to 12000 and 12650, the dismissed pair, so the change stays hidden at 9 s as it did at
    // 1 s.
    EXPECT_FALSE (TempoFollow::noticeShown (TempoFollow::Change { 9.0, 120.004, 126.496 }, dismissed));
    EXPECT_TRUE (TempoFollow::noticeShown (TempoFollow::Change { 1.0, 120.0, 127.0 }, dismissed));
    EXPECT_TRUE (TempoFollow::noticeShown (TempoFollow::Change { 1.0, 121.0, 126.5 }, dismissed));
    EXPECT_FALSE (TempoFollow::noticeShown (std::nullopt, {}));
    EXPECT_EQ (TempoFollow::hundredths ({ 0.0, 100.005, -1.005 }).to, -100.0) << "halves away from zero";

    // With false the notice is lit at 10.59 and dark at 10.61; with true it is lit at 10.61 as
    // well.
    EXPECT_TRUE (TempoFollow::noticeLit (10.59, false));
    EXPECT_FALSE (TempoFollow::noticeLit (10.61, false));
    EXPECT_TRUE (TempoFollow::noticeLit (10.61, true));
}

TEST (TempoFollow, EffectiveMapIsTheFirstThatApplies)
{
    const auto region = steady (100.0), learned = steady (110.0);
    // A single point has no slope and so gives no tempo. Such a map is passed over and the next
    // source is tried.
    TempoMap single;
    single.points = { { 0.0, 0.0 } };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        const char* name;
        const TempoMap& region;
        const TempoMap& learned;
        double hostBpm;
        int numerator, denominator;
        double bpm;
        size_t points;
    };
    // Each row takes away the source that won before: the region's map, then the learned one, then
    // the host's tempo. A host tempo of zero or NaN must give an empty map, whose tempo reads as
    // 0.
    const Row rows[] = {
        { "the region's map", region, learned, 90.0, 4, 4, 100.0, 2 },
        { "the learned map", single, learned, 90.0, 4, 4, 110.0, 2 },
        { "the host's tempo", single, single, 90.0, 3, 4, 90.0, 2 },
        { "no tempo", single, single, 0.0, 4, 4, 0.0, 0 },
        { "a tempo that is not a number", single, single, nan, 4, 4, 0.0, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto map = TempoFollow::effective (row.region, row.learned, row.hostBpm, row.numerator, row.denominator);
        EXPECT_EQ (map.points.size(), row.points);
        EXPECT_NEAR (map.bpmAt (1.0), row.bpm, 1.0e-9);
    }
    const auto host = TempoFollow::effective (single, single, 90.0, 0, 8);
    // One beat at 90 BPM lasts 60 / 90 = 2/3 s. The denominator of 8 goes into the signature and
    // does not change the length of the beat.
    EXPECT_DOUBLE_EQ (host.points[1].time, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ (host.points[1].beat, 1.0);
    ASSERT_EQ (host.signatures.size(), 1u);
    EXPECT_EQ (host.signatures[0].numerator, 1) << "counts below 1 are 1";
    EXPECT_EQ (host.signatures[0].denominator, 8);
}

/** A main view in the Manual view on a take of ten seconds, fed by a host whose
    transport a FakePlayHead plays block by block through the processor. */
struct TempoNotice : ::testing::Test, MainViewHarness
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 960; // 20 ms

    // The take is in place before the first block is played, so the view can record the host's
    // tempo for it on the first frame. finishEntrance gives the frame time from which play()
    // carries on.
    TempoNotice()
    {
        processor.prepareToPlay (rate, block);
        processor.setPlayHead (&head);
        auto& session = processor.manualSession;
        session.document.source = take ("take", "a1");
        session.active = true;
        view->setSize (1200, 860);
        t = finishEntrance();
    }
    // The play head is a member and goes before the processor, which belongs to the harness base.
    // The processor must let go of its pointer while the head still exists.
    ~TempoNotice() override
    {
        processor.setPlayHead (nullptr);
        processor.releaseResources();
    }

    // A mono take of 10 * 48000 = 480000 samples. The session refers to a take by id and hash
    // together, here "take/a1", so the same id with another hash is another take.
    static kelmora::manual::SourceAsset take (const char* id, const char* hash)
    {
        kelmora::manual::SourceAsset source;
        source.id = id;
        source.hash = hash;
        source.sampleRate = rate;
        source.channels = 1;
        source.length = (juce::int64) (10.0 * rate);
        return source;
    }

    /** Plays host blocks for `seconds`, one display frame per block. */
    void play (double seconds)
    {
        // One second is 48000 / 960 = 50 blocks. The buffer is cleared for each block because the
        // processor may have written to it.
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int i = 0; i < juce::roundToInt (seconds * rate / block); ++i)
        {
            buffer.clear();
            head.beginBlock();
            processor.processBlock (buffer, midi);
            head.endBlock (block);
            // The frame is drawn after the block, so the view sees the transport that block
            // reported. The display time then moves on by the same 20 ms and stays in step with
            // the host.
            frame (t);
            t += (double) block / rate;
        }
    }

    /** The content of the call-out the view shows, read as soon as it is there: a call-out
        closes itself at its next focus check while another program holds the focus, so
        messages are delivered only when the launch has not gone through yet. */
    template <typename Content>
    Content* callOut()
    {
        // A call-out box is a child of the view and holds its content as a child, so the search
        // goes down two levels and picks the content by type. Null means that no such call-out is
        // open.
        const auto find = [this]() -> Content*
        {
            for (auto* child : view->getChildren())
                if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                    for (auto* inner : box->getChildren())
                        if (auto* content = dynamic_cast<Content*> (inner))
                            return content;
            return nullptr;
        };
        if (auto* content = find())
            return content;
        kelmora::test::dispatchPendingMessages();
        return find();
    }

    /** The tempo details as the pill opens them. */
    TempoChangePanel* openFromPill()
    {
        // Calls the view directly instead of clicking the pill, so the result does not depend on
        // the pill's own state.
        view->showTempoNoticeDetails (view->tempoPill.getBounds());
        return callOut<TempoChangePanel>();
    }

    int callOuts()
    {
        // A dismissed call-out is removed through the message loop, so messages are delivered
        // before counting. A count of 0 therefore means it has really gone.
        kelmora::test::dispatchPendingMessages();
        int n = 0;
        for (auto* child : view->getChildren())
            n += dynamic_cast<juce::CallOutBox*> (child) != nullptr ? 1 : 0;
        return n;
    }

    kelmora::test::FakePlayHead head { rate };
    // Time of the next display frame, in seconds. It keeps growing over all play() calls of a
    // test, so animations do not see time run backwards.
    double t = 0.0;
};

TEST_F (TempoNotice, AHostTempoChangeAfterTheTakeCameInShowsTheNotice)
{
    auto& session = processor.manualSession;
    play (1.0);
    ASSERT_TRUE (view->manualView);
    EXPECT_EQ (session.takeTempoSource, "take/a1") << "the take's tempo is recorded on its first frame";
    EXPECT_NEAR (session.takeTempo.bpmAt (0.5), 120.0, 1.0e-6);
    EXPECT_FALSE (view->tempoNoticeButton.isVisible());
    EXPECT_NEAR (view->noticeTempo.bpmAt (0.5), 120.0, 1.0e-6);
    EXPECT_EQ (view->noticeStart, 0.0);
    EXPECT_EQ (view->noticeEnd, 10.0);

    // Takes effect from a block that has not been played yet. The 50 blocks so far put the change
    // at about 1.0 s, and the 0.05 s allowed below covers two and a half blocks.
    head.setBpmAt (head.blockIndex() + 1, 126.5);
    play (1.0);
    ASSERT_TRUE (view->tempoChange.has_value());
    EXPECT_NEAR (view->tempoChange->fromBpm, 120.0, 1.0e-6);
    EXPECT_NEAR (view->tempoChange->toBpm, 126.5, 1.0e-6);
    EXPECT_NEAR (view->tempoChange->time, 1.0, 0.05);
    EXPECT_TRUE (view->tempoNoticeButton.isVisible());
    EXPECT_EQ (view->tempoNoticeButton.getButtonText(), utf8 ("Tempo changed: 120 \xe2\x86\x92 126.50 BPM"));
    EXPECT_NEAR (session.takeTempo.bpmAt (0.5), 120.0, 1.0e-6) << "the recorded tempo stays";

    // Cancel hides this change for good; another change shows again.
    click (view->tempoNoticeButton);
    auto* panel = callOut<TempoChangePanel>();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->promptLabel.getText(),
               "The host's tempo changed after this vocal came in. Is the new tempo constant or variable?");
    // Constant offers the tempo at the take's start, 120, not the 126.5 that the host plays now.
    EXPECT_EQ (panel->constantToggle.getButtonText(), "Constant   120.000 BPM");
    EXPECT_TRUE (panel->variableToggle.getToggleState()) << "the tempo changes within the take";
    click (panel->cancelButton);
    EXPECT_EQ (callOuts(), 0);
    // Cancel remembers the pair of tempos and not the moment, so the notice stays away on later
    // frames.
    EXPECT_EQ (view->dismissedNotice, (TempoFollow::Hundredths { 12000.0, 12650.0 }));
    play (0.2);
    EXPECT_FALSE (view->tempoNoticeButton.isVisible());

    // The host's map now says 127 from 1 s on (a region's musical context wins over the learned map).
    TempoMap edited;
    // Two beats in the first second are 120 BPM, and the 127 beats over the next 60 s are 127 BPM.
    // The pair 120 and 127 differs from the dismissed one, so the notice returns.
    edited.points = { { 0.0, 0.0 }, { 1.0, 2.0 }, { 61.0, 129.0 } };
    view->sessionProvider = [this, edited]
    {
        kelmora::ui::MainView::SessionView shown;
        shown.session = &processor.manualSession;
        shown.tempo = edited;
        return shown;
    };
    play (0.1);
    EXPECT_TRUE (view->tempoNoticeButton.isVisible());
    EXPECT_EQ (view->tempoNoticeButton.getButtonText(), utf8 ("Tempo changed: 120 \xe2\x86\x92 127 BPM"));

    // OK with Variable stores the host's map as it was when the call-out opened.
    click (view->tempoNoticeButton);
    panel = callOut<TempoChangePanel>();
    ASSERT_NE (panel, nullptr);
    // Copied now because the frames played next may replace noticeTempo, while OK has to store the
    // map the user was asked about.
    const auto opened = view->noticeTempo;
    play (0.1); // frames go on while the call-out is open
    panel->variableToggle.setToggleState (true, juce::sendNotification);
    panel->stretchToggle.setToggleState (true, juce::sendNotification);
    click (panel->okButton);
    EXPECT_EQ (callOuts(), 0);
    EXPECT_TRUE (TempoFollow::sameMap (session.tempoChoice, opened));
    // Mode 1 is Variable and 0 is Constant. The choice is stored with the key of its take, which
    // later decides whether it still applies.
    EXPECT_EQ (session.tempoChoiceMode, 1);
    EXPECT_TRUE (session.tempoChoiceStretch);
    EXPECT_EQ (session.tempoChoiceSource, "take/a1");
    play (0.1);
    EXPECT_FALSE (view->tempoNoticeButton.isVisible()) << "the host agrees with the choice";
}

TEST_F (TempoNotice, OkWithConstantStoresTheTempoAtTheTakesStart)
{
    auto& session = processor.manualSession;
    play (0.5);
    auto* panel = openFromPill();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->promptLabel.getText(), "Is the host's tempo constant or variable?");
    EXPECT_TRUE (panel->constantToggle.getToggleState()) << "a steady host preselects Constant";
    EXPECT_FALSE (panel->stretchToggle.getToggleState());
    click (panel->okButton);
    EXPECT_EQ (session.tempoChoiceMode, 0);
    // Read at 100 s, far beyond the 10 s take, to show that the stored map has the one tempo
    // throughout.
    EXPECT_NEAR (session.tempoChoice.bpmAt (100.0), 120.0, 1.0e-6) << "held for the whole take";
    EXPECT_EQ (view->dismissedNotice, TempoFollow::Hundredths {}) << "OK dismisses nothing";

    // Reopened: Stretch as stored; in a host region it is off and disabled.
    session.tempoChoiceStretch = true;
    panel = openFromPill();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->stretchToggle.getToggleState());
    click (panel->cancelButton);
    // Cancel has a pair to remember only if a notice was up. Here the host stayed at 120, so the
    // dismissed pair keeps its default.
    EXPECT_EQ (view->dismissedNotice, TempoFollow::Hundredths {}) << "no change was shown";

    // The stored stretch is still true, so the toggle shows off because of the region mode and not
    // because of the choice.
    session.hostRegionMode = true;
    panel = openFromPill();
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->stretchToggle.getToggleState());
    EXPECT_FALSE (panel->stretchToggle.isEnabled());
    click (panel->cancelButton);
}

TEST_F (TempoNotice, OkRefusesAMapMadeForAnotherTakeOrWithoutATempo)
{
    auto& session = processor.manualSession;
    play (0.5);
    auto* panel = openFromPill();
    ASSERT_NE (panel, nullptr);

    // The id stays "take" and only the hash differs, which has to be enough to make the open
    // call-out out of date.
    session.document.source = take ("take", "b2"); // the take was replaced while the call-out was open
    click (panel->okButton);
    EXPECT_EQ (callOuts(), 1) << "the call-out stays with its message";
    EXPECT_EQ (panel->promptLabel.getText(), "The vocal changed while this was open. Close it and click the tempo again.");
    EXPECT_TRUE (session.tempoChoice.points.empty());
    EXPECT_TRUE (session.tempoChoiceSource.isEmpty());
    click (panel->cancelButton);
    EXPECT_EQ (callOuts(), 0);

    // A host map without a tempo at the take's start has no constant tempo to keep.
    play (0.1);
    // No beats pass in the first second, so the tempo at the take's start is 0, although it is 60
    // BPM afterwards. The map is set after play() and no frame follows before the call-out opens,
    // since a frame could replace it.
    view->noticeTempo.points = { { 0.0, 0.0 }, { 1.0, 0.0 }, { 2.0, 1.0 } };
    panel = openFromPill();
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (panel->constantToggle.getToggleState());
    click (panel->okButton);
    EXPECT_EQ (panel->promptLabel.getText(), "The host gives no usable tempo at the vocal's start, so nothing was stored.");
    EXPECT_TRUE (session.tempoChoice.points.empty());
    click (panel->cancelButton);
}

TEST_F (TempoNotice, OkRefusesAStretchTooLongToHoldInMemory)
{
    auto& session = processor.manualSession;
    session.takeDuration.store (10.0);
    play (0.5);
    ASSERT_EQ (session.takeTempoSource, "take/a1");

    // A host tempo so slow that the 10 s take would stretch past a quarter of the memory, twice over.
    const double memory = (double) juce::SystemStats::getMemorySizeInMegabytes() * 1024.0 * 1024.0;
    // The longest stretched take that still fits: a quarter of the memory, over two copies of 4
    // bytes per sample, over the rate. With 16 GiB that is 4294967296 / 8 / 48000, about 11185 s.
    const double fitsSeconds = 0.25 * memory / (2.0 * sizeof (float)) / rate; // mono, two copies
    // The take holds 2 beats per second * 10 s = 20 beats at its recorded 120 BPM. Over the 10 s
    // map this count gives a tempo at which those 20 beats last 2 * fitsSeconds. With 16 GiB it is
    // about 0.009 beats and some 22370 s, twice the limit.
    const double beats = 2.0 * 10.0 / (2.0 * fitsSeconds) * 10.0;
    view->noticeTempo.points = { { 0.0, 0.0 }, { 10.0, beats } };

    auto* panel = openFromPill();
    ASSERT_NE (panel, nullptr);
    panel->stretchToggle.setToggleState (true, juce::sendNotification);
    click (panel->okButton);
    ASSERT_EQ (callOuts(), 1) << "the call-out stays with its message";
    // Only the start and the end are compared, because the length named in between depends on the
    // memory of the machine.
    EXPECT_TRUE (panel->promptLabel.getText().startsWith ("At this tempo the vocal would last "))
        << panel->promptLabel.getText();
    EXPECT_TRUE (panel->promptLabel.getText().endsWith ("choose a tempo closer to the recorded one."));
    EXPECT_TRUE (session.tempoChoice.points.empty()) << "nothing stored";
    // Pictures of the refusal in both palettes are written only when the variable names a folder;
    // an ordinary run skips this. The messages are delivered after each palette change so that the
    // panel can take on the new colours before it is drawn.
    if (const auto* dir = std::getenv ("TALLOWMERE_SCREENSHOT_DIR"))
        for (const bool light : { true, false })
        {
            kelmora::ui::theme::setPalette (light);
            kelmora::test::dispatchPendingMessages();
            EXPECT_TRUE (kelmora::test::writePng (panel->createComponentSnapshot (panel->getLocalBounds()),
                                                  juce::File (dir).getChildFile (light ? "tempo-refusal-light.png"
                                                                                       : "tempo-refusal-dark.png")));
        }
    kelmora::ui::theme::setPalette (false); // the start-up palette, for the tests that follow
    kelmora::test::dispatchPendingMessages();

    // Without the stretch the take is not made longer: the same tempo is kept.
    panel->stretchToggle.setToggleState (false, juce::sendNotification);
    click (panel->okButton);
    EXPECT_EQ (callOuts(), 0);
    EXPECT_EQ (session.tempoChoiceSource, "take/a1");
    EXPECT_FALSE (session.tempoChoiceStretch);
}

TEST_F (TempoNotice, WithoutAVocalOnlyAnExplanationOpens)
{
    // An empty source stands for no vocal. The tempo pill still answers a click, but with a plain
    // label instead of the panel, so there is nothing to store.
    processor.manualSession.document.source = {};
    play (0.2);
    click (view->tempoPill);
    auto* label = callOut<juce::Label>();
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "The tempo choices apply to a vocal in Manual mode. Import or record one there, then "
                                 "click the tempo again.");
    EXPECT_EQ (label->getWidth(), 320);
    EXPECT_EQ (label->getHeight(), 48);
    EXPECT_EQ (callOut<TempoChangePanel>(), nullptr);
}

TEST_F (TempoNotice, ATempoChoiceForAnotherTakeIsIgnored)
{
    auto& session = processor.manualSession;
    play (0.5);
    session.tempoChoice = steady (90.0);
    // The key does not match the shown take "take/a1", so the choice is passed over and the
    // recorded 120 is compared with the host's 120. Once the key matches, the same map makes the
    // notice show a change from 90.
    session.tempoChoiceSource = "other/zz";
    play (0.1);
    EXPECT_FALSE (view->tempoNoticeButton.isVisible()) << "compared with the recorded 120, not the other take's 90";
    session.tempoChoiceSource = "take/a1";
    play (0.1);
    EXPECT_TRUE (view->tempoNoticeButton.isVisible());
    ASSERT_TRUE (view->tempoChange.has_value());
    EXPECT_NEAR (view->tempoChange->fromBpm, 90.0, 1.0e-6);

    // Leaving the Manual view hides nothing by itself but stops the comparison.
    session.active = false;
    play (0.05);
    EXPECT_FALSE (view->manualView);
}

TEST_F (TempoNotice, ThePillShowsTheHostsTempoCentredInTheFooter)
{
    play (0.3); // a CPU sample (every 0.25 s) updates the pill
    view->setSize (820, 820);
    view->setManualView (false);
    const auto text = utf8 ("TEMPO 120.00 BPM  \xc2\xb7  4/4");
    EXPECT_EQ (view->tempoPill.getButtonText(), text);
    // The pill is as wide as its text plus 24 px. The half widths below are whole-number
    // divisions, so the expected position has to be worked out in the same way to match to the
    // pixel.
    const int width = juce::roundToInt (kelmora::ui::TempoPill::font().getStringWidthFloat (text)) + 24;
    const auto footer = view->footerArea;
    EXPECT_EQ (view->tempoPill.getBounds(),
               juce::Rectangle<int> (footer.getX() + footer.getWidth() / 2 - width / 2, footer.getY(), width,
                                     footer.getHeight()));

    // Set by hand and followed by a direct update, with no block in between that could report the
    // play head's tempo again.
    processor.hostBpm = 0.0;
    view->updateTempoPill();
    EXPECT_EQ (view->tempoPill.getButtonText(), "TEMPO  no tempo from the DAW");
}

TEST (ManualPlayhead, RulerTipSaysWhatTheBridgeDoes)
{
    using B = ManualPlayhead::Bridge;
    const auto tip = [] (const char* status) { return juce::String (status) + ". Click or drag the ruler to seek FL Studio."; };
    // The flags are filled in from the left, and the first of the leading four that is missing
    // decides the text. After those, a rejected seek (fifth) outranks the confirmation (sixth), as
    // the row with both set shows.
    const std::pair<B, juce::String> rows[] = {
        { B {}, "Enable FL Studio Playhead Bridge in View to seek the DAW" },
        { B { true }, "FL Studio Playhead Bridge is on, but this host is not FL Studio: the ruler cannot seek it" },
        { B { true, true }, tip ("FL bridge: virtual MIDI ports unavailable") },
        { B { true, true, true }, tip ("FL bridge: waiting for controller script / MIDI routing") },
        { B { true, true, true, true, true, true }, tip ("FL bridge: seek rejected (use Song mode; stop recording)") },
        { B { true, true, true, true, false, true }, tip ("FL bridge: connected") },
        { B { true, true, true, true, false, false }, tip ("FL bridge: seek not yet confirmed") },
    };
    for (const auto& [bridge, text] : rows)
        EXPECT_EQ (ManualPlayhead::rulerTip (bridge), text);
}

TEST (ManualPlayhead, EstimatesThePlayheadBetweenBlocks)
{
    using Values = kelmora::TransportSnapshot::Values;
    // Host position 10 s, taken at 1000 ms on the wall clock, with a block of 0.02 s, playing and
    // not offline. The rows below are built from these values.
    const Values playing { 10.0, 1000.0, 0.02, true, false, 2 };
    Values stopped = playing;
    stopped.playing = false;
    Values offline = playing;
    offline.offline = true;
    Values nanTime = playing;
    nanTime.hostSeconds = std::numeric_limits<double>::quiet_NaN();

    ManualPlayhead::Placement take;
    // The offset is added to the host's position, so 10 s in the host is 6 s in the take.
    take.takeOffset = -4.0;
    ManualPlayhead::Placement region = take;
    region.regionStart = 0.0;
    // The region's bounds are in host time. The estimate of 10.01 s lies past the end at 10 and
    // gives -1, the value for no playhead, although 6.01 s would be within the take.
    region.regionEnd = 10.0;
    // Maps 10 s of the take to 5 s, so positions are halved and 6.01 becomes 3.005. The placement
    // keeps only a pointer to it, so it has to outlive the rows.
    std::optional<kelmora::manual::TempoWarp> warp = kelmora::manual::TempoWarp { 4.0, { { 0.0, 0.0 }, { 10.0, 5.0 } } };
    ManualPlayhead::Placement warped = take;
    warped.warp = &warp;

    ManualPlayhead::Bridge bridge { true, true, true, true, false, true };
    // The report puts the host at 12 s at 1001 ms, later than the block's 1000 ms, so it wins: 12
    // - 4 = 8. The copy stamped 999 ms is older than the block and loses to it.
    bridge.report = kelmora::host::FLStudioBridge::SeekConfirmation { 12.0, 1001.0 };
    ManualPlayhead::Bridge oldReport = bridge;
    oldReport.report->atMs = 999.0;

    struct Row
    {
        const char* name;
        std::optional<Values> transport;
        double now;
        const ManualPlayhead::Placement& placement;
        ManualPlayhead::Bridge bridge;
        bool menu;
        double playhead;
        bool playing;
    };
    // The position runs on from the block by the time elapsed, held between 0 and one block: 10 ms
    // gives 6.01, 50 ms gives 6.02 and a clock that went back leaves 6.0. The playing flag is
    // decided separately, so it can be true while there is no playhead and false while the
    // position has run on.
    const Row rows[] = {
        { "runs on by the wall clock", playing, 1010.0, take, {}, false, 6.01, true },
        { "at most one block", playing, 1050.0, take, {}, false, 6.02, true },
        { "a clock that went back adds nothing", playing, 990.0, take, {}, false, 6.0, true },
        { "100 ms old: not playing", playing, 1100.0, take, {}, false, 6.02, false },
        { "stopped stays at the host position", stopped, 1010.0, take, {}, false, 6.0, false },
        { "offline renders do not run on", offline, 1010.0, take, {}, false, 6.0, false },
        { "an open radial menu stops the view", playing, 1010.0, take, {}, true, 6.01, false },
        { "outside the region", playing, 1010.0, region, {}, false, -1.0, true },
        { "a newer bridge report wins, outside the region too", playing, 1010.0, region, bridge, false, 8.0, true },
        { "an older bridge report does not", playing, 1010.0, take, oldReport, false, 6.01, true },
        { "no transport yet", std::nullopt, 1010.0, take, {}, false, -1.0, false },
        { "the bridge alone", std::nullopt, 1010.0, take, bridge, false, 8.0, false },
        { "a time that is not a number", nanTime, 1010.0, take, {}, false, -1.0, true },
        { "through the applied warp", playing, 1010.0, warped, {}, false, 0.5 * 6.01, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto estimate = ManualPlayhead::estimate (row.transport, row.now, row.placement, row.bridge, row.menu);
        EXPECT_NEAR (estimate.playhead, row.playhead, 1.0e-9);
        EXPECT_EQ (estimate.playing, row.playing);
    }
}

TEST_F (TempoNotice, TheRollGetsItsGridOnlyWhenSomethingChanged)
{
    kelmora::ui::ManualRoll roll (processor.manualSession);
    const auto map = steady (120.0);
    EXPECT_TRUE (TempoFollow::syncRoll (roll, map, -0.5, 2741, 0));
    // The roll draws from its own copy of the map, so the caller's map may change or go away after
    // the call.
    EXPECT_EQ (roll.extras.tempoMap, &roll.tempoMap);
    EXPECT_TRUE (TempoFollow::sameMap (roll.tempoMap, map));
    EXPECT_EQ (roll.extras.timelineOffset, -0.5);
    EXPECT_FALSE (TempoFollow::syncRoll (roll, map, -0.5, 2741, 0));

    auto bent = map;
    // A thousandth of a beat is enough to count as another map; the comparison does not round as
    // the notice does.
    bent.points.back().beat += 0.001;
    auto signed34 = map;
    signed34.signatures = { { 0.0, 3, 4 } };
    EXPECT_TRUE (TempoFollow::syncRoll (roll, bent, -0.5, 2741, 0));
    // From here each call differs from the one before it in the map, the offset or one of the last
    // two numbers, and each must report a change. The final call repeats its predecessor and must
    // not.
    EXPECT_TRUE (TempoFollow::syncRoll (roll, signed34, -0.5, 2741, 0));
    EXPECT_TRUE (TempoFollow::syncRoll (roll, signed34, 0.0, 2741, 0));
    EXPECT_TRUE (TempoFollow::syncRoll (roll, signed34, 0.0, 1453, 0));
    EXPECT_TRUE (TempoFollow::syncRoll (roll, signed34, 0.0, 1453, 2));
    EXPECT_FALSE (TempoFollow::syncRoll (roll, signed34, 0.0, 1453, 2));
}

TEST_F (TempoNotice, TheViewShowsTheProvidersSessionAndFallsBackToItsOwn)
{
    kelmora::manual::ManualSession region;
    region.document.source = take ("region", "r1");
    bool selected = true;
    view->sessionProvider = [&]
    {
        kelmora::ui::MainView::SessionView shown;
        // While nothing is selected the returned session stays null, which makes the view fall
        // back to the processor's own.
        if (selected)
        {
            shown.session = &region;
            shown.takeOffset = -2.0;
        }
        return shown;
    };
    play (0.1);
    EXPECT_EQ (view->boundSession, &region);
    EXPECT_EQ (region.takeTempoSource, "region/r1") << "the shown session records its take's tempo";
    EXPECT_TRUE (processor.manualSession.takeTempoSource.isEmpty());
    // The take offset of -2 puts the take's start at 2 s on the host's timeline, and its 10 s
    // length puts the end at 12.
    EXPECT_EQ (view->noticeStart, 2.0);
    EXPECT_EQ (view->noticeEnd, 12.0);
    EXPECT_TRUE (view->manualView) << "the view switches still follow the processor's own session";

    selected = false;
    // This frame also moves the view off the local region session, before that session is
    // destroyed at the end of the test.
    play (0.05);
    EXPECT_EQ (view->boundSession, &processor.manualSession);
    // The provider refers to locals of this test by reference, and the view outlives them, so it
    // must not be called again.
    view->sessionProvider = nullptr;
}

TEST_F (TempoNotice, TheWorkspaceGetsTheHostsPlayheadOnTheTakesTimeline)
{
    processor.manualSession.setTimelineStart (0.5);
    play (1.0);
    // The take starts at 0.5 s on the timeline, so one second of playing puts the playhead at 0.5
    // s within it. The 0.03 s allowed is one and a half blocks.
    EXPECT_NEAR (view->workspace->roll.playheadSeconds, 1.0 - 0.5, 0.03);
}
} // namespace
} // namespace kelmora::test::tempo_notice_test
