#include "manual/session/AudioFileImport.h"

#include "manual/analysis/WorkMeter.h"
#include "manual/render/Fnv1a.h"
#include "manual/session/AudioBlockReader.h"
#include "manual/session/HugePages.h"
#include "manual/session/OggPageWalk.h"
#include "manual/session/ProgressMapping.h"
#include "manual/session/StreamedAudioHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kelmora::manual
{
namespace
{
// Samples handled between two questions to keepGoing: as many as a read block.
constexpr int chunkSamples = blockReadSamples;

constexpr int sideBlock = 2400; // blocks in which the side signal may take over
constexpr int sideRamp = 480;   // cross-fade at the start of a block whose weight changes

bool stillGoing (const std::function<bool()>& keepGoing)
{
    return ! keepGoing || keepGoing();
}

/** Calls body (start, end) over [0, count) in chunks, asking keepGoing before each; false when stopped. */
template <typename Body>
bool forEachChunk (int count, const std::function<bool()>& keepGoing, Body&& body)
{
    const WorkCount work;
    for (int start = 0; start < count; start += chunkSamples)
    {
        if (! stillGoing (keepGoing))
            return false;
        const int end = std::min (count, start + chunkSamples);
        body (start, end);
        work.samples (end - start);
    }
    return true;
}

bool copyChannel (const float* source, std::vector<float>& out, const std::function<bool()>& keepGoing)
{
    return forEachChunk ((int) out.size(), keepGoing,
                         [&] (int start, int end) { std::copy (source + start, source + end, out.begin() + start); });
}

/** The first pass over a stereo take: the mid signal, the energies of mid, left and right over
    the whole take, and the blocks whose side energy clearly dominates their mid energy. */
struct StereoPass
{
    double midEnergy = 0.0, leftEnergy = 0.0, rightEnergy = 0.0;
    std::vector<float> sideWeights; ///< 1 for a side-dominated block, else 0; empty when there is none
};

std::optional<StereoPass> midAndEnergies (const float* left, const float* right, int count, std::vector<float>& out,
                                          const std::function<bool()>& keepGoing)
{
    StereoPass pass;
    const WorkCount work;
    const int blocks = (count + sideBlock - 1) / sideBlock;
    pass.sideWeights.assign ((size_t) blocks, 0.0f);
    bool anySide = false;

    for (int b = 0; b < blocks; ++b)
    {
        if (b % (chunkSamples / sideBlock) == 0 && ! stillGoing (keepGoing))
            return std::nullopt;

        const int start = b * sideBlock;
        const int end = std::min (count, start + sideBlock);
        out.resize ((size_t) end); // grows as it is filled: a half-hour take is not cleared first
        work.samples (end - start);

        double blockMid = 0.0, blockSide = 0.0;
        for (int i = start; i < end; ++i)
        {
            const float mid = (left[i] + right[i]) * 0.5f;
            const float side = (left[i] - right[i]) * 0.5f;
            out[(size_t) i] = mid;
            pass.midEnergy += (double) mid * mid;
            pass.leftEnergy += (double) left[i] * left[i];
            pass.rightEnergy += (double) right[i] * right[i];
            blockMid += (double) mid * mid;
            blockSide += (double) side * side;
        }

        if (blockSide > 1.0e-10 && blockSide > 2.0 * blockMid)
        {
            pass.sideWeights[(size_t) b] = 1.0f;
            anySide = true;
        }
    }

    if (! anySide)
        pass.sideWeights.clear();
    return pass;
}

bool mixInSide (const float* left, const float* right, const std::vector<float>& weights, std::vector<float>& out,
                const std::function<bool()>& keepGoing)
{
    return forEachChunk ((int) out.size(), keepGoing,
                         [&] (int start, int end)
                         {
                             for (int k = start; k < end; ++k)
                             {
                                 const int b = k / sideBlock;
                                 const int offset = k - b * sideBlock;
                                 float w = weights[(size_t) b];
                                 if (b > 0 && offset < sideRamp)
                                 {
                                     const float previous = weights[(size_t) b - 1];
                                     w = previous + (float) offset * (w - previous) / (float) sideRamp;
                                 }
                                 if (w > 0.0f)
                                     out[(size_t) k] = (left[k] - right[k]) * (w * 0.5f) + (left[k] + right[k]) * ((1.0f - w) * 0.5f);
                             }
                         });
}

//==============================================================================
constexpr std::uint64_t takeHashStart = 0x14650fb0739d0383ull;

/** A sample as a 24-bit step count: clamped to ±1, nearest step, halves away from zero. */
std::int32_t quantised (float x)
{
    if (std::isnan (x))
        return 0;
    // Exact in double (24-bit mantissa times a 23-bit integer), so adding ±0.5 and
    // truncating rounds halves away from zero like std::lround, without the library call.
    const double steps = (double) std::clamp (x, -1.0f, 1.0f) * 8388607.0;
    return (std::int32_t) (steps + (steps < 0.0 ? -0.5 : 0.5));
}

juce::String asHex16 (std::uint64_t value)
{
    char text[17];
    std::snprintf (text, sizeof (text), "%016" PRIx64, value);
    return juce::String (text);
}

//==============================================================================
/** The file stream a reader reads the take through: notes where the reader's first read began
    and whether it ever wanted bytes past the end of the file. The header of a file written
    through a pipe reads as announcing what the file holds. */
class WatchedFileStream final : public juce::InputStream
{
public:
    explicit WatchedFileStream (std::unique_ptr<juce::InputStream> file)
        : source (std::move (file)), headerPatches (StreamedAudioHeader::patchesFor (*source))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }

    // A decoder asks this before it reads, instead of reading nothing.
    bool isExhausted() override
    {
        const bool exhausted = source->isExhausted();
        ranOut = ranOut || exhausted;
        return exhausted;
    }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto position = source->getPosition();
        if (bytes > 0 && firstReadAt < 0)
            firstReadAt = position;
        const int got = source->read (destination, bytes);
        if (bytes > 0 && got <= 0)
            ranOut = true;
        if (got > 0 && ! headerPatches.empty())
            StreamedAudioHeader::apply (headerPatches, position, destination, got);
        return got;
    }

    /** Forgets what was seen so far (the reader reads its header while it opens). */
    void rewatch()
    {
        firstReadAt = -1;
        ranOut = false;
    }

    juce::int64 firstReadAt = -1; ///< position of the first read since rewatch; -1: none
    bool ranOut = false;          ///< since rewatch, a read or a question found the file at its end

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<StreamedAudioHeader::Patch> headerPatches;
};

