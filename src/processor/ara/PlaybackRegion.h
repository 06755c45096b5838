#pragma once

namespace kelmora::ara
{
class AudioModification;

/**
    A host's playback region: where a stretch of an audio modification plays
    on the host timeline. The host binding implements it (over an ARA playback
    region); tests use fakes.

    The audio thread reads it while it holds the document controller's
    session lock for reading, so the binding changes a region's values only
    inside the controller's editing (beginEditing / endEditing).
*/
class PlaybackRegion
{
public:
    virtual ~PlaybackRegion() = default;

    /** Start on the host timeline, seconds. */
    virtual double getStartInPlaybackTime() const = 0;

    /** Length on the host timeline, seconds. */
    virtual double getDurationInPlaybackTime() const = 0;

    /** Position inside the modification (the take) heard at the start, seconds. */
    virtual double getStartInAudioModificationTime() const = 0;

    /** The modification whose Manual session the region plays; never null. */
    virtual AudioModification& getAudioModification() const = 0;
};
} // namespace kelmora::ara
