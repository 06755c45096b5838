// A small LV2 host on lilv, the library that LV2 hosts build on. It loads the
// built bundle and runs the plug-in's whole life over and over on a thread of
// its own, as hosts do, while the plug-in's private message thread runs its
// timers and deferred calls: three instances alive at once (each instantiated,
// where the plug-in prepares itself, and activated), played block by block by
// an audio thread of their own; the window of one opened and closed on this
// program's main thread (the host's interface thread, when there is a display);
// Live mode switched on and off through the parameter's patch messages; Manual
// mode with a take restored from a state; an offline (free-wheeling) render;
// the state saved, restored, saved again and compared; then deactivated and
// freed in turn, in a different order each cycle. The first half of the cycles
// runs alone (the library's message thread comes and goes with the instances);
// in the second half a resident instance keeps it running throughout.
//
// Usage: tallowmere_lv2_cycles <bundle folder> [cycles] [seed]
// Exits 0 with a one-line summary, or 1 naming the first failed cycle.

#include "support/WindowManagerAtoms.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <csignal>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
constexpr double kSampleRate = 44100.0;
constexpr int32_t kBlockSize = 512;
constexpr float kExpectedLatency = 1358.0f; // samples at 44.1 kHz, outside Live mode
constexpr float kLiveLatency = 4.0f;
constexpr std::size_t kAtomCapacity = 16384;
constexpr int kStepHangSeconds = 120; // far beyond any step's own wait (at most 30 s)

/** Where the host thread is, for a failure that ends the program before it can say
    so itself: a crash, a lost X connection, a step that never ends. */
std::atomic<int> currentCycle { -1 };
std::atomic<const char*> currentStep { "loading the bundle" };
std::atomic<std::int64_t> stepStartedMs { 0 };

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

void step (const char* what)
{
    currentStep = what;
    stepStartedMs = nowMs();
}

/** Writes "Lv2Cycles: FAILED: cycle N: <what> while <step>" with async-signal-safe calls only. */
void sayWhere (const char* what)
{
    char number[16];
    int length = 0;
    for (auto cycle = (unsigned) std::max (0, currentCycle.load()); length == 0 || cycle > 0; cycle /= 10)
        number[length++] = (char) ('0' + cycle % 10);
    std::string_view parts[] = { "Lv2Cycles: FAILED: cycle ", {}, ": ", what, " while ", currentStep.load(), "\n" };
    char reversed[16];
    for (int i = 0; i < length; ++i)
        reversed[i] = number[length - 1 - i];
    parts[1] = std::string_view (reversed, (std::size_t) length);
    for (const auto part : parts)
        if (write (STDERR_FILENO, part.data(), part.size()) < 0)
            return;
}

