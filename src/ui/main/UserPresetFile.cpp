/*
 * Saves the processor's parameters to an XML file and loads them back, and lists and names such
 * files. Values are stored in each parameter's own units, not as 0 to 1. Both save and load end in
 * makeCurrentUserPreset, which gives the preset manager the name and the values written or
 * applied, and neither gets there if the file cannot be written or read.
 */
#include "ui/main/UserPresetFile.h"

#include "platform/Utf8Text.h"
#include "platform/WholeFileReplace.h"
#include "processor/StoredParameterValue.h"
#include "ui/main/ParameterValues.h"

#include <cmath>

namespace kelmora::ui
{
namespace
{
const juce::String rootTag = "KelmoraPreset";
const juce::String paramTag = "Param";

/** Parameters a preset never carries: they belong to the session, not the sound. */
bool isExcluded (const juce::String& id)
{
    // Tested on saving and on loading, so a file that names one of these still leaves it alone.
    return id == "bypass" || id == "liveMode";
}

/** Parameters a file without them turns off, so that an older preset sounds as it was saved. */
constexpr const char* offWhenMissing[] = { "autoVocalRange", "ultraRetune", "sharpNoteJumps", "godMode" };

void makeCurrentUserPreset (KelmoraAudioProcessor& processor, const juce::String& name, juce::NamedValueSet values)
{
    auto& presets = processor.presetManager;
    presets.userPresetName = name;
    presets.userPresetValues = std::move (values);
    presets.currentPreset = -1;
}
} // namespace

juce::Array<juce::File> UserPresetFile::list (const juce::File& folder)
{
    // Subfolders are not searched. The sort ignores case, so "bass" comes between "Alto" and
    // "Choir".
    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + extension);
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareIgnoreCase (b.getFileName()) < 0; });
    return files;
}

juce::File UserPresetFile::fileFor (const juce::File& folder, const juce::String& name)
{
    const auto fileName = juce::File::createLegalFileName (name.trim());
    if (fileName.trim().isEmpty())
        return {};
    return folder.getChildFile (fileName + extension);
}

std::unique_ptr<juce::XmlElement> UserPresetFile::toXml (KelmoraAudioProcessor& processor, const juce::String& name,
                                                         juce::NamedValueSet& values)
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    root->setAttribute ("name", name.trim());
    for (auto* each : processor.getParameters())
    {
        // Only ranged parameters have the ID and the range conversion needed below; others are
        // skipped.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);
        if (parameter == nullptr || isExcluded (parameter->getParameterID()))
            continue;
        const double value = parameter->convertFrom0to1 (parameter->getValue());
        auto* child = root->createNewChildElement (paramTag);
        child->setAttribute ("id", parameter->getParameterID());
        child->setAttribute ("value", value);
        // Collects the same numbers as the XML, so the manager's values match the file after a
        // save.
        values.set (parameter->getParameterID(), value);
    }
    return root;
}

juce::Result UserPresetFile::save (KelmoraAudioProcessor& processor, const juce::String& name, const juce::File& file)
{
    if (file == juce::File())
        return juce::Result::fail ("The name leaves nothing a file can be called");

    // Written whole beside the old file before it replaces it: a full disk keeps the preset that was there.
    juce::NamedValueSet values;
    const auto document = toXml (processor, name, values);
    if (const auto written = kelmora::WholeFileReplace::replaceWithText (file, document->toString()); written.failed())
        return written;

    // Reached only after the file is in place: a failed write leaves the current preset as it was.
    makeCurrentUserPreset (processor, name.trim(), std::move (values));
    return juce::Result::ok();
}

bool UserPresetFile::load (KelmoraAudioProcessor& processor, const juce::File& file)
{
    const auto document = parseXmlFile (file);
    // Checked before any parameter is touched, so a false result means the sound has not changed.
    if (document == nullptr || ! document->getTagName().equalsIgnoreCase (rootTag))
        return false;

    juce::NamedValueSet values;
    for (auto* child : document->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (paramTag))
            continue;
        const auto id = child->getStringAttribute ("id");
        auto* parameter = processor.apvts.getParameter (id);
        // Unknown ids are skipped, so a file with parameters this build lacks still loads the
        // rest.
        if (parameter == nullptr || isExcluded (id))
            continue;
        // A Param without a value attribute reads as 0. When no usable value comes back, the
        // parameter keeps its setting, unless it is in offWhenMissing: its id is then absent from
        // values and the loop below turns it off.
        const auto value = storedParameterValue (*parameter, child->getDoubleAttribute ("value", 0.0));
        if (! value)
            continue;
        setAsGesture (*parameter, *value);
        // If an id appears twice, the later element wins both in the parameter and here.
        values.set (id, *value);
    }

    // Must follow the loop above, since values shows which of these the file supplied.
    for (const auto* id : offWhenMissing)
    {
        auto* parameter = processor.apvts.getParameter (id);
        if (values.contains (id) || parameter == nullptr)
            continue;
        // The gesture calls bracket the change so that the host sees one complete edit. The 0 here
        // is normalised, the bottom of the range.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (0.0f);
        parameter->endChangeGesture();
        values.set (id, 0.0);
    }

    // A file without a name attribute goes by its file name.
    makeCurrentUserPreset (processor, document->getStringAttribute ("name", file.getFileNameWithoutExtension()),
                           std::move (values));
    return true;
}
} // namespace kelmora::ui
