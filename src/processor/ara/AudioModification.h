#pragma once

#include "manual/session/ManualSession.h"

namespace kelmora::ara
{
class AudioSource;

/**
    One audio modification of a host audio source: the plug-in's edits of that
    source, held by a Manual session of their own. The session edits a host
    region, so it expects the host's take rather than an import or a scan.

    Made and destroyed by the document controller on the message thread.
*/
class AudioModification
{
public:
    explicit AudioModification (AudioSource& source);

    AudioSource& getAudioSource() const noexcept { return source; }

    manual::ManualSession session;

    AudioModification (const AudioModification&) = delete;
    AudioModification& operator= (const AudioModification&) = delete;

private:
    AudioSource& source;
};
} // namespace kelmora::ara
