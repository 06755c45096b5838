// A minimal plug-in host: opens a built VST3 or LV2 bundle through JUCE's own
// hosting code, as a DAW would, and checks that the processor inside is ours
// and runs: name, category, channels, parameters, latency and 2 s of audio.
// With --cycles it instead runs the plug-in's whole life over and over on a
// thread of its own while this program's message thread keeps dispatching:
// three instances at once, created and prepared, played by an audio thread of
// their own, the window opened and closed, Live mode switched, Manual mode with
// a take restored from a state, an offline render, the states saved and
// restored, then released and deleted in turn, in a different order each cycle.
//
// Usage: tallowmere_plugin_probe <bundle folder> <VST3|LV2> [--cycles N]
// Exits 0 with a one-line summary, or 1 with every failed check.

#include "support/HomeSandbox.h"
#include "support/MessagePump.h"
#include "support/WindowManagerAtoms.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
constexpr double kSampleRate = 44100.0;
constexpr int kBlockSize = 512;
constexpr int kOwnParameters = 23;
constexpr int kExpectedLatency = 1358; // samples at 44.1 kHz, outside Live mode
constexpr int kLiveLatency = 4;
constexpr double kToneFrequency = 220.0;
constexpr float kToneAmplitude = 0.5f;
constexpr double kSeconds = 2.0;
constexpr const char* kVst3Category = "Fx|Pitch Shift";

struct ExpectedParameter
{
    const char* id;
    const char* name;
};

constexpr ExpectedParameter kSampledParameters[] = {
    { "inputGain", "Input Gain" },
    { "retuneSpeed", "Retune Speed" },
    { "bypass", "Bypass" },
    { "liveMode", "Live Mode" },
};

int fail (const juce::String& format, const juce::String& message)
{
    std::cerr << "PluginProbe " << format << ": FAILED: " << message << std::endl;
    return 1;
}

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const juce::String& name)
{
    if (name == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    if (name == "LV2")
        return std::make_unique<juce::LV2PluginFormat>();
    return nullptr;
}

// The URI the bundle's manifest declares as its plug-in ("<uri>" then "a lv2:Plugin").
juce::String pluginUriOf (const juce::File& bundle)
{
    juce::StringArray lines;
    lines.addLines (bundle.getChildFile ("manifest.ttl").loadFileAsString());

    for (int i = 0; i + 1 < lines.size(); ++i)
    {
        const auto subject = lines[i].trim();
        if (subject.startsWith ("<") && subject.endsWith (">") && lines[i + 1].trim().startsWith ("a lv2:Plugin"))
            return subject.substring (1, subject.length() - 1);
    }
    return {};
}

// What the format scans for: a VST3 bundle by its folder, an LV2 plug-in by the
// URI its bundle declares, once the bundle's parent folder has been searched.
juce::String identifierFor (juce::AudioPluginFormat& format, const juce::File& bundle)
{
    if (format.getName() != "LV2")
        return bundle.getFullPathName();

    format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
    return pluginUriOf (bundle);
}

// How each format's host side names a parameter of ours: VST3 by the wrapper's
// 31-bit hash of the id, LV2 by the plug-in URI and the id as a patch property.
juce::String hostedIdOf (const juce::String& format, const juce::String& pluginUri, const juce::String& id)
{
    if (format == "VST3")
        return juce::String ((juce::uint32) juce::String (id).hashCode() & 0x7fffffffu);
    return "des:" + pluginUri + ":" + id;
}

// An LV2 host also lists the bundle's standard "enabled" (bypass) port next to our parameters.
int expectedParameterCount (const juce::String& format)
{
    return kOwnParameters + (format == "LV2" ? 1 : 0);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& hostedId)
{
    for (auto* parameter : instance.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == hostedId)
                return parameter;
    return nullptr;
}

juce::StringArray checkDescription (juce::AudioPluginInstance& instance, const juce::String& format,
                                    const juce::String& pluginUri)
{
    juce::StringArray failures;

    if (instance.getName() != "Tallowmere")
        failures.add ("name is \"" + instance.getName() + "\", expected \"Tallowmere\"");

    if (instance.getTotalNumInputChannels() != 2 || instance.getTotalNumOutputChannels() != 2)
        failures.add ("channels are " + juce::String (instance.getTotalNumInputChannels()) + " in / "
                      + juce::String (instance.getTotalNumOutputChannels()) + " out, expected 2 / 2");

    if (instance.getParameters().size() != expectedParameterCount (format))
        failures.add (juce::String (instance.getParameters().size()) + " parameters, expected "
                      + juce::String (expectedParameterCount (format)));

    for (const auto& expected : kSampledParameters)
    {
        const auto hostedId = hostedIdOf (format, pluginUri, expected.id);
        auto* parameter = findParameter (instance, hostedId);
        if (parameter == nullptr)
            failures.add ("no parameter with id " + hostedId + " (" + expected.id + ")");
        else if (parameter->getName (64) != expected.name)
            failures.add ("parameter " + juce::String (expected.id) + " is named \"" + parameter->getName (64)
                          + "\", expected \"" + expected.name + "\"");
    }
    return failures;
}

// The same sine on both channels, from the sample at start on.
void fillSine (juce::AudioBuffer<float>& block, juce::int64 start)
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (channel, i, kToneAmplitude * (float) std::sin (juce::MathConstants<double>::twoPi * kToneFrequency
                                                                             * (double) (start + i) / kSampleRate));
}

