/*
 * Turns a host's reader into a finished take in three stages: decode the audio, digest it, then
 * analyse the pitch of its mono signal. Each stage works on the result of the one before, and a
 * failure in any of them returns null and drops the partial results.
 */
#include "processor/ara/ReadTake.h"

#include "manual/analysis/PitchAnalysis.h"
#include "manual/session/AudioBlockReader.h"
#include "manual/session/AudioFileImport.h"
#include "manual/session/ProgressMapping.h"

#include <algorithm>
#include <cmath>

namespace kelmora::ara
{
namespace
{
bool isReadable (const manual::SourceAsset& identity)
{
    // The rate is tested before the division that uses it. At 48000 Hz the limit of 1800 seconds
    // allows 86400000 samples.
    return (identity.channels == 1 || identity.channels == 2) && identity.length >= 1
           && identity.length <= manual::SourceAsset::maxLength && identity.sampleRate > 0.0
           && (double) identity.length / identity.sampleRate <= kLongestSourceSeconds;
}
} // namespace

std::shared_ptr<const DocumentController::Take> readTake (juce::AudioFormatReader* reader,
                                                          const manual::SourceAsset& identity,
                                                          const std::function<bool (float)>& progress)
{
    // This comes before the reader test, so an unsupported format gives an empty take even without
    // a reader.
    if (! isReadable (identity))
        return std::make_shared<const DocumentController::Take>();
    if (reader == nullptr)
        return nullptr;

    auto audio = std::make_shared<manual::ImportedAudio>();
    // The cast to int relies on the length limit that isReadable has checked.
    audio->audio.setSize (identity.channels, (int) identity.length);
    if (manual::readAudioBlocks (*reader, audio->audio, { progress, kReadProgressShare, false, identity.name }).failed())
        return nullptr;

    // Building the take asks about a cancel at the reading's end fraction.
    audio->asset = identity;
    if (! manual::digestDecodedAudio (*audio, manual::keepGoingAt (progress, kReadProgressShare)))
        return nullptr;

    // The last argument is a span, not an end: 0.3 + 0.7 brings the progress to 1.
    auto analysis = manual::analysePitch (audio->mono.data(), (std::int64_t) audio->mono.size(), identity.sampleRate,
                                          manual::AnalysisSettings {},
                                          manual::mappedProgress (progress, kReadProgressShare, 1.0f - kReadProgressShare));
    if (analysis == nullptr)
        return nullptr;

    auto take = std::make_shared<DocumentController::Take>();
    take->audio = std::move (audio);
    take->analysis = std::move (analysis);
    return take;
}
} // namespace kelmora::ara