void sayWhereAndDie (int signal)
{
    const char* what = signal == SIGSEGV   ? "a segmentation fault"
                       : signal == SIGBUS  ? "a bus error"
                       : signal == SIGFPE  ? "an arithmetic fault"
                       : signal == SIGILL  ? "an illegal instruction"
                                           : "an abort";
    sayWhere (what);
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

/** Every way the program can end without the host thread's own word says where it was. */
void sayWhereOnEveryEnd()
{
    for (const int signal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        std::signal (signal, sayWhereAndDie);
    XSetIOErrorHandler ([] (Display*) -> int
                        {
                            sayWhere ("the connection to the X display was lost");
                            std::_Exit (1);
                        });
    // A hang guard: a step that never ends is named before CTest's timeout kills the program silently.
    std::thread ([]
                 {
                     for (;;)
                     {
                         std::this_thread::sleep_for (std::chrono::seconds (1));
                         if (nowMs() - stepStartedMs.load() > kStepHangSeconds * 1000)
                         {
                             sayWhere ("no progress for 120 s");
                             std::_Exit (1);
                         }
                     }
                 })
        .detach();
}

/** The URI <-> URID tables that the host lends to every instance. */
class UridTable
{
public:
    UridTable()
    {
        mapFeatureData = { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridTable*> (h)->map (uri); } };
        unmapFeatureData = { this, [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridTable*> (h)->unmap (urid); } };
    }

    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto [it, added] = ids.emplace (uri, (LV2_URID) (uris.size() + 1));
        if (added)
            uris.push_back (it->first);
        return it->second;
    }

    const char* unmap (LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeatureData {};
    LV2_URID_Unmap unmapFeatureData {};

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris; // index + 1 is the URID
};

/** The features the plug-in requires: URID map, options with the block length, bounded blocks. */
class HostFeatures
{
public:
    explicit HostFeatures (UridTable& urids)
        : mapFeature { LV2_URID__map, &urids.mapFeatureData },
          unmapFeature { LV2_URID__unmap, &urids.unmapFeatureData },
          optionsFeature { LV2_OPTIONS__options, options },
          boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr }
    {
        const auto intType = urids.map (LV2_ATOM__Int);
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
    }

    const LV2_Feature* const* list() const { return features; }

private:
    int32_t minBlock = 1, maxBlock = kBlockSize;
    LV2_Options_Option options[3] {};
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedFeature;
    const LV2_Feature* features[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
};

/** Buffers for every port of one instance, connected as a host connects them. */
class PortBuffers
{
public:
    PortBuffers (LilvWorld* world, const LilvPlugin* plugin, UridTable& urids)
        : sequenceType (urids.map (LV2_ATOM__Sequence)), chunkType (urids.map (LV2_ATOM__Chunk)),
          patchSet (urids.map (LV2_PATCH__Set)), patchProperty (urids.map (LV2_PATCH__property)),
          patchValue (urids.map (LV2_PATCH__value))
    {
        lv2_atom_forge_init (&forge, &urids.mapFeatureData);
        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        auto* designationPredicate = lilv_new_uri (world, LV2_CORE__designation);
        auto* latencyDesignation = lilv_new_uri (world, LV2_CORE__latency);

        const auto count = lilv_plugin_get_num_ports (plugin);
        std::vector<float> defaults (count, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        ports.resize (count);

        for (uint32_t i = 0; i < count; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            auto& p = ports[i];
            p.input = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
                p.kind = Kind::audio;
            else if (lilv_port_is_a (plugin, port, atomClass))
                p.kind = Kind::atom;
            else if (lilv_port_is_a (plugin, port, controlClass))
                p.kind = Kind::control;

            p.symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            p.control = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            if (! p.input && p.kind == Kind::control)
            {
                auto* designation = lilv_port_get (plugin, port, designationPredicate);
                const bool isLatency = designation != nullptr && lilv_node_equals (designation, latencyDesignation);
                if (isLatency || p.symbol == "latency")
                    latencyPort = (int) i;
                lilv_node_free (designation);
            }
            if (p.input && p.kind == Kind::control && p.symbol == "freeWheeling")
                freeWheelingPort = (int) i;
            p.audio.assign ((std::size_t) kBlockSize, 0.0f);
            p.atom.assign (kAtomCapacity / sizeof (std::uint64_t), 0);
        }

        for (auto* node : { audioClass, controlClass, atomClass, inputClass, designationPredicate, latencyDesignation })
            lilv_node_free (node);
    }

    void connect (LilvInstance* instance)
    {
        for (uint32_t i = 0; i < ports.size(); ++i)
            lilv_instance_connect_port (instance, i, dataOf (ports[i]));
    }

    /** Sends a patch:Set of the plug-in's property with the next block, as a host's automation does. */
    void setParameter (LV2_URID property, float value)
    {
        pendingProperty = property;
        pendingValue = value;
        pendingSet.store (true, std::memory_order_release);
    }

    /** Marks the blocks as an offline render (or not) through the free-wheeling port. */
    void setFreeWheeling (bool on)
    {
        if (freeWheelingPort >= 0)
            ports[(std::size_t) freeWheelingPort].control = on ? 1.0f : 0.0f;
    }

    /** One block: a sine on every audio input, an event sequence in (empty, or the
        pending patch:Set), room for events out. */
    void prepareBlock (std::int64_t firstSample)
    {
        for (auto& p : ports)
        {
            if (p.kind == Kind::audio && p.input)
                for (int s = 0; s < kBlockSize; ++s)
                    p.audio[(std::size_t) s] = 0.5f * (float) std::sin (2.0 * M_PI * 220.0 * (double) (firstSample + s) / kSampleRate);

            if (p.kind == Kind::atom)
            {
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (p.atom.data());
                if (p.input && pendingSet.exchange (false, std::memory_order_acquire))
                {
                    writePatchSet (p);
                }
                else if (p.input)
                {
                    sequence->atom = { (uint32_t) sizeof (LV2_Atom_Sequence_Body), sequenceType };
                    sequence->body = { 0, 0 };
                }
                else
                {
                    sequence->atom = { (uint32_t) (kAtomCapacity - sizeof (LV2_Atom)), chunkType };
                }
            }
        }
    }

    bool outputsFinite() const
    {
        for (const auto& p : ports)
            if (p.kind == Kind::audio && ! p.input)
                for (const auto sample : p.audio)
                    if (! std::isfinite (sample))
                        return false;
        return true;
    }

    float latency() const { return latencyPort >= 0 ? ports[(std::size_t) latencyPort].control : -1.0f; }

    /** lilv's port value callbacks: control inputs are saved and restored by symbol. */
    static const void* getValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto& buffers = *static_cast<PortBuffers*> (self);
        for (auto& p : buffers.ports)
            if (p.kind == Kind::control && p.input && p.symbol == symbol)
            {
                *size = sizeof (float);
                *type = buffers.floatType;
                return &p.control;
            }
        *size = 0;
        *type = 0;
        return nullptr;
    }

    static void setValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t)
    {
        auto& buffers = *static_cast<PortBuffers*> (self);
        for (auto& p : buffers.ports)
            if (p.kind == Kind::control && p.input && p.symbol == symbol && size == sizeof (float))
                p.control = *static_cast<const float*> (value);
    }

    LV2_URID floatType = 0;

private:
    enum class Kind { other, audio, control, atom };
    struct Port
    {
        Kind kind = Kind::other;
        bool input = false;
        std::string symbol;
        float control = 0.0f;
        std::vector<float> audio;
        std::vector<std::uint64_t> atom; // 8-byte aligned, as atoms must be
    };

    void writePatchSet (Port& p)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (p.atom.data()), kAtomCapacity);
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, pendingProperty);
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, pendingValue);
        lv2_atom_forge_pop (&forge, &object);
        lv2_atom_forge_pop (&forge, &sequence);
    }

    void* dataOf (Port& p)
    {
        switch (p.kind)
        {
            case Kind::audio: return p.audio.data();
            case Kind::control: return &p.control;
            case Kind::atom: return p.atom.data();
            case Kind::other: break;
        }
        return nullptr;
    }

    LV2_URID sequenceType, chunkType, patchSet, patchProperty, patchValue;
    LV2_Atom_Forge forge {};
    std::vector<Port> ports;
    int latencyPort = -1, freeWheelingPort = -1;
    LV2_URID pendingProperty = 0;
    float pendingValue = 0.0f;
    std::atomic<bool> pendingSet { false };
};

