// Loads the built VST3 and LV2 through JUCE's own plug-in hosting, as a host would: this
// catches what a unit test cannot (bundle layout, missing exports, a plug-in that a host
// cannot instantiate or drive). It links its own hosting build of JUCE, not the plug-in.

#include <juce_audio_processors/juce_audio_processors.h>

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
    // "enabled" port, which stands for the bypass.
    juce::StringArray names;
    for (auto* parameter : instance->getParameters())
        names.add(parameter->getName(100));
    const auto expected = expectedNames();
    ASSERT_EQ(expected.size(), 55);
    for (const auto& name : expected)
        EXPECT_TRUE(names.contains(name)) << name;
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ(names, expected); // in host order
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

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, testing::Values(Format::vst3, Format::lv2), formatName);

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
