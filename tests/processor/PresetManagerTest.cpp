/*
 * Drives a PresetManager bound to a real processor's parameters and checks which preset it reports
 * after each change. Applying a factory preset writes parameters and remembers an index; the
 * current preset and display name are then worked out by comparing the live parameter values with
 * the remembered preset. The tests therefore move parameters through the processor, as a host
 * would, and ask the manager again. A user preset takes the same path, with its name and values
 * put straight into the manager's public fields.
 */
#include "processor/PresetManager.h"

#include "platform/DataFolders.h"
#include "processor/ProcessorFixtures.h"

#include <gtest/gtest.h>

using kelmora::presets::PresetManager;
using namespace kelmora::test;

namespace
{
class PresetManagerTest : public ::testing::Test
{
protected:
    // Must stay declared before presets, which is constructed from this processor's apvts; members
    // are built in declaration order and destroyed in reverse.
    KelmoraAudioProcessor processor;
    PresetManager presets { processor.apvts };

    float value (const char* id) const { return parameterValue (processor, id); }
};

// Holds only the four values that differ between presets. The other three parameters a preset sets
// are the same for all ten, so the test checks them as constants.
struct FactoryRow
{
    const char* name;
    float retuneSpeed, humanize, correctionAmount, mode;
};

// The factory presets as the user knows them: retune speed is 200 - retune time.
const FactoryRow kFactory[PresetManager::kNumFactoryPresets] = {
    { "Natural Vocal Tight", 110, 60, 70, 0 },  { "Hard Tune Pop", 185, 10, 100, 2 },
    { "Robotic Trap Vocal", 200, 0, 100, 2 },   { "Gentle Correction", 20, 80, 45, 0 },
    { "Fast Modern Vocal", 165, 25, 90, 1 },    { "Subtle Ballad", 0, 90, 35, 0 },
    { "Modern Rap Vocal", 180, 15, 100, 2 },    { "Clean Lead Vocal", 130, 45, 85, 1 },
    { "Smooth R&B Vocal", 90, 65, 70, 0 },      { "Extreme Pitch Lock", 200, 0, 100, 2 },
};
} // namespace

TEST_F (PresetManagerTest, EveryFactoryPresetSetsItsSevenParametersAndIsRecognised)
{
    // Settings the presets leave alone, away from their defaults.
    setParameter (processor, "key", 9.0f);
    setParameter (processor, "dryWet", 40.0f);
    setParameter (processor, "godMode", 30.0f);

    // One processor serves all ten rounds, so key, dryWet and godMode must survive every preset
    // applied, not just the first.
    for (int i = 0; i < PresetManager::kNumFactoryPresets; ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = kFactory[i];
        // Start from settings that match no preset.
        setParameter (processor, "formantPreserve", 0.0f);
        // The presets set the shift and ultraRetune to 0 and formantPreserve to 1, so a preset
        // that skipped one of them would leave these odd values behind and fail below.
        setParameter (processor, "formantShift", 3.5f);
        setParameter (processor, "ultraRetune", 7.0f);

        presets.applyPreset (i);

        EXPECT_EQ (value ("retuneSpeed"), row.retuneSpeed);
        EXPECT_EQ (value ("humanize"), row.humanize);
        EXPECT_EQ (value ("correctionAmount"), row.correctionAmount);
        EXPECT_EQ (value ("mode"), row.mode);
        EXPECT_EQ (value ("formantPreserve"), 1.0f);
        EXPECT_EQ (value ("formantShift"), 0.0f);
        EXPECT_EQ (value ("ultraRetune"), 0.0f);
        EXPECT_EQ (value ("key"), 9.0f);
        EXPECT_FLOAT_EQ (value ("dryWet"), 40.0f);
        EXPECT_EQ (value ("godMode"), 30.0f);

        // Rows 2 and 9 hold identical values, so this passes for both only because the applied
        // index is remembered rather than searched for by value.
        EXPECT_EQ (presets.getCurrentPreset(), i);
        EXPECT_EQ (presets.getDisplayName(), juce::String (row.name));
        EXPECT_EQ (PresetManager::factoryPresetName (i), juce::String (row.name));
        EXPECT_EQ (PresetManager::findFactoryPreset (row.name), i);
    }
    // Ten is one past the last index and gives an empty name. The lookup by name is
    // case-sensitive: "Hard tune pop" does not find "Hard Tune Pop".
    EXPECT_EQ (PresetManager::factoryPresetName (10), juce::String());
    EXPECT_EQ (PresetManager::findFactoryPreset ("Hard tune pop"), -1);
}

