#include "processor/PluginProcessor.h"

#include "manual/analysis/AlgorithmCatalog.h"
#include "manual/session/EmbeddedAudioFolder.h"
#include "manual/session/WorkingCopyLease.h"
#include "platform/DataFolders.h"
#include "platform/Utf8Text.h"
#include "processor/FLStudioBridge.h"
#include "processor/StateBlock.h"
#include "processor/StoredParameterValue.h"

juce::PropertiesFile::Options userSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kelmora Pro";
    options.filenameSuffix = ".settings";
    options.folderName = kelmora::propertiesFolderName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.millisecondsBeforeSaving = 300;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

namespace
{
const juce::Identifier kCurrentPreset ("currentPreset");
const juce::Identifier kCurrentPresetName ("currentPresetName");
const juce::Identifier kSessionArchive ("KELMORA_MANUAL_SESSION");

/** The tree of a state's XML, under the parameter tree's own type even when the XML spelled it in another case. */
juce::ValueTree stateTreeFrom (const juce::XmlElement& xml, const juce::Identifier& type)
{
    auto tree = juce::ValueTree::fromXml (xml);
    if (tree.getType() == type)
        return tree;
    juce::ValueTree renamed (type);
    renamed.copyPropertiesAndChildrenFrom (tree, nullptr);
    return renamed;
}

bool readExperimentalAlgorithmsSetting()
{
    // The editor sets a file aside that is not UTF-8; until then it is not read here either.
    if (! kelmora::fileIsUtf8 (userSettingsOptions().getDefaultFile()))
        return false;
    juce::PropertiesFile settings (userSettingsOptions());
    return settings.getBoolValue ("experimentalAlgorithms", false);
}

/**
    Without the interface library: JUCE's generic editor, built and torn down
    while the audio callback is held. Each of its parameter rows registers as a
    listener of the processor (JUCE 7.0.5's ParameterDisplayComponent), and JUCE
    walks that list without its lock when a wrapper sets the bypass parameter
    from the audio thread, which the LV2 wrapper does every block (under the
    callback lock). The product's own editor registers no such listener and
    takes no lock.
*/
class GenericEditorHolder final : public juce::AudioProcessorEditor
{
public:
    explicit GenericEditorHolder (juce::AudioProcessor& owner) : juce::AudioProcessorEditor (owner)
    {
        {
            const juce::ScopedLock lock (owner.getCallbackLock());
            generic = std::make_unique<juce::GenericAudioProcessorEditor> (owner);
        }
        addAndMakeVisible (*generic);
        setSize (generic->getWidth(), generic->getHeight());
    }

    ~GenericEditorHolder() override
    {
        const juce::ScopedLock lock (processor.getCallbackLock());
        generic.reset();
    }

    void resized() override { generic->setBounds (getLocalBounds()); }

private:
    std::unique_ptr<juce::GenericAudioProcessorEditor> generic;
};
} // namespace

KelmoraAudioProcessor::KelmoraAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    kelmora::manual::setExperimentalAlgorithms (readExperimentalAlgorithmsSetting());

    const auto raw = [this] (const char* id) { return apvts.getRawParameterValue (id); };
    inputGainValue = raw ("inputGain");
    outputGainValue = raw ("outputGain");
    dryWetValue = raw ("dryWet");
    bypassValue = raw ("bypass");
    keyValue = raw ("key");
    scaleValue = raw ("scale");
    customScaleMaskValue = raw ("customScaleMask");
    retuneSpeedValue = raw ("retuneSpeed");
    humanizeValue = raw ("humanize");
    correctionAmountValue = raw ("correctionAmount");
    modeValue = raw ("mode");
    vocalRangeValue = raw ("vocalRange");
    autoVocalRangeValue = raw ("autoVocalRange");
    formantShiftValue = raw ("formantShift");
    formantPreserveValue = raw ("formantPreserve");
    smoothingValue = raw ("smoothing");
    tuningA4Value = raw ("tuningA4");
    flexTuneValue = raw ("flexTune");
    reconstructedCorrectionValue = raw ("reconstructedCorrection");
    sharpNoteJumpsValue = raw ("sharpNoteJumps");
    ultraRetuneValue = raw ("ultraRetune");
    godModeValue = raw ("godMode");
    liveModeValue = raw ("liveMode");

    const auto defaultOf = [this] (const char* id)
    {
        const auto* parameter = apvts.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    };
    fallbacks.inputGain = defaultOf ("inputGain");
    fallbacks.outputGain = defaultOf ("outputGain");
    fallbacks.dryWet = defaultOf ("dryWet");
    fallbacks.retuneSpeed = defaultOf ("retuneSpeed");
    fallbacks.smoothing = defaultOf ("smoothing");
    fallbacks.humanize = defaultOf ("humanize");
    fallbacks.correctionAmount = defaultOf ("correctionAmount");
    fallbacks.flexTune = defaultOf ("flexTune");
    fallbacks.godMode = defaultOf ("godMode");
    fallbacks.tuningA4 = defaultOf ("tuningA4");

    manualSession.keepsWorkingCopy.store (wrapperType == wrapperType_Standalone);

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        tempoWatch.startTimer (33);
}

