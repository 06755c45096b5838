#pragma once

#include "processor/LiveReadout.h"
#include "ui/theme/Live.h"

namespace kelmora::ui
{
/**
    Turns the processor's live readouts into the record the analyser draws.
    Pure; message thread (the readouts are single values read without locking,
    so one record may mix two detector frames).
*/
class LiveReadoutRecord
{
public:
    /** The record for this frame. active: a detector frame arrived lately; the
        clarity, levels and load count only then. tuningA4 in Hz. */
    static theme::Live from (const LiveReadout& readout, bool active, float tuningA4);

    /** readoutNote rounded (halves up) when it is finite and within -0.5 .. 127.5, else -1. */
    static int nearestNote (float readoutNote);
};
} // namespace kelmora::ui
