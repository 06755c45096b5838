/*
 * Finds a key either by listening to the processor's detector frames or by ranking the scales that
 * contain hand-picked notes. While listening, a timer gathers frames into a history and live jobs
 * analyse copies of it; a key must repeat before it is shown. Stopping hands the whole history to
 * one final job, whose result replaces the shown one. Both ways end in the same candidate list,
 * rebuilt by refreshResults(), and applyClicked() writes the selected entry to the plug-in's
 * parameters.
 */
#include "ui/main/ScaleFinderPanel.h"

#include "ui/main/KeyboardFocus.h"
#include "dsp/NoteNames.h"
#include "dsp/ScaleCatalogue.h"
#include "dsp/ScaleQuantizer.h"
#include "ui/main/ParameterValues.h"

#include <bit>
#include <cmath>

namespace kelmora::ui
{
namespace
{
using kelmora::manual::JobState;
using kelmora::manual::key::Result;

// The timer polls jobs and frames, so a finished job shows up to about 50 ms late.
constexpr int kTimerMs = 50;
constexpr double kFirstLiveJobSeconds = 2.0;
constexpr double kLiveJobSpacingSeconds = 1.0;
// Bounds the history to about 15 minutes; timerCallback() then finishes as if Listen had been
// pressed again.
constexpr double kMaxHeardSeconds = 900.0;
constexpr double kNoAudioSeconds = 1.0; // without a detector frame this long, Listen says no audio arrives

const char* const listenTooltip = "Listen: play the vocal. The key appears as soon as it is clear; stopping playback "
                                  "(or pressing this again) finishes.";

using dsp::note::pitchClassOf;
} // namespace

ScaleFinderPanel::ScaleFinderPanel (KelmoraAudioProcessor& owner) : processor (owner)
{
    setTitle ("Scale Finder");
    setOpaque (true);
    setWantsKeyboardFocus (true);
    buildChildren();
    refreshResults();
}

ScaleFinderPanel::~ScaleFinderPanel()
{
    // The timer goes first, so no tick can start a job while the rest is taken down.
    stopTimer();
    processor.scaleFinderListening.exchange (false);
    // The jobs check for cancellation between their steps: each deletion waits briefly.
    displayed.reset();
    liveJob.reset();
    finalJob.reset();
}

void ScaleFinderPanel::buildChildren()
{
    backButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x90 Back")));
    clearButton.setButtonText ("Clear");
    applyButton.setButtonText ("Set to Plugin");
    applyButton.getProperties().set ("accentOn", true);
    applyButton.setToggleState (true, juce::dontSendNotification);

    listenButton.setClickingTogglesState (true);
    listenButton.setTitle ("Listen");
    listenButton.setTooltip (listenTooltip);

    // The focus order runs Back 1, Listen 2, note keys 3 to 14, Clear 15, Set to Plugin 16,
    // results 17 to 24. A control added in between shifts the numbers after it.
    backButton.setExplicitFocusOrder (1);
    listenButton.setExplicitFocusOrder (2);
    clearButton.setExplicitFocusOrder (15);
    applyButton.setExplicitFocusOrder (16);
    for (auto* c : std::initializer_list<juce::Component*> { &backButton, &listenButton, &clearButton, &applyButton })
    {
        keyboardFocusOnly (*c);
        addAndMakeVisible (*c);
    }

    for (int i = 0; i < 12; ++i)
    {
        auto& key = noteKeys[(size_t) i];
        const juce::String name (dsp::note::pitchClassName (i));
        key.setButtonText (name);
        key.setTitle (name);
        // Bits 1, 3, 6, 8 and 10 of 0x54A are set: the black keys, counted in semitones from C.
        key.black = ((0x54A >> i) & 1) != 0;
        key.setClickingTogglesState (true);
        key.setExplicitFocusOrder (3 + i);
        key.setPaintingIsUnclipped (true); // the glow reaches past the key
        keyboardFocusOnly (key);
        key.onClick = [this, i] { noteKeyClicked (i); };
        addAndMakeVisible (key);
    }

    for (int k = 0; k < 8; ++k)
    {
        auto& button = resultButtons[(size_t) k];
        button.setClickingTogglesState (true);
        button.setRadioGroupId (2001);
        button.setToggleable (true);
        button.getProperties().set ("accentOn", true);
        button.getProperties().set ("fontSize", 12.0);
        button.setExplicitFocusOrder (17 + k);
        keyboardFocusOnly (button);
        // The radio group keeps one button on; the index kept here is what applyClicked() uses.
        button.onClick = [this, k] { selected = k; };
        // Added hidden, as refreshResults() decides which of the buttons show.
        addChildComponent (button);
    }

    backButton.onClick = [this] { setVisible (false); };
    clearButton.onClick = [this] { clearClicked(); };
    applyButton.onClick = [this] { applyClicked(); };
    listenButton.onClick = [this] { listenClicked(); };
}

//==============================================================================
std::shared_ptr<const Result> ScaleFinderPanel::findKeyOf (const Frames& frames, double hop,
                                                           const Job::ProgressCallback& keepGoing)
{
    // Runs inside a job. keepGoing both reports progress and answers whether to go on; once it
    // says no, an empty pointer is returned, which callers must expect.
    const auto settings = keyFinderSettings();
    if (! keepGoing (0.0f))
        return {};
    auto input = kelmora::manual::key::buildInput (frames, hop, settings, [&keepGoing] { return keepGoing (0.5f); });
    if (! keepGoing (0.9f))
        return {};
    // findKey() returns a result even when its callback stops it, so this flag tells a cut-short
    // search from a complete one.
    bool stopped = false;
    auto result = kelmora::manual::key::findKey (std::move (input), settings,
                                                 [&]
                                                 {
                                                     stopped = ! keepGoing (0.9f);
                                                     return ! stopped;
                                                 });
    if (stopped)
        return {};
    return std::make_shared<const Result> (std::move (result));
}

kelmora::manual::key::Settings ScaleFinderPanel::keyFinderSettings()
{
    // Both steps of findKeyOf() work from this one set, so the input is built to the same limits
    // the search uses.
    kelmora::manual::key::Settings s;
    s.minFrameClarity = 0.5f;
    s.noteToleranceSemitones = 0.75f;
    s.minNoteWeight = 0.08;
    s.phraseGapSeconds = 0.3;
    s.splitWidthSemitones = 0.25f;
    s.minCoherence = 0.25f;
    s.scaleFitTuning = true;
    s.minSingingSeconds = 6.0;
    s.minNotes = 8;
    s.minPitchClasses = 5;
    s.temperature = 0.5f;
    s.scaleFitMargin = 0.02f;
    s.scoringWeights = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    return s;
}

// Grades a result 0 to 2. All conditions of a level must hold: confidence 0.2 with agreement 3
// reaches only level 1. evaluateLiveResult() compares the grade with its required level, and
// stepAnimation() uses it as an array index, so it must stay within 0..2.
int ScaleFinderPanel::confidenceLevel (const Result& r)
{
    if (r.confidence >= 0.15f && r.agreement >= 4 && r.candidates < 3)
        return 2;
    if (r.confidence >= 0.05f && r.agreement >= 3)
        return 1;
    return 0;
}

int ScaleFinderPanel::dialPosition (int key)
{
    // Keys 12 to 23 are minor and take the place of their relative major, three semitones up: A
    // minor (21) gives 12, pitch class 0, the same as C major.
    const int majorTonic = key < 12 ? pitchClassOf (key) : pitchClassOf (key - 12 + 3);
    // Multiplying by 7 modulo 12 orders the keys by fifths: C (0) stays at 0, G (7) lands on 1 and
    // D (2) on 2.
    return (7 * majorTonic) % 12;
}

void ScaleFinderPanel::appendKeyFrame (Frames& frames, const KelmoraAudioProcessor::KeyFrame& frame)
{
    kelmora::manual::AnalysisFrame f;
    // Times are a running sum of frame lengths, so they stay in order even if the length changes.
    // Two frames of 0.01 s get 0.01 and 0.02.
    f.time = (frames.empty() ? 0.0 : frames.back().time) + (double) frame.seconds;
    f.f0Hz = 0.0f;
    f.midi = frame.note;
    f.clarity = frame.clarity;
    f.levelDb = -120.0f;
    f.voicing = frame.voiced ? 2 : 1;
    frames.push_back (f);
}

//==============================================================================
void ScaleFinderPanel::visibilityChanged()
{
    if (isVisible())
    {
        // The timer runs only while the panel is visible. A final job still running when the panel
        // is hidden is kept, and its result is collected once the panel shows again.
        startTimer (kTimerMs);
        grabKeyboardFocus();
        return;
    }

    stopTimer();
    if (processor.scaleFinderListening.exchange (false))
    {
        // Hiding discards what was heard: no final analysis.
        listenButton.setToggleState (false, juce::dontSendNotification);
        liveJob.reset();
        history.clear();
        refreshResults();
    }
}

bool ScaleFinderPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Only a bare Escape closes the panel; with a modifier the key is left for other components.
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown()))
    {
        setVisible (false);
        return true;
    }
    return false;
}