KelmoraAudioProcessor::~KelmoraAudioProcessor()
{
    // Hosts delete the processor on threads of their own while the message thread
    // runs the tempo watch, the parameter tree's timer and the session's timer and
    // deferred calls: hold it still until the last member is gone.
    teardownPause.emplace();

    // First, so that its callback cannot run while the members go.
    tempoWatch.stopTimer();
}

void KelmoraAudioProcessor::TempoWatch::timerCallback()
{
    processor.tempoWatchTick();
}

void KelmoraAudioProcessor::tempoWatchTick()
{
    feedTempoLearner();
    reportPendingLatency();
    reportStateChange();
}

void KelmoraAudioProcessor::reportStateChange()
{
    // Hosts see parameter changes by themselves, not a note edit or a new take: untold,
    // a host quits without asking and the edits are lost. The session counts such
    // changes a few times a second at most.
    if (manualSession.stateChangeCount == reportedStateChangeCount)
        return;
    reportedStateChangeCount = manualSession.stateChangeCount;
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

void KelmoraAudioProcessor::feedTempoLearner()
{
    // Between blocks the same beat is read again; the learner takes each one once.
    const auto beat = readHostBeat();
    if (! beat.has_value() || beat->sequence == lastHostBeatSequence)
        return;
    lastHostBeatSequence = beat->sequence;
    tempoLearner.add (beat->timeSeconds, beat->ppqPosition, beat->bpm, beat->ppqOfLastBarStart, beat->numerator,
                      beat->denominator);
}

void KelmoraAudioProcessor::popKeyFrames (std::vector<KeyFrame>& out)
{
    const int ready = keyFrameFifo.getNumReady();
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    keyFrameFifo.prepareToRead (ready, start1, size1, start2, size2);
    out.insert (out.end(), keyFrames.begin() + start1, keyFrames.begin() + start1 + size1);
    out.insert (out.end(), keyFrames.begin() + start2, keyFrames.begin() + start2 + size2);
    keyFrameFifo.finishedRead (size1 + size2);
}

void KelmoraAudioProcessor::reportPendingLatency()
{
    // prepareToPlay, on whatever thread the host calls it, tells the host under
    // the same mutex, so the two never interleave.
    const std::lock_guard<std::recursive_mutex> lock (latencyMutex);
    const int latency = pendingLatency.load (std::memory_order_relaxed);
    if (latency > 0 && latency != getLatencySamples())
        setLatencySamples (latency);
}

const juce::String KelmoraAudioProcessor::getName() const { return "Tallowmere"; }

double KelmoraAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KelmoraAudioProcessor::acceptsMidi() const { return false; }
bool KelmoraAudioProcessor::producesMidi() const { return false; }
bool KelmoraAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorParameter* KelmoraAudioProcessor::getBypassParameter() const
{
    return apvts.getParameter ("bypass");
}

namespace
{
std::atomic<KelmoraAudioProcessor::EditorFactory> editorFactory { nullptr };
}

void KelmoraAudioProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory.store (factory);
}

juce::AudioProcessorEditor* KelmoraAudioProcessor::createEditor()
{
    if (auto factory = editorFactory.load())
        return factory (*this);
    return new GenericEditorHolder (*this);
}

bool KelmoraAudioProcessor::hasEditor() const { return true; }

int KelmoraAudioProcessor::getNumPrograms() { return 1; }
int KelmoraAudioProcessor::getCurrentProgram() { return 0; }
void KelmoraAudioProcessor::setCurrentProgram (int) {}

const juce::String KelmoraAudioProcessor::getProgramName (int index)
{
    return index == 0 ? "Current State" : juce::String();
}

void KelmoraAudioProcessor::changeProgramName (int, const juce::String&) {}

void KelmoraAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto embedded = manualSession.getEmbeddedAudio();
    embedded.onDisk = false; // a reference to this computer's copy would not open elsewhere
    destData = takeState (std::move (embedded)).block();
}

