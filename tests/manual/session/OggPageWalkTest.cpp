#include "manual/session/OggPageWalk.h"

#include "manual/session/AudioFileFixtures.h"

#include <gtest/gtest.h>

namespace kelmora::manual
{
namespace OggPageWalkTest
{
using test::ScratchFolder;

// The walk reads the whole file: a long take on a slow disk must still answer a cancel.
TEST (OggPageWalk, AsksAboutItsCancelAsItGoesAndStopsWhenTold)
{
    ScratchFolder folder;
    juce::OggVorbisAudioFormat ogg;
    const double rate = 48000.0;
    const auto file = folder.file ("long.ogg");
    // Noise at the best quality: a few MiB, so that the walk has several slices to read.
    test::writeAudioFile (ogg, file, test::stereoPhrase (60 * 48000, rate, 4), rate, 16, ogg.getQualityOptions().size() - 1);
    // Asked once 64 KiB were read since the last question, at the next page: this file's pages
    // are a few KiB, so a question comes at least every 72 KiB.
    const auto slices = (int) (file.getSize() / (72 * 1024));
    ASSERT_GE (slices, 40) << file.getSize() << " bytes";

    int asked = 0;
    const auto whole = OggPageWalk::of (file, [&] { ++asked; return true; });
    EXPECT_FALSE (whole.cancelled);
    EXPECT_FALSE (whole.damaged);
    EXPECT_TRUE (whole.ended);
    EXPECT_GE (asked, slices) << "asked at least once per 72 KiB read";

    for (const int stopAt : { 1, 2, asked })
    {
        SCOPED_TRACE (stopAt);
        int questions = 0;
        const auto stopped = OggPageWalk::of (file, [&] { return ++questions < stopAt; });
        EXPECT_TRUE (stopped.cancelled);
        EXPECT_FALSE (stopped.damaged) << "a cancel is no damage";
        EXPECT_EQ (questions, stopAt) << "nothing more is asked once stopped";
    }
}
} // namespace OggPageWalkTest
} // namespace kelmora::manual