void ScaleFinderPanel::listenClicked()
{
    // The button has already toggled itself by now, so its state is the wanted one.
    if (listenButton.getToggleState())
        startListening();
    else
        stopListening();
}

void ScaleFinderPanel::startListening()
{
    // Old jobs go first, so that a result from an earlier listen can't appear in this one.
    finalJob.reset();
    liveJob.reset();
    shownKey = candidateKey = -1;
    candidateRuns = 0;
    nextJobAt = kFirstLiveJobSeconds;
    sawPlayback = false;
    stopSince = -1.0;
    // Taking the current count as the baseline keeps earlier frames from passing as new audio, and
    // the fresh time below gives audio a full second before it is reported missing.
    lastFrameCounter = processor.liveReadout.frameCounter.load (std::memory_order_relaxed);
    lastAudioTime = clock();
    displayed.reset();
    history.clear();
    voicedSeconds = 0.0;
    // Frames left from an earlier listen are discarded.
    frameBuffer.clear();
    processor.popKeyFrames (frameBuffer);
    frameBuffer.clear();
    // Raised last, once the history, counters and leftover frames are cleared.
    processor.scaleFinderListening.exchange (true);
    listenButton.setToggleState (true, juce::dontSendNotification);
    refreshResults();
}

void ScaleFinderPanel::stopListening()
{
    // Taking the flag down by exchange makes a second call harmless. That matters in
    // timerCallback(), where the automatic stop and the length limit can both fire in one tick.
    if (! processor.scaleFinderListening.exchange (false))
        return;
    listenButton.setToggleState (false, juce::dontSendNotification);
    liveJob.reset();
    // Fetches the frames that arrived since the last tick, so that the final analysis includes the
    // end of the phrase.
    drainFrames();
    auto frames = std::make_shared<const Frames> (std::move (history));
    // A moved-from vector has no promised content, so it is emptied explicitly.
    history.clear();
    finalJob = startJob ("Scale Finder", std::move (frames));
    repaint();
}

