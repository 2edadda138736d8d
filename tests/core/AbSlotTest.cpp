#include "StateTestSupport.h"

#include <gtest/gtest.h>

using namespace tsn::testing;

namespace
{
// Counts what the host hears.
struct HostEar : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { changed.push_back(index); }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        programChanges += details.programChanged ? 1 : 0;
    }
    std::vector<int> changed;
    int programChanges = 0;
};

int indexOf(TessaronDelayAudioProcessor& p, const char* id)
{
    return parameter(p, id).getParameterIndex();
}
} // namespace

TEST(AbSlots, SwitchingStoresTheLiveSlotAndLoadsTheOther)
{
    TessaronDelayAudioProcessor p;
    moveEveryParameter(p, 11);
    setValue(p, "mixLock", 0.0f);
    p.setCurrentProgram(5);
    setValue(p, "a_time", 640.0f); // an edit after the program
    const auto inA = allValues(p);

    HostEar ear;
    p.addListener(&ear);
    p.setActiveSlot(true);
    p.removeListener(&ear);
    EXPECT_TRUE(p.activeSlotIsB.load());
    EXPECT_EQ(p.getCurrentProgram(), 0); // B was stored with the default program
    EXPECT_EQ(ear.programChanges, 1);    // and the host hears of the change
    TessaronDelayAudioProcessor fresh;
    EXPECT_TRUE(nearlySameValues(p, fresh));

    setValue(p, "b_feedback", 99.0f);
    p.setActiveSlot(false);
    EXPECT_EQ(allValues(p), inA);
    EXPECT_EQ(p.getCurrentProgram(), 5);

    p.setActiveSlot(true);
    EXPECT_NEAR(raw(p, "b_feedback").load(), 99.0f, 0.001f); // B's edit was stored on leaving it
    EXPECT_EQ(p.getCurrentProgram(), 0);
}

TEST(AbSlots, SwitchingToTheLiveSlotDoesNothing)
{
    TessaronDelayAudioProcessor p;
    setValue(p, "a_time", 640.0f);
    const auto storedA = p.getSlotTree(false).createCopy();
    p.setActiveSlot(false);
    EXPECT_FALSE(p.activeSlotIsB.load());
    EXPECT_TRUE(p.getSlotTree(false).isEquivalentTo(storedA)); // the live state was not stored
    EXPECT_NEAR(raw(p, "a_time").load(), 640.0f, 0.01f);
}

TEST(AbSlots, MixLockKeepsTheMixThatWasLive)
{
    const struct
    {
        const char* name;
        bool lockInA, lockInB;
        float expectedMix;
    } cases[] = {
        { "locked in A", true, false, 40.0f },
        { "locked in both", true, true, 40.0f },
        { "locked only in B", false, true, 70.0f },
        { "never locked", false, false, 70.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TessaronDelayAudioProcessor p;
        p.setActiveSlot(true);
        setValue(p, "mix", 70.0f);
        setValue(p, "mixLock", c.lockInB ? 1.0f : 0.0f);
        p.setActiveSlot(false);
        setValue(p, "mix", 40.0f);
        setValue(p, "mixLock", c.lockInA ? 1.0f : 0.0f);

        HostEar ear;
        p.addListener(&ear);
        p.setActiveSlot(true);
        p.removeListener(&ear);
        EXPECT_NEAR(raw(p, "mix").load(), c.expectedMix, 0.001f);
        EXPECT_EQ(raw(p, "mixLock").load(), c.lockInB ? 1.0f : 0.0f); // Mix Lock itself follows the slot
        if (c.lockInA)
        {
            ASSERT_FALSE(ear.changed.empty());
            EXPECT_EQ(ear.changed.back(), indexOf(p, "mix")); // the kept mix is told to the host last
        }
    }
}

TEST(AbSlots, SessionSwitchesFollowTheSlot)
{
    TessaronDelayAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    p.setActiveSlot(true);
    setValue(p, "bypass", 1.0f);
    setValue(p, "killDry", 1.0f);
    p.setActiveSlot(false);
    EXPECT_EQ(raw(p, "bypass").load(), 0.0f);

    p.setActiveSlot(true);
    EXPECT_EQ(raw(p, "bypass").load(), 1.0f);
    EXPECT_EQ(raw(p, "killDry").load(), 1.0f);

    // Bypassed: after the crossfade the input comes out as it went in.
    auto warmUp = noise(2, 4800, 2);
    render(p, warmUp, 256);
    const auto input = noise(2, 256, 3);
    auto buffer = input;
    render(p, buffer, 256);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT(maxDifference(buffer.getReadPointer(ch), input.getReadPointer(ch), 256), 1e-5f);
}

// The mappings belong to the instance: whatever each slot was stored with, the live
// ones stay across a switch.
TEST(AbSlots, MidiMappingsStayAcrossASwitch)
{
    TessaronDelayAudioProcessor p;
    setController(p, controllerChild(1, "a_time")); // stored with A when switching away
    p.setActiveSlot(true);
    EXPECT_TRUE(liveController(p).isEquivalentTo(controllerChild(1, "a_time")));

    setController(p, controllerChild(2, "mix")); // learned while B is live
    p.setActiveSlot(false);
    EXPECT_TRUE(liveController(p).isEquivalentTo(controllerChild(2, "mix")));
    EXPECT_EQ(p.parameters.state.getNumChildren(), 56);

    setController(p, {}); // all mappings removed in A
    p.setActiveSlot(true);
    EXPECT_FALSE(liveController(p).isValid());
}

TEST(AbSlots, SwitchingKeepsTheRevisionAndTheShownPreset)
{
    TessaronDelayAudioProcessor p, source;
    auto tree = treeOf(blobOf(source));
    tree.setProperty("tsnDspRev", 1, nullptr);
    restore(p, blobOfTree(tree));
    p.shownPreset.setUserName("Mine");

    p.setActiveSlot(true);
    p.setActiveSlot(false);
    EXPECT_EQ(p.dspRevision.load(), 1);
    EXPECT_EQ(p.shownPreset.read().userName, "Mine");
    for (const auto* property : { "program", "slotIsB", "tsnDspRev" })
        EXPECT_FALSE(p.parameters.state.hasProperty(property)) << property;
}

// Slots never share a tree with each other or with the live state.
TEST(AbSlots, CopiesBetweenSlotsAreDeep)
{
    TessaronDelayAudioProcessor p;
    setValue(p, "a_time", 640.0f);
    p.setCurrentProgram(0);
    setValue(p, "a_time", 700.0f);
    p.copyActiveSlotToOther();
    EXPECT_FALSE(p.activeSlotIsB.load());
    EXPECT_NEAR(static_cast<double>(paramChild(p.getSlotTree(true), "a_time").getProperty("value")), 700.0, 0.01);
    EXPECT_EQ(p.getSlotTree(true).getProperty("program").toString(), "0");

    setValue(p, "a_time", 800.0f);
    p.parameters.copyState(); // flushes the live values into the live tree
    EXPECT_NEAR(static_cast<double>(paramChild(p.getSlotTree(true), "a_time").getProperty("value")), 700.0, 0.01);

    p.setActiveSlot(true);
    EXPECT_NEAR(raw(p, "a_time").load(), 700.0f, 0.01f);
    setValue(p, "a_time", 900.0f);
    p.parameters.copyState();
    EXPECT_NEAR(static_cast<double>(paramChild(p.getSlotTree(true), "a_time").getProperty("value")), 700.0, 0.01);
    EXPECT_NEAR(static_cast<double>(paramChild(p.getSlotTree(false), "a_time").getProperty("value")), 800.0, 0.01);
}
