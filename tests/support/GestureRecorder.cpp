/*
 * Registers with a processor for the recorder's lifetime and appends each parameter change and
 * gesture begin or end to one list, which count() and lastValue() search afterwards. The processor
 * must outlive the recorder, because the destructor unregisters from it.
 */
#include "support/GestureRecorder.h"

namespace kelmora::test
{
GestureRecorder::GestureRecorder (juce::AudioProcessor& p) : processor (p)
{
    processor.addListener (this);
}

GestureRecorder::~GestureRecorder()
{
    processor.removeListener (this);
}

int GestureRecorder::count (Kind kind, int index) const
{
    int n = 0;
    for (const auto& e : events)
        n += e.kind == kind && e.index == index ? 1 : 0;
    return n;
}

float GestureRecorder::lastValue (int index) const
{
    // Searches from the newest event back, so the first match is the latest change.
    for (auto e = events.rbegin(); e != events.rend(); ++e)
        if (e->kind == Kind::change && e->index == index)
            return e->value;
    return -1.0f;
}

void GestureRecorder::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    events.push_back ({ Kind::change, index, value });
}

void GestureRecorder::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    events.push_back ({ Kind::begin, index, 0.0f });
}

void GestureRecorder::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    events.push_back ({ Kind::end, index, 0.0f });
}
} // namespace kelmora::test