/** The formats a take may come in, in the order they are tried; a reader must not outlive them. */
struct ImportFormats
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    juce::Array<juce::AudioFormat*> all() { return { &wav, &aiff, &flac, &ogg }; }
};

/** An opened take file: its reader, the stream under it, and how much of it can be used. */
struct TakeReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    WatchedFileStream* stream = nullptr; ///< owned by the reader
    juce::AudioFormat* format = nullptr;
    juce::int64 usableLength = 0;        ///< the announced length, or less when the file holds less
};

/** The first of the supported formats that claims the file by its name and can read it. */
bool openReader (const TakeSource& source, ImportFormats& formats, TakeReader& opened)
{
    for (auto* format : formats.all())
    {
        if (! format->canHandleFile (source.file))
            continue;

        auto fileStream = source.open();
        if (fileStream == nullptr)
            continue;

        // The reader owns the stream; a format that refuses it deletes it.
        auto* stream = new WatchedFileStream (std::move (fileStream));
        if (auto* reader = format->createReaderFor (stream, true))
        {
            opened.reader.reset (reader);
            opened.stream = stream;
            opened.format = format;
            return true;
        }
    }
    return false;
}

/** A duration for a sentence: "0.4 s" below a minute, else "m:ss" or "h:mm:ss". */
juce::String durationText (double seconds)
{
    if (seconds < 59.95)
        return juce::String (seconds, 1) + " s";
    const auto whole = (juce::int64) std::llround (seconds);
    const auto hours = whole / 3600, minutes = (whole / 60) % 60, rest = whole % 60;
    const auto twoDigits = [] (juce::int64 n) { return juce::String (n).paddedLeft ('0', 2); };
    return hours > 0 ? juce::String (hours) + ":" + twoDigits (minutes) + ":" + twoDigits (rest)
                     : juce::String (minutes) + ":" + twoDigits (rest);
}

juce::String rateText (double rate)
{
    if (! std::isfinite (rate))
        return juce::String (rate);
    return rate == std::floor (rate) && std::abs (rate) < 1.0e15 ? juce::String ((juce::int64) rate) : juce::String (rate, 2);
}

/** The sample frames an uncompressed file has room for after the point where its samples begin;
    -1 when the reader reads no sample (nothing announced). */
juce::int64 framesTheFileHolds (TakeReader& opened)
{
    auto& reader = *opened.reader;
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
    if (reader.lengthInSamples < 1 || bytesPerFrame <= 0)
        return -1;

    // The first sample's read shows where the samples begin.
    opened.stream->rewatch();
    float first[2] = {};
    float* destinations[2] = { first, first + 1 };
    reader.read (destinations, (int) std::min (reader.numChannels, 2u), 0, 1);
    const auto start = opened.stream->firstReadAt;
    if (start < 0)
        return -1;
    return std::max ((juce::int64) 0, opened.stream->getTotalLength() - start) / bytesPerFrame;
}

