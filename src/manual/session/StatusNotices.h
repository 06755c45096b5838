#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kelmora::manual
{
/**
    What still holds about the take and its saving, kept apart from the session's last
    message (statusMessage, which the next event replaces): a save that failed, a working
    copy that cannot be written, a state saved without the take. Each cause says its
    notice under a key of its own, so saying it again changes nothing and the status line
    never grows; the cause withdraws it once it no longer holds. The status line shows
    failures and warnings before anything else, the heaviest first and, among equals, the
    newest first, so that the two lines it shows hold the most serious one whatever else
    is said; news follows the session's last message.

    Message thread.
*/
class StatusNotices
{
public:
    enum class Weight
    {
        news,    // good to know, and replaced soon ("Saved again.")
        warning, // the work is kept, but not as the user may think
        failure  // the work is not kept
    };

    /** Says `text` under `key`, in place of what the key said before: in other words (another
        reason, another figure) it keeps its place, and with another weight it counts as the
        newest. False when the key said exactly that already. */
    bool say (const juce::String& key, const juce::String& text, Weight weight);

    /** Withdraws what `key` says; false when it said nothing. */
    bool withdraw (const juce::String& key);

    /** What `key` says now; empty when nothing. */
    juce::String textOf (const juce::String& key) const;

    /** The texts of one weight, the newest first. */
    juce::StringArray texts (Weight weight) const;

    /** Every text, failures first, then warnings, then news; the newest first within each. */
    juce::StringArray all() const;

private:
    struct Notice
    {
        juce::String key, text;
        Weight weight;
    };
    std::vector<Notice> notices; // in the order said: the newest last
};
} // namespace kelmora::manual
