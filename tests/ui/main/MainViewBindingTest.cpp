/*
 * Checks how the main view passes stored settings and plugin parameters on to its parts, and how
 * changes made in those parts get back to the settings. Most tests write a setting or parameter,
 * let the view apply it, and then read the state of the analyser, roll, workspace or session. The
 * seek tests follow a ruler click further, from take time through the timeline start or tempo warp
 * to a message on the FL Studio bridge. That bridge runs on fake MIDI ports and a hand-moved
 * clock, so the messages and their timing can be checked exactly.
 */
#include "ui/main/MainViewHarness.h"

#include <gtest/gtest.h>

#include "manual/analysis/AlgorithmCatalog.h"
#include "processor/BridgeProtocol.h"
#include "ui/main/RulerSeek.h"
#include "ui/main/UserSettingsKeys.h"
#include "ui/radial/RadialNoteMenu.h"

#include <cmath>

using kelmora::ui::CircularAnalyser;
using kelmora::ui::UserSettingsKeys;
using AlgorithmKind = kelmora::manual::AlgorithmKind;

namespace
{
struct BindingFixture : ::testing::Test, kelmora::test::MainViewHarness
{
    // The experimental switch belongs to the process and not to a view, so a test that turns it on
    // would otherwise change the tests that run after it.
    ~BindingFixture() override { kelmora::manual::setExperimentalAlgorithms (false); }

    // Looks the roll up through the view on each call, because bindSession puts a new one in its
    // place and a reference kept across that call would point at the old one.
    kelmora::ui::ManualRoll& roll() { return view->workspace->roll; }
};
} // namespace

TEST_F (BindingFixture, EverySettingsKeyReadsItsDefaultAndReadsBackWhatWasWritten)
{
    struct Row
    {
        const char* key;
        juce::var defaultValue;
        juce::var written;
    };
    const Row rows[] = {
        { "uiScale", 1.0, 1.25 },
        { "appearance", "light", "dark" },
        { "reduceMotion", false, true },
        { "checkForUpdates", true, false },
        { "autoVisualizerStyle", "dial3d", "blueAura" },
        { "radialOpacity", 0.9, 0.6 },
        { "noteAppearance", "ultra2d", "classic" },
        { "scaleNotesOnly", true, false },
        { "showSibilants", false, true },
        { "experimentalAlgorithms", false, true },
        { "defaultAlgorithm", "", "rhythmic" },
        { "flStudioSeekBridge", false, true },
        { "manualFollowPlayhead", false, true },
        { "manualWaveform", true, false },
        { "manualOriginalCurve", true, false },
        { "manualGrid", true, false },
        { "manualUnsure", true, false },
        { "manualWindowHeight", 860, 900 },
        { "manualGraphHeight", 506, 640 },
    };
    // Makes a newly added key fail here until it gets a row, so that no key goes without a check
    // of its default and its round trip.
    ASSERT_EQ (UserSettingsKeys::all().size(), std::size (rows)) << "a key is missing from this table";

    juce::PropertiesFile fresh (userSettingsOptions());
    // The options can lead to a file that already holds values, and those would hide the defaults.
    fresh.clear();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.key);
        EXPECT_EQ (UserSettingsKeys::defaultOf (row.key), row.defaultValue);
        // The default has to be read before the row's own value is stored below.
        EXPECT_EQ (UserSettingsKeys::read (fresh, row.key).toString(), row.defaultValue.toString());
        fresh.setValue (row.key, row.written);
    }
    // Stops here if the save fails, since the second half would then read a file without these
    // values.
    ASSERT_TRUE (fresh.saveIfNeeded());

    // Read back from the file on disk, as the next editor does.
    juce::PropertiesFile reopened (userSettingsOptions());
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.key);
        // A properties file keeps its values as text, so both sides are compared as strings; the
        // type of the written value does not survive the trip.
        EXPECT_EQ (UserSettingsKeys::read (reopened, row.key).toString(), row.written.toString());
        if (row.defaultValue.isBool())
            EXPECT_EQ (UserSettingsKeys::readBool (reopened, row.key), (bool) row.written);
    }
}

