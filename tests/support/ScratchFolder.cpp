/*
 * Gives a test a private folder for its lifetime: the constructor creates it under the system's
 * temporary folder, the destructor empties and removes it.
 */
#include "support/ScratchFolder.h"

#include <cstdlib>
#include <string>

namespace kelmora::test
{
juce::File ScratchFolder::makeUniqueFolder (const juce::File& parent, const juce::String& prefix)
{
    parent.createDirectory();
    auto pattern = parent.getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();
    // mkdtemp overwrites the X's in place, so `pattern` then holds the real name.
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort(); // a test without its own folder would share one with another process
    return juce::File (juce::String (pattern));
}

ScratchFolder::ScratchFolder (const juce::String& prefix)
    : folder (makeUniqueFolder (juce::File::getSpecialLocation (juce::File::tempDirectory), prefix))
{
}

ScratchFolder::~ScratchFolder()
{
    // Recursive, since a read-only subfolder would keep its files from being deleted.
    folder.setReadOnly (false, true);
    folder.deleteRecursively();
}

juce::StringArray ScratchFolder::entries() const
{
    juce::StringArray names;
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (child.getFileName());
    // Case-sensitive: "B" comes before "a".
    names.sort (false);
    return names;
}
} // namespace kelmora::test