juce::String damagedHeader (double rate, juce::int64 announced, juce::int64 held)
{
    return "The file's header is damaged: it announces " + durationText ((double) announced / rate)
           + " of audio, but the file holds " + (held < 1 ? juce::String ("none") : "only " + durationText ((double) held / rate));
}

/** The refusals that need no sample; sets opened.usableLength when the file passes. */
juce::Result checkShape (TakeReader& opened)
{
    const auto& reader = *opened.reader;
    if (reader.numChannels != 1 && reader.numChannels != 2)
        return juce::Result::fail ("Manual Mode needs a mono or stereo vocal (this file has "
                                   + juce::String (reader.numChannels) + " channels)");

    const double rate = reader.sampleRate;
    if (! std::isfinite (rate) || rate < SourceAsset::minSampleRate || rate > SourceAsset::maxSampleRate)
        return juce::Result::fail ("The file's sample rate (" + rateText (rate) + " Hz) is outside the range Manual Mode accepts ("
                                   + rateText (SourceAsset::minSampleRate) + " to " + rateText (SourceAsset::maxSampleRate) + " Hz)");

    const auto announced = reader.lengthInSamples;
    if (announced < 1)
        return juce::Result::fail ("The file has no audio");

    const auto longest = (juce::int64) std::floor (rate * 60.0 * maxImportMinutes);
    auto usable = announced;
    const bool uncompressed = opened.format != nullptr && ! opened.format->isCompressed();
    if (const auto held = uncompressed ? framesTheFileHolds (opened) : -1; held >= 0 && held < announced)
    {
        // A header that promises more than the file holds announces a length it does not know:
        // the part that is there is the take, unless nothing is there.
        if (held < 1)
            return juce::Result::fail (damagedHeader (rate, announced, held));
        usable = held;
    }

    // 30 minutes at the highest rate are far fewer samples than a take may hold.
    static_assert (SourceAsset::maxSampleRate * 60.0 * maxImportMinutes < (double) SourceAsset::maxLength);
    if (usable > longest)
        return juce::Result::fail ("The file is longer than " + juce::String (maxImportMinutes) + " minutes");

    opened.usableLength = usable;
    return juce::Result::ok();
}

/** Why no reader took a file that looks like a WAV: a 64-bit sample format, which is
    named, or a damaged file. */
juce::String unreadableWavReason (const TakeSource& source)
{
    const auto stream = source.open();
    if (stream == nullptr)
        return {};
    auto& in = *stream;
    char riff[4] = {}, wave[4] = {};
    if (in.read (riff, 4) != 4 || in.readInt() == 0 || in.read (wave, 4) != 4
        || (juce::String (riff, 4) != "RIFF" && juce::String (riff, 4) != "RF64") || juce::String (wave, 4) != "WAVE")
        return {};

    while (! in.isExhausted())
    {
        char id[4] = {};
        if (in.read (id, 4) != 4)
            break;
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto next = in.getPosition() + size + (size & 1);
        if (juce::String (id, 4) == "fmt " && size >= 16)
        {
            const auto tag = (juce::uint16) in.readShort();
            in.skipNextBytes (12);
            const auto bits = (int) in.readShort();
            if (bits == 64)
                return juce::String (tag == 1 ? "64-bit integer" : "64-bit floating-point")
                       + " WAV files cannot be read (save it as 32-bit float or 24-bit): " + source.file.getFileName();
            return {};
        }
        if (! in.setPosition (next))
            break;
    }
    return {};
}

/** Opens the file with the first format that reads it and checks its shape; the refusals that need no sample. */
juce::Result openTakeFile (const TakeSource& source, ImportFormats& formats, TakeReader& opened)
{
    const auto& file = source.file;
    if (file.getFullPathName().isEmpty() || ! source.exists())
        return juce::Result::fail ("File not found: " + file.getFullPathName());

    if (! openReader (source, formats, opened))
    {
        if (const auto reason = formats.wav.canHandleFile (file) ? unreadableWavReason (source) : juce::String(); reason.isNotEmpty())
            return juce::Result::fail (reason);
        return juce::Result::fail ("Unsupported or damaged audio file: " + file.getFileName());
    }

    return checkShape (opened);
}

/** The warning for an Ogg Vorbis take whose file is damaged or ends inside a page; empty when
    no audio was lost. */