TEST_F (BindingFixture, PreferencesReachTheAnalyserRadialMenuRollCatalogAndSession)
{
    // The check gets the fixture as an argument, so the lambdas capture nothing and the table can
    // sit apart from the loop that runs it.
    struct Row
    {
        const char* key;
        juce::var value; // void: the key is removed
        std::function<void (BindingFixture&)> check;
    };
    // Odd values show the fallbacks. An unknown style gives classic, although a missing one gives
    // dial3d; an unknown algorithm gives automatic; and note appearance is matched with its case,
    // so "Ultra2d" is not "ultra2d". Opacity is held between 0.5 and 1, so 0.2 becomes 0.5 and 3.0
    // becomes 1.
    const Row rows[] = {
        { "autoVisualizerStyle", "blueAura", [] (BindingFixture& f)
          {
              EXPECT_EQ (f.view->analyser.style, CircularAnalyser::Style::blueAura);
              EXPECT_TRUE (f.view->analyser.getTooltip().startsWith ("Pitch: nearest chromatic note"));
              EXPECT_FALSE (f.view->analyser.keys[0].isVisible());
          } },
        { "autoVisualizerStyle", "dial3d", [] (BindingFixture& f)
          {
              EXPECT_EQ (f.view->analyser.style, CircularAnalyser::Style::dial3d);
              EXPECT_TRUE (f.view->analyser.getTooltip().startsWith ("Pitch error relative"));
              for (auto& key : f.view->analyser.keys)
                  EXPECT_TRUE (key.isVisible());
          } },
        { "autoVisualizerStyle", "neon", [] (BindingFixture& f)
          { EXPECT_EQ (f.view->analyser.style, CircularAnalyser::Style::classic); } },
        { "radialOpacity", 0.2, [] (BindingFixture&) { EXPECT_FLOAT_EQ (kelmora::ui::RadialNoteMenu::getSurfaceOpacity(), 0.5f); } },
        { "radialOpacity", 3.0, [] (BindingFixture&) { EXPECT_FLOAT_EQ (kelmora::ui::RadialNoteMenu::getSurfaceOpacity(), 1.0f); } },
        { "radialOpacity", 0.7, [] (BindingFixture&) { EXPECT_FLOAT_EQ (kelmora::ui::RadialNoteMenu::getSurfaceOpacity(), 0.7f); } },
        { "radialOpacity", {}, [] (BindingFixture&) { EXPECT_FLOAT_EQ (kelmora::ui::RadialNoteMenu::getSurfaceOpacity(), 0.9f); } },
        { "noteAppearance", "classic", [] (BindingFixture& f) { EXPECT_FALSE (f.roll().extras.ultraNotes); } },
        { "noteAppearance", "Ultra2d", [] (BindingFixture& f) { EXPECT_FALSE (f.roll().extras.ultraNotes); } },
        { "noteAppearance", {}, [] (BindingFixture& f) { EXPECT_TRUE (f.roll().extras.ultraNotes); } },
        { "scaleNotesOnly", false, [] (BindingFixture& f) { EXPECT_FALSE (f.roll().extras.scaleNotesOnly); } },
        { "scaleNotesOnly", {}, [] (BindingFixture& f) { EXPECT_TRUE (f.roll().extras.scaleNotesOnly); } },
        { "showSibilants", true, [] (BindingFixture& f) { EXPECT_TRUE (f.roll().showSibilants); } },
        { "manualFollowPlayhead", true, [] (BindingFixture& f) { EXPECT_TRUE (f.roll().followPlayhead); } },
        { "manualGrid", false, [] (BindingFixture& f)
          {
              // Only the grid goes off; the other overlays keep their default of on. Toggle 2
              // belongs to the grid and toggle 1 to the original curve, so reordering the toggles
              // breaks these checks.
              EXPECT_FALSE (f.roll().extras.showGrid);
              EXPECT_TRUE (f.roll().extras.showWaveform && f.roll().extras.showOriginalCurve && f.roll().extras.showUnsure);
              EXPECT_FALSE (f.view->workspace->overlayToggles()[2]->getToggleState());
              EXPECT_TRUE (f.view->workspace->overlayToggles()[0]->getToggleState());
          } },
        { "manualOriginalCurve", false, [] (BindingFixture& f)
          {
              EXPECT_FALSE (f.roll().extras.showOriginalCurve);
              EXPECT_FALSE (f.view->workspace->overlayToggles()[1]->getToggleState());
          } },
        { "flStudioSeekBridge", true, [] (BindingFixture& f) { EXPECT_TRUE (f.view->workspace->seekBridgeEnabled); } },
        { "experimentalAlgorithms", true, [] (BindingFixture&) { EXPECT_TRUE (kelmora::manual::experimentalAlgorithmsEnabled()); } },
        { "defaultAlgorithm", "rhythmic", [] (BindingFixture& f)
          { EXPECT_EQ (f.processor.manualSession.defaultAlgorithm, AlgorithmKind::rhythmic); } },
        { "defaultAlgorithm", "banjo", [] (BindingFixture& f)
          { EXPECT_EQ (f.processor.manualSession.defaultAlgorithm, AlgorithmKind::automatic); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.key) + " = " + row.value.toString());
        // Each row starts from empty settings, so nothing set by an earlier row is left and a void
        // value really means a missing key.
        settings.clear();
        if (! row.value.isVoid())
            settings.setValue (row.key, row.value);
        view->applyEditorPreferences();
        row.check (*this);
    }

    // Applying stored values never writes anything back.
    settings.clear();
    // With nothing stored, every preference falls back to its default, and those defaults must not
    // end up in the file.
    view->applyEditorPreferences();
    EXPECT_EQ (settings.getAllProperties().size(), 0);
}

