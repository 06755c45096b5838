/*
 * Turns repaint requests into data through a Peer that draws nothing. The constructor sizes the
 * window to its content and puts it on the desktop, where JUCE calls createNewPeer; from then on
 * repaints inside the window arrive at Peer::repaint, which adds them to the window's `repainted`
 * list.
 */
#include "support/RepaintRecorder.h"

namespace kelmora::test
{
class RepaintRecorder::Peer final : public juce::ComponentPeer
{
public:
    Peer (RepaintRecorder& owner, int styleFlags) : juce::ComponentPeer (owner, styleFlags), recorder (owner) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& b, bool) override { bounds = b; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void setMinimised (bool) override {}
    // Component::isShowing() asks this; true would make the content count as hidden.
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    // The point is relative to the window, so its position is dropped: (10, 10) is inside a
    // 200x100 window placed at (300, 300).
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return true; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    // RectangleList drops overlap, so asking twice for the same area adds nothing. Nothing here
    // empties the list between steps.
    void repaint (const juce::Rectangle<int>& area) override { recorder.repainted.add (area); }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

private:
    RepaintRecorder& recorder;
    juce::Rectangle<int> bounds;
};

RepaintRecorder::RepaintRecorder (juce::Component& c) : content (c)
{
    setOpaque (true);
    addAndMakeVisible (content);
    // Read once: the content needs its size beforehand, and resizing it later leaves the window as
    // it was.
    setSize (content.getWidth(), content.getHeight());
    addToDesktop (0);
    setVisible (true);
}

RepaintRecorder::~RepaintRecorder()
{
    // Deletes the Peer while the `repainted` list it writes to still exists.
    removeFromDesktop();
    removeChildComponent (&content);
}

juce::ComponentPeer* RepaintRecorder::createNewPeer (int styleFlags, void*)
{
    return new Peer (*this, styleFlags);
}
} // namespace kelmora::test
