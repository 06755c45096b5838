#include "manual/document/DocumentFixtures.h"
#include "manual/document/ManualDocumentLimits.h"

#include "dsp/ScaleQuantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>

/*
    Every document an edit can produce must load again after it travelled to the
    host and back: the archive is written into the plug-in state as XML text, where
    every number becomes text with 15 to 16 significant digits.
*/
namespace kelmora::manual::manual_document_round_trip_test
{
namespace
{
namespace limits = documentLimits;
using test::BoundDocument;
using Note = ManualDocument::Note;
using Shape = ManualDocument::Shape;

/** The archive as the host hands it back: written as the plug-in state's XML text and parsed again. */
juce::ValueTree throughHostText (const juce::ValueTree& archive)
{
    const auto xml = archive.createXml();
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());
    const auto parsed = juce::parseXML (text);
    return parsed != nullptr ? juce::ValueTree::fromXml (*parsed) : juce::ValueTree();
}

/** The saved form as the host stores it. */
juce::String savedText (const ManualDocument& document)
{
    return document.save().toXmlString();
}

/** Restores the process-wide experimental setting a test changes. */
struct ExperimentalSetting
{
    const bool before = experimentalAlgorithmsEnabled();
    ~ExperimentalSetting() { setExperimentalAlgorithms (before); }
};

/** x moved by a whole number of representable steps (towards +inf for positive steps). */
double stepped (double x, int steps)
{
    for (; steps > 0; --steps)
        x = std::nextafter (x, INFINITY);
    for (; steps < 0; ++steps)
        x = std::nextafter (x, -INFINITY);
    return x;
}

/** The smallest end after start that the edits accept as a note's minimum length, plus extra steps. */
double shortestEnd (double start, double minimum, int extraSteps)
{
    double end = start + minimum;
    while (end - start < minimum)
        end = std::nextafter (end, INFINITY);
    return stepped (end, extraSteps);
}

const dsp::ScaleQuantizer cMajor { 0, 1, 0x0FFF };

//==============================================================================
TEST (ManualDocumentRoundTrip, AStoredChordChoiceSurvivesLoadAndSaveWhileTheSettingIsOff)
{
    // Chord notes may overlap; general ones may not. The classification chose a chord kind
    // while the setting was on; read back with it off, the choice must stay what it was.
    ExperimentalSetting restore;
    setExperimentalAlgorithms (false);

    BoundDocument bound;
    auto archive = bound.document.save();
    archive.setProperty ("algorithm", "automatic", nullptr);
    archive.setProperty ("algorithmDetected", "polySustain", nullptr);
    archive.setProperty ("algorithmChoice", "polySustain", nullptr);
    archive.setProperty ("algorithmConfidence", 0.8, nullptr);
    archive.setProperty ("algorithmReasons", "several pitches at once", nullptr);
    archive.getChildWithName ("NOTES").getChild (1).setProperty ("start", 0.9, nullptr); // overlaps note 1

    ManualDocument first;
    const auto loaded = first.load (archive);
    ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    EXPECT_EQ (first.algorithmState.choice, AlgorithmKind::polySustain);
    EXPECT_EQ (first.algorithmState.detected, AlgorithmKind::polySustain);
    EXPECT_EQ (first.capabilities(), algorithmInfo (AlgorithmKind::general).capabilities); // applied as general

    const auto saved = first.save();
    EXPECT_EQ (saved["algorithmChoice"].toString(), "polySustain");

    ManualDocument second;
    const auto again = second.load (throughHostText (saved));
    ASSERT_TRUE (again.wasOk()) << again.getErrorMessage();
    EXPECT_EQ (savedText (second), saved.toXmlString());
}

TEST (ManualDocumentRoundTrip, PitchEditsNeverStoreAPitchTheReaderRefusesOrClamps)
{
    // A high note, repaired up two octaves and transposed, is sung at MIDI 144: above any
    // target the reader takes. The pitch half of the macro leaves it alone; the drift half
    // still applies.
    BoundDocument bound;
    auto& document = bound.document;
    bound.setProperty (1, "centre", 100.0);
    ASSERT_TRUE (document.setOctaveFix ({ 1 }, 2));
    ASSERT_TRUE (document.transpose ({ 1 }, 20.0));
    ASSERT_EQ ((double) bound.note (1).centre + bound.note (1).transpose, 144.0);

    EXPECT_FALSE (document.snapToScale ({ 1 }, cMajor));
    EXPECT_FALSE (document.applyPitchMacro ({ 1 }, 1.0, -1.0, nullptr, true));
    EXPECT_EQ (document.undoManager.getUndoDescription(), "Move pitch"); // the refusals left no step

    ASSERT_TRUE (document.applyPitchMacro ({ 1, 2 }, 1.0, 0.5, nullptr, true));
    const auto notes = document.save().getChildWithName ("NOTES");
    EXPECT_FALSE (notes.getChild (0).hasProperty ("macroTarget"));
    EXPECT_EQ ((double) notes.getChild (0)["macroDrift"], 0.5);
    EXPECT_EQ ((double) notes.getChild (1)["macroTarget"], 62.0);

    // An octave repair that would lift the detected pitch out of range is refused:
    // the reader would clamp it and undoing the repair would then land elsewhere.
    bound.setProperty (3, "centre", 130.0);
    EXPECT_FALSE (document.setOctaveFix ({ 3 }, 2));

    ManualDocument loaded;
    const auto result = loaded.load (throughHostText (document.save()));
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (savedText (loaded), savedText (document));
}

TEST (ManualDocumentRoundTrip, NotesAndRegionsOfTheShortestLengthSurviveTheHostsText)
{
    // Lengths within a few rounding steps of the minimum, all accepted by the edits: the text
    // form shortens about half of them below the minimum, which the reader must allow for.
    constexpr unsigned seed = 20261216;
    std::cout << "shortest lengths seed " << seed << std::endl;
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    SourceAsset take = test::tenSecondTake();
    take.sampleRate = 48000.0;
    take.length = 48000 * 250;
    ManualDocument document;
    document.setSource (take);

    constexpr int noteCount = 2000;
    double cursor = 0.1;
    for (juce::int64 id = 1; id <= noteCount; ++id)
    {
        document.notes.appendChild (ManualDocument::makeNote (id, cursor, cursor + 0.05, 0.0), nullptr);
        cursor += 0.1 + 0.02 * unit (random);
    }
    document.nextNoteId = noteCount + 1;

    for (juce::int64 id = 1; id <= noteCount; ++id)
    {
        const double start = document.findNote (id)->start + 0.01 * unit (random);
        ASSERT_TRUE (document.setBounds (id, start, shortestEnd (start, limits::minNoteSeconds, (int) (unit (random) * 2))))
            << id;
    }
    for (int index = 0; index < 40; ++index)
    {
        const double start = 0.25 * index + 0.1 * unit (random);
        ASSERT_TRUE (document.setRegionEdit ({ start, shortestEnd (start, limits::minRegionSeconds, index % 3), 1, true }));
    }

    const auto hostCopy = throughHostText (document.save());
    int shortened = 0;
    for (const auto& note : hostCopy.getChildWithName ("NOTES"))
        shortened += (double) note["end"] - (double) note["start"] < limits::minNoteSeconds ? 1 : 0;
    std::cout << "lengths below the minimum after the text form: " << shortened << " of " << noteCount << std::endl;
    EXPECT_GT (shortened, noteCount / 20); // the fixture does reach the rounding it is about

    ManualDocument loaded;
    const auto result = loaded.load (hostCopy);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (savedText (loaded), savedText (document));

    // The document read back stays editable: its stored lengths do not make every timing edit fail.
    EXPECT_TRUE (loaded.timingIsValid (loaded.getNotes()));
    EXPECT_TRUE (loaded.moveTiming ({ 1 }, -0.01));
}

TEST (ManualDocumentRoundTrip, ValuesAHairFromTheirDefaultReadBackAsStored)
{
    // A ValueTree keeps its old double when the new one is within machine epsilon of it; the
    // reader sets values over the defaults of a new note, and must not drop such differences.
    BoundDocument bound;
    auto archive = bound.document.save();
    auto note = archive.getChildWithName ("NOTES").getChild (1);
    const auto replace = [&note] (const char* property, double value)
    {
        note.removeProperty (property, nullptr);
        note.setProperty (property, value, nullptr);
    };
    replace ("timeOffset", -5.551115123125783e-17); // what start + offset arithmetic leaves
    replace ("durationScale", std::nextafter (1.0, 2.0));
    replace ("glide", std::nextafter (0.04, 1.0));
    replace ("confidence", 1.0e-17);

    ManualDocument direct;
    ASSERT_TRUE (direct.load (archive).wasOk());
    EXPECT_EQ (direct.getNote (1).timeOffset, -5.551115123125783e-17);
    EXPECT_EQ (direct.getNote (1).durationScale, std::nextafter (1.0, 2.0));
    EXPECT_EQ (direct.getNote (1).glide, std::nextafter (0.04, 1.0));
    EXPECT_EQ (direct.getNote (1).confidence, 1.0e-17f);

    ManualDocument loaded;
    const auto result = loaded.load (throughHostText (archive));
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (loaded.getNote (1).timeOffset, -5.551115123125783e-17);
    EXPECT_EQ (savedText (loaded), savedText (direct));
}

//==============================================================================
// Random edit sequences. Each trial binds a random sung take, runs rounds of random edits
// (every operation, with values at and around every limit), and after each round sends the
// archive through the host's text, loads it into a fresh document and requires the same
// saved form; the next round edits the document that was read back.

/** A sung take of voiced passages (some with a quick step in pitch), breaths and joins. */
struct RandomTake
{
    SourceAsset source;
    std::shared_ptr<const Analysis> analysis;
};

RandomTake randomTake (std::mt19937& random)
{
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    test::FrameBuilder frames;
    std::vector<DetectedNote> notes;

    while (frames.frames.size() < 1200) // 6 s
    {
        if (unit (random) < 0.15)
        {
            frames.add (0.0f, 10 + (int) (30 * unit (random)));
            continue;
        }

        const auto first = frames.frames.size();
        const float pitch = 48.0f + (float) (int) (30 * unit (random)) + (float) (0.4 * unit (random) - 0.2);
        const int count = 30 + (int) (90 * unit (random));
        if (unit (random) < 0.3)
            frames.add (pitch, count / 2).ramp (pitch, pitch + 3.0f, 4).add (pitch + 3.0f, count / 2);
        else
            frames.add (pitch, count);

        const auto level = (float) (-36.0 + 24.0 * unit (random));
        for (auto index = first; index < frames.frames.size(); ++index)
            frames.frames[index].levelDb = level;
        notes.push_back ({ frames.time (first), frames.time (frames.frames.size()), pitch, 0.9f });
    }

    RandomTake take;
    take.source = test::tenSecondTake();
    take.source.length = (juce::int64) (frames.time (frames.frames.size()) * take.source.sampleRate) - 7;
    const double duration = take.source.durationSeconds();
    while (! notes.empty() && notes.back().end > duration)
        notes.pop_back();

    auto analysis = std::make_shared<Analysis>();
    analysis->sampleRate = take.source.sampleRate;
    analysis->hopSeconds = test::FrameBuilder::hop;
    analysis->duration = duration;
    analysis->frames = std::move (frames.frames);
    analysis->notes = std::move (notes);
    take.analysis = analysis;
    return take;
}

/** Draws the arguments of random edits: ids of the document, and values at, just past and
    within the limits. */
struct EditDice
{
    std::mt19937& random;
    ManualDocument& document;

