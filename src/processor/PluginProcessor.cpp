#include "processor/PluginProcessor.h"

#include "manual/AlgorithmCatalog.h"
#include "processor/SettingsLocations.h"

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
bool readExperimentalAlgorithmsSetting()
{
    juce::PropertiesFile settings (userSettingsOptions());
    return settings.getBoolValue ("experimentalAlgorithms", false);
}
} // namespace

KelmoraAudioProcessor::KelmoraAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    kelmora::manual::setExperimentalAlgorithms (readExperimentalAlgorithmsSetting());
}

KelmoraAudioProcessor::~KelmoraAudioProcessor() = default;

const juce::String KelmoraAudioProcessor::getName() const { return "Tallowmere"; }

void KelmoraAudioProcessor::prepareToPlay (double, int) {}
void KelmoraAudioProcessor::releaseResources() {}

void KelmoraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Pass-through: clear outputs that have no matching input.
    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

double KelmoraAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KelmoraAudioProcessor::acceptsMidi() const { return false; }
bool KelmoraAudioProcessor::producesMidi() const { return false; }
bool KelmoraAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorParameter* KelmoraAudioProcessor::getBypassParameter() const
{
    return apvts.getParameter ("bypass");
}

juce::AudioProcessorEditor* KelmoraAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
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
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void KelmoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (apvts.state.getType()))
            apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

bool KelmoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& input = layouts.getMainInputChannelSet();
    const auto& output = layouts.getMainOutputChannelSet();

    if (input.isDisabled() || output.isDisabled() || input != output)
        return false;

    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}