TEST_F (BindingFixture, AnExperimentalDefaultAlgorithmNeedsTheExperimentalSetting)
{
    // The choice is stored but not yet allowed, so the session gets automatic.
    settings.setValue ("defaultAlgorithm", "polySustain");
    view->applyEditorPreferences();
    EXPECT_EQ (processor.manualSession.defaultAlgorithm, AlgorithmKind::automatic);

    // The stored choice was left alone, so turning the switch on is enough to bring it into effect
    // without choosing it again.
    settings.setValue ("experimentalAlgorithms", true);
    view->applyEditorPreferences();
    EXPECT_EQ (processor.manualSession.defaultAlgorithm, AlgorithmKind::polySustain);
}

TEST_F (BindingFixture, RebindingBuildsANewRollFromTheSettingsAndItsSettersStoreThem)
{
    // Kept only to compare addresses; it must not be used once the session has been bound again.
    auto* oldRoll = &roll();
    roll().followPlayhead = true; // view state of the old roll, not stored
    // Both fields are set directly, past the setters that store them, so the new roll should come
    // up with the defaults: no following and a visible grid.
    roll().extras.showGrid = false;

    view->bindSession (processor.manualSession);
    ASSERT_NE (&roll(), oldRoll);
    EXPECT_EQ (view->boundSession, &processor.manualSession);
    EXPECT_FALSE (roll().followPlayhead);
    EXPECT_TRUE (roll().extras.showGrid);
    // Counts the workspaces by title, because a rebind that left the old one among the children
    // would show up as 2.
    int workspaces = 0;
    for (auto* child : view->getChildren())
        workspaces += child->getTitle() == "Manual workspace" ? 1 : 0;
    EXPECT_EQ (workspaces, 1);
    EXPECT_FALSE (view->workspace->isVisible()); // the tuner view is shown

    roll().setShowSibilants (true);
    roll().setFollowPlayhead (true);
    EXPECT_TRUE (settings.getBoolValue ("showSibilants"));
    EXPECT_TRUE (settings.getBoolValue ("manualFollowPlayhead"));
    roll().onSettingChanged ("manualGrid", false);
    // The fallback is true, so a false result proves that the value was stored.
    EXPECT_FALSE (settings.getBoolValue ("manualGrid", true));

    view->workspace->setSeekBridge (true);
    EXPECT_TRUE (settings.getBoolValue ("flStudioSeekBridge"));
    EXPECT_TRUE (view->workspace->seekBridgeEnabled);

    // The roll reads the key and scale through the workspace's scale source.
    setPlain ("key", 2.0f);
    setPlain ("scale", 1.0f);
    const auto scale = roll().currentScale();
    ASSERT_TRUE (scale.has_value());
    EXPECT_EQ (scale->root, 2);
    EXPECT_EQ (scale->mask, view->activeScaleMask());
}

