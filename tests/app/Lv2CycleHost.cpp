// A small LV2 host on lilv, the library that LV2 hosts build on. It loads the
// built bundle and runs the plug-in's whole life over and over on a thread of
// its own, as hosts do, while the plug-in's private message thread runs its
// timers and deferred calls: instantiate (the plug-in prepares itself there),
// activate, run blocks, save the state, restore it, save again and compare,
// deactivate, free. The first half of the cycles runs alone (the library's
// message thread comes and goes with each instance); in the second half a
// resident instance keeps it running throughout.
//
// Usage: tallowmere_lv2_cycles <bundle folder> [cycles] [seed]
// Exits 0 with a one-line summary, or 1 naming the first failed cycle.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kSampleRate = 44100.0;
constexpr int32_t kBlockSize = 512;
constexpr float kExpectedLatency = 1358.0f; // samples at 44.1 kHz, outside Live mode
constexpr std::size_t kAtomCapacity = 16384;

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
        : sequenceType (urids.map (LV2_ATOM__Sequence)), chunkType (urids.map (LV2_ATOM__Chunk))
    {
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

    /** One block: a sine on every audio input, an empty event sequence in, room for events out. */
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
                if (p.input)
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

    LV2_URID sequenceType, chunkType;
    std::vector<Port> ports;
    int latencyPort = -1;
};

struct Host
{
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    UridTable urids;
    std::unique_ptr<HostFeatures> features;
};

/** One life of an instance; returns an empty string or what went wrong. */
std::string runCycle (Host& host, std::mt19937& random)
{
    PortBuffers buffers (host.world, host.plugin, host.urids);
    buffers.floatType = host.urids.map (LV2_ATOM__Float);

    // Some hosts make a new instance for every preparation and free the old one at
    // once: the plug-in prepares itself while instantiating, so its message thread
    // is still taking in the new rate when it is freed.
    lilv_instance_free (lilv_plugin_instantiate (host.plugin, kSampleRate, host.features->list()));

    auto* instance = lilv_plugin_instantiate (host.plugin, kSampleRate, host.features->list());
    if (instance == nullptr)
        return "the plug-in could not be instantiated";

    std::string failure;
    buffers.connect (instance);
    lilv_instance_activate (instance);

    const int blocks = 1 + (int) (random() % 8);
    for (int b = 0; b < blocks; ++b)
    {
        buffers.prepareBlock ((std::int64_t) b * kBlockSize);
        lilv_instance_run (instance, (uint32_t) kBlockSize);
    }
    if (! buffers.outputsFinite())
        failure = "the output holds NaN or infinite samples";
    else if (buffers.latency() != kExpectedLatency)
        failure = "the latency port reads " + std::to_string (buffers.latency()) + ", expected "
                  + std::to_string (kExpectedLatency);

    // Sometimes the plug-in's timers tick mid-cycle, sometimes during the teardown.
    std::this_thread::sleep_for (std::chrono::milliseconds (random() % 45));

    const auto flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    auto* saved = lilv_state_new_from_instance (host.plugin, instance, &host.urids.mapFeatureData, nullptr, nullptr,
                                                nullptr, nullptr, PortBuffers::getValue, &buffers, flags,
                                                host.features->list());
    if (saved == nullptr)
    {
        if (failure.empty())
            failure = "saving the state failed";
    }
    else
    {
        lilv_state_restore (saved, instance, PortBuffers::setValue, &buffers, flags, host.features->list());
        auto* again = lilv_state_new_from_instance (host.plugin, instance, &host.urids.mapFeatureData, nullptr,
                                                    nullptr, nullptr, nullptr, PortBuffers::getValue, &buffers,
                                                    flags, host.features->list());
        if (failure.empty() && (again == nullptr || ! lilv_state_equals (saved, again)))
            failure = "the state saved after restoring differs from the one restored";
        lilv_state_free (again);
        lilv_state_free (saved);
    }

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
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

    std::string failure;
    int completed = 0;
    LilvInstance* resident = nullptr;

    // Every cycle on this one thread, which is never the plug-in's message thread.
    std::thread hostThread ([&]
                            {
                                std::mt19937 random (seed);
                                for (int cycle = 0; cycle < cycles && failure.empty(); ++cycle)
                                {
                                    if (cycle == cycles / 2)
                                        resident = lilv_plugin_instantiate (host.plugin, kSampleRate, host.features->list());

                                    const auto problem = runCycle (host, random);
                                    if (! problem.empty())
                                        failure = "cycle " + std::to_string (cycle) + ": " + problem;
                                    else
                                        ++completed;
                                }
                                if (resident != nullptr)
                                    lilv_instance_free (resident);
                            });
    hostThread.join();
    lilv_world_free (host.world);

    if (! failure.empty())
        return fail (failure);

    std::cout << "Lv2Cycles: " << completed << " cycles of instantiate, activate, run, save, restore, free passed"
              << std::endl;
    return 0;
}