TEST_F (PresetManagerTest, APresetStaysCurrentOnlyWhileItsValuesHold)
{
    EXPECT_EQ (presets.getCurrentPreset(), -1);
    EXPECT_EQ (presets.getDisplayName(), "Custom");

    // Set before the preset is applied, so that the later "Custom" shows the name was dropped and
    // not merely hidden by the factory preset's name.
    presets.userPresetName = "Old One";
    presets.applyPreset (5);
    ASSERT_EQ (presets.getCurrentPreset(), 5);
    EXPECT_EQ (presets.getDisplayName(), "Subtle Ballad");

    setParameter (processor, "key", 2.0f); // not one of the preset's parameters
    EXPECT_EQ (presets.getCurrentPreset(), 5);

    // The preset's parameters move in steps of 0.1 or more, so any move leaves the preset.
    setParameter (processor, "formantShift", 0.1f);
    EXPECT_EQ (presets.getCurrentPreset(), -1);
    EXPECT_EQ (presets.getDisplayName(), "Custom"); // applyPreset forgot any user preset name
    setParameter (processor, "formantShift", 0.0f);
    // The shift is back at 0 by now, so humanize at 91 against the preset's 90 is the sole
    // difference.
    setParameter (processor, "humanize", 91.0f);
    EXPECT_EQ (presets.getCurrentPreset(), -1);

    setParameter (processor, "humanize", 90.0f); // undone: current again
    EXPECT_EQ (presets.getCurrentPreset(), 5);
}

TEST_F (PresetManagerTest, OnlyTheLastAppliedPresetCountsAndBadIndicesChangeNothing)
{
    presets.applyPreset (2);
    EXPECT_EQ (presets.getCurrentPreset(), 2);
    presets.applyPreset (9); // the same values as preset 2
    EXPECT_EQ (presets.getCurrentPreset(), 9);
    EXPECT_EQ (presets.getDisplayName(), "Extreme Pitch Lock");

    presets.applyPreset (1);
    // Just past each end of the range 0 to 9. A rejected index must leave both the remembered
    // preset and the parameters alone, hence the check on preset 1's retune speed of 185.
    for (const int bad : { 10, -1 })
    {
        presets.applyPreset (bad);
        EXPECT_EQ (presets.getCurrentPreset(), 1);
        EXPECT_EQ (value ("retuneSpeed"), 185.0f);
    }

    // A restored index outside 0..9 counts as none.
    presets.currentPreset = 12;
    // The field was written directly, past any check in applyPreset, so the getter has to do its
    // own range check before it uses the index.
    EXPECT_EQ (presets.getCurrentPreset(), -1);
}

TEST_F (PresetManagerTest, AUserPresetShowsItsNameWhileItsValuesHold)
{
    setParameter (processor, "humanize", 33.0f);
    setParameter (processor, "key", 7.0f);
    presets.currentPreset = -1;
    presets.userPresetName = "My Lead";
    // Off by 0.0005, which still counts as equal; the 33.01 set further down is off by 0.01 and
    // does not.
    presets.userPresetValues.set ("humanize", 33.0005); // within 0.001 of the parameter
    presets.userPresetValues.set ("key", 7);
    presets.userPresetValues.set ("noSuchParameter", 1.0); // from an older program: ignored
    EXPECT_EQ (presets.getDisplayName(), "My Lead");

    setParameter (processor, "key", 8.0f);
    EXPECT_EQ (presets.getDisplayName(), "Custom");
    setParameter (processor, "key", 7.0f);
    EXPECT_EQ (presets.getDisplayName(), "My Lead");
    presets.userPresetValues.set ("humanize", 33.01);
    EXPECT_EQ (presets.getDisplayName(), "Custom");
    presets.userPresetValues.set ("humanize", 33.0);

    // Applying a factory preset forgets the user preset's name, not its values.
    presets.applyPreset (0);
    EXPECT_TRUE (presets.userPresetName.isEmpty());
    // Still humanize, key and noSuchParameter: setting humanize again replaced its entry instead
    // of adding one.
    EXPECT_EQ (presets.userPresetValues.size(), 3);
    EXPECT_EQ (presets.getDisplayName(), "Natural Vocal Tight");
    // Preset 0 has mode 0, so this leaves it, and with the user preset's name forgotten there is
    // nothing to fall back on but "Custom".
    setParameter (processor, "mode", 2.0f);
    EXPECT_EQ (presets.getDisplayName(), "Custom");
}

TEST_F (PresetManagerTest, PresetFilesLiveInTheCompanyFolder)
{
    EXPECT_EQ (presets.presetsFolder, kelmora::companyDataFolder().getChildFile ("Presets/Kelmora Pro"));
    EXPECT_TRUE (presets.presetsFolder.isAChildOf (juce::File::getSpecialLocation (
        juce::File::userApplicationDataDirectory)));
}
