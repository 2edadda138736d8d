// Loads the built VST3 and LV2 through JUCE's own plug-in hosting, as a host would: this
// catches what a unit test cannot (bundle layout, missing exports, a plug-in that a host
// cannot instantiate or drive). It links its own hosting build of JUCE, not the plug-in.

#include <juce_audio_processors/juce_audio_processors.h>

#include "../ProgramNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
const juce::String productName { "Belvarine Delay" };
const juce::String lv2Uri { BELVARINE_LV2_URI };

enum class Format
{
    vst3,
    lv2
};

juce::StringArray expectedNames()
{
    const char* engineNames[] = { "Engine", "Sync",  "Time",       "Division",  "Time Change", "Feedback", "Character",
                                  "Age",    "Noise", "Filter",     "Filter Freq", "Resonance", "Drive",    "Diffuse",
                                  "Pitch",  "Pitch Mode", "Depth", "Pan",       "Width",       "Level",    "Reverse" };
    juce::StringArray names;
    for (const char* engine : { "A ", "B " })
        for (const char* name : engineNames)
            names.add(juce::String(engine) + name);
    names.addArray({ "Routing", "Swing", "Nudge", "Duck", "Duck Attack", "Duck Release", "Freeze", "Mix", "Mix Lock",
                     "Kill Dry", "Output", "Stereo Width", "Bypass" });
    return names;
}

