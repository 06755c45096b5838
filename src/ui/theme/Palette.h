#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

/*
    The interface's named colours, one process-wide variable each, holding the dark
    variant from start-up until setPalette switches the whole set. Painting code
    reads the variables by name at paint time; components that cache anything built
    from them listen to paletteChanges() or compare paletteSerial().

    Every entry is (name, dark ARGB, light ARGB), in declaration order. The list is
    the one table both the declarations and setPalette are made from.
*/
#define KELMORA_PALETTE_COLOURS(X)                               \
    X (base,                0xff0f1012, 0xffefede8)              \
    X (surface,             0xff17181b, 0xfff6f5f1)              \
    X (raised,              0xff1d1f23, 0xffffffff)              \
    X (hoverFill,           0xff1f2125, 0xfff0eee9)              \
    X (panelEdge,           0xff23252a, 0xffdcd9d2)              \
    X (stroke,              0xff2a2d33, 0xffd2cfc8)              \
    X (strokeStrong,        0xff3a3d44, 0xffb5b2ab)              \
    X (capEdge,             0xff33363d, 0xffc8c5be)              \
    X (text,                0xffe8e9eb, 0xff1c1d20)              \
    X (textDim,             0xff9ca1aa, 0xff5d6067)              \
    X (textFaint,           0xff7e838c, 0xff63666d)              \
    X (laneOff,             0xff4a4e56, 0xffbebbb4)              \
    X (accent,              0xffe5484d, 0xffe5484d)              \
    X (accentHover,         0xffff6b6f, 0xffd93b41)              \
    X (accentText,          0xffff8a8d, 0xffc2333a)              \
    X (accentTint,          0xff2a1517, 0xfffbe4e4)              \
    X (accentEdge,          0xff5a2427, 0xffebb0b2)              \
    X (meter,               0xff8c929b, 0xffa4a8af)              \
    X (peakIn,              0xffc9ccd1, 0xff6b6f77)              \
    X (window,              0xff0c0d0f, 0xffeae8e3)              \
    X (headerRule,          0xff1c1e22, 0xffdcd9d2)              \
    X (divider,             0xff1e2024, 0xffdddad3)              \
    X (wash,                0xffffffff, 0xff000000)              \
    X (meterOut,            0xffd4d7dc, 0xff7e828a)              \
    X (peakOut,             0xffffffff, 0xff2e3035)              \
    X (knobTrack,           0xff303238, 0xffd9d6cf)              \
    X (knobTrackShadow,     0xff070809, 0xffc4c1ba)              \
    X (knobArcRest,         0xffaeb3bb, 0xff7c8088)              \
    X (warning,             0xffe0a030, 0xff8f5c00)              \
    X (noteOffTop,          0xff2a2d33, 0xffe9e7e2)              \
    X (noteOffBottom,       0xff212327, 0xffdedcd6)              \
    X (classicFaceTop,      0xff181a1e, 0xfffbfaf7)              \
    X (classicFaceBottom,   0xff0d0e10, 0xffeceae5)              \
    X (gridBackground,      0xff0f1012, 0xfff3f2ee)              \
    X (laneNatural,         0xff1d1f23, 0xfffbfaf7)              \
    X (laneAccidental,      0xff16181b, 0xffeeece8)              \
    X (laneLine,            0xff292c31, 0xffe2e0da)              \
    X (octaveLine,          0xff454950, 0xffc6c3bc)              \
    X (rulerFill,           0xff16171a, 0xfff0eeea)              \
    X (rulerText,           0xff9ca1aa, 0xff5d6067)              \
    X (barLine,             0xff3a3e45, 0xffc2bfb8)              \
    X (beatLine,            0xff292c31, 0xffe2e0da)              \
    X (editorInk,           0xfff2f3f5, 0xff1e1f23)              \
    X (pitchCurve,          0xfffff1ee, 0xff4a1820)              \
    X (pitchCurveUltra,     0xfffff4e6, 0xff4a1820)              \
    X (pitchCurveKeyline,   0xff3a0812, 0xffffffff)              \
    X (overviewFill,        0xff17181b, 0xffe9e7e2)              \
    X (overviewWave,        0xff6e7279, 0xffa3a6ac)              \
    X (overviewWindowEdge,  0xffaeb2b9, 0xff4a4d53)              \
    X (pitchBarTrack,       0xff17181b, 0xffe6e4df)              \
    X (pitchBarHandle,      0xff3a3d44, 0xffbfbcb5)              \
    X (pitchBarHandleHot,   0xff4a4e56, 0xffa9a6a0)              \
    X (scrollThumb,         0xff3a3d44, 0xffbfbcb5)              \
    X (scrollTrack,         0xff141518, 0xffe6e4df)              \
    X (toolbarBand,         0xff202226, 0xfff3f2ee)              \
    X (toolbarBandLow,      0xff1b1d21, 0xffeeece7)              \
    X (toolbarDivider,      0xff42464e, 0xffcfccc5)              \
    X (toolbarRule,         0xff30333a, 0xffdad7d0)              \
    X (radialBody,          0xff171a20, 0xfff4f3ef)              \
    X (radialRaised,        0xff20242b, 0xffffffff)              \
    X (radialSeparator,     0xff373c45, 0xffd6d3cc)              \
    X (radialHover,         0xff462026, 0xfff9dcde)              \
    X (radialActive,        0xff7f242f, 0xfff3bcc0)              \
    X (radialAccent,        0xfff24f5b, 0xffd63843)              \
    X (radialText,          0xfff3f4f6, 0xff1c1d20)              \
    X (radialTextDim,       0xffadb3be, 0xff5d6067)              \
    X (radialDisabled,      0xff71767f, 0xff9a9da3)              \
    X (displayText,         0xffe8e9eb, 0xffe8e9eb)              \
    X (displayDim,          0xff9ca1aa, 0xff9ca1aa)              \
    X (displayFaint,        0xff7e838c, 0xff7e838c)              \
    X (displayMuted,        0xff5c6068, 0xff5c6068)              \
    X (displayAccentText,   0xffff8a8d, 0xffff8a8d)

namespace kelmora::ui::theme
{
// One instance each in the whole program (inline variables), initialised once
// to the dark value whichever unit gets there first. Message thread only; only
// setPalette writes them.
#define KELMORA_DECLARE_PALETTE_COLOUR(name, dark, light) inline juce::Colour name { (juce::uint32) (dark) };
KELMORA_PALETTE_COLOURS (KELMORA_DECLARE_PALETTE_COLOUR)
#undef KELMORA_DECLARE_PALETTE_COLOUR

/** Rewrites every colour with the light or the dark variant and tells
    paletteChanges() asynchronously. Asking for the variant already active does
    nothing: no colour is written and nobody is told. Message thread only. */
void setPalette (bool light);

/** Told (asynchronously, on the message thread) after every switch that changed
    the variant. Several switches before delivery coalesce into one callback. */
juce::ChangeBroadcaster& paletteChanges();

/** True while the light variant is active. */
bool isLight();

/** Counts the switches that changed the variant since start-up; caches built
    from palette colours compare it with the value they were built with. */
int paletteSerial();
} // namespace kelmora::ui::theme