//==============================================================================
void ScaleFinderPanel::timerCallback()
{
    const auto& readout = processor.liveReadout;
    int note = -1;
    // Unvoiced or unclear input (clarity below 0.6) counts as no note, -1, so the display doesn't
    // flicker on noise.
    if (readout.voiced.load (std::memory_order_relaxed) != 0 && readout.clarity.load (std::memory_order_relaxed) >= 0.6f)
        note = pitchClassOf ((int) std::lround (readout.readoutNote.load (std::memory_order_relaxed)));
    if (note != currentNote)
    {
        currentNote = note;
        if (isListening())
        {
            repaint (keyboardArea.withHeight (40));
            repaint (statusArea);
        }
    }

    if (isListening())
    {
        // Drained first, so that the heard time and any job started below include the newest
        // frames.
        drainFrames();
        const double heard = heardSeconds();

        if (liveJob != nullptr && liveJob->getState() == JobState::finished)
        {
            auto result = liveJob->getResult();
            // The result is taken before the job is dropped; with the job gone, the next one may
            // start in this same tick.
            liveJob.reset();
            evaluateLiveResult (result);
            repaint (statusArea);
        }
        else if (liveJob != nullptr && liveJob->getState() == JobState::failed)
        {
            liveJob.reset(); // a job that threw (out of memory) gives way to the next one
        }

        // One live job runs at a time: a slow analysis delays the next instead of piling up
        // threads.
        if (liveJob == nullptr && heard >= nextJobAt)
            startLiveJob (heard);

        checkAutomaticStop();
        if (heard > kMaxHeardSeconds)
            stopListening();
    }
    // Comes after checkAutomaticStop(), which refreshes lastAudioTime and may end the listening
    // that this depends on.
    showWhetherAudioArrives();

    // Outside the listening branch, because the final job starts only when listening has ended.
    collectFinalJob();
}