TEST_F (BindingFixture, LiveCorrectionForManualExportFollowsTheParameters)
{
    struct Row
    {
        float retune, ultra, mode, smoothing, customMask;
        float expectedFraction, expectedRetuneMs, expectedSmoothing;
        int expectedMode;
        int expectedMask;
    };
    // The retune time is 200 minus the speed: 199 gives 1 ms and 20 gives 180 ms. Ultra needs both
    // the top speed and a step above 0. It then reports mode 2 in place of the mode parameter and
    // sets smoothing to 0, and 10 steps give a fraction of 0.5.
    const Row rows[] = {
        { 200.0f, 10.0f, 0.0f, 40.0f, 100.0f, 0.5f, 0.0f, 0.0f, 2, 100 },   // ultra: hard, no smoothing
        { 199.0f, 20.0f, 1.0f, 40.0f, 4095.0f, 0.0f, 1.0f, 40.0f, 1, 4095 }, // below the top (the speed moves in steps of 1): not ultra
        { 200.0f, 0.0f, 0.0f, 30.0f, 0.0f, 0.0f, 0.0f, 30.0f, 0, 0 },       // no ultra steps: not ultra
        { 20.0f, 20.0f, 1.0f, 10.0f, 2741.0f, 0.0f, 180.0f, 10.0f, 1, 2741 },
    };
    // These stay the same for all rows, and the loop checks in each row that changing the others
    // does not disturb them.
    setPlain ("tuningA4", 432.0f);
    setPlain ("key", 5.0f);
    setPlain ("scale", 7.0f);
    setPlain ("humanize", 33.0f);
    setPlain ("correctionAmount", 80.0f);
    setPlain ("flexTune", 12.0f);
    setPlain ("reconstructedCorrection", 1.0f);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.retune);
        setPlain ("retuneSpeed", row.retune);
        setPlain ("ultraRetune", row.ultra);
        setPlain ("mode", row.mode);
        setPlain ("smoothing", row.smoothing);
        setPlain ("customScaleMask", row.customMask);
        const auto params = view->workspace->correctionParams();
        ASSERT_TRUE (params.has_value());
        EXPECT_FLOAT_EQ (params->ultraFraction, row.expectedFraction);
        EXPECT_NEAR (params->retuneMs, row.expectedRetuneMs, 1.0e-3);
        EXPECT_FLOAT_EQ (params->smoothing, row.expectedSmoothing);
        EXPECT_EQ (params->mode, row.expectedMode);
        EXPECT_EQ (params->customMask, row.expectedMask);
        EXPECT_EQ (params->key, 5);
        EXPECT_EQ (params->scaleType, 7);
        // The tuning parameter is at 432, yet the export parameters carry 440.
        EXPECT_FLOAT_EQ (params->a4Hz, 440.0f);
        EXPECT_FLOAT_EQ (params->humanize, 33.0f);
        EXPECT_FLOAT_EQ (params->correctionAmount, 80.0f);
        EXPECT_FLOAT_EQ (params->flexTune, 12.0f);
        EXPECT_TRUE (params->reconstructed);
        EXPECT_FLOAT_EQ (params->forcedNote, -1.0f);
    }

    // With live correction off there is nothing to apply on export, which is told by an empty
    // optional and not by neutral values.
    processor.manualSession.liveAutoTune = false;
    EXPECT_FALSE (view->workspace->correctionParams().has_value());
}