    double unit() { return std::uniform_real_distribution<double> (0.0, 1.0) (random); }
    int below (int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int> (0, n - 1) (random); }
    bool chance (double p) { return unit() < p; }
    double between (double low, double high) { return low + (high - low) * unit(); }

    std::vector<Note> notes() { return document.getNotes(); }

    /** A note's index, or -1 for an empty document. */
    int index() { return document.notes.getNumChildren() == 0 ? -1 : below (document.notes.getNumChildren()); }

    /** Runs an edit of a random note, given every note and that note's index; false for an empty document. */
    bool onSomeNote (const std::function<bool (const std::vector<Note>&, size_t)>& edit)
    {
        const int i = index();
        return i >= 0 && edit (notes(), (size_t) i);
    }

    juce::int64 id()
    {
        const int i = index();
        return i < 0 || chance (0.03) ? 987654 : document.getNote (i).id;
    }

    std::vector<juce::int64> ids()
    {
        std::vector<juce::int64> list;
        for (int count = 1 + below (3); --count >= 0;)
            list.push_back (id());
        return list;
    }

    /** Neighbours from a random note on, for joins. */
    std::vector<juce::int64> run()
    {
        const auto list = notes();
        if (list.size() < 2)
            return ids();
        const auto first = (size_t) below ((int) list.size() - 1);
        std::vector<juce::int64> result;
        for (size_t i = first; i < std::min (list.size(), first + 2 + (size_t) below (2)); ++i)
            result.push_back (list[i].id);
        return result;
    }

