/*
 * Checks the workspace's algorithm menu by flattening it to text lines and comparing them with
 * expected rows, then by choosing items and looking at the session. Most tests write a
 * classification straight into the document with classify instead of running an analysis; one
 * loads a real take and lets the analysis run again. Questions and stored settings are collected
 * by the harness, so a test can inspect a confirmation before answering it. The menu is built anew
 * for each look, since its rows and ticks follow the session's state.
 */
#include "ui/workspace/ManualWorkspace.h"

#include "../roll/LoadedTake.h"
#include "CommandHarness.h"
#include "MenuTable.h"

#include <gtest/gtest.h>

using namespace kelmora::test;
using kelmora::manual::AlgorithmKind;
using kelmora::manual::ManualSession;
using Lines = std::vector<std::string>;

namespace
{
/** Turns the experimental algorithms on or off for one scope. */
struct ExperimentalSetting
{
    // The member initializer runs before the constructor body, so this holds the old value by the
    // time the body changes it. The destructor puts it back, which keeps one test's choice from
    // reaching the next.
    bool before = kelmora::manual::experimentalAlgorithmsEnabled();
    explicit ExperimentalSetting (bool on) { kelmora::manual::setExperimentalAlgorithms (on); }
    ~ExperimentalSetting() { kelmora::manual::setExperimentalAlgorithms (before); }
};

// Sets what an analysis would have found, but leaves the requested kind alone; a test that needs
// an explicit request sets it separately.
void classify (CommandHarness& h, AlgorithmKind detected, AlgorithmKind choice, float confidence, bool review,
               juce::StringArray reasons = {})
{
    auto& state = h.session.document.algorithmState;
    state.classified = true;
    state.detected = detected;
    state.choice = choice;
    state.confidence = confidence;
    state.review = review;
    state.reasons = reasons;
}

// The em dash spelled as its UTF-8 bytes, so the expected text does not depend on how the compiler
// reads the source file.
const std::string dash = "\xe2\x80\x94";

// The six kinds in menu order. Only the last two depend on the setting: when it is off they gain
// the "(off) " prefix and the suffix that points to Settings; when it is on they have no prefix
// and a plain "(experimental)".
Lines concreteRows (bool experimental)
{
    const auto chord = experimental ? std::string (" (experimental)") : std::string (" (experimental: turn on in Settings)");
    const auto off = experimental ? std::string() : std::string ("(off) ");
    return { "General " + dash + " Mixes, loops, complex audio",
             "Rhythmic " + dash + " Drum loops, claps, hi-hats",
             "Tuned Rhythm " + dash + " 808s, tonal toms, tabla",
             "Solo Melody " + dash + " Lead vocals, speech, bass, flute",
             off + "Poly Sustain " + dash + " Organ, legato strings, pads" + chord,
             off + "Poly Attack " + dash + " Piano, plucked guitar" + chord };
}

// The end of the menu, the same with the setting off or on: the two Poly kinds are not offered as
// a default. RestoreEarlierEditsOnlyWithSetAsideEdits also uses its seven lines to count back from
// the end.
const Lines defaults { "---", "> Default for new sources", "  [x] Automatic", "  General", "  Rhythmic",
                       "  Tuned Rhythm", "  Solo Melody" };

Lines join (std::initializer_list<Lines> parts)
{
    Lines all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}
} // namespace

// The whole menu for an unclassified and a classified take, with the experimental setting off and on.
TEST (WorkspaceAlgorithmMenu, SectionsSuffixesAndTheDetectedSection)
{
    for (const bool experimental : { false, true })
    {
        SCOPED_TRACE (experimental);
        ExperimentalSetting setting (experimental);
        CommandHarness h;
        EXPECT_EQ (menuLines (h.workspace->algorithmMenu()),
                   join ({ { "# Algorithm for this source", "[x] Automatic" }, concreteRows (experimental), defaults }));

        // 0.874 must appear as 87 %. The reasons follow the header as "(off)" lines, and there is
        // no review line because review is false.
        classify (h, AlgorithmKind::soloMelody, AlgorithmKind::soloMelody, 0.874f, false, { "Steady pitch", "One voice" });
        EXPECT_EQ (menuLines (h.workspace->algorithmMenu()),
                   join ({ { "# Algorithm for this source", "[x] Automatic (using Solo Melody)" }, concreteRows (experimental),
                           { "# Detected Solo Melody (87 %)", "(off) Steady pitch", "(off) One voice" }, defaults }));
    }
}

