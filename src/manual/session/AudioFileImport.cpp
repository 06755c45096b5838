#include "manual/session/AudioFileImport.h"

#include "manual/render/Fnv1a.h"
#include "manual/session/AudioBlockReader.h"
#include "manual/session/HugePages.h"
#include "manual/session/ProgressMapping.h"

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
    for (int start = 0; start < count; start += chunkSamples)
    {
        if (! stillGoing (keepGoing))
            return false;
        body (start, std::min (count, start + chunkSamples));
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
/** The first of the supported formats that claims the file by its name and can read it. */
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, juce::Array<juce::AudioFormat*> formats)
{
    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;

        auto stream = file.createInputStream();
        if (stream == nullptr)
            continue;

        // The reader owns the stream; a format that refuses it deletes it.
        if (auto* reader = format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }
    return nullptr;
}

juce::Result checkShape (const juce::AudioFormatReader& reader)
{
    if (reader.numChannels != 1 && reader.numChannels != 2)
        return juce::Result::fail ("Manual Mode needs a mono or stereo vocal (this file has "
                                   + juce::String (reader.numChannels) + " channels)");

    const double rate = reader.sampleRate;
    if (! std::isfinite (rate) || rate < SourceAsset::minSampleRate || rate > SourceAsset::maxSampleRate
        || reader.lengthInSamples < 1 || reader.lengthInSamples > SourceAsset::maxLength)
        return juce::Result::fail ("The file has no audio");

    if ((double) reader.lengthInSamples > rate * 60.0 * maxImportMinutes)
        return juce::Result::fail ("The file is longer than " + juce::String (maxImportMinutes) + " minutes");

    return juce::Result::ok();
}

/** The formats a take may come in, in the order they are tried; a reader must not outlive them. */
struct ImportFormats
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    juce::Array<juce::AudioFormat*> all() { return { &wav, &aiff, &flac, &ogg }; }
};

/** Opens the file with the first format that reads it and checks its shape; the refusals that need no sample. */
juce::Result openTakeFile (const juce::File& file, ImportFormats& formats, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return juce::Result::fail ("File not found: " + file.getFullPathName());

    reader = openReader (file, formats.all());
    if (reader == nullptr)
        return juce::Result::fail ("Unsupported or damaged audio file: " + file.getFileName());

    return checkShape (*reader);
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
    std::unique_ptr<juce::AudioFormatReader> reader;
    return openTakeFile (file, formats, reader);
}

juce::Result importAudioFile (const juce::File& file,
                              const std::function<bool (float)>& progress,
                              std::shared_ptr<const ImportedAudio>& take)
{
    ImportFormats formats; // outlives the reader it makes
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (const auto opened = openTakeFile (file, formats, reader); opened.failed())
        return opened;

    auto decoded = std::make_shared<ImportedAudio>();
    decoded->audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples, false, false, true);
    if (const auto read = readAudioBlocks (*reader, decoded->audio, { progress, 0.1f, true, file.getFileName() });
        read.failed())
        return read;

    // The whole take may be half an hour long: keep answering a cancel while it is digested.
    const auto keepGoing = keepGoingAt (progress, 0.1f);
    if (! digestDecodedAudio (*decoded, keepGoing))
        return juce::Result::fail ("Import cancelled");

    auto& asset = decoded->asset;
    asset.id = juce::Uuid().toString();
    asset.name = file.getFileNameWithoutExtension();
    asset.path = file.getFullPathName();
    asset.sampleRate = reader->sampleRate;
    asset.channels = (int) reader->numChannels;
    asset.length = reader->lengthInSamples;

    take = std::move (decoded);
    return juce::Result::ok();
}
} // namespace kelmora::manual