void ScaleFinderPanel::drainFrames()
{
    frameBuffer.clear();
    processor.popKeyFrames (frameBuffer);
    for (const auto& frame : frameBuffer)
    {
        appendKeyFrame (history, frame);
        // The latest frame length is kept for startJob(), which passes it to the analysis as the
        // hop.
        hopSeconds = frame.seconds;
        // The 0.5 limit equals minFrameClarity in keyFinderSettings(), so unclear frames don't add
        // to the sung time.
        if (frame.voiced && frame.clarity >= 0.5f)
            voicedSeconds += frame.seconds;
    }
    if (! frameBuffer.empty())
        repaint (statusArea);
}

std::unique_ptr<ScaleFinderPanel::Job> ScaleFinderPanel::startJob (const juce::String& threadName,
                                                                  std::shared_ptr<const Frames> frames)
{
    // The finder, the frames and the hop are captured by value, so the job's thread reads no panel
    // members while the timer changes them.
    auto job = std::make_unique<Job> (threadName,
                                      [finder = keyFinder, frames = std::move (frames), hop = hopSeconds] (const Job::ProgressCallback& keepGoing)
                                      { return finder (*frames, hop, keepGoing); });
    job->start();
    return job;
}

void ScaleFinderPanel::startLiveJob (double heard)
{
    // Counted in heard time, not clock time: a job started at 2.0 s heard makes the next due at
    // 3.0 s.
    nextJobAt = heard + kLiveJobSpacingSeconds;
    liveJob.reset();
    // The job gets its own copy, as drainFrames() goes on appending to the history meanwhile.
    liveJob = startJob ("Scale Finder live", std::make_shared<const Frames> (history));
}

void ScaleFinderPanel::collectFinalJob()
{
    if (finalJob == nullptr)
        return;
    const auto state = finalJob->getState();
    if (state == JobState::finished)
    {
        // This may be empty if the analysis gave nothing; refreshResults() then falls back to the
        // picked notes.
        displayed = finalJob->getResult();
        finalJob.reset();
        refreshResults();
    }
    else if (state == JobState::failed)
    {
        // Only a job that threw gets here (deleted jobs are never polled): leave
        // the analysing state rather than show it for ever.
        finalJob.reset();
        refreshResults();
    }
}

void ScaleFinderPanel::evaluateLiveResult (const std::shared_ptr<const Result>& r)
{
    // An analysis that gave nothing neither extends nor breaks the current run.
    if (r == nullptr)
        return;
    const bool shown = shownKey >= 0;
    // The first key must be clear: level 2 twice in a row. Replacing a shown key takes only level
    // 1 but three times in a row, so the display doesn't jump between related keys.
    const int requiredLevel = shown ? 1 : 2;
    const int requiredRuns = shown ? 3 : 2;

    if (r->status == 0 && confidenceLevel (*r) >= requiredLevel && r->key >= 0 && r->key != shownKey)
    {
        // A different key restarts the run at 1. With key 0 shown, results 7, 7, 7 switch to 7 on
        // the third, while 7, 7, 2 leave 0 in place.
        candidateRuns = r->key == candidateKey ? candidateRuns + 1 : 1;
        candidateKey = r->key;
        if (candidateRuns >= requiredRuns)
        {
            shownKey = r->key;
            candidateKey = -1;
            candidateRuns = 0;
            showResult (r);
        }
        return;
    }

    // A weak result, or the shown key again, breaks the run of any challenger.
    candidateKey = -1;
    candidateRuns = 0;
    // Even a weak result for the shown key is passed on, so the displayed confidence can fall as
    // well as rise.
    if (shown && r->key == shownKey)
        showResult (r);
}

void ScaleFinderPanel::showResult (const std::shared_ptr<const Result>& r)
{
    // The same key again changes only the confidence figures: keep the list.
    const bool sameKey = displayed != nullptr && displayed->key == r->key && (displayed->status == 0) == (r->status == 0);
    // Stored even for the same key, since stepAnimation() takes the gauge level from it.
    displayed = r;
    if (! sameKey)
        refreshResults();
}

// The detector counts frames only while audio blocks are processed: a count
// that stands still means that no audio reaches the plug-in.
void ScaleFinderPanel::showWhetherAudioArrives()
{
    const bool missing = isListening() && clock() - lastAudioTime >= kNoAudioSeconds;
    // Repaints only on a change, not at every tick.
    if (missing == noAudio)
        return;
    noAudio = missing;
    repaint (statusArea);
}

