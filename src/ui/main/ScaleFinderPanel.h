#pragma once

#include "manual/analysis/Analysis.h"
#include "manual/analysis/KeyFinder.h"
#include "manual/session/BackgroundJob.h"
#include "processor/PluginProcessor.h"
#include "ui/theme/Motion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kelmora::ui
{
/**
    The Scale Finder: an opaque overlay over the whole main view that finds the
    key and scale of the sung vocal and writes the chosen one into the "key",
    "scale" and "customScaleMask" parameters.

    Two ways lead to a result. Listening: while the vocal plays, the processor
    queues one key frame per detector frame; the panel drains them every 50 ms
    and runs the key finder over everything heard so far on a background
    thread, repeatedly while audio arrives ("live" jobs, a key is shown once
    consecutive results agree) and once over the whole take when listening ends
    (the "final" job). Picking notes: twelve pitch-class keys; the panel lists
    up to eight scales containing every picked note, best coverage first.

    Every key-finder job checks for cancellation between its steps, so that
    Listen, Clear, hiding, stopping and destruction, which delete a running job
    and wait for it, hold the message thread only briefly.

    Message thread only. The processor must outlive the panel.
*/
class ScaleFinderPanel final : public juce::Component, public juce::Timer
{
public:
    using Job = kelmora::manual::BackgroundJob<kelmora::manual::key::Result>;
    using Frames = std::vector<kelmora::manual::AnalysisFrame>;
    /** Runs the key finder over frames with the given hop; answers empty once
        keepGoing answers false. Runs on a job thread. */
    using KeyFinder = std::function<std::shared_ptr<const kelmora::manual::key::Result> (
        const Frames& frames, double hopSeconds, const Job::ProgressCallback& keepGoing)>;

    /** One listed scale. */
    struct Candidate
    {
        int tonic = 0;      ///< pitch class 0..11
        int scale = 0;      ///< row of kelmora::dsp::kCatalogue
        float match = 0.0f; ///< share of the scale's notes that were picked
    };

    /** A pitch-class key of the panel's keyboard. */
    class NoteKey final : public juce::Button
    {
    public:
        NoteKey() : juce::Button ({}) {}
        bool black = false;

    protected:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        void buttonStateChanged() override;
    };

    /** The round Listen / Stop button. */
    class ListenButton final : public juce::Button
    {
    public:
        ListenButton() : juce::Button ("Listen") {}
        bool hitTest (int x, int y) override;

    protected:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    explicit ScaleFinderPanel (KelmoraAudioProcessor& processor);
    ~ScaleFinderPanel() override;

    /** The key finder with the panel's settings: buildInput then findKey,
        asking keepGoing before, between them and as each of them goes
        (see there); empty once it answered false. */
    static std::shared_ptr<const kelmora::manual::key::Result> findKeyOf (const Frames& frames, double hopSeconds,
                                                                         const Job::ProgressCallback& keepGoing);

    /** The settings every job passes to the key finder. */
    static kelmora::manual::key::Settings keyFinderSettings();

    /** 2 High, 1 Medium, 0 Low. */
    static int confidenceLevel (const kelmora::manual::key::Result& result);

    /** Dial position 0..11 (circle of fifths) of a key 0..23. */
    static int dialPosition (int key);

    /** The colours of the dial's rails, ticks, captions and key names in the
        current palette: unlit, and the found key's name. */
    static juce::Colour dialInk();
    static juce::Colour dialLitInk();

    /** Appends one key frame to the history as an analysis frame ending where
        the frame's time ends. */
    static void appendKeyFrame (Frames& history, const KelmoraAudioProcessor::KeyFrame& frame);

    bool isListening() const { return processor.scaleFinderListening.load(); }

    /** One display frame of the needle and gauge (the main view calls it while
        the panel is visible). */
    void stepAnimation (const theme::Motion& motion);

    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    void drainFrames();
    void refreshResults();
    void stopListening();

    KelmoraAudioProcessor& processor;

    /** The key finder every job runs; tests script it. */
    KeyFinder keyFinder = findKeyOf;
    /** Seconds of a monotonic clock; tests drive it. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };

    std::uint16_t pickedMask = 0;
    std::vector<KelmoraAudioProcessor::KeyFrame> frameBuffer;
    Frames history;
    double hopSeconds = 0.0;
    double voicedSeconds = 0.0;
    std::unique_ptr<Job> finalJob;
    std::unique_ptr<Job> liveJob;
    int shownKey = -1;
    int candidateKey = -1;
    int candidateRuns = 0;
    double nextJobAt = 0.0;
    bool sawPlayback = false;
    int lastFrameCounter = 0;
    double lastAudioTime = 0.0;
    double stopSince = -1.0;
    bool noAudio = false; // listening, and no audio block has arrived for a while
    std::shared_ptr<const kelmora::manual::key::Result> displayed;
    std::array<Candidate, 8> candidates {};
    int candidateCount = 0;
    int selected = -1;
    int currentNote = -1;
    float needle = -1.0f;
    float gauge = 0.0f;

    juce::TextButton backButton, clearButton, applyButton;
    ListenButton listenButton;
    std::array<NoteKey, 12> noteKeys;
    std::array<juce::TextButton, 8> resultButtons;

    juce::Rectangle<int> bodyArea, dialArea, resultsArea, gaugeArea, statusArea, listenArea, keyboardArea;

private:
    void buildChildren();
    void listenClicked();
    void startListening();
    void evaluateLiveResult (const std::shared_ptr<const kelmora::manual::key::Result>& result);
    void showResult (const std::shared_ptr<const kelmora::manual::key::Result>& result);
    void checkAutomaticStop();
    void showWhetherAudioArrives();
    void startLiveJob (double heard);
    void collectFinalJob();
    void noteKeyClicked (int pitchClass);
    void clearClicked();
    void applyClicked();
    void rankPickedNotes();
    std::unique_ptr<Job> startJob (const juce::String& threadName, std::shared_ptr<const Frames> frames);
    double heardSeconds() const { return history.empty() ? 0.0 : history.back().time; }
    bool hasUsableResult() const { return displayed != nullptr && displayed->status == 0; }
    bool showsMatches() const;

    void paintDial (juce::Graphics&);
    void paintGauge (juce::Graphics&);
    void paintReadout (juce::Graphics&);
    void paintMatchesHeader (juce::Graphics&);
    void paintKeyboardBed (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleFinderPanel)
};
} // namespace kelmora::ui
