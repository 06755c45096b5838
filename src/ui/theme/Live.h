#pragma once

namespace kelmora::ui::theme
{
/**
    The live detector and correction readout the pitch displays show, written as
    one whole record once per frame by the main view. Message thread only.
*/
struct Live
{
    bool voiced = false;          // fresh, voiced, note in 0..127 and every pitch finite
    float clarity = 0.0f;         // detector clarity 0..1; 0 when stale
    float detectedPitch = 0.0f;   // fractional MIDI note number
    float correctedPitch = 0.0f;  // detectedPitch + 12 log2 (correction ratio)
    float cents = 0.0f;           // deviation from the nearest note
    float referenceOffset = 0.0f; // 12 log2 (A4 / 440), semitones
    int note = -1;                // nearest note against the A4 reference, -1 none
    int target = -1;              // note the correction pulls toward, -1 none
    float inputLevel = 0.0f;      // input RMS; 0 when stale
    float outputLevel = 0.0f;     // output RMS; 0 when stale
    float cpuLoad = 0.0f;         // processing load 0..1; 0 when stale
};
} // namespace kelmora::ui::theme