struct Host
{
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::string pluginUri;
    UridTable urids;
    std::unique_ptr<HostFeatures> features;

    /** The URID of one of the plug-in's properties (a parameter id, or its state string). */
    LV2_URID property (const std::string& name) { return urids.map ((pluginUri + ":" + name).c_str()); }
};

/** One instance with the buffers of its ports. */
struct Running
{
    std::unique_ptr<PortBuffers> buffers;
    LilvInstance* instance = nullptr;

    void runBlock (std::int64_t firstSample)
    {
        buffers->prepareBlock (firstSample);
        lilv_instance_run (instance, (uint32_t) kBlockSize);
    }
};

/** A host's audio engine: one block for every instance it plays, in turn, on a
    thread of its own, until the instance is taken out again. */
class AudioEngine
{
public:
    AudioEngine() : thread ([this] { run(); }) {}

    ~AudioEngine()
    {
        stop = true;
        thread.join();
    }

    void add (Running& r)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        playing.push_back (&r);
    }

    /** Once this returns, the audio thread no longer touches the instance. */
    void remove (Running& r)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        playing.erase (std::remove (playing.begin(), playing.end(), &r), playing.end());
    }

    bool outputsFinite() const { return finite.load(); }

private:
    void run()
    {
        for (std::int64_t start = 0; ! stop.load(); start += kBlockSize)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                for (auto* r : playing)
                {
                    r->runBlock (start);
                    if (! r->buffers->outputsFinite())
                        finite = false;
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    std::mutex mutex;
    std::vector<Running*> playing;
    std::atomic<bool> stop { false }, finite { true };
    std::thread thread;
};

/** The plug-in's window as a host's interface thread opens it: the UI from the
    plug-in's binary, embedded in an X window of ours and given direct access to
    the instance; idled while open, cleaned up when closed. */
class PluginWindow
{
public:
    static bool canOpen()
    {
        const char* display = std::getenv ("DISPLAY");
        return display != nullptr && *display != 0;
    }

    PluginWindow (Host& host, LilvInstance* instance)
    {
        uis = lilv_plugin_get_uis (host.plugin);
        const LilvUI* ui = nullptr;
        LILV_FOREACH (uis, it, uis)
            ui = lilv_uis_get (uis, it);
        if (ui == nullptr)
        {
            whyNotOpen = "the bundle names no window";
            return;
        }
        if ((display = XOpenDisplay (nullptr)) == nullptr)
        {
            whyNotOpen = "no connection to the X display";
            return;
        }

        char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
        library = dlopen (binary, RTLD_NOW | RTLD_LOCAL);
        using DescriptorFunction = const LV2UI_Descriptor* (*) (uint32_t);
        const auto find = library != nullptr ? reinterpret_cast<DescriptorFunction> (dlsym (library, "lv2ui_descriptor")) : nullptr;
        descriptor = find != nullptr ? find (0) : nullptr;
        if (descriptor == nullptr)
            whyNotOpen = library == nullptr ? std::string ("its binary did not load: ") + dlerror() : "its binary has no window";

        if (descriptor != nullptr)
        {
            parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 900, 0, 0, 0);
            XSync (display, False);
            LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance) };
            LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
            LV2_Feature mapFeature { LV2_URID__map, &host.urids.mapFeatureData };
            const LV2_Feature* features[] { &instanceAccess, &parentFeature, &mapFeature, nullptr };
            LV2UI_Widget widget = nullptr;
            handle = descriptor->instantiate (descriptor, host.pluginUri.c_str(), bundle,
                                              [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr,
                                              &widget, features);
            idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
            if (handle == nullptr)
                whyNotOpen = "its window refused to be made";
        }
        lilv_free (binary);
        lilv_free (bundle);
    }

    ~PluginWindow()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (parent != 0)
            XDestroyWindow (display, parent);
        if (display != nullptr)
            XCloseDisplay (display);
        if (library != nullptr)
            dlclose (library);
        lilv_uis_free (uis);
    }

    bool isOpen() const { return handle != nullptr; }

    /** What kept the window from opening; empty once it is open. */
    std::string whyNotOpen;

    void idle()
    {
        if (handle != nullptr && idleInterface != nullptr)
            idleInterface->idle (handle);
    }

    PluginWindow (const PluginWindow&) = delete;
    PluginWindow& operator= (const PluginWindow&) = delete;