// Feeds the same sine to both channels block by block, as a host would, and
// returns everything that came out.
juce::AudioBuffer<float> runSine (juce::AudioPluginInstance& instance)
{
    const int totalSamples = (int) (kSeconds * kSampleRate);
    juce::AudioBuffer<float> output (2, totalSamples);
    juce::AudioBuffer<float> block (2, kBlockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < totalSamples; start += kBlockSize)
    {
        const int length = std::min (kBlockSize, totalSamples - start);
        block.setSize (2, length, false, false, true);
        fillSine (block, start);

        midi.clear();
        instance.processBlock (block, midi);
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, start, block, channel, 0, length);
    }
    return output;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;
    return true;
}

double rmsFrom (const juce::AudioBuffer<float>& buffer, int firstSample)
{
    const int length = buffer.getNumSamples() - std::clamp (firstSample, 0, buffer.getNumSamples());
    if (length == 0)
        return 0.0;

    double sumOfSquares = 0.0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const double rms = buffer.getRMSLevel (channel, buffer.getNumSamples() - length, length);
        sumOfSquares += rms * rms;
    }
    return std::sqrt (sumOfSquares / buffer.getNumChannels());
}

// The latency as a host learns it once the plug-in has announced it: VST3 through
// a component restart posted to the message thread, LV2 through its latency
// port after a run.
int announcedLatency (juce::AudioPluginInstance& instance)
{
    kelmora::test::dispatchMessagesUntil ([&] { return instance.getLatencySamples() == kExpectedLatency; }, 30000);
    return instance.getLatencySamples();
}

// The one plug-in the bundle holds, as the format's scan describes it; an
// empty description and the reason when there is none.
struct Scanned
{
    juce::PluginDescription description;
    juce::String identifier;
    juce::String problem;
};

Scanned scan (juce::AudioPluginFormat& format, const juce::File& bundle)
{
    Scanned result;
    if (! bundle.isDirectory())
    {
        result.problem = "no bundle folder at " + bundle.getFullPathName();
        return result;
    }

    result.identifier = identifierFor (format, bundle);
    if (result.identifier.isEmpty())
    {
        result.problem = "the bundle's manifest declares no plug-in: " + bundle.getFullPathName();
        return result;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, result.identifier);
    if (found.size() != 1)
        result.problem = "scanning " + result.identifier + " found " + juce::String (found.size()) + " plug-ins, expected 1";
    else
        result.description = *found[0];
    return result;
}

