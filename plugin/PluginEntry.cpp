#include "processor/PluginProcessor.h"

// The format wrappers ask for the processor through this one entry point.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelmoraAudioProcessor();
}
