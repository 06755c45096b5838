#include "processor/ara/AudioModification.h"

namespace kelmora::ara
{
AudioModification::AudioModification (AudioSource& audioSource) : source (audioSource)
{
    session.hostRegionMode = true;
    session.changed(); // an offline render now waits for the host's take
}
} // namespace kelmora::ara