// Opens, checks and runs the scanned plug-in; returns the exit code.
int probe (juce::AudioPluginFormat& format, const Scanned& scanned)
{
    const auto formatName = format.getName();
    const auto& description = scanned.description;
    const auto& identifier = scanned.identifier;

    juce::String error;
    auto instance = format.createInstanceFromDescription (description, kSampleRate, kBlockSize, error);
    if (instance == nullptr)
        return fail (formatName, "could not create the instance: " + error);

    const auto pluginUri = formatName == "LV2" ? identifier : juce::String();
    auto failures = checkDescription (*instance, formatName, pluginUri);
    // Hosts file the plug-in by the category string the VST3 factory gives.
    if (formatName == "VST3" && description.category != kVst3Category)
        failures.add ("the category is \"" + description.category + "\", expected \"" + kVst3Category + "\"");

    instance->prepareToPlay (kSampleRate, kBlockSize);
    const auto output = runSine (*instance);
    instance->releaseResources();

    const int latency = announcedLatency (*instance);
    if (latency != kExpectedLatency)
        failures.add ("latency is " + juce::String (latency) + " samples, expected "
                      + juce::String (kExpectedLatency));

    if (! allFinite (output))
        failures.add ("the output holds NaN or infinite samples");
    // Uncorrected, a 0.5 sine has an RMS of 0.35: anything near silence is a broken path.
    const double rms = rmsFrom (output, latency);
    if (rms < 0.05)
        failures.add ("the output is silent after the latency (RMS " + juce::String (rms, 4) + ")");

    instance.reset();

    if (! failures.isEmpty())
        return fail (formatName, failures.joinIntoString ("; "));

    const auto version = description.version.isEmpty() ? juce::String() : " " + description.version;
    std::cout << "PluginProbe " << formatName << ": " << description.name << version << ", 2 in / 2 out, "
              << kOwnParameters << " parameters, latency " << latency << " samples, 2 s of 220 Hz processed (output RMS " << juce::String (rms, 3)
              << " after the latency)" << std::endl;
    return 0;
}
// Runs fn on the message thread and returns once it has run.
void onMessageThread (const std::function<void()>& fn)
{
    juce::WaitableEvent done;
    if (juce::MessageManager::callAsync ([&]
                                         {
                                             fn();
                                             done.signal();
                                         }))
        done.wait();
}

// JUCE's hosting code keeps asynchronous updaters of its own in each instance, so
// hosts built on it delete instances on their message thread. For the plug-in
// that is still a foreign thread: its library runs a message thread of its own.
void deleteOnMessageThread (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    onMessageThread ([&] { instance.reset(); });
}

// A host's audio engine: one block for every instance it plays, in turn, on a
// thread of its own, until the instance is taken out again.
class AudioEngine
{
public:
    AudioEngine() : thread ([this] { run(); }) {}

    ~AudioEngine()
    {
        stop = true;
        thread.join();
    }

    void add (juce::AudioPluginInstance& instance)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        playing.push_back (&instance);
    }

    /** Once this returns, the audio thread no longer touches the instance. */
    void remove (juce::AudioPluginInstance& instance)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        playing.erase (std::remove (playing.begin(), playing.end(), &instance), playing.end());
    }

    bool outputsFinite() const { return finite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, kBlockSize);
        juce::MidiBuffer midi;
        for (juce::int64 start = 0; ! stop.load(); start += kBlockSize)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                for (auto* instance : playing)
                {
                    fillSine (block, start);
                    midi.clear();
                    instance->processBlock (block, midi);
                    if (! allFinite (block))
                        finite = false;
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    std::mutex mutex;
    std::vector<juce::AudioPluginInstance*> playing;
    std::atomic<bool> stop { false }, finite { true };
    std::thread thread;
};

// Lets go of the plug-in windows embedded anywhere inside a component: from then on
// their X events reach none of them.
void releaseEmbeddedWindows (juce::Component& component)
{
    if (auto* embedded = dynamic_cast<juce::XEmbedComponent*> (&component))
        embedded->removeClient();
    for (auto* child : component.getChildren())
        releaseEmbeddedWindows (*child);
}

// JUCE 7.0.5's XEmbedComponent (the host side of a plug-in window) answers a resize of
// the plug-in's window with a deferred call that holds a raw pointer to itself, so such
// a call still queued when the window is deleted runs on freed memory. The window is
// closed in two turns of the message thread: the first lets the plug-in's window go (no
// later event of it can queue another call); the second, queued behind every call made
// before the first ended, deletes it, which tells the plug-in its view is removed before
// the host's window leaves the desktop, as a host does (the other way round, the
// plug-in's framework paints into a window already destroyed, and a strict host ends on
// that X error). Nothing here waits on a clock.
void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    juce::WaitableEvent deleted;
    const auto deleteEditor = [&]
    {
        editor.reset();
        deleted.signal();
    };
    onMessageThread ([&]
                     {
                         if (editor != nullptr)
                             releaseEmbeddedWindows (*editor);
                         if (! juce::MessageManager::callAsync (deleteEditor))
                             deleteEditor();
                     });
    deleted.wait();
}