KelmoraAudioProcessor::AppState KelmoraAudioProcessor::getAppStateInformation (juce::int64 roomForTake)
{
    AppState state;
    auto embedded = manualSession.getEmbeddedAudio();
    const auto copy = embedded.onDisk ? kelmora::manual::workingCopyFile (embedded.hash, embedded.fileSize(), embedded.extension)
                                      : juce::File();
    if (copy != juce::File())
        if (auto held = kelmora::manual::WorkingCopyLease::take (copy);
            held != nullptr && kelmora::manual::recordBeforeSave (copy.getFileName()))
            state.namedCopy = std::move (held);

    const bool withBytes = embedded.bytes != nullptr && embedded.bytes->getSize() > 0;
    if (state.namedCopy != nullptr)
        state.take = AppState::Take::named;
    else if (withBytes && (juce::int64) embedded.bytes->getSize() <= roomForTake)
        state.take = AppState::Take::carried;
    else if (withBytes || embedded.onDisk)
        state.take = AppState::Take::leftOut;

    embedded.onDisk = state.take == AppState::Take::named;
    embedded.referencedSize = embedded.fileSize(); // the copy's name holds it
    if (state.take != AppState::Take::carried)
        embedded.bytes = nullptr;
    state.parts = takeState (std::move (embedded));
    return state;
}

juce::MemoryBlock KelmoraAudioProcessor::StateParts::block() const
{
    juce::MemoryBlock written;
    if (xml != nullptr)
        kelmora::StateBlock::write (*xml, archive, embedded, written);
    return written;
}

KelmoraAudioProcessor::StateParts KelmoraAudioProcessor::takeState (kelmora::manual::ManualSession::EmbeddedAudio embedded)
{
    juce::ValueTree copy;
    {
        const juce::ScopedLock lock (stateLock); // not while the A/B slots change the tree
        copy = apvts.copyState();
    }

    const int preset = presetManager.getCurrentPreset();
    copy.setProperty (kCurrentPreset, preset, nullptr);
    copy.setProperty (kCurrentPresetName, kelmora::presets::PresetManager::factoryPresetName (preset), nullptr);

    // The session's archive goes last, as the text the session keeps for unchanged archives
    // (a host thread gets the copy the session keeps for it).
    copy.removeChild (copy.getChildWithName (kSessionArchive), nullptr);

    return { copy.createXml(), manualSession.archiveXmlForHost(), std::move (embedded) };
}

void KelmoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto block = kelmora::StateBlock::read (data, sizeInBytes);
    manualSession.setEmbeddedAudio (std::move (block.audio)); // on every call, even when nothing else is usable

    if (block.xml == nullptr || ! block.xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto tree = stateTreeFrom (*block.xml, apvts.state.getType());
    tree.removeChild (tree.getChildWithName ("VocalRangeMap"), nullptr); // written by older versions, unused

    const auto archive = tree.getChildWithName (kSessionArchive);
    manualSession.restoreFromHost (archive);
    tree.removeChild (archive, nullptr);

    // A value that is no number (a damaged project) leaves its parameter as it is, as in a preset.
    for (auto child : tree)
        if (child.hasType ("PARAM"))
            if (auto* parameter = apvts.getParameter (child["id"].toString()))
                if (! kelmora::storedParameterValue (*parameter, child["value"]))
                    child.setProperty ("value", parameter->convertFrom0to1 (parameter->getValue()), nullptr);

    // Switches a state predates are off; any other parameter it lacks keeps its value
    // (the parameter tree would set it to its default otherwise).
    const auto addMissing = [&tree] (const juce::String& id, float value)
    {
        if (tree.getChildWithProperty ("id", id).isValid())
            return;
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        param.setProperty ("value", value, nullptr);
        tree.appendChild (param, nullptr);
    };
    for (const auto* id : { "ultraRetune", "sharpNoteJumps", "autoVocalRange", "godMode", "liveMode" })
        addMissing (id, 0.0f);
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            addMissing (ranged->paramID, ranged->convertFrom0to1 (ranged->getValue()));

    const auto presetName = tree[kCurrentPresetName].toString();
    int preset = presetName.isNotEmpty() ? kelmora::presets::PresetManager::findFactoryPreset (presetName) : -1;
    if (preset < 0)
        preset = tree.getProperty (kCurrentPreset, -1);
    if (preset < 0 || preset >= kelmora::presets::PresetManager::kNumFactoryPresets)
        preset = -1;

    {
        const juce::ScopedLock lock (stateLock); // not while the A/B slots read or change the tree
        apvts.replaceState (tree);
    }
    presetManager.currentPreset.store (preset);
}

std::shared_ptr<kelmora::host::FLStudioBridge> KelmoraAudioProcessor::getFLStudioBridge()
{
    if (flStudioBridge != nullptr)
        return flStudioBridge;

    // One bridge (one pair of virtual ports) for the whole process; it lives as
    // long as some instance or the interface holds it.
    static std::weak_ptr<kelmora::host::FLStudioBridge> shared;
    auto bridge = shared.lock();
    if (bridge == nullptr)
    {
        bridge = std::make_shared<kelmora::host::FLStudioBridge>();
        shared = bridge;
    }

    flStudioBridge = bridge;
    return flStudioBridge;
}

bool KelmoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& input = layouts.getMainInputChannelSet();
    const auto& output = layouts.getMainOutputChannelSet();

    if (input.isDisabled() || output.isDisabled() || input != output)
        return false;

    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}