void ScaleFinderPanel::checkAutomaticStop()
{
    const double now = clock();
    const int frames = processor.liveReadout.frameCounter.load (std::memory_order_relaxed);
    if (frames != lastFrameCounter)
    {
        lastFrameCounter = frames;
        lastAudioTime = now;
    }
    const double gap = now - lastAudioTime;

    bool stop = false;
    // With the transport running, frames less than 0.3 s old count as playback, and a gap above
    // 0.75 s after playback counts as a stop. Gaps in between decide nothing, so short dropouts
    // are ridden out.
    if (processor.hostRunning.load (std::memory_order_relaxed))
    {
        if (gap < 0.3)
            sawPlayback = true;
        else
            stop = sawPlayback && gap > 0.75;
    }
    else
    {
        // With the transport stopped, only playback already seen ends the listening, so Listen can
        // be pressed before play.
        stop = sawPlayback;
    }

    if (! stop)
    {
        stopSince = -1.0;
        return;
    }
    // The stop condition must hold for 0.2 s without a break. If frames cease at 10.0 s while the
    // transport runs, listening ends at about 10.95 s.
    if (stopSince < 0.0)
        stopSince = now;
    if (now - stopSince >= 0.2)
        stopListening();
}

//==============================================================================
bool ScaleFinderPanel::showsMatches() const
{
    // Matches for picked notes give way to listening, a running final analysis and a shown result.
    return pickedMask != 0 && displayed == nullptr && finalJob == nullptr && ! isListening();
}

void ScaleFinderPanel::refreshResults()
{
    // The mask is the truth and the keys follow it, so clearing the mask also releases them.
    for (int i = 0; i < 12; ++i)
        noteKeys[(size_t) i].setToggleState (((pickedMask >> i) & 1) != 0, juce::dontSendNotification);

    candidateCount = 0;
    if (displayed != nullptr)
    {
        // A detected key becomes the sole candidate, in catalogue row 1 for major or 2 for minor:
        // key 21 gives tonic 9 and row 2.
        if (displayed->status == 0 && displayed->key >= 0)
            candidates[(size_t) candidateCount++] = { pitchClassOf (displayed->key), displayed->key < 12 ? 1 : 2, 1.0f };
    }
    else if (pickedMask != 0)
    {
        rankPickedNotes();
    }
    selected = candidateCount > 0 ? 0 : -1;

    const bool listed = showsMatches();
    for (int k = 0; k < 8; ++k)
    {
        auto& button = resultButtons[(size_t) k];
        if (k >= candidateCount)
        {
            button.setVisible (false);
            continue;
        }
        const auto& c = candidates[(size_t) k];
        button.setButtonText (juce::String (dsp::note::pitchClassName (c.tonic)) + " " + dsp::kCatalogue[(size_t) c.scale].name
                              + "   " + juce::String ((int) std::nearbyint (c.match * 100.0f)) + "%");
        button.setToggleState (k == selected, juce::dontSendNotification);
        // A detected key keeps its button hidden, yet its candidate stays selected so that Set to
        // Plugin can apply it.
        button.setVisible (listed);
    }
    applyButton.setEnabled (selected >= 0);
    repaint();
}

void ScaleFinderPanel::rankPickedNotes()
{
    const int picked = std::popcount ((unsigned) pickedMask);
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        for (int row = 0; row < (int) dsp::kCatalogue.size(); ++row)
        {
            // The 7 selects the custom mask given as the third argument, the same scale value
            // applyClicked() writes for a custom scale.
            const auto scale = dsp::ScaleQuantizer::absoluteMask (tonic, 7, dsp::kCatalogue[(size_t) row].mask);
            // A scale that lacks even one picked note is out.
            if ((pickedMask & ~scale) != 0)
                continue;
            // The match is the share of the scale's notes that were picked: five picked notes give
            // 0.71 for a seven-note scale and 1.0 for a five-note one. The divisor can't be 0, as
            // the scale contains the picked notes and at least one is picked.
            const Candidate entry { tonic, row, (float) picked / (float) std::popcount ((unsigned) scale) };

            // After every entry with an equal or higher match: earlier enumeration wins ties.
            int at = 0;
            while (at < candidateCount && candidates[(size_t) at].match >= entry.match)
                ++at;
            // The list is full of entries at least as good, so this one is dropped.
            if (at >= (int) candidates.size())
                continue;
            candidateCount = std::min (candidateCount + 1, (int) candidates.size());
            // Shifts from the end backwards, so no entry is overwritten before it is copied; in a
            // full list the last one falls off.
            for (int k = candidateCount - 1; k > at; --k)
                candidates[(size_t) k] = candidates[(size_t) k - 1];
            candidates[(size_t) at] = entry;
        }
    }
}