// Opens the instance's window on the message thread (on the desktop when there is
// a display, so that the plug-in builds its editor), leaves it open while the
// message thread runs for a while, and closes it again; false when there is none.
bool openAndCloseEditor (juce::AudioPluginInstance& instance, std::mt19937& random)
{
    const bool display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    onMessageThread ([&]
                     {
                         editor.reset (instance.createEditorIfNeeded());
                         if (editor != nullptr && display)
                         {
                             editor->setVisible (true);
                             editor->addToDesktop (0);
                         }
                     });
    const bool opened = editor != nullptr;
    juce::Thread::sleep (20 + (int) (random() % 120));
    closeEditor (editor);
    return opened;
}

// Whether the host learns the given latency within 2 s (the plug-in announces it
// through a component restart that the message thread takes in).
bool reportsLatency (juce::AudioPluginInstance& instance, int latency)
{
    for (int attempt = 0; attempt < 80; ++attempt)
    {
        bool reported = false;
        onMessageThread ([&] { reported = instance.getLatencySamples() == latency; });
        if (reported)
            return true;
        juce::Thread::sleep (25);
    }
    return false;
}

// The processor's state from the fixture with a take (an embedded WAV) and with
// Manual mode switched on.
juce::MemoryBlock manualStateWithATake()
{
    juce::MemoryBlock state;
    juce::File (TALLOWMERE_STATE_FIXTURES).getChildFile ("state-with-session-and-chunk.bin").loadFileAsData (state);
    const std::string_view off ("KELMORA_MANUAL_SESSION active=\"0\"");
    auto* bytes = static_cast<char*> (state.getData());
    const auto at = std::string_view (bytes, state.getSize()).find (off);
    if (at != std::string_view::npos)
        bytes[at + off.size() - 2] = '1';
    return state;
}

// A VST3 host keeps the plug-in's own state as its component state inside a state
// of its own: puts processorState there and restores the instance from it.
bool restoreProcessorState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& processorState)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return false;
    component->deleteAllTextElements();
    component->addTextElement (processorState.toBase64Encoding());
    juce::MemoryBlock patched;
    juce::AudioProcessor::copyXmlToBinary (*xml, patched);
    instance.setStateInformation (patched.getData(), (int) patched.getSize());
    return true;
}

// Renders a few blocks offline on the calling thread, as a host's export does.
bool renderOffline (juce::AudioPluginInstance& instance)
{
    instance.setNonRealtime (true);
    instance.prepareToPlay (kSampleRate, kBlockSize);
    juce::AudioBuffer<float> block (2, kBlockSize);
    juce::MidiBuffer midi;
    bool finite = true;
    for (int b = 0; b < 8; ++b)
    {
        fillSine (block, (juce::int64) b * kBlockSize);
        midi.clear();
        instance.processBlock (block, midi);
        finite = finite && allFinite (block);
    }
    instance.setNonRealtime (false);
    instance.prepareToPlay (kSampleRate, kBlockSize);
    return finite;
}

