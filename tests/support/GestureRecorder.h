#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace kelmora::test
{
/**
    Listens to a processor as a host does and records, in order, the gesture
    begins and ends and the value changes it is told about, for every parameter
    or for one index. Message thread.
*/
class GestureRecorder : private juce::AudioProcessorListener
{
public:
    enum class Kind
    {
        begin,
        change,
        end,
    };
    struct Event
    {
        Kind kind;
        int index;
        float value; // normalised; changes only
    };

    explicit GestureRecorder (juce::AudioProcessor& processor);
    ~GestureRecorder() override;

    std::vector<Event> events;

    int count (Kind kind, int index) const;

    /** The value of the last change of the parameter the host was told, or -1. */
    float lastValue (int index) const;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    juce::AudioProcessor& processor;
};
} // namespace kelmora::test
