/*
 * Compares the tool's ParameterTable with the parameters that tsn::createParameterLayout()
 * produces, position by position. The layout is given to an AudioProcessorValueTreeState, which
 * registers the parameters on a LayoutHolder, and the test reads them back from there. Ids,
 * defaults, kinds, and ranges or choice names all have to agree, so a change to one side alone
 * fails here.
 */
#include "tools/belvarine-render/ParameterTable.h"

#include "core/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

using namespace tsn::render;

namespace
{
// Just enough of a processor to hold a parameter state.
class LayoutHolder : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "LayoutHolder"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// The tool keeps its own copy of the table; it must say what the plug-in says.
TEST(RenderParameterTable, MatchesThePluginLayout)
{
    // Declared first so that it is destroyed last: the holder and the state need JUCE running for
    // their whole life.
    const juce::ScopedJuceInitialiser_GUI juce;
    LayoutHolder holder;
    juce::AudioProcessorValueTreeState state(holder, nullptr, "PARAMETERS", tsn::createParameterLayout());

    const auto& plugin = holder.getParameters();
    const auto& ours = ParameterTable::all();
    // Stops the test here on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(plugin.size(), static_cast<int>(ours.size()));

    for (int i = 0; i < plugin.size(); ++i)
    {
        const auto& p = ours[static_cast<std::size_t>(i)];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(plugin[i]);
        ASSERT_NE(ranged, nullptr) << i;
        ASSERT_EQ(ranged->getParameterID().toStdString(), p.id) << "parameter " << i;

        const auto& range = ranged->getNormalisableRange();
        // getDefaultValue() is normalised to 0..1, while the table holds plain units.
        const float pluginDefault = range.convertFrom0to1(ranged->getDefaultValue());
        // The tolerance grows with the value: a default of 375 may differ by 0.375, one of 0.5 by
        // 0.001.
        EXPECT_NEAR(pluginDefault, p.defaultValue, 1e-3f * std::max(1.0f, std::abs(p.defaultValue))) << p.id;

        // Choice and switch parameters are ranged parameters too, so they are picked out first and
        // whatever remains is held to be a Float.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged))
        {
            ASSERT_EQ(p.kind, ParameterKind::Choice) << p.id;
            // Equal counts keep the loop below from reading past the end of p.choices.
            ASSERT_EQ(choice->choices.size(), static_cast<int>(p.choices.size())) << p.id;
            for (int c = 0; c < choice->choices.size(); ++c)
                EXPECT_EQ(choice->choices[c].toStdString(), p.choices[static_cast<std::size_t>(c)]) << p.id;
        }
        else if (dynamic_cast<juce::AudioParameterBool*>(ranged) != nullptr)
        {
            EXPECT_EQ(p.kind, ParameterKind::Bool) << p.id;
        }
        else
        {
            ASSERT_EQ(p.kind, ParameterKind::Float) << p.id;
            EXPECT_FLOAT_EQ(range.start, p.min) << p.id;
            EXPECT_FLOAT_EQ(range.end, p.max) << p.id;
            EXPECT_FLOAT_EQ(range.interval, p.interval) << p.id;
        }
    }
}
} // namespace