juce::String oggWarning (const OggPageWalk& walk, double rate, juce::int64 length)
{
    if (walk.damaged)
        return "The file is damaged: only its first "
               + durationText ((double) std::clamp (walk.lastGoodGranule, (juce::int64) 0, length) / rate) + " of "
               + durationText ((double) length / rate) + " decoded cleanly";
    if (walk.cutInsidePage)
        return "The file is cut short: its audio stops after " + durationText ((double) length / rate)
               + ", before the end of its stream";
    return {};
}

/** The sentence for a take that holds less than its file announces. */
juce::String shortTakeText (double rate, juce::int64 announced, juce::int64 read)
{
    return "The file is cut short or damaged: only " + durationText ((double) read / rate) + " of the "
           + durationText ((double) announced / rate) + " it announces could be read, so the take ends there";
}
} // namespace

//==============================================================================
std::vector<float> analysisMono (const juce::AudioBuffer<float>& audio)
{
    return *analysisMono (audio, nullptr);
}

std::optional<std::vector<float>> analysisMono (const juce::AudioBuffer<float>& audio,
                                                const std::function<bool()>& keepGoing)
{
    const int count = audio.getNumSamples();
    if (audio.getNumChannels() == 0 || count <= 0)
        return std::vector<float> ((size_t) std::max (count, 0), 0.0f);

    // Filled as it is computed: a half-hour take is not cleared first.
    std::vector<float> out;
    out.reserve ((size_t) count);
    adviseHugePages (out.data(), (size_t) count * sizeof (float));

    if (audio.getNumChannels() == 1)
    {
        const float* source = audio.getReadPointer (0);
        if (! forEachChunk (count, keepGoing, [&] (int start, int end) { out.insert (out.end(), source + start, source + end); }))
            return std::nullopt;
        return out;
    }

    const float* left = audio.getReadPointer (0);
    const float* right = audio.getReadPointer (1);
    const auto pass = midAndEnergies (left, right, count, out, keepGoing);
    if (! pass.has_value())
        return std::nullopt;

    // Channels that largely cancel (a polarity-flipped copy) leave little in the mid.
    if (pass->midEnergy < 0.25 * std::max (pass->leftEnergy, pass->rightEnergy))
    {
        if (! copyChannel (pass->rightEnergy > pass->leftEnergy ? right : left, out, keepGoing))
            return std::nullopt;
        return out;
    }

    if (! pass->sideWeights.empty() && ! mixInSide (left, right, pass->sideWeights, out, keepGoing))
        return std::nullopt;
    return out;
}

WaveformOverview makeOverview (const std::vector<float>& mono)
{
    return *makeOverview (mono, nullptr);
}

bool digestDecodedAudio (ImportedAudio& take, const std::function<bool()>& keepGoing)
{
    // The hash is one long serial chain: it runs beside the analysis signal and the overview. Its
    // questions about a cancel are counted there and put to keepGoing from this thread, which
    // answers them through `stop`.
    std::atomic<int> hashQuestions { 0 };
    std::atomic<bool> stop { false };
    std::optional<juce::String> hash;
    auto hashing = std::async (std::launch::async, [&]
                               {
                                   hash = hashAudio (take.audio, [&]
                                                     {
                                                         ++hashQuestions;
                                                         return ! stop.load();
                                                     });
                               });

    auto mono = analysisMono (take.audio, keepGoing);
    auto overview = mono.has_value() ? makeOverview (*mono, keepGoing) : std::nullopt;

    bool going = overview.has_value();
    for (int answered = 0; going; ++answered)
    {
        while (hashQuestions.load() <= answered && hashing.wait_for (std::chrono::milliseconds (1)) != std::future_status::ready)
        {
        }
        if (hashQuestions.load() <= answered)
            break; // the hash is done
        going = stillGoing (keepGoing);
    }
    stop = ! going;
    hashing.wait();
    if (! going || ! hash.has_value())
        return false;

    take.mono = std::move (*mono);
    take.overview = std::move (*overview);
    take.asset.hash = std::move (*hash);
    return true;
}