private:
    LilvUIs* uis = nullptr;
    Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Handle handle = nullptr;
};

/** This program's main thread as a host's interface thread: runs what the host
    thread hands it and idles the open window in between. */
class InterfaceThread
{
public:
    /** Runs fn on the interface thread and returns once it has run. Host thread. */
    void run (std::function<void()> fn)
    {
        std::unique_lock<std::mutex> lock (mutex);
        task = std::move (fn);
        changed.notify_all();
        changed.wait (lock, [this] { return ! task; });
    }

    /** Serves until finished is set. Interface thread. */
    void serve (const std::atomic<bool>& finished)
    {
        while (! finished.load())
        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait_for (lock, std::chrono::milliseconds (5), [this] { return static_cast<bool> (task); });
            if (task)
            {
                task();
                task = nullptr;
                changed.notify_all();
            }
            lock.unlock();
            if (window != nullptr)
                window->idle();
        }
    }

    std::unique_ptr<PluginWindow> window; // touched on the interface thread only

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> task;
};

/** JUCE's text form of a block of bytes: its size, a full stop, then six bits per
    character, least significant first, from JUCE's own table. */
std::string juceBase64 (const std::vector<unsigned char>& bytes)
{
    static const char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const std::size_t characters = ((bytes.size() << 3) + 5) / 6;
    std::string text = std::to_string (bytes.size()) + ".";
    for (std::size_t c = 0; c < characters; ++c)
    {
        int value = 0;
        for (std::size_t b = 0, bit = c * 6; b < 6; ++b, ++bit)
            if (bit / 8 < bytes.size() && ((bytes[bit / 8] >> (bit % 8)) & 1) != 0)
                value |= 1 << b;
        text += table[value];
    }
    return text;
}