void ScaleFinderPanel::noteKeyClicked (int i)
{
    // Each key owns the bit of its pitch class: keys 0, 4 and 7 make the mask 0x91.
    if (noteKeys[(size_t) i].getToggleState())
        pickedMask = (std::uint16_t) (pickedMask | (1u << i));
    else
        pickedMask = (std::uint16_t) (pickedMask & ~(1u << i));
    displayed.reset(); // a picked note discards the shown result
    refreshResults();
}

void ScaleFinderPanel::clearClicked()
{
    pickedMask = 0;
    displayed.reset();
    history.clear();
    voicedSeconds = 0.0;
    // Dropping the jobs too keeps a late result from reappearing after the clear. The listening
    // flag is untouched, so a running listen goes on from an empty history.
    finalJob.reset();
    liveJob.reset();
    shownKey = candidateKey = -1;
    candidateRuns = 0;
    nextJobAt = kFirstLiveJobSeconds;
    refreshResults();
}

void ScaleFinderPanel::applyClicked()
{
    if (selected < 0 || selected >= candidateCount)
        return;
    const auto c = candidates[(size_t) selected];
    setAsGesture (processor.apvts, "key", (float) c.tonic);
    // Up to kLastParameterScale, a catalogue row is also the value of the scale parameter; later
    // rows have to go through the custom mask.
    if (c.scale <= dsp::kLastParameterScale)
    {
        setAsGesture (processor.apvts, "scale", (float) c.scale);
    }
    else
    {
        // The mask is written before the scale switches to custom, so the switch doesn't bring in
        // the previous mask.
        setAsGesture (processor.apvts, "customScaleMask", (float) dsp::kCatalogue[(size_t) c.scale].mask);
        setAsGesture (processor.apvts, "scale", 7.0f);
    }
    setVisible (false);
}

//==============================================================================
void ScaleFinderPanel::stepAnimation (const theme::Motion& motion)
{
    const bool listening = isListening();
    // Without a usable result the needle heads for -1, outside the dial positions 0 to 11.
    const float needleTarget = hasUsableResult() ? (float) dialPosition (displayed->key) : -1.0f;

    float gaugeTarget = 0.0f;
    if (listening)
    {
        const float level = processor.liveReadout.inputLevel.load (std::memory_order_relaxed);
        // Silence gets a fixed low value, as the logarithm of 0 is not finite.
        const float db = level > 0.0f ? 20.0f * std::log10 (level) : -1000.0f;
        // Maps -48..0 dB to 0..1, so -24 dB puts the gauge at 0.5.
        gaugeTarget = db > -100.0f ? juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 48.0f) : 0.0f;
    }
    else if (hasUsableResult())
    {
        // About the middle of each third of the gauge, one per confidence level.
        constexpr float levels[] = { 0.17f, 0.5f, 0.83f };
        gaugeTarget = levels[confidenceLevel (*displayed)];
    }

    const auto ease = [&] (float value, float target, float base)
    {
        // The base is the share of the distance left after 1/60 s, which makes the speed
        // independent of the frame rate: 0.93 covers 7% in 1/60 s and about 13.5% in 1/30 s.
        float next = motion.reduceMotion ? target
                                         : value + (target - value) * (1.0f - std::pow (base, (float) (60.0 * motion.interval)));
        // Snapping when close ends the approach, and with it the repaints below.
        return std::abs (next - target) <= 0.002f ? target : next;
    };

    const float oldNeedle = needle, oldGauge = gauge;
    needle = ease (needle, needleTarget, 0.93f);
    // While listening the gauge follows the input level, so it moves faster: 30% of the way in
    // 1/60 s.
    gauge = ease (gauge, gaugeTarget, listening ? 0.7f : 0.93f);
    if (std::abs (needle - oldNeedle) > 0.0001f)
        repaint (dialArea.expanded (12));
    if (std::abs (gauge - oldGauge) > 0.0001f && ! showsMatches())
        repaint (gaugeArea.expanded (12));
}
} // namespace kelmora::ui
