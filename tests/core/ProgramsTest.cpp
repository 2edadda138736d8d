/*
 * Exercises the processor's host programs: their names and categories, the values each one sets,
 * and what selecting one leaves alone. The tests select through setCurrentProgram and then read
 * raw parameter values, listener notifications and the shown preset record. Program 0 is the
 * default state and program n takes its values from factory entry n - 1, an offset that runs
 * through the whole suite.
 */
#include "ProgramNames.h"
#include "StateTestSupport.h"

#include "core/FactoryPresets.h"

#include <gtest/gtest.h>

#include <set>

using namespace tsn::testing;

namespace
{
// Selecting a program must leave these three as they were, so they are compared with the earlier
// snapshot rather than with a default.
const std::set<std::string> sessionIds { "bypass", "mixLock", "killDry" };

// Records what a host would be told. Indices go into a set, so repeated notifications for one
// parameter count once, while program changes are counted individually.
struct HostEar : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { changed.insert(index); }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        programChanges += details.programChanged ? 1 : 0;
    }
    std::set<int> changed;
    int programChanges = 0;
};
} // namespace

TEST(Programs, ListsDefaultThenTheFactoryPresetsInTheirCategories)
{
    const auto names = tsn::testing::expectedProgramNames();

    TessaronDelayAudioProcessor p;
    ASSERT_EQ(p.getNumPrograms(), 45);
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ(p.getProgramName(i), names[i]) << i;
    // Out-of-range numbers differ by side: below zero reads as "Default", past the end gives an
    // empty name. Renaming is accepted but has no effect.
    EXPECT_EQ(p.getProgramName(-1), "Default");
    EXPECT_EQ(p.getProgramName(45), "");
    p.changeProgramName(3, "Renamed");
    EXPECT_EQ(p.getProgramName(3), "Quarter Throw");

    // Contiguous category runs in this order.
    std::vector<std::pair<std::string, int>> runs;
    // Counts consecutive presets of equal category. A category that came back later would open a
    // second run and fail the comparison, so grouping is checked as well as totals. The expected
    // runs add up to 44.
    for (const auto& preset : tsn::presets::factory())
    {
        if (runs.empty() || runs.back().first != preset.category)
            runs.emplace_back(preset.category, 0);
        ++runs.back().second;
    }
    const std::vector<std::pair<std::string, int>> expected { { "Vocals", 7 },        { "Drums", 6 },  { "Guitars", 6 },
                                                              { "Keys & Synths", 6 }, { "Mix FX", 8 },
                                                              { "Ambient & Sound Design", 11 } };
    EXPECT_EQ(runs, expected);
    // Repeated calls must return the same table object, not a rebuilt one.
    EXPECT_EQ(&tsn::presets::factory(), &tsn::presets::factory());
}

// Every program sets every parameter: the ones it names to its values, all others but
// the session switches to their defaults, whatever they were before.
TEST(Programs, EveryProgramSetsEveryParameter)
{
    TessaronDelayAudioProcessor p;
    for (int program = 0; program < p.getNumPrograms(); ++program)
    {
        SCOPED_TRACE(p.getProgramName(program).toStdString());
        moveEveryParameter(p, static_cast<std::uint32_t>(program + 1));
        // A locked mix would keep its old value and fail the check below, so the lock is released
        // before the snapshot is taken.
        setValue(p, "mixLock", 0.0f);
        const auto before = allValues(p);

        std::map<std::string, float> named;
        if (program > 0)
            for (const auto& [id, value] : tsn::presets::factory()[static_cast<size_t>(program - 1)].values)
                named[id] = value;

        HostEar ear;
        // Listening only around the selection keeps the preparatory changes above out of the
        // counts, and the listener is detached before it goes out of scope.
        p.addListener(&ear);
        p.setCurrentProgram(program);
        p.removeListener(&ear);
        EXPECT_EQ(p.getCurrentProgram(), program);
        EXPECT_EQ(ear.programChanges, 1);

        for (auto* base : p.getParameters())
        {
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&>(*base);
            const auto id = ranged.getParameterID().toStdString();
            SCOPED_TRACE(id);
            if (sessionIds.count(id) != 0)
            {
                EXPECT_EQ(allValues(p)[id], before.at(id));
                continue;
            }
            EXPECT_EQ(ear.changed.count(ranged.getParameterIndex()), 1u); // the host heard it
            // A parameter the preset doesn't name must return to its default, converted from
            // normalised to parameter units.
            const float expected = named.count(id) != 0 ? named[id] : ranged.convertFrom0to1(ranged.getDefaultValue());
            // The tolerance grows with the value to absorb float rounding in the range conversion:
            // 0.0201 at 2000, but 0.0001 at 0.
            EXPECT_NEAR(raw(p, id).load(), expected, std::abs(expected) * 1e-5f + 1e-4f);
        }
    }
}