/** The processor's state from the fixture with a take (an embedded WAV) and
    with Manual mode switched on, in the text form the plug-in stores. */
std::string manualStateWithATake()
{
    std::ifstream file (std::string (TALLOWMERE_STATE_FIXTURES) + "/state-with-session-and-chunk.bin", std::ios::binary);
    std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    const std::string_view off ("KELMORA_MANUAL_SESSION active=\"0\"");
    const auto at = std::string_view (reinterpret_cast<const char*> (bytes.data()), bytes.size()).find (off);
    if (at != std::string_view::npos)
        bytes[at + off.size() - 2] = '1';
    return bytes.empty() ? std::string() : juceBase64 (bytes);
}

/** Restores the plug-in's state from its stored text, as a host loading a project does;
    empty or what went wrong. */
std::string restoreStateText (Host& host, LilvInstance* instance, const std::string& text)
{
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (state == nullptr)
        return "the plug-in offers no state interface";
    if (text.empty())
        return "the state fixture could not be read";

    struct Stored
    {
        LV2_URID key, type;
        const std::string& text;
    } stored { host.property ("StateString"), host.urids.map (LV2_ATOM__String), text };
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
    {
        const auto& s = *static_cast<const Stored*> (handle);
        if (key != s.key)
            return nullptr;
        *size = s.text.size() + 1;
        *type = s.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return s.text.c_str();
    };
    const auto status = state->restore (lilv_instance_get_handle (instance), retrieve, &stored,
                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features->list());
    return status == LV2_STATE_SUCCESS ? std::string() : "the plug-in refused the state (status " + std::to_string (status) + ")";
}

/** The first line in which the text forms of two states differ, as "line -> line". */
std::string firstDifference (Host& host, const LilvState* a, const LilvState* b)
{
    const auto lines = [&] (const LilvState* state)
    {
        std::vector<std::string> out;
        char* text = lilv_state_to_string (host.world, &host.urids.mapFeatureData, &host.urids.unmapFeatureData, state,
                                           "urn:tallowmere:state", nullptr);
        std::string all = text != nullptr ? text : "";
        lilv_free (text);
        for (std::size_t start = 0, end; start < all.size(); start = end + 1)
        {
            end = std::min (all.find ('\n', start), all.size());
            out.push_back (all.substr (start, std::min<std::size_t> (end - start, 200)));
        }
        return out;
    };
    const auto before = lines (a), after = lines (b);
    for (std::size_t i = 0; i < std::max (before.size(), after.size()); ++i)
        if (i >= before.size() || i >= after.size() || before[i] != after[i])
            return (i < before.size() ? before[i] : "(none)") + " -> " + (i < after.size() ? after[i] : "(none)");
    return "their text forms are the same";
}

/** Saves the state, restores it, saves again and compares; empty or what went wrong. */
std::string roundTripState (Host& host, Running& r)
{
    const auto flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    auto* saved = lilv_state_new_from_instance (host.plugin, r.instance, &host.urids.mapFeatureData, nullptr, nullptr,
                                                nullptr, nullptr, PortBuffers::getValue, r.buffers.get(), flags,
                                                host.features->list());
    if (saved == nullptr)
        return "saving the state failed";

    std::string failure;
    lilv_state_restore (saved, r.instance, PortBuffers::setValue, r.buffers.get(), flags, host.features->list());
    auto* again = lilv_state_new_from_instance (host.plugin, r.instance, &host.urids.mapFeatureData, nullptr, nullptr,
                                                nullptr, nullptr, PortBuffers::getValue, r.buffers.get(), flags,
                                                host.features->list());
    if (again == nullptr)
        failure = "saving the state again after restoring it failed";
    else if (! lilv_state_equals (saved, again))
        failure = "the state saved after restoring differs from the one restored: " + firstDifference (host, saved, again);
    lilv_state_free (again);
    lilv_state_free (saved);
    return failure;
}

/** Waits up to 30 s for the instance's latency port to read the given latency (read
    between blocks, while the engine leaves the instance alone); returns its last reading. */
