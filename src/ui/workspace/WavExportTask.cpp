/*
 * Exports the take in two steps: capture() gathers the snapshot, file and parameters from the
 * session, and run() later writes the file from those values alone. Without an audible live
 * correction the snapshot goes to exportWav() as it is; otherwise renderRefined() plays it through
 * a private player into one tile, which replaces the tiles in a copy of the snapshot.
 */
#include "ui/workspace/WavExportTask.h"

#include "manual/render/ManualPlayback.h"
#include "manual/render/PlaybackRegion.h"
#include "manual/render/RenderTile.h"
#include "manual/render/WavExport.h"
#include "manual/session/ManualSession.h"

#include <algorithm>

namespace kelmora::ui
{
namespace
{
    /** Below this correction amount (percent) the live correction changes nothing. */
    constexpr float bypassedAmount = 0.001f;

    /** The whole take as the player plays it with the live correction, as one tile from
        sample 0; null when the player refused a block (which would leave silence behind). */
    std::shared_ptr<const manual::RenderTile> renderRefined (const std::shared_ptr<const manual::RenderSnapshot>& snapshot,
                                                              const dsp::CorrectionParams& params)
    {
        const auto& base = *snapshot->base;
        const auto channels = base.getNumChannels();
        const auto length = base.getNumSamples();
        const auto rate = snapshot->sampleRate;

        manual::ManualPlayback playback;
        // The player needs the rate and the snapshot before its first render call.
        playback.prepare (rate);
        playback.publish (snapshot);

        auto tile = std::make_shared<manual::RenderTile>();
        tile->audio.setSize (channels, length);
        // setSize() does not promise cleared samples.
        tile->audio.clear();

        manual::PlaybackRegion wholeTake;
        wholeTake.duration = (double) length / rate;

        for (int position = 0; position < length; position += WavExportTask::refineBlock)
        {
            // The last block is shorter when the length is no multiple of 512: 1200 samples render
            // as 512, 512 and 176.
            const auto block = std::min (WavExportTask::refineBlock, length - position);
            float* out[] = { tile->audio.getWritePointer (0, position),
                             channels > 1 ? tile->audio.getWritePointer (1, position) : nullptr };
            if (! playback.render (out, channels, block, position, rate, wholeTake, true, &params, nullptr))
                return nullptr;
        }
        return tile;
    }
} // namespace

WavExportTask WavExportTask::capture (const manual::ManualSession& session, const juce::File& file,
                                      std::optional<dsp::CorrectionParams> params)
{
    const auto upToDate = session.state == manual::ManualSession::State::ready && ! session.renderDirty
                          && session.renderJob == nullptr && session.analysisJob == nullptr;
    // Given only when nothing is pending or running; while a job could still bring a newer render,
    // the null snapshot leads to the message to wait instead.
    if (upToDate && session.renderFailure.isNotEmpty())
        return { nullptr, file, std::move (params), session.renderFailure + ". Export again once an edit renders." };
    return { upToDate ? session.currentSnapshot : nullptr, file, std::move (params) };
}

juce::Result WavExportTask::run() const
{
    const auto target = file.withFileExtension ("wav");
    if (snapshot == nullptr)
        return juce::Result::fail (refusal.isNotEmpty() ? refusal
                                                        : "Wait for the latest edits to finish rendering before exporting");

    // Checked before renderRefined(), which dereferences the base and divides by the sample rate.
    const auto hasAudio = snapshot->base != nullptr && snapshot->base->getNumSamples() > 0
                          && snapshot->base->getNumChannels() > 0 && snapshot->sampleRate > 0.0;
    // Written as a negated "greater than" so that a NaN amount also takes the path without
    // correction.
    if (! params.has_value() || ! (params->correctionAmount > bypassedAmount) || ! hasAudio)
        return manual::exportWav (*snapshot, target); // (reports "Nothing to export" without audio)

    auto refined = renderRefined (snapshot, *params);
    if (refined == nullptr)
        return juce::Result::fail ("Cannot render the live correction");

    // The snapshot is shared and const, so the tile list is replaced in a copy and other holders
    // keep theirs.
    auto copy = *snapshot;
    copy.tiles = { std::move (refined) };
    return manual::exportWav (copy, target);
}
} // namespace kelmora::ui