TEST (RulerSeekMapping, TakeSecondsBecomeHostSecondsThroughTheWarpBackwards)
{
    using kelmora::ui::RulerSeek;
    // The map runs from host to take time, so a seek has to read it backwards and then add the
    // start.
    kelmora::manual::TempoWarp warp;
    warp.start = 10.0;
    warp.map = { { 0.0, 0.0 }, { 4.0, 2.0 }, { 5.0, 4.0 } }; // (from start, take): slow, then fast
    struct Row
    {
        double take;
        double host;
    };
    // For take 3.0 the second segment applies: take 2 to 4 lies on host 4 to 5, so 3.0 is half way
    // at 4.5, and the start of 10 makes it 14.5. Past the last pair, take 6.0 is 2 s beyond 4,
    // which gives 5 + 2 + 10 = 17.
    const Row rows[] = {
        { -1.0, 9.0 },  // before the first pair: slope 1
        { 0.0, 10.0 },
        { 1.0, 12.0 },  // inside the first segment: twice as long
        { 3.0, 14.5 },  // inside the second: half as long
        { 4.0, 15.0 },  // the last pair
        { 6.0, 17.0 },  // after the last pair: slope 1
    };
    // The 99.0 is the timeline start, passed to show that it is ignored as long as there is a
    // warp.
    for (const auto& row : rows)
        EXPECT_NEAR (*RulerSeek::hostSeconds (warp, 99.0, row.take), row.host, 1.0e-12) << row.take;

    // A warp without pairs still supplies its start: 10 + 2.5 = 12.5. Only without a warp does the
    // timeline start count, as in 3 + 2.5 = 5.5.
    warp.map.clear();
    EXPECT_NEAR (*RulerSeek::hostSeconds (warp, 99.0, 2.5), 12.5, 1.0e-12);
    EXPECT_NEAR (*RulerSeek::hostSeconds (std::nullopt, 3.0, 2.5), 5.5, 1.0e-12);
    // A start that is not a number gives no host time at all, so no seek can be made from it.
    EXPECT_FALSE (RulerSeek::hostSeconds (std::nullopt, std::nan (""), 2.5).has_value());
}