// The review line words the classification; a requested kind is ticked in place of Automatic.
TEST (WorkspaceAlgorithmMenu, ReviewLineAndTicks)
{
    struct Case
    {
        const char* name;
        // detected is what the analysis heard and choice is what Automatic uses; requested
        // overrides choice unless it is automatic. In the last case Solo Melody is both detected
        // and chosen, yet the menu says "using Rhythmic".
        AlgorithmKind detected, choice, requested;
        float confidence;
        // ticked stays empty where Automatic itself carries the tick, as first already covers
        // that.
        std::string first, ticked, detectedHeader, review;
    };
    const Case cases[] = {
        { "unsure rhythmic", AlgorithmKind::rhythmic, AlgorithmKind::general, AlgorithmKind::automatic, 0.4f,
          "[x] Automatic (using General)", "", "# Detected Rhythmic (40 %)",
          "(off) Not sure (40 %): likely Rhythmic, edited as General to be safe - review suggested algorithm" },
        { "unbuilt chord kind", AlgorithmKind::polySustain, AlgorithmKind::general, AlgorithmKind::automatic, 0.7f,
          "[x] Automatic (using General)", "", "# Detected Poly Sustain (70 %)",
          "(off) Detected Poly Sustain, whose per-note editing is not built: edited as General regions - review suggested algorithm" },
        { "explicit request", AlgorithmKind::soloMelody, AlgorithmKind::soloMelody, AlgorithmKind::rhythmic, 0.9f,
          "Automatic (using Rhythmic)", "[x] Rhythmic " + dash + " Drum loops, claps, hi-hats", "# Detected Solo Melody (90 %)",
          "(off) Not sure (90 %): likely Solo Melody, edited as Rhythmic to be safe - review suggested algorithm" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ExperimentalSetting setting (false);
        CommandHarness h;
        classify (h, c.detected, c.choice, c.confidence, true);
        h.session.document.algorithmState.requested = c.requested;
        const auto lines = menuLines (h.workspace->algorithmMenu());
        EXPECT_EQ (lines[1], c.first);
        if (! c.ticked.empty())
        {
            EXPECT_NE (std::find (lines.begin(), lines.end(), c.ticked), lines.end());
        }
        EXPECT_EQ (lines[8], c.detectedHeader);
        EXPECT_EQ (lines[9], c.review);
    }
}

// "Restore earlier edits" is listed only while edits are set aside.
TEST (WorkspaceAlgorithmMenu, RestoreEarlierEditsOnlyWithSetAsideEdits)
{
    CommandHarness h;
    const auto has = [&] (const Lines& lines) { return std::find (lines.begin(), lines.end(), "Restore earlier edits") != lines.end(); };
    EXPECT_FALSE (has (menuLines (h.workspace->algorithmMenu())));
    // An empty tree with a type already counts as valid, which is enough to make the item appear.
    h.session.replacedEdits = juce::ValueTree ("MANUAL");
    const auto lines = menuLines (h.workspace->algorithmMenu());
    ASSERT_TRUE (has (lines));
    // Counted from the end: the seven default lines come last, this item stands just before them,
    // and a separator stands before the item.
    EXPECT_EQ (lines[lines.size() - defaults.size() - 1], "Restore earlier edits");
    EXPECT_EQ (lines[lines.size() - defaults.size() - 2], "---");
    chooseItem (h.workspace->algorithmMenu(), "Restore earlier edits");
}

// A request that keeps the kind in use is made at once, even over edits; one that changes it over edits asks.
TEST (WorkspaceAlgorithmMenu, ChangeAsksOnlyWhenEditsWouldBeSetAside)
{
    {
        CommandHarness h;
        h.transposeNote (h.addNote (1.0, 2.0, 60.0f), 1.0);
        classify (h, AlgorithmKind::soloMelody, AlgorithmKind::soloMelody, 0.9f, false);
        // Automatic already resolves to Solo Melody, so asking for it by name changes only the
        // request and not the kind in use. Going back to Automatic below is the same in reverse.
        chooseItem (h.workspace->algorithmMenu(), "Solo Melody " + dash + " Lead vocals, speech, bass, flute");
        EXPECT_TRUE (h.questions.empty());
        EXPECT_EQ (h.session.document.algorithmState.requested, AlgorithmKind::soloMelody);
        chooseItem (h.workspace->algorithmMenu(), "Automatic (using Solo Melody)");
        EXPECT_TRUE (h.questions.empty());
        EXPECT_EQ (h.session.document.algorithmState.requested, AlgorithmKind::automatic);
    }
    {
        CommandHarness h (0.0); // no take: nothing to set aside
        classify (h, AlgorithmKind::soloMelody, AlgorithmKind::soloMelody, 0.9f, false);
        // This does change the kind, from Solo Melody to General, so the missing question is due
        // to there being no edits.
        h.workspace->changeAlgorithm (AlgorithmKind::general);
        EXPECT_TRUE (h.questions.empty());
    }
}

// Over edits, "Change algorithm?" names the new kind; only the first button requests it, and the answer
// acts on the session as it is when it arrives (here the analysis meanwhile settled on General).
TEST (WorkspaceAlgorithmMenu, ChangeConfirmationAnsweredBothWays)
{
    for (const int answer : { 0, 1 })
    {
        SCOPED_TRACE (answer);
        CommandHarness h;
        h.transposeNote (h.addNote (1.0, 2.0, 60.0f), 1.0);
        classify (h, AlgorithmKind::soloMelody, AlgorithmKind::soloMelody, 0.9f, false);
        chooseItem (h.workspace->algorithmMenu(), "General " + dash + " Mixes, loops, complex audio");
        ASSERT_EQ (h.questions.size(), 1u);
        EXPECT_EQ (h.questions[0].title, "Change algorithm?");
        EXPECT_EQ (h.questions[0].message,
                   "Changing to General analyses this source again, so the current edits will not apply to the new "
                   "notes. They are kept: \"Restore earlier edits\" in this menu brings them back (with their algorithm).");
        EXPECT_EQ (h.questions[0].okText, "Change and keep edits aside");
        // Choosing the item only asks; the request must stay as it was until the answer arrives.
        EXPECT_EQ (h.session.document.algorithmState.requested, AlgorithmKind::automatic);

        // General is now in use even without a request. Confirming must still record it as an
        // explicit request, and cancelling must leave the request automatic.
        h.session.document.algorithmState.choice = AlgorithmKind::general;
        h.answer (answer);
        EXPECT_EQ (h.session.document.algorithmState.requested, answer == 1 ? AlgorithmKind::general : AlgorithmKind::automatic);
    }
}

// On a loaded, edited take the first button analyses the take again with the other engine: the edits
// go aside at once and the new notes carry the request; "Cancel" leaves the take as it was.
TEST (WorkspaceAlgorithmMenu, ChangeConfirmedOverEditsAnalysesTheTakeAgain)
{
    for (const int answer : { 0, 1 })
    {
        SCOPED_TRACE (answer);
        const LoadedTake take;
        CommandHarness h (0.0);
        auto& session = h.session;
        ASSERT_TRUE (take.loadInto (session));
        const auto notes = session.document.getNotes();
        ASSERT_FALSE (notes.empty());
        h.transposeNote (notes.front().id, 2.0);
        // The edited state serves both answers: after Cancel the document must still equal it, and
        // after confirming the edits set aside must.
        const auto edited = session.document.save();
        // Picks a kind other than the one the analysis applied, so the change always asks,
        // whatever the analysis settled on.
        const auto other = session.document.appliedAlgorithm() == AlgorithmKind::general ? AlgorithmKind::soloMelody
                                                                                          : AlgorithmKind::general;

        h.workspace->changeAlgorithm (other);
        ASSERT_EQ (h.questions.size(), 1u);
        h.answer (answer);
        if (answer == 0)
        {
            EXPECT_EQ (session.analysisJob, nullptr);
            EXPECT_EQ (session.state, ManualSession::State::ready);
            EXPECT_FALSE (session.replacedEdits.isValid());
            EXPECT_TRUE (session.document.save().isEquivalentTo (edited));
            continue;
        }
        // Checked before any pumping: the edits must be set aside as the new analysis starts, not
        // when it finishes.
        EXPECT_NE (session.analysisJob, nullptr);
        EXPECT_EQ (session.state, ManualSession::State::analysing);
        EXPECT_TRUE (session.replacedEdits.isEquivalentTo (edited));

        ASSERT_TRUE (pumpUntil (session, [&] { return settled (session); })) << session.statusMessage;
        EXPECT_EQ (session.state, ManualSession::State::ready);
        EXPECT_EQ (session.document.algorithmState.requested, other);
        EXPECT_EQ (session.document.appliedAlgorithm(), other);
        // The new notes start unedited while the old edits stay available for restoring.
        EXPECT_FALSE (session.hasManualEdits());
        EXPECT_TRUE (session.replacedEdits.isEquivalentTo (edited));
    }
}

// The default submenu stores the kind's id and ticks it next time; an unusable kind falls back to automatic.
TEST (WorkspaceAlgorithmMenu, DefaultForNewSourcesIsStoredAndTicked)
{
    struct Case
    {
        const char* item;
        AlgorithmKind kind;
        const char* id;
    };
    // Automatic comes last so that choosing it has to change a stored Solo Melody back; as the
    // first case it would match the initial default.
    const Case cases[] = { { "General", AlgorithmKind::general, "general" },
                           { "Rhythmic", AlgorithmKind::rhythmic, "rhythmic" },
                           { "Tuned Rhythm", AlgorithmKind::tunedRhythm, "tunedRhythm" },
                           { "Solo Melody", AlgorithmKind::soloMelody, "soloMelody" },
                           { "Automatic", AlgorithmKind::automatic, "automatic" } };
    ExperimentalSetting setting (false);
    CommandHarness h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        // Cleared for each choice, so the count below proves that one choice stores exactly one
        // setting.
        h.settings.clear();
        chooseItem (subMenu (h.workspace->algorithmMenu(), "Default for new sources"), c.item);
        EXPECT_EQ (h.session.defaultAlgorithm, c.kind);
        ASSERT_EQ (h.settings.size(), 1u);
        EXPECT_EQ (h.settings[0].first, "defaultAlgorithm");
        EXPECT_EQ (h.settings[0].second.toString(), c.id);
        const auto lines = menuLines (h.workspace->algorithmMenu());
        // The two leading spaces mark a submenu row. Without them, "[x] Automatic" would also
        // match the row at the top of the menu.
        EXPECT_NE (std::find (lines.begin(), lines.end(), "  [x] " + std::string (c.item)), lines.end());
    }

    // Starts from General so that the fallback is a visible change. Poly Sustain is unusable here
    // because the experimental setting is off.
    h.session.defaultAlgorithm = AlgorithmKind::general;
    h.workspace->setDefaultAlgorithm (AlgorithmKind::polySustain);
    EXPECT_EQ (h.session.defaultAlgorithm, AlgorithmKind::automatic);
}