// A few values read straight off the factory table.
TEST(Programs, FactoryValuesLandInParameterUnits)
{
    const struct
    {
        int program;
        const char* id;
        float value;
    } spots[] = {
        { 1, "a_time", 120.0f },     { 1, "a_depth", -10.0f },   { 1, "b_on", 0.0f },       { 13, "swing", 66.7f },
        { 18, "b_pan", 60.0f },      { 18, "b_level", -2.0f },   { 21, "b_division", 13.0f }, { 27, "a_pan", -100.0f },
        { 31, "duckAttack", 2.0f },  { 31, "duckRelease", 400.0f }, { 33, "routing", 3.0f }, { 37, "a_pitch", -12.0f },
        { 37, "a_pitchMode", 1.0f }, { 40, "a_feedback", 104.0f }, { 43, "a_pitch", 0.25f }, { 44, "a_age", 100.0f },
        { 44, "a_filterFreq", 900.0f }, { 44, "mix", 35.0f },
    };
    TessaronDelayAudioProcessor p;
    for (const auto& s : spots)
    {
        SCOPED_TRACE(std::to_string(s.program) + " " + s.id);
        p.setCurrentProgram(s.program);
        EXPECT_NEAR(raw(p, s.id).load(), s.value, std::abs(s.value) * 1e-5f + 1e-4f);
    }
}

TEST(Programs, IndexIsClampedAndRecordedAsTheShownPreset)
{
    TessaronDelayAudioProcessor p;
    // Gives the record a user name first, so that the empty name expected below shows the
    // selection cleared it.
    p.shownPreset.setUserName("My Preset");
    p.setCurrentProgram(99);
    EXPECT_EQ(p.getCurrentProgram(), 44);
    EXPECT_EQ(p.getProgramName(p.getCurrentProgram()), "Static Between Stations");
    EXPECT_EQ(p.shownPreset.read().programIndex, 44);
    EXPECT_EQ(p.shownPreset.read().userName, "");
    EXPECT_EQ(p.shownPreset.programCount.load(), 1);

    p.setCurrentProgram(-3);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.shownPreset.read().programIndex, 0);
    EXPECT_EQ(p.shownPreset.programCount.load(), 2);
}

TEST(Programs, MixLockAndKillDryHold)
{
    TessaronDelayAudioProcessor p;
    setValue(p, "mixLock", 1.0f);
    setValue(p, "mix", 64.0f);
    setValue(p, "killDry", 1.0f);
    // Covers two presets and the default program, since resetting to defaults must respect the
    // lock too.
    for (int program : { 21, 0, 35 })
    {
        p.setCurrentProgram(program);
        EXPECT_NEAR(raw(p, "mix").load(), 64.0f, 1e-4f) << program;
        EXPECT_EQ(raw(p, "killDry").load(), 1.0f) << program;
    }
    // Selecting 21 again with the lock off now yields the preset's own 30, which shows that the
    // lock was what held 64.
    setValue(p, "mixLock", 0.0f);
    p.setCurrentProgram(21); // "Pad Wash"
    EXPECT_NEAR(raw(p, "mix").load(), 30.0f, 1e-4f);
}

// A program lands in the live slot; the stored slots stay as they were.
TEST(Programs, ProgramLandsInTheLiveSlotOnly)
{
    TessaronDelayAudioProcessor p;
    // A ValueTree shares its data between handles, so without a deep copy the later comparison
    // could be a tree against itself.
    const auto storedB = p.getSlotTree(true).createCopy();
    p.setCurrentProgram(15);
    EXPECT_TRUE(p.getSlotTree(true).isEquivalentTo(storedB));
    // Switching to the other slot and back must bring back both the program number and its values.
    p.setActiveSlot(true);
    p.setActiveSlot(false);
    EXPECT_EQ(p.getCurrentProgram(), 15);
    EXPECT_NEAR(raw(p, "a_time").load(), 380.0f, 0.01f); // "Bucket Lead"
}
