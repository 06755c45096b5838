#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kelmora::ui
{
/**
    The content of the key and scale call-out: a grid of key cells (four to a
    row) under "KEY" and a grid of scale cells (two to a row) under "SCALE". A
    click on a cell turns it on and the other cells of its grid off, and calls
    onKey or onScale with its index; the picker stays open until the user closes
    the call-out, which owns it. Message thread only.
*/
class KeyScalePicker : public juce::Component
{
public:
    KeyScalePicker();
    ~KeyScalePicker() override;

    /** Width of every picker. */
    static constexpr int width = 450;

    /** Height for the given numbers of key and scale names. */
    static int heightFor (int keyCount, int scaleCount);

    /** Adds a cell per key name and per scale name, with the given indices
        selected, and takes the size heightFor asks for (keeping the position).
        onKey and onScale are read at click time, so they may be set later. */
    void fill (const juce::StringArray& keyNames, int selectedKey, const juce::StringArray& scaleNames, int selectedScale);

    /** A picker titled "Key and scale" for the key and scale choice parameters,
        showing their current values; each pick sets its parameter to the picked
        index as one complete host gesture. The parameters must outlive it. */
    static std::unique_ptr<KeyScalePicker> forParameters (juce::AudioParameterChoice& key, juce::AudioParameterChoice& scale);

    std::function<void (int)> onKey;   // called with the index of the picked key
    std::function<void (int)> onScale; // called with the index of the picked scale

    juce::OwnedArray<juce::TextButton> keyCells;   // in choice order
    juce::OwnedArray<juce::TextButton> scaleCells; // in choice order

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE (KeyScalePicker)
};
} // namespace kelmora::ui
