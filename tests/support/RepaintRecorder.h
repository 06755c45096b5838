#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::test
{
/**
    A top-level window without a native window: it holds one component at its
    own size, counts as showing on the desktop, and records every area that a
    repaint in it asks the window to redraw (in its own coordinates). Needs no
    display; message thread only.
*/
class RepaintRecorder final : public juce::Component
{
public:
    explicit RepaintRecorder (juce::Component& content);
    ~RepaintRecorder() override;

    juce::RectangleList<int> repainted;

protected:
    juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindow) override;

private:
    class Peer;
    juce::Component& content;
};
} // namespace kelmora::test
