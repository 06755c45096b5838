/*
 * Checks the warp that lets a recorded take follow another tempo. tempoWarpBetween matches the
 * take's map and the chosen map beat by beat and returns pairs of warped time and take time, both
 * counted from the take's start, or nothing when no warp is needed. The session tests then check
 * when ManualSession applies such a warp and when a moved start asks for a new render. The last
 * tests cover the session's cached unvoiced regions, which depend on the analysis, the region
 * edits and the algorithm kind.
 */
#include "manual/session/TempoWarp.h"

#include "manual/document/DocumentFixtures.h"
#include "manual/session/ManualSession.h"

#include <gtest/gtest.h>

namespace kelmora::manual
{
namespace
{
TempoMap mapOf (std::vector<TempoMap::Point> points)
{
    TempoMap map;
    map.points = std::move (points);
    return map;
}

// In these maps one second of the take holds two beats and one second of the choice holds one, so
// take time doubles when warped.
const TempoMap take120 = mapOf ({ { 0.0, 0.0 }, { 1.0, 2.0 } });
const TempoMap choice60 = mapOf ({ { 0.0, 0.0 }, { 1.0, 1.0 } });

void expectPairs (const TempoWarp& warp, const std::vector<std::pair<double, double>>& pairs)
{
    // The size is asserted first, since the loop indexes both lists by the expected count.
    ASSERT_EQ (warp.map.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i)
    {
        EXPECT_NEAR (warp.map[i].first, pairs[i].first, 1e-12) << "pair " << i;
        EXPECT_NEAR (warp.map[i].second, pairs[i].second, 1e-12) << "pair " << i;
    }
}

TEST (TempoWarp, ATakeAt120FollowingAChoiceOf60BecomesTwiceAsLong)
{
    // The 2 s take holds 4 beats, which last 4 s at 60 bpm, hence the last pair { 4, 2 }. The
    // take's own point at 1 s is beat 2 and lands at 2 s.
    const auto warp = tempoWarpBetween (take120, choice60, 0.0, 2.0);
    ASSERT_TRUE (warp.has_value());
    EXPECT_EQ (warp->start, 0.0);
    // 0.5 s is where the take reaches the choice's beat 1; the last pair extends the take's only segment.
    expectPairs (*warp, { { 0, 0 }, { 1, 0.5 }, { 2, 1 }, { 4, 2 } });
}

TEST (TempoWarp, BreakpointsAreRelativeToTheTakesStartOnBothTimelines)
{
    // From 1 s on the timeline: the take's beat 2 is the choice's 2 s.
    const auto warp = tempoWarpBetween (take120, choice60, 1.0, 1.0);
    ASSERT_TRUE (warp.has_value());
    // The take ends at 2 s on its own timeline, which is beat 4 and the choice's 4 s. Measured
    // from the start at 2 s this gives { 2, 1 }; the choice's beat 1 lies before the start and
    // adds no pair.
    EXPECT_NEAR (warp->start, 2.0, 1e-12);
    expectPairs (*warp, { { 0, 0 }, { 2, 1 } });
}

TEST (TempoWarp, NoWarpWithoutTwoTemposOrLengthOrWhenTheyAgree)
{
    const TempoMap onePoint = mapOf ({ { 0.0, 0.0 } });
    EXPECT_FALSE (tempoWarpBetween (take120, take120, 0.0, 2.0).has_value()) << "identical maps";
    // 4 beats in 2 s are 120 bpm again, and extended back from beat 6 at 3 s the line passes
    // through beat 0 at 0 s, so both maps describe the same timeline.
    EXPECT_FALSE (tempoWarpBetween (take120, mapOf ({ { 3.0, 6.0 }, { 5.0, 10.0 } }), 0.5, 2.0).has_value())
        << "the same tempo given by other points";
    EXPECT_FALSE (tempoWarpBetween (onePoint, choice60, 0.0, 2.0).has_value());
    EXPECT_FALSE (tempoWarpBetween (take120, onePoint, 0.0, 2.0).has_value());
    EXPECT_FALSE (tempoWarpBetween (take120, choice60, 0.0, 0.0).has_value());
}

TEST (TempoWarp, BreakpointTimesCloserThanANanosecondMerge)
{
    // The take's points at 1 and 1 + 5e-10 s: one breakpoint, the first.
    const auto take = mapOf ({ { 0.0, 0.0 }, { 1.0, 2.0 }, { 1.0 + 5e-10, 2.0 + 1e-9 }, { 2.0, 4.0 } });
    // The two points are 0.5 ns apart in the take. Kept separately they would give a fifth pair
    // and fail the size check.
    const auto warp = tempoWarpBetween (take, choice60, 0.0, 2.0);
    ASSERT_TRUE (warp.has_value());
    expectPairs (*warp, { { 0, 0 }, { 1, 0.5 }, { 2, 1 }, { 4, 2 } });
}

//==============================================================================
/** A session whose take has both tempo maps, stretch on, 2 s long. */
void withWarpedTake (ManualSession& session)
{
    // The source comes first because both tempo sources below are set to the key of the take that
    // is then loaded.
    session.document.setSource (test::tenSecondTake());
    session.takeDuration.store (2.0);
    session.takeTempo = take120;
    session.takeTempoSource = session.takeKey();
    session.tempoChoice = choice60;
    session.tempoChoiceSource = session.takeKey();
    session.tempoChoiceStretch = true;
}

TEST (ManualSessionTempoWarp, AppliesOnlyToTheTakeItWasChosenForWithStretchOnOutsideHostRegions)
{
    struct Case
    {
        const char* name;
        void (*change) (ManualSession&);
        bool warps;
    };
    // Apart from the first, each row changes one condition of a session that does warp, so a
    // missing warp can be traced to that condition.
    const Case cases[] = {
        { "as chosen", [] (ManualSession&) {}, true },
        { "choice of another take", [] (ManualSession& s) { s.tempoChoiceSource = "other/0123456789abcdef"; }, false },
        { "take tempo of another take", [] (ManualSession& s) { s.takeTempoSource = "other/0123456789abcdef"; }, false },
        { "no choice source", [] (ManualSession& s) { s.tempoChoiceSource = {}; }, false },
        { "stretch off", [] (ManualSession& s) { s.tempoChoiceStretch = false; }, false },
        { "host region", [] (ManualSession& s) { s.hostRegionMode = true; }, false },
        { "no duration", [] (ManualSession& s) { s.takeDuration.store (0.0); }, false },
    };
    for (const auto& c : cases)
    {
        ManualSession session;
        withWarpedTake (session);
        c.change (session);
        EXPECT_EQ (session.getTempoWarp().has_value(), c.warps) << c.name;
    }
}

TEST (ManualSessionTempoWarp, MovingTheTimelineStartUnderAWarpRendersAgain)
{
    ManualSession session;
    withWarpedTake (session);
    session.setTimelineStart (1.0);
    // Under a warp the start decides which beats the take covers, so the rendered audio depends on
    // it. Without a warp the start is merely a position and the render stays valid.
    EXPECT_TRUE (session.renderDirty);

    ManualSession unwarped;
    unwarped.setTimelineStart (1.0);
    EXPECT_FALSE (unwarped.renderDirty);
}

//==============================================================================
std::shared_ptr<const UnvoicedAnalysis> breathAt (double start, double end)
{
    // Every call makes a new object, which the caching test relies on to present a changed
    // analysis.
    auto analysis = std::make_shared<UnvoicedAnalysis>();
    analysis->sampleRate = 44100.0;
    analysis->regions.push_back ({ start, end, (std::uint8_t) UnvoicedKind::breath, 0.9f });
    return analysis;
}

TEST (ManualSessionUnvoiced, CachedUntilTheAnalysisTheEditsOrTheVocalSwitchChange)
{
    ManualSession session;
    session.document.setSource (test::tenSecondTake());
    session.unvoicedAnalysis = breathAt (1.0, 1.3);

    const auto first = session.getUnvoiced();
    ASSERT_NE (first, nullptr);
    ASSERT_EQ (first->regions.size(), 1u);
    EXPECT_EQ (session.getUnvoiced(), first) << "a repaint without changes gets the same pointer";

    // The edit names the region by the same start, end and kind as the analysis; the last value
    // switches it off here and on again below.
    ASSERT_TRUE (session.document.setRegionEdit ({ 1.0, 1.3, (std::uint8_t) UnvoicedKind::breath, false }));
    const auto disabled = session.getUnvoiced();
    EXPECT_NE (disabled, first);
    EXPECT_TRUE (disabled == nullptr || disabled->regions.empty()) << "the disabled edit hides the region";

    ASSERT_TRUE (session.document.setRegionEdit ({ 1.0, 1.3, (std::uint8_t) UnvoicedKind::breath, true }));
    const auto enabled = session.getUnvoiced();
    ASSERT_NE (enabled, nullptr);
    EXPECT_EQ (enabled->regions.size(), 1u) << "toggling enabled recomputes";

    session.unvoicedAnalysis = breathAt (2.0, 2.3);
    EXPECT_NE (session.getUnvoiced(), enabled) << "a new analysis object";
}

TEST (ManualSessionUnvoiced, KindsWithoutUnvoicedHandlingGetNothing)
{
    ManualSession session;
    session.document.setSource (test::tenSecondTake());
    session.unvoicedAnalysis = breathAt (1.0, 1.3);
    // The same setup with the default kind yields a region in the test above, so the null result
    // comes from the kind alone.
    session.document.algorithmState.requested = AlgorithmKind::general;
    EXPECT_EQ (session.getUnvoiced(), nullptr);

    session.document.algorithmState.requested = AlgorithmKind::automatic;
    // The breath region is still there; with automatic requested, the kind in choice decides.
    session.document.algorithmState.choice = AlgorithmKind::rhythmic;
    EXPECT_EQ (session.getUnvoiced(), nullptr) << "automatic follows the choice";
}
} // namespace
} // namespace kelmora::manual