float latencyOnceReported (AudioEngine& engine, Running& r, float latency)
{
    float reading = -1.0f;
    // A hang guard only: under a sanitizer or a loaded machine the message thread that
    // applies the latency may take seconds to come round.
    for (int attempt = 0; attempt < 1200; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (25));
        engine.remove (r);
        reading = r.buffers->latency();
        engine.add (r);
        if (reading == latency)
            break;
    }
    return reading;
}

/** One life of three instances; returns an empty string or what went wrong. */
std::string runCycle (Host& host, InterfaceThread& ui, int cycle, std::mt19937& random)
{
    // Some hosts make a new instance for every preparation and free the old one at
    // once: the plug-in prepares itself while instantiating, so its message thread
    // is still taking in the new rate when it is freed.
    step ("making and freeing an instance at once");
    lilv_instance_free (lilv_plugin_instantiate (host.plugin, kSampleRate, host.features->list()));

    std::vector<std::unique_ptr<Running>> running;
    std::string failure;
    const auto note = [&failure] (const std::string& problem)
    {
        if (failure.empty())
            failure = problem;
    };

    step ("making and activating three instances");
    for (int i = 0; i < 3; ++i)
    {
        auto r = std::make_unique<Running>();
        r->buffers = std::make_unique<PortBuffers> (host.world, host.plugin, host.urids);
        r->buffers->floatType = host.urids.map (LV2_ATOM__Float);
        r->instance = lilv_plugin_instantiate (host.plugin, kSampleRate, host.features->list());
        if (r->instance == nullptr)
        {
            note ("instance " + std::to_string (i + 1) + " of 3: lilv made no instance (its own messages, if any, are above)");
            break;
        }
        r->buffers->connect (r->instance);
        lilv_instance_activate (r->instance);
        running.push_back (std::move (r));
    }

    if (running.size() == 3)
    {
        auto& first = *running[0];
        auto& second = *running[1];
        auto& third = *running[2];
        AudioEngine engine;
        for (auto& r : running)
            engine.add (*r);

        // The window opens on the interface thread while Live mode goes on and off.
        step ("opening the plug-in's window");
        if (PluginWindow::canOpen())
            ui.run ([&]
                    {
                        ui.window = std::make_unique<PluginWindow> (host, first.instance);
                        if (! ui.window->isOpen())
                            note ("the plug-in's window did not open: " + ui.window->whyNotOpen);
                    });
        first.buffers->setParameter (host.property ("liveMode"), 1.0f);
        step ("waiting for Live mode's latency");
        if (const auto reading = latencyOnceReported (engine, first, kLiveLatency); reading != kLiveLatency)
            note ("Live mode did not report its latency within 30 s: the latency port reads " + std::to_string (reading)
                  + ", expected " + std::to_string (kLiveLatency));
        std::this_thread::sleep_for (std::chrono::milliseconds (random() % 100));
        first.buffers->setParameter (host.property ("liveMode"), 0.0f);
        std::this_thread::sleep_for (std::chrono::milliseconds (random() % 40));
        step ("closing the plug-in's window");
        ui.run ([&] { ui.window.reset(); });

        // Manual mode with a take, then an offline render that waits for its work.
        engine.remove (second);
        step ("restoring a state with a take");
        if (const auto why = restoreStateText (host, second.instance, manualStateWithATake()); ! why.empty())
            note ("restoring a state with a take failed: " + why);
        engine.add (second);
        std::this_thread::sleep_for (std::chrono::milliseconds (random() % 40));
        step ("rendering offline");
        engine.remove (second);
        second.buffers->setFreeWheeling (true);
        for (int b = 0; b < 8; ++b)
            second.runBlock ((std::int64_t) b * kBlockSize);
        if (! second.buffers->outputsFinite())
            note ("the offline render holds NaN or infinite samples");
        second.buffers->setFreeWheeling (false);
        engine.add (second);

        // Sometimes the plug-in's timers tick mid-cycle, sometimes during the teardown.
        std::this_thread::sleep_for (std::chrono::milliseconds (random() % 45));

        step ("saving, restoring and comparing the state");
        engine.remove (third);
        if (third.buffers->latency() != kExpectedLatency)
            note ("the third instance's latency port reads " + std::to_string (third.buffers->latency()) + ", expected "
                  + std::to_string (kExpectedLatency));
        note (roundTripState (host, third));
        engine.add (third);

        int order[] = { 0, 1, 2 };
        for (int i = 0; i < cycle % 6; ++i)
            std::next_permutation (std::begin (order), std::end (order));
        step ("deactivating and freeing the instances");
        for (const int index : order)
        {
            auto& r = *running[(std::size_t) index];
            engine.remove (r);
            lilv_instance_deactivate (r.instance);
            lilv_instance_free (r.instance);
            r.instance = nullptr;
            std::this_thread::sleep_for (std::chrono::milliseconds (random() % 10));
        }
        if (! engine.outputsFinite())
            note ("the output holds NaN or infinite samples");
    }

    for (auto& r : running)
        if (r->instance != nullptr)
            lilv_instance_free (r->instance);
    return failure;
}