std::optional<WaveformOverview> makeOverview (const std::vector<float>& mono, const std::function<bool()>& keepGoing)
{
    WaveformOverview overview;
    const size_t count = mono.size();
    if (count == 0)
        return overview;

    constexpr size_t blockSize = WaveformOverview::blockSize;
    const size_t blocks = (count + blockSize - 1) / blockSize;
    overview.minimum.resize (blocks);
    overview.maximum.resize (blocks);
    std::vector<float> peaks (blocks);

    // Chunks are whole numbers of blocks.
    const bool scanned = forEachChunk ((int) std::min (count, (size_t) std::numeric_limits<int>::max()), keepGoing,
                                       [&] (int start, int end)
                                       {
                                           for (size_t b = (size_t) start / blockSize; b * blockSize < (size_t) end; ++b)
                                           {
                                               const auto first = mono.begin() + (std::ptrdiff_t) (b * blockSize);
                                               const auto last = mono.begin() + (std::ptrdiff_t) std::min (count, (b + 1) * blockSize);
                                               const auto [lowest, highest] = std::minmax_element (first, last);
                                               overview.minimum[b] = *lowest;
                                               overview.maximum[b] = *highest;
                                               peaks[b] = std::max (-*lowest, *highest);
                                           }
                                       });
    if (! scanned)
        return std::nullopt;

    const auto rank = peaks.begin() + (std::ptrdiff_t) ((double) (blocks - 1) * 0.98);
    std::nth_element (peaks.begin(), rank, peaks.end());
    overview.displayPeak = std::max (*rank, 1.0e-4f);
    return overview;
}

juce::String hashAudio (const juce::AudioBuffer<float>& audio)
{
    return *hashAudio (audio, nullptr);
}

std::optional<juce::String> hashAudio (const juce::AudioBuffer<float>& audio, const std::function<bool()>& keepGoing)
{
    Fnv1a h (takeHashStart);
    const int channels = audio.getNumChannels();
    const int count = audio.getNumSamples();
    h.add ((std::uint32_t) channels);
    h.add ((std::uint32_t) count);

    if (channels > 0 && count > 0)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            const float* samples = audio.getReadPointer (channel);
            const bool hashed = forEachChunk (count, keepGoing,
                                              [&] (int start, int end)
                                              {
                                                  for (int i = start; i < end; ++i)
                                                      h.add (quantised (samples[i]));
                                              });
            if (! hashed)
                return std::nullopt;
        }
    }
    return asHex16 (h.value());
}

//==============================================================================
juce::Result checkAudioFile (const juce::File& file)
{
    ImportFormats formats;
    TakeReader opened;
    return openTakeFile (file, formats, opened);
}

juce::Result importAudioFile (const TakeSource& source,
                              const std::function<bool (float)>& progress,
                              std::shared_ptr<const ImportedAudio>& take)
{
    const auto& file = source.file;
    ImportFormats formats; // outlives the reader it makes
    TakeReader opened;
    if (const auto checked = openTakeFile (source, formats, opened); checked.failed())
        return checked;
    auto& reader = opened.reader;

    auto decoded = std::make_shared<ImportedAudio>();
    decoded->audio.setSize ((int) reader->numChannels, (int) opened.usableLength, false, false, true);

    // A decoder that runs out of file before the announced end leaves silence in place of the rest:
    // the take ends where it ran out. Vorbis reads past its last page as a matter of course.
    BlockReadOptions options;
    options.progress = progress;
    options.progressShare = 0.1f;
    options.rejectNonFinite = true;
    options.sourceName = file.getFileName();
    opened.stream->rewatch();
    if (opened.format != &formats.ogg)
        options.sourceRanOut = [stream = opened.stream] { return stream->ranOut; };
    if (const auto read = readAudioBlocks (*reader, decoded->audio, options); read.failed())
        return read;

    const auto announced = reader->lengthInSamples;
    const auto length = (juce::int64) decoded->audio.getNumSamples();
    if (length < 1)
        return juce::Result::fail ("The file is cut short or damaged: none of the "
                                   + durationText ((double) announced / reader->sampleRate) + " it announces could be read");
    // The whole take may be half an hour long: keep answering a cancel while its file's pages are
    // checked and while it is digested.
    const auto keepGoing = keepGoingAt (progress, 0.1f);
    if (length < announced)
        decoded->readWarning = shortTakeText (reader->sampleRate, announced, length);
    else if (opened.format == &formats.ogg)
    {
        const auto walk = source.bytes != nullptr ? OggPageWalk::of (*source.open(), keepGoing) : OggPageWalk::of (file, keepGoing);
        if (walk.cancelled)
            return juce::Result::fail ("Import cancelled");
        decoded->readWarning = oggWarning (walk, reader->sampleRate, length);
    }

    if (! digestDecodedAudio (*decoded, keepGoing))
        return juce::Result::fail ("Import cancelled");

    auto& asset = decoded->asset;
    asset.id = juce::Uuid().toString();
    asset.name = file.getFileNameWithoutExtension();
    asset.path = file.getFullPathName();
    asset.sampleRate = reader->sampleRate;
    asset.channels = (int) reader->numChannels;
    asset.length = length;

    take = std::move (decoded);
    return juce::Result::ok();
}
} // namespace kelmora::manual
