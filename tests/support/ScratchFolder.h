#pragma once

#include <juce_core/juce_core.h>

namespace kelmora::test
{
/**
    A folder of the test's own, made atomically with a unique name (mkdtemp) inside
    the process's temporary folder, and deleted with everything in it afterwards.
    Two test processes started at once can never share one: nothing probes for a
    free name first.
*/
class ScratchFolder
{
public:
    explicit ScratchFolder (const juce::String& prefix = "scratch");
    ~ScratchFolder();

    /** A file (or folder) inside the scratch folder; not created. */
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Names of everything in the folder, sorted: shows a leftover temporary file. */
    juce::StringArray entries() const;

    /** Makes a unique folder inside `parent` whose name starts with `prefix`; aborts when it cannot. */
    static juce::File makeUniqueFolder (const juce::File& parent, const juce::String& prefix);

    const juce::File folder;

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;
};
} // namespace kelmora::test
