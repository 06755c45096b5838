/*
 * Toggles a processor's bypass parameter from a separate thread until destruction, so the
 * processor must outlive this object.
 */
#include "support/BypassEveryBlock.h"

namespace kelmora::test
{
BypassEveryBlock::BypassEveryBlock (juce::AudioProcessor& processor)
{
    auto* bypass = processor.getBypassParameter();
    jassert (bypass != nullptr);
    audio = std::thread ([this, &processor, bypass]
                         {
                             for (int block = 0; ! stop.load(); ++block)
                             {
                                 // Taken anew for each pass, so other threads can get the lock
                                 // between flips; even passes write 0, odd ones 1.
                                 const juce::ScopedLock lock (processor.getCallbackLock());
                                 bypass->setValueNotifyingHost (block % 2 == 0 ? 0.0f : 1.0f);
                             }
                         });
}

BypassEveryBlock::~BypassEveryBlock()
{
    stop = true;
    audio.join();
}
} // namespace kelmora::test
