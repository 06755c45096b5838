#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelmora::ui
{
/**
    The footer's display of the host's tempo and time signature: a lit pill of
    three-slice art (idle frame, and the active frame while hovered or pressed)
    with its text glowing in the accent colour. A click opens the tempo details
    (wired by the main view). Message thread only.
*/
class TempoPill final : public juce::Button
{
public:
    TempoPill();
    ~TempoPill() override;

    /** The text's font: the mono face at 11.5 px, bold. */
    static juce::Font font();

    /** A channel lightened toward white: 255 - (255 - c) * keep. */
    static juce::Colour lightened (juce::Colour colour, float keep);

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    void paintArt (juce::Graphics&, const juce::Image& art, bool active);
    void paintFallback (juce::Graphics&, bool active, bool down);

    JUCE_DECLARE_NON_COPYABLE (TempoPill)
};
} // namespace kelmora::ui