namespace
{
// Shared between the test and the fake ports: the bridge owns the ports, and the test still needs
// to see what went through them.
struct SentLog
{
    std::vector<kelmora::host::BridgeMessage> sent;
};

class FakePorts final : public kelmora::host::BridgeMidiPorts
{
public:
    explicit FakePorts (std::shared_ptr<SentLog> logToUse) : log (std::move (logToUse)) {}
    void open (juce::MidiInputCallback&) override {}
    bool hasInput() const override { return true; }
    bool hasOutput() const override { return true; }
    void startInput() override {}
    void close() override {}
    void send (const juce::MidiMessage& m) override
    {
        // Keeps decoded messages, so the tests compare commands and values and not raw bytes.
        // Anything that does not decode is left out of the log.
        if (auto decoded = kelmora::host::decodeBridgeMessage (m.getRawData(), m.getRawDataSize()))
            log->sent.push_back (*decoded);
    }

private:
    std::shared_ptr<SentLog> log;
};

// Time in milliseconds that moves only when a test changes the shared value, which makes the
// bridge's 50 ms spacing testable without waiting.
struct SteppedClock final : public kelmora::host::BridgeClock
{
    explicit SteppedClock (std::shared_ptr<double> t) : now (std::move (t)) {}
    double nowMs() const override { return *now; }
    std::shared_ptr<double> now;
};

struct SeekFixture : BindingFixture
{
    std::shared_ptr<SentLog> log = std::make_shared<SentLog>();
    std::shared_ptr<double> now = std::make_shared<double> (50'000.0);
    std::shared_ptr<kelmora::host::FLStudioBridge> bridge;

    SeekFixture()
    {
        bridge = std::make_shared<kelmora::host::FLStudioBridge> (std::make_unique<FakePorts> (log),
                                                                   std::make_unique<SteppedClock> (now), 7);
        // The real timer is stopped so that it cannot send anything between the steps of a test;
        // the callback is run by hand instead.
        bridge->stopTimer();
        bridge->timerCallback(); // ping, answered at once
        const auto ping = log->sent.back();
        // The reply carries the id of the ping just sent, which ties it to that ping.
        const auto reply = kelmora::host::encodeBridgeMessage ({ kelmora::host::BridgeCommand::pingReply, ping.id, 0 });
        bridge->handleIncomingMidiMessage (nullptr, juce::MidiMessage (reply.data(), (int) reply.size()));
        // Takes the ping out of the log, so a test starts with an empty one.
        log->sent.clear();
    }

    // Returns the seek positions in the order they were sent and skips other commands such as
    // pings.
    std::vector<std::uint64_t> seekTargets() const
    {
        std::vector<std::uint64_t> targets;
        for (const auto& m : log->sent)
            if (m.command == kelmora::host::BridgeCommand::seek)
                targets.push_back (m.value);
        return targets;
    }
};
} // namespace

TEST_F (SeekFixture, TheRulerSeeksFLStudioOnlyWhereItRunsAndTheBridgeIsOn)
{
    processor.manualSession.timelineStart = 2.0;

    // Not FL Studio: nothing, whatever the setting.
    view->isFLStudioHost = [] { return false; };
    // Switched on while the host does not yet count as FL Studio, since inside it this call would
    // fetch the process-wide bridge. The test's own bridge goes in afterwards.
    view->workspace->setSeekBridge (true);
    view->bridge = bridge;
    EXPECT_FALSE (roll().onSeek (1.0, true));

    view->isFLStudioHost = [] { return true; };
    EXPECT_TRUE (roll().onSeek (1.25, true));
    // The seek goes out in whole milliseconds of host time: 2.0 + 1.25 s is 3250.
    EXPECT_EQ (seekTargets(), (std::vector<std::uint64_t> { 3250 }));

    // A drag within 50 ms of the last seek waits for the bridge's timer; an immediate one goes.
    *now += 20.0;
    EXPECT_TRUE (roll().onSeek (1.5, false));
    // The drag was accepted, as the true result shows, but the log still holds only the first
    // seek.
    EXPECT_EQ (seekTargets().size(), 1u);
    EXPECT_TRUE (roll().onSeek (1.5, true));
    EXPECT_EQ (seekTargets().back(), 3500u);

    // Outside the host's day.
    EXPECT_FALSE (roll().onSeek (-2.5, true));
    // The limit applies to host time: 86400 + 2 is past the end of the day, just as -2.5 + 2 above
    // is before its start.
    EXPECT_FALSE (roll().onSeek (86400.0, true));

    // Switched off: the bridge stays, the seeks stop.
    view->workspace->setSeekBridge (false);
    EXPECT_EQ (view->bridge, bridge);
    EXPECT_FALSE (roll().onSeek (1.0, true));
}

TEST_F (BindingFixture, InsideFLStudioTheSettingFetchesTheProcessWideBridgeAndKeepsIt)
{
    view->isFLStudioHost = [] { return true; };
    view->applyEditorPreferences();
    // Being inside FL Studio is not enough to create a bridge; the setting has to be on too.
    EXPECT_EQ (view->bridge, nullptr); // the setting is off: nothing is created

    view->workspace->setSeekBridge (true);
    ASSERT_NE (view->bridge, nullptr);
    // The view holds the same object that the processor hands out, not a bridge of its own.
    EXPECT_EQ (view->bridge, processor.getFLStudioBridge());

    // Switching the setting off keeps the bridge in place, so the refusal below comes from the
    // setting and not from a missing bridge.
    const auto held = view->bridge;
    view->workspace->setSeekBridge (false);
    EXPECT_EQ (view->bridge, held);
    EXPECT_FALSE (view->workspace->roll.onSeek (1.0, true));
}
