/*
 * Implements the bridge's clock on JUCE's high-resolution counter; the object holds no state and
 * belongs to the caller.
 */
#include "processor/BridgeClock.h"

#include <juce_core/juce_core.h>

namespace kelmora::host
{
namespace
{
class HighResolutionClock final : public BridgeClock
{
public:
    double nowMs() const override { return juce::Time::getMillisecondCounterHiRes(); }
};
} // namespace

std::unique_ptr<BridgeClock> makeSystemBridgeClock()
{
    return std::make_unique<HighResolutionClock>();
}

} // namespace kelmora::host
