#include "processor/PluginProcessor.h"
#include "ui/main/KelmoraAudioProcessorEditor.h"

namespace
{
juce::AudioProcessorEditor* createKelmoraEditor (KelmoraAudioProcessor& processor)
{
    return new KelmoraAudioProcessorEditor (processor);
}
} // namespace

// The format wrappers ask for the processor through this one entry point.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    KelmoraAudioProcessor::setEditorFactory (&createKelmoraEditor);
    return new KelmoraAudioProcessor();
}