std::string formatName(const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

class HostedPlugin : public testing::TestWithParam<Format>
{
protected:
    static void SetUpTestSuite() { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { gui.reset(); }

    void SetUp() override
    {
        juce::OwnedArray<juce::PluginDescription> types;
        if (GetParam() == Format::vst3)
        {
            format = std::make_unique<juce::VST3PluginFormat>();
            format->findAllTypesForFile(types, BELVARINE_VST3_BUNDLE);
        }
        else
        {
            // LV2 plug-ins are found by their URI once the bundle's folder has been searched.
            format = std::make_unique<juce::LV2PluginFormat>();
            const auto folder = juce::File(BELVARINE_LV2_BUNDLE).getParentDirectory();
            format->searchPathsForPlugins(juce::FileSearchPath(folder.getFullPathName()), true, false);
            format->findAllTypesForFile(types, lv2Uri);
        }
        ASSERT_EQ(types.size(), 1);
        description = *types[0];

        juce::String error;
        instance = format->createInstanceFromDescription(description, 48000.0, 512, error);
        ASSERT_NE(instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();
        format.reset();
    }

    juce::AudioProcessorParameter* parameterNamed(const juce::String& name) const
    {
        for (auto* parameter : instance->getParameters())
            if (parameter->getName(100) == name)
                return parameter;
        return nullptr;
    }

    // By the value's text: the formats map normalised values differently (the LV2 side
    // is linear in the parameter's units), the texts are the same.
    void set(const juce::String& name, const juce::String& text) const
    {
        auto* parameter = parameterNamed(name);
        ASSERT_NE(parameter, nullptr) << name;
        parameter->setValue(parameter->getValueForText(text));
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_P(HostedPlugin, DescribesItselfWithItsNameParametersAndBuses)
{
    EXPECT_EQ(description.name, productName);
    EXPECT_EQ(description.manufacturerName, "Tamrel Audio");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(instance->getName(), productName);

    // Our 55, all of them; the LV2 host adds one control of its own for the bundle's
    // "enabled" port, which stands for the bypass, and the VST3 wrapper one that selects
    // the host program.
    juce::StringArray names;
    for (auto* parameter : instance->getParameters())
        names.add(parameter->getName(100));
    const auto expected = expectedNames();
    ASSERT_EQ(expected.size(), 55);
    for (const auto& name : expected)
        EXPECT_TRUE(names.contains(name)) << name;
    if (GetParam() == Format::vst3)
    {
        // In host order, then the wrapper's own parameter for the host programs.
        auto withPrograms = expected;
        withPrograms.add("Program");
        EXPECT_EQ(names, withPrograms);
    }
    else
    {
        ASSERT_EQ(names.size(), 56);
        for (const auto& name : expected)
            names.remove(names.indexOf(name));
        EXPECT_EQ(names, juce::StringArray { "Bypass" });
    }

    ASSERT_EQ(instance->getBusCount(true), 1);
    ASSERT_EQ(instance->getBusCount(false), 1);
    EXPECT_EQ(instance->getChannelCountOfBus(true, 0), 2);
    EXPECT_EQ(instance->getChannelCountOfBus(false, 0), 2);
    EXPECT_FALSE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
}

// A clean engine A at 100 ms free time puts its first repeat 4800 samples after the impulse.
TEST_P(HostedPlugin, ProcessesAnImpulseIntoARepeatWhereTheSettingsPutIt)
{
    instance->prepareToPlay(48000.0, 512);

    set("A Sync", "Off");
    set("A Time", "100");
    set("A Time Change", "Fade"); // a time change lands at once, without a glide
    set("A Character", "Studio"); // no wear, no wobble
    set("A Age", "0");
    set("A Noise", "Off");
    set("A Drive", "0");
    set("A Diffuse", "0");
    set("A Depth", "0");
    set("B Engine", "Off");
    set("Mix", "100");
    set("Kill Dry", "On");

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block(2, 512);
    // Let the settings land and the level ramps settle before the impulse.
    for (int i = 0; i < 100; ++i)
    {
        block.clear();
        instance->processBlock(block, midi);
    }

    const int length = 10240;
    juce::AudioBuffer<float> output(2, length);
    for (int start = 0; start < length; start += 512)
    {
        block.clear();
        if (start == 0)
        {
            block.setSample(0, 0, 1.0f);
            block.setSample(1, 0, 1.0f);
        }
        instance->processBlock(block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom(ch, start, block, ch, 0, 512);
    }

    const auto* left = output.getReadPointer(0);
    int peak = 0;
    for (int i = 1; i < length; ++i)
        if (std::abs(left[i]) > std::abs(left[peak]))
            peak = i;
    EXPECT_NEAR(peak, 4800, 2);
    EXPECT_GT(std::abs(left[peak]), 0.3f);
    EXPECT_LT(output.getMagnitude(0, 0, 4700), 0.01f);
    instance->releaseResources();
}

// A host saves the state of a changed instance with its project and restores it into a
// fresh instance when the project opens: every parameter comes back.
TEST_P(HostedPlugin, RestoresTheStateOfAChangedInstanceIntoAFreshOne)
{
    const struct
    {
        const char* name;
        const char* text;
        bool choice;
    } changes[] = {
        { "A Sync", "Off", false },  { "A Time", "321", false },      { "A Character", "Ghost", true },
        { "A Feedback", "77", false }, { "A Pitch", "-7", false },     { "B Engine", "Off", false },
        { "B Depth", "40", false },  { "B Level", "-12", false },      { "Routing", "Serial", true },
        { "Swing", "61", false },    { "Mix", "64", false },          { "Mix Lock", "On", false },
        { "Stereo Width", "150", false }, { "Freeze", "On", false },
    };
    int changed = 0;
    for (const auto& change : changes)
    {
        // JUCE 7.0.5 writes the LV2 scale points of a choice in normalised units, so a
        // host's choice by label lands on another index; VST3 covers the choices.
        if (change.choice && GetParam() == Format::lv2)
            continue;
        set(change.name, change.text);
        ++changed;
    }
    // The LV2 plug-in reads its control ports when it runs; the host hears back then too.
    const auto runOneBlock = [](juce::AudioPluginInstance& plugin) {
        plugin.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> block(2, 512);
        juce::MidiBuffer midi;
        block.clear();
        plugin.processBlock(block, midi);
    };
    runOneBlock(*instance);

    juce::MemoryBlock state;
    instance->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    juce::String error;
    auto fresh = format->createInstanceFromDescription(description, 48000.0, 512, error);
    ASSERT_NE(fresh, nullptr) << error;
    fresh->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    runOneBlock(*fresh);

    const auto& before = instance->getParameters();
    const auto& after = fresh->getParameters();
    ASSERT_EQ(before.size(), after.size());
    int moved = 0;
    for (int i = 0; i < before.size(); ++i)
    {
        SCOPED_TRACE(before[i]->getName(100).toStdString());
        EXPECT_EQ(after[i]->getName(100), before[i]->getName(100));
        EXPECT_NEAR(after[i]->getValue(), before[i]->getValue(), 1e-6f);
        EXPECT_EQ(after[i]->getCurrentValueAsText(), before[i]->getCurrentValueAsText());
        moved += std::abs(before[i]->getValue() - before[i]->getDefaultValue()) > 1e-4f ? 1 : 0;
    }
    EXPECT_GE(moved, changed);
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, testing::Values(Format::vst3, Format::lv2), formatName);

// The host lists the programs: "Default", then the 44 factory presets; selecting one
// through the host reaches the plug-in's parameters.
TEST(Vst3Programs, ListsTheFortyFiveProgramsAndSelectsThem)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, BELVARINE_VST3_BUNDLE);
    ASSERT_EQ(types.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;

    const auto names = tsn::testing::expectedProgramNames();
    ASSERT_EQ(instance->getNumPrograms(), 45);
    juce::StringArray listed;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        listed.add(instance->getProgramName(i));
    EXPECT_EQ(listed, names);

    instance->setCurrentProgram(15); // "Bucket Lead": A free at 380 ms, B off
    EXPECT_EQ(instance->getCurrentProgram(), 15);

    // The plug-in reports the new values through its processing and the program change
    // through its controller; the host takes both in on its message thread.
    juce::AudioProcessorParameter* aTime = nullptr;
    juce::AudioProcessorParameter* bEngine = nullptr;
    for (auto* parameter : instance->getParameters())
    {
        if (parameter->getName(100) == "A Time")
            aTime = parameter;
        if (parameter->getName(100) == "B Engine")
            bEngine = parameter;
    }
    ASSERT_NE(aTime, nullptr);
    ASSERT_NE(bEngine, nullptr);
    instance->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (aTime->getCurrentValueAsText().getFloatValue() != 380.0f && juce::Time::getMillisecondCounter() < deadline)
    {
        block.clear();
        instance->processBlock(block, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    EXPECT_EQ(aTime->getCurrentValueAsText().getFloatValue(), 380.0f);
    EXPECT_EQ(bEngine->getCurrentValueAsText(), "Off");
}

TEST(Lv2Bundle, Lv2infoDescribesItByNameAndUri)
{
    const auto folder = juce::File(BELVARINE_LV2_BUNDLE).getParentDirectory();
    ASSERT_EQ(setenv("LV2_PATH", folder.getFullPathName().toRawUTF8(), 1), 0);

    juce::ChildProcess lv2info;
    ASSERT_TRUE(lv2info.start(juce::StringArray { "lv2info", lv2Uri })) << "lv2info (lilv-utils) is missing";
    const auto text = lv2info.readAllProcessOutput();
    EXPECT_EQ(lv2info.getExitCode(), 0u);
    EXPECT_TRUE(text.startsWith(lv2Uri)) << text;
    EXPECT_TRUE(text.contains("Name:              " + productName)) << text;
    EXPECT_TRUE(text.contains("Tamrel Audio")) << text;
}