    /** A value at one of the limits, a step past or inside it, inside the range, or far outside. */
    double near (double low, double high)
    {
        switch (below (7))
        {
            case 0: return low;
            case 1: return high;
            case 2: return stepped (low, -1 - below (3));
            case 3: return stepped (high, 1 + below (3));
            case 4: return stepped (high, -1 - below (3));
            case 5: return between (low - 0.5 * (high - low), high + 0.5 * (high - low));
            default: return between (low, high);
        }
    }

    /** A length at the minimum (a few steps either way) or an ordinary one. */
    double end (double start, double minimum, double ordinary)
    {
        return chance (0.6) ? shortestEnd (start, minimum, below (4) - 1) : start + ordinary;
    }

    double duration() { return document.source.durationSeconds(); }
};

double playbackStartOf (const Note& note)
{
    return note.start + note.timeOffset;
}

double playbackEndOf (const Note& note)
{
    return playbackStartOf (note) + (note.end - note.start) * note.durationScale;
}

struct Edit
{
    const char* name;
    std::function<bool (EditDice&)> run;
};

std::vector<Edit> everyEdit()
{
    return {
        { "transpose", [] (EditDice& d) { return d.document.transpose (d.ids(), d.near (-33.0, 33.0)); } },
        { "snapToScale",
          [] (EditDice& d) { return d.document.snapToScale (d.ids(), dsp::ScaleQuantizer { d.below (12), d.below (7), 0x0AB5 }); } },
        { "applyPitchMacro",
          [] (EditDice& d)
          {
              const double amounts[] = { -1.0, 0.0, 0.5, 1.0, d.unit() };
              const dsp::ScaleQuantizer scale { d.below (12), 1, 0x0FFF };
              return d.document.applyPitchMacro (d.ids(), amounts[d.below (5)], amounts[d.below (5)],
                                                 d.chance (0.5) ? &scale : nullptr, d.chance (0.5));
          } },
        { "restorePitch", [] (EditDice& d) { return d.document.restorePitch (d.ids()); } },
        { "restoreDrift", [] (EditDice& d) { return d.document.restoreDrift (d.ids()); } },
        { "restoreFades", [] (EditDice& d) { return d.document.restoreFades (d.ids()); } },
        { "restoreGain", [] (EditDice& d) { return d.document.restoreGain (d.ids()); } },
        { "setShape",
          [] (EditDice& d)
          {
              const auto shape = ManualDocument::allShapes[(size_t) d.below (11)];
              const auto [low, high] = ManualDocument::shapeRange (shape);
              return d.document.setShape (d.ids(), shape, d.near (low, high));
          } },
        { "adjustShape",
          [] (EditDice& d)
          {
              const auto shape = ManualDocument::allShapes[(size_t) d.below (11)];
              const auto [low, high] = ManualDocument::shapeRange (shape);
              return d.document.adjustShape (d.ids(), shape, d.near (-(high - low), high - low));
          } },
        { "adjustGain", [] (EditDice& d) { return d.document.adjustGain (d.ids(), d.near (-90.0, 90.0)); } },
        { "levelNotes",
          [] (EditDice& d)
          {
              const double amounts[] = { -1.0, 0.0, 1.0, d.unit() };
              std::vector<juce::int64> all;
              for (const auto& note : d.notes())
                  if (d.chance (0.5))
                      all.push_back (note.id);
              return d.document.levelNotes (all, amounts[d.below (4)], amounts[d.below (4)]);
          } },
        { "setOctaveFix", [] (EditDice& d) { return d.document.setOctaveFix (d.ids(), d.below (7) - 3); } },
        { "setRegionEdit",
          [] (EditDice& d)
          {
              const double start = d.chance (0.2) ? d.duration() - 0.005 : d.between (0.0, d.duration());
              double end = d.end (start, limits::minRegionSeconds, d.between (0.01, 0.5));
              if (d.chance (0.2))
                  end = d.duration();
              return d.document.setRegionEdit ({ start, end, (std::uint8_t) d.below (5), d.chance (0.5) });
          } },
        { "vocalHandling", // as the roll writes it
          [] (EditDice& d)
          {
              d.document.undoManager.beginNewTransaction ("Vocal handling");
              d.document.regionEdits.setProperty ("vocal", d.chance (0.5), &d.document.undoManager);
              return true;
          } },
        { "setAutoTune",
          [] (EditDice& d)
          {
              d.document.setAutoTune ({ d.near (0.0, 100.0), d.near (0.0, 200.0), d.near (0.0, 100.0),
                                        d.below (14) - 1, d.below (9) - 1, d.below (0x2000) });
              return true;
          } },
        { "setTiming",
          [] (EditDice& d)
          {
              return d.onSomeNote ([&d] (const std::vector<Note>& list, size_t i)
              {
                  const auto& note = list[i];
                  double start = playbackStartOf (note) + d.between (-0.2, 0.2);
                  if (i > 0 && d.chance (0.5))
                      start = playbackEndOf (list[i - 1]) - (d.chance (0.5) ? 0.0 : 5.0e-9);
                  double end = d.end (start, limits::minNoteSeconds, (note.end - note.start) * d.near (0.5, 2.0));
                  if (d.chance (0.15))
                      end = d.duration();
                  return d.document.setTiming (note.id, start, end);
              });
          } },
        { "moveTiming",
          [] (EditDice& d) { return d.document.moveTiming (d.ids(), d.chance (0.5) ? d.between (-0.05, 0.05) : d.between (-3.0, 3.0)); } },
        { "restoreTiming", [] (EditDice& d) { return d.document.restoreTiming (d.ids()); } },
        { "setTimeHandles",
          [] (EditDice& d)
          {
              const auto id = d.id();
              const auto note = d.document.findNote (id);
              std::vector<ManualDocument::TimeHandle> handles = note ? note->handles : std::vector<ManualDocument::TimeHandle> {};
              if (note && ! handles.empty() && d.chance (0.5))
              {
                  // Push one handle to an end of the range it may move in.
                  const auto index = (size_t) d.below ((int) handles.size());
                  const auto [lowest, highest] = ManualDocument::handleRange (*note, index);
                  handles[index].playback = d.chance (0.5) ? lowest : highest;
              }
              else
              {
                  handles.clear();
                  double source = 0.0, playback = 0.0;
                  for (int count = d.below (4); --count >= 0;)
                  {
                      const double step = d.chance (0.3) ? limits::minMapStep : d.between (0.05, 0.3);
                      source += step;
                      playback += step * d.between (0.5, 1.5);
                      handles.push_back ({ source, playback });
                  }
              }
              return d.document.setTimeHandles (id, handles);
          } },
        { "setAttackSpeed",
          [] (EditDice& d)
          {
              const auto id = d.id();
              const auto note = d.document.findNote (id);
              const auto [slowest, fastest] = note ? ManualDocument::attackLimits (*note) : std::make_pair (1.0, 1.0);
              const double speeds[] = { slowest, fastest, 0.5, 2.0, 1.0, d.between (0.4, 2.2) };
              return d.document.setAttackSpeed ({ id }, speeds[d.below (6)]);
          } },
        { "split",
          [] (EditDice& d)
          {
              const auto id = d.id();
              const auto note = d.document.findNote (id);
              if (! note)
                  return d.document.split (id, 1.0);
              const double points[] = { shortestEnd (note->start, limits::minNoteSeconds, d.below (3)),
                                        stepped (note->end - limits::minNoteSeconds, -d.below (3)),
                                        d.between (note->start, note->end) };
              return d.document.split (id, points[d.below (3)]);
          } },
        { "separateRapidMovements",
          [] (EditDice& d) { return d.document.separateRapidMovements (d.ids(), d.between (0.2, 3.0), d.between (0.0, 0.2)); } },
        { "setHardSeparation", [] (EditDice& d) { return d.document.setHardSeparation (d.ids(), d.chance (0.6)); } },
        { "joinNeighbours", [] (EditDice& d) { return d.document.joinNeighbours (d.run()); } },
        { "setBounds",
          [] (EditDice& d)
          {
              return d.onSomeNote ([&d] (const std::vector<Note>& list, size_t i)
              {
                  const auto& note = list[i];
                  const double previousEnd = i > 0 ? list[i - 1].end : 0.0;
                  const double nextStart = i + 1 < list.size() ? list[i + 1].start : d.duration();
                  const double start = d.chance (0.4) ? previousEnd : d.between (note.start - 0.05, note.start + 0.05);
                  double end = d.end (start, limits::minNoteSeconds, note.end - start);
                  if (d.chance (0.3))
                      end = nextStart;
                  return d.document.setBounds (note.id, start, end);
              });
          } },
        { "addNote",
          [] (EditDice& d)
          {
              if (const auto span = d.document.missedNoteAt (d.between (0.0, d.duration())))
              {
                  const double start = span->first;
                  const double end = d.chance (0.5) ? span->second : shortestEnd (start, limits::minNoteSeconds, d.below (3));
                  return d.document.addNote (start, end).has_value();
              }
              return false;
          } },
        { "undo", [] (EditDice& d) { return d.document.undoManager.undo(); } },
        { "redo", [] (EditDice& d) { return d.document.undoManager.redo(); } },
        { "experimentalSetting",
          [] (EditDice& d)
          {
              setExperimentalAlgorithms (d.chance (0.5));
              return true;
          } },
    };
}

/** The algorithm record a take starts with: asked for, or chosen by a classification. */
void chooseAlgorithm (ManualDocument& document, std::mt19937& random)
{
    const auto& kinds = concreteAlgorithms();
    const auto pick = [&] { return kinds[std::uniform_int_distribution<size_t> (0, kinds.size() - 1) (random)]; };
    const bool automatic = random() % 2 == 0;
    document.algorithmState.requested = automatic ? AlgorithmKind::automatic : pick();
    if (automatic || random() % 2 == 0)
        document.setClassification (pick(), pick(), random() % 2 == 0, (float) (random() % 1000) / 999.0f,
                                    { "reason one", "reason & <two>" });
}

TEST (ManualDocumentRoundTrip, RandomEditsAlwaysReadBackFromTheHostsText)
{
    constexpr unsigned seed = 2026121620;
    constexpr int trials = 40;
    constexpr int rounds = 3;
    constexpr int editsPerRound = 40;
    std::cout << "random edits seed " << seed << std::endl;
    ExperimentalSetting restore;

    const auto edits = everyEdit();
    std::map<std::string, int> carriedOut;

    for (int trial = 0; trial < trials; ++trial)
    {
        SCOPED_TRACE ("trial " + std::to_string (trial) + " of seed " + std::to_string (seed));
        std::mt19937 random (seed + (unsigned) trial);
        setExperimentalAlgorithms (random() % 2 == 0);

        const auto take = randomTake (random);
        auto document = std::make_unique<ManualDocument>();
        document->setSource (take.source);
        chooseAlgorithm (*document, random);
        document->setAnalysis (take.analysis);

        for (int round = 0; round < rounds; ++round)
        {
            EditDice dice { random, *document };
            std::vector<const char*> sequence;
            for (int step = 0; step < editsPerRound; ++step)
            {
                const auto& edit = edits[(size_t) dice.below ((int) edits.size())];
                dice.document.mergeEdits = dice.chance (0.2);
                if (edit.run (dice))
                    ++carriedOut[edit.name];
                sequence.push_back (edit.name);
            }
            document->mergeEdits = false;

            const auto expected = savedText (*document);
            auto loaded = std::make_unique<ManualDocument>();
            const auto result = loaded->load (throughHostText (document->save()));
            if (! result.wasOk())
            {
                juce::String names;
                for (const auto* name : sequence)
                    names << name << " ";
                FAIL() << "round " << round << ": " << result.getErrorMessage() << "\nafter: " << names
                       << "\n" << expected;
            }
            ASSERT_EQ (savedText (*loaded), expected) << "round " << round;

            // Read back, the document is as editable as it was.
            EXPECT_EQ (loaded->timingIsValid (loaded->getNotes()), document->timingIsValid (document->getNotes()))
                << "round " << round;

            // The session binds the take's analysis again after a load; editing goes on there.
            loaded->setAnalysis (take.analysis);
            document = std::move (loaded);
        }
    }

    // Every edit must have done something somewhere, or the sequences test less than they claim.
    for (const auto& edit : edits)
    {
        std::cout << edit.name << " " << carriedOut[edit.name] << "  ";
        EXPECT_GT (carriedOut[edit.name], 0) << edit.name;
    }
    std::cout << std::endl;
}
} // namespace
} // namespace kelmora::manual