int fail (const std::string& message)
{
    std::cerr << "Lv2Cycles: FAILED: " << message << std::endl;
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 4)
    {
        std::cerr << "usage: tallowmere_lv2_cycles <bundle folder> [cycles] [seed]" << std::endl;
        return 2;
    }
    const int cycles = argc > 2 ? std::atoi (argv[2]) : 50;
    const auto seed = argc > 3 ? (std::uint32_t) std::strtoul (argv[3], nullptr, 0) : 0x18u;
    std::cout << "Lv2Cycles: seed " << seed << std::endl;
    step ("loading the bundle");
    sayWhereOnEveryEnd();

    Host host;
    host.world = lilv_world_new();
    std::string bundlePath = argv[1];
    if (bundlePath.back() != '/')
        bundlePath += '/';
    auto* bundle = lilv_new_file_uri (host.world, nullptr, bundlePath.c_str());
    lilv_world_load_bundle (host.world, bundle);

    const auto* plugins = lilv_world_get_all_plugins (host.world);
    LILV_FOREACH (plugins, it, plugins)
    {
        const auto* candidate = lilv_plugins_get (plugins, it);
        if (lilv_node_equals (lilv_plugin_get_bundle_uri (candidate), bundle))
            host.plugin = candidate;
    }
    lilv_node_free (bundle);
    if (host.plugin == nullptr)
        return fail ("no plug-in in the bundle " + bundlePath);
    host.features = std::make_unique<HostFeatures> (host.urids);
    host.pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (host.plugin));

    std::string failure;
    int completed = 0;
    LilvInstance* resident = nullptr;
    InterfaceThread ui;
    std::atomic<bool> finished { false };
    // No X error handler of its own: Xlib's default ends the program on any X error, as a strict
    // host's does (Ardour's), so an error the plug-in raises fails the run. The display may have
    // no window manager: its atoms, which the plug-in's windows need, are made first.
    kelmora::test::createWindowManagerAtoms();

    // Every cycle on this one thread, which is never the plug-in's message thread.
    std::thread hostThread ([&]
                            {
                                std::mt19937 random (seed);
                                for (int cycle = 0; cycle < cycles && failure.empty(); ++cycle)
                                {
                                    currentCycle = cycle;
                                    const auto started = nowMs();
                                    if (cycle == cycles / 2)
                                    {
                                        step ("making the resident instance");
                                        resident = lilv_plugin_instantiate (host.plugin, kSampleRate, host.features->list());
                                        if (resident == nullptr)
                                            failure = "cycle " + std::to_string (cycle) + ": lilv made no resident instance";
                                    }

                                    const auto problem = failure.empty() ? runCycle (host, ui, cycle, random) : std::string();
                                    if (! problem.empty())
                                        failure = "cycle " + std::to_string (cycle) + ": " + problem;
                                    else if (failure.empty())
                                        ++completed;
                                    // How far a run got and how long each cycle took, for a run that CTest's timeout ends.
                                    std::cout << "Lv2Cycles: cycle " << cycle << (failure.empty() ? " passed in " : " failed after ")
                                              << (double) (nowMs() - started) / 1000.0 << " s" << std::endl;
                                }
                                step ("freeing the resident instance");
                                if (resident != nullptr)
                                    lilv_instance_free (resident);
                                finished = true;
                            });
    ui.serve (finished);
    hostThread.join();
    step ("unloading the bundle");
    lilv_world_free (host.world);

    if (! failure.empty())
        return fail (failure);

    std::cout << "Lv2Cycles: " << completed
              << " cycles of three instances (instantiate, activate, play on an audio thread, open and close the window,"
                 " Live mode, Manual mode with a take, an offline render, save, restore, free in turn) passed"
              << std::endl;
    return 0;
}
