#pragma once

#include "manual/session/ImportedAudio.h"
#include "manual/session/TakeSource.h"
#include "manual/session/WaveformOverview.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelmora::manual
{
/**
    Turning an audio file into a take, and the take-level operations that the
    import, the host reader and the session share.

    Every function here is pure and may run on any thread. The variants that
    take `keepGoing` ask it (when it is set) about every 65536 samples, so
    that a job working on a 30-minute take still answers a cancel quickly;
    a false answer gives nothing.
*/

/** Longest take Manual mode accepts, in minutes. */
inline constexpr int maxImportMinutes = 30;

/**
    The signal the analyses read: a copy of a mono take; for stereo the mid
    (L + R) / 2, except that a take whose channels largely cancel gives its
    louder channel, and 2400-sample blocks where the side (L − R) / 2 clearly
    dominates take the side instead, ramped over 480 samples at the block
    edges. Channels beyond the second are ignored.
*/
std::vector<float> analysisMono (const juce::AudioBuffer<float>& audio);
std::optional<std::vector<float>> analysisMono (const juce::AudioBuffer<float>& audio,
                                                const std::function<bool()>& keepGoing);

/** The smallest and largest sample of each 256-sample block and the display peak. */
WaveformOverview makeOverview (const std::vector<float>& mono);
std::optional<WaveformOverview> makeOverview (const std::vector<float>& mono, const std::function<bool()>& keepGoing);

/**
    The content hash that identifies a take: 64-bit FNV-1a over the channel
    count, the sample count and every sample quantised to 24 bits (channel
    after channel), as 16 lower-case hexadecimal digits. Equal audio read from
    any format or file name gives the same text.
*/
juce::String hashAudio (const juce::AudioBuffer<float>& audio);
std::optional<juce::String> hashAudio (const juce::AudioBuffer<float>& audio, const std::function<bool()>& keepGoing);

/**
    Fills a decoded take's analysis signal, overview and content hash
    (`asset.hash`) from its audio, asking keepGoing between the steps and
    inside them; false, with the take partly filled, when it answers false.
    The hash is computed on a second thread beside the rest; keepGoing is
    asked from the calling thread only.
*/
bool digestDecodedAudio (ImportedAudio& take, const std::function<bool()>& keepGoing);

/**
    Opens the file and decodes its header as importAudioFile does, reading at
    most one sample: the same sentences for a missing file, an unreadable or
    unknown format (a 64-bit WAV named as such), anything but mono or stereo,
    a sample rate outside 8000..384000 Hz, no audio, a header that announces
    audio the file does not hold at all, and more than 30 minutes (of what
    the file holds, when its header announces more). Lets a user import
    refuse such a file before it replaces anything.
*/
juce::Result checkAudioFile (const juce::File& file);

/**
    Decodes a WAV, AIFF, FLAC or Ogg Vorbis file into a take with a fresh id,
    its analysis signal, overview and content hash. Refuses, with one sentence
    the user sees unchanged, a missing file, an unreadable or unknown format,
    anything but mono or stereo, no audio, more than 30 minutes, and samples
    that are not finite. A WAV or AIFF whose header announces more than the
    file holds gives the part it holds, and a decoder that runs out of file
    early gives what it decoded; either way the take says so in its
    `readWarning`, and nothing read at all is refused. A WAV or AIFF written
    through a pipe (a placeholder length, see StreamedAudioHeader) is what it
    holds, without a warning. `progress` (may be empty) is told 0 .. 0.1
    while the samples are read and answers false to cancel ("Import
    cancelled"), also while an Ogg file's pages are checked. A source held in
    memory is decoded from its bytes and named by its file.
    On success sets `take`; on failure leaves it alone.
*/
juce::Result importAudioFile (const TakeSource& file,
                              const std::function<bool (float)>& progress,
                              std::shared_ptr<const ImportedAudio>& take);
} // namespace kelmora::manual
