#pragma once

#include "dsp/CorrectionEngine.h"
#include "manual/render/RenderSnapshot.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace kelmora::manual
{
class ManualSession;
}

namespace kelmora::ui
{
/**
    One export of the edited vocal as a WAV file: the values taken on the
    message thread when the user chose the file, and the work that writes it.

    The task owns everything it uses: the shared, immutable snapshot (so the
    session may publish newer ones and the audio thread keep playing while it
    runs), a copy of the file and of the live correction parameters. run()
    touches no session object; for the live correction it renders through a
    private player of its own.
*/
struct WavExportTask
{
    /** The take as rendered; null when the session was not ready (run() then fails). */
    std::shared_ptr<const manual::RenderSnapshot> snapshot;
    /** The file the user chose; its extension becomes ".wav". */
    juce::File file;
    /** The live correction parameters at the moment the file was chosen; none while live auto-tune is off. */
    std::optional<dsp::CorrectionParams> params;
    /** Why run() fails without a snapshot, when it is not that a render is still to come. */
    juce::String refusal;

    /** Samples per live-correction render call, as the host plays it. */
    static constexpr int refineBlock = 512;

    /**
        Captures the session's current snapshot only when it stands for the
        latest edits: the session is ready, no render is pending or running
        and no analysis or preparation job runs. After a render that failed
        the snapshot is older than the edits and is refused with the reason.
        Message thread.
    */
    static WavExportTask capture (const manual::ManualSession& session, const juce::File& file,
                                  std::optional<dsp::CorrectionParams> params);

    /**
        Writes the file: the snapshot as rendered when there are no live
        parameters or their correction amount is 0.001 or less, otherwise the
        take with the live correction rendered over it in 512-sample blocks.
        Failures: "Wait for the latest edits to finish rendering before
        exporting", the refusal after a failed render, "Cannot render the live
        correction", and those of exportWav.

        A thread of its own; allocates the take twice over (rendered copy and
        the file's buffer). Exceptions (e.g. std::bad_alloc) pass through to
        the caller: ExportRunner turns them into failures.
    */
    juce::Result run() const;
};
} // namespace kelmora::ui