// One life of three instances on the calling (host) thread while an audio thread
// plays them: the window opens and closes on the message thread, Live mode goes
// on and off, one instance takes a state with a take in Manual mode and renders
// offline, every state is saved and restored, and the three are freed in one of
// the six orders. Empty, or what went wrong.
juce::String runCycle (juce::AudioPluginFormat& format, const juce::PluginDescription& description,
                       const juce::String& pluginUri, int cycle, std::mt19937& random)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < 3; ++i)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, kSampleRate, kBlockSize, error);
        if (instance == nullptr)
            return "could not create the instance: " + error;
        instance->prepareToPlay (kSampleRate, kBlockSize);
        instances.push_back (std::move (instance));
    }
    auto& first = *instances[0];
    auto& second = *instances[1];

    juce::StringArray problems;
    {
        AudioEngine engine;
        for (auto& instance : instances)
            engine.add (*instance);

        if (! openAndCloseEditor (first, random))
            problems.add ("the plug-in has no editor");

        auto* live = findParameter (first, hostedIdOf (format.getName(), pluginUri, "liveMode"));
        if (live == nullptr)
            problems.add ("no Live mode parameter");
        else
        {
            live->setValueNotifyingHost (1.0f);
            if (! reportsLatency (first, kLiveLatency))
                problems.add ("Live mode did not report its latency");
            openAndCloseEditor (first, random);
            live->setValueNotifyingHost (0.0f);
        }

        if (! restoreProcessorState (second, manualStateWithATake()))
            problems.add ("the host state holds no component state");
        openAndCloseEditor (second, random);

        engine.remove (second);
        if (! renderOffline (second))
            problems.add ("the offline render holds NaN or infinite samples");
        engine.add (second);

        // Sometimes the plug-in's timers tick mid-cycle, sometimes during the teardown.
        juce::Thread::sleep ((int) (random() % 45));

        for (auto& instance : instances)
        {
            juce::MemoryBlock state;
            instance->getStateInformation (state);
            if (state.isEmpty())
                problems.add ("a saved state is empty");
            instance->setStateInformation (state.getData(), (int) state.getSize());
        }

        int order[] = { 0, 1, 2 };
        for (int i = 0; i < cycle % 6; ++i)
            std::next_permutation (std::begin (order), std::end (order));
        for (const int index : order)
        {
            auto& instance = instances[(size_t) index];
            engine.remove (*instance);
            instance->releaseResources();
            deleteOnMessageThread (std::move (instance));
            juce::Thread::sleep ((int) (random() % 10));
        }
        if (! engine.outputsFinite())
            problems.add ("the output holds NaN or infinite samples");
    }
    problems.removeDuplicates (false);
    return problems.joinIntoString ("; ");
}

// Runs the cycles on a thread of their own while this (message) thread
// dispatches, as a host's message loop does; returns the exit code.
int runCycles (juce::AudioPluginFormat& format, const Scanned& scanned, int cycles)
{
    const auto formatName = format.getName();
    const auto pluginUri = formatName == "LV2" ? scanned.identifier : juce::String();
    constexpr std::uint32_t seed = 0x18u;
    std::cout << "PluginProbe " << formatName << ": seed " << seed << std::endl;

    juce::String failure;
    int completed = 0;
    std::atomic<bool> finished { false };
    std::thread hostThread ([&]
                            {
                                std::mt19937 random (seed);
                                for (int cycle = 0; cycle < cycles && failure.isEmpty(); ++cycle)
                                {
                                    const auto problem = runCycle (format, scanned.description, pluginUri, cycle, random);
                                    if (problem.isNotEmpty())
                                        failure = "cycle " + juce::String (cycle) + ": " + problem;
                                    else
                                        ++completed;
                                }
                                finished = true;
                            });

    kelmora::test::dispatchMessagesUntil ([&] { return finished.load(); }, 10 * 60 * 1000);
    hostThread.join();

    if (failure.isNotEmpty())
        return fail (formatName, failure);

    std::cout << "PluginProbe " << formatName << ": " << completed
              << " cycles of three instances (create, prepare, play on an audio thread, open and close the window, Live mode,"
                 " Manual mode with a take, an offline render, save, restore, release, delete in turn) on a host thread passed"
              << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const bool cycleMode = argc == 5 && juce::String (argv[3]) == "--cycles";
    if (argc != 3 && ! cycleMode)
    {
        std::cerr << "usage: tallowmere_plugin_probe <bundle folder> <VST3|LV2> [--cycles N]" << std::endl;
        return 2;
    }

    // The plug-in may read or write its settings: never the real user's.
    const kelmora::test::HomeSandbox home;
    // No X error handler of its own: Xlib's default ends the program on any X error, as a strict
    // host's does (Ardour's), so an error the plug-in raises fails the probe. The display may
    // have no window manager: its atoms, which JUCE's windows need, are made first.
    kelmora::test::createWindowManagerAtoms();
    const juce::ScopedJuceInitialiser_GUI messageManager;
    const juce::String formatName (argv[2]);
    auto format = makeFormat (formatName);
    if (format == nullptr)
        return fail (formatName, "unknown format (VST3 or LV2)");

    const auto scanned = scan (*format, juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (scanned.problem.isNotEmpty())
        return fail (formatName, scanned.problem);

    return cycleMode ? runCycles (*format, scanned, juce::String (argv[4]).getIntValue()) : probe (*format, scanned);
}
