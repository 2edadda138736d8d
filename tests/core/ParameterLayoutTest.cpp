/*
 * Checks a freshly constructed processor's parameters against a hand-written table of ids, names,
 * ranges, defaults and choices. The table is built by expanding one list of engine rows twice,
 * first for a and then for b, and appending the global rows, so a position in it is also a host
 * parameter index. One test walks the host list and the table side by side, another pins the
 * midpoints of the skewed ranges, and the last ties the shared id constants to the same positions.
 * Adding, removing or moving a parameter therefore means changing the table, the literal sizes and
 * the index offsets together.
 */
#include "core/ParameterIds.h"
#include "core/TessaronDelayAudioProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Selects the concrete JUCE parameter class the layout test casts to, and which further fields of
// a row get compared.
enum class Kind
{
    toggle,
    number,
    choice
};

// Rows are filled by position, so the field order here must match the initialisers below. Limits
// and defaults are in parameter units, not the normalised 0 to 1; for a choice they are indices
// into choices.
struct Expected
{
    std::string id;
    std::string name;
    Kind kind;
    float min = 0, max = 1, interval = 0, skew = 1;
    float defaultValue = 0;
    juce::StringArray choices;
};

// The order is the contract, because a division value is an index into this list: engine A's
// default of 13 is "1/4" and B's 11 is "1/8D". With 21 labels the range has to end at 20.
const juce::StringArray divisionLabels { "1/64T", "1/64", "1/64D", "1/32T", "1/32", "1/32D", "1/16T",
                                         "1/16",  "1/16D", "1/8T",  "1/8",   "1/8D",  "1/4T",  "1/4",
                                         "1/4D",  "1/2T", "1/2",   "1/2D",  "1/1T",  "1/1",   "1/1D" };

// The table as the host sees it, in host order.
std::vector<Expected> expectedTable()
{
    // One row serves both engines, which share id suffix, name, range and choices and differ only
    // in their defaults.
    struct EngineRow
    {
        const char* suffix;
        const char* name;
        Kind kind;
        float min, max, interval, skew, defaultA, defaultB;
        juce::StringArray choices;
    };
    const EngineRow engineRows[] = {
        { "on", "Engine", Kind::toggle, 0, 1, 0, 1, 1, 1, {} },
        { "sync", "Sync", Kind::toggle, 0, 1, 0, 1, 1, 1, {} },
        { "time", "Time", Kind::number, 1, 4000, 0, 0.32f, 500, 375, {} },
        { "division", "Division", Kind::choice, 0, 20, 0, 1, 13, 11, divisionLabels },
        { "timeMode", "Time Change", Kind::choice, 0, 1, 0, 1, 0, 0, { "Repitch", "Fade" } },
        { "feedback", "Feedback", Kind::number, 0, 120, 0, 1, 38, 25, {} },
        { "character", "Character", Kind::choice, 0, 3, 0, 1, 1, 2, { "Studio", "Tape", "Bucket", "Ghost" } },
        { "age", "Age", Kind::number, 0, 100, 0, 1, 30, 35, {} },
        { "noise", "Noise", Kind::toggle, 0, 1, 0, 1, 1, 1, {} },
        { "filterType", "Filter", Kind::choice, 0, 3, 0, 1, 0, 0, { "Off", "LP", "HP", "BP" } },
        { "filterFreq", "Filter Freq", Kind::number, 20, 20000, 0, 0.25f, 2000, 2000, {} },
        { "filterRes", "Resonance", Kind::number, 0, 100, 0, 1, 15, 15, {} },
        { "drive", "Drive", Kind::number, 0, 100, 0, 1, 12, 8, {} },
        { "diffuse", "Diffuse", Kind::number, 0, 100, 0, 1, 8, 0, {} },
        { "pitch", "Pitch", Kind::number, -24, 24, 0.01f, 1, 0, 0, {} },
        { "pitchMode", "Pitch Mode", Kind::choice, 0, 1, 0, 1, 0, 0, { "Quartz", "Slide" } },
        { "depth", "Depth", Kind::number, -100, 100, 0, 1, 25, -15, {} },
        { "pan", "Pan", Kind::number, -100, 100, 0, 1, 0, 0, {} },
        { "width", "Width", Kind::number, 0, 200, 0, 1, 100, 100, {} },
        { "level", "Level", Kind::number, -60, 6, 0, 2.2f, 0, -3, {} },
        { "reverse", "Reverse", Kind::toggle, 0, 1, 0, 1, 0, 0, {} },
    };

    std::vector<Expected> table;
    // The engine loop is the outer one, so all of A's 21 rows come before B's. The "time" row,
    // third in the list, becomes table[2] as a_time "A Time" with default 500, and table[23] as
    // b_time "B Time" with default 375.
    for (const char* engine : { "a", "b" })
        for (const auto& row : engineRows)
        {
            const bool isA = std::string(engine) == "a";
            table.push_back({ std::string(engine) + "_" + row.suffix, std::string(isA ? "A " : "B ") + row.name,
                              row.kind, row.min, row.max, row.interval, row.skew,
                              isA ? row.defaultA : row.defaultB, row.choices });
        }

    // These rows carry full ids without an engine prefix and follow both engine blocks, so
    // "routing" sits at index 42 and "bypass" at 54.
    const std::vector<Expected> globals = {
        { "routing", "Routing", Kind::choice, 0, 3, 0, 1, 0, { "Dual", "Ping-Pong", "Serial", "Mid/Side" } },
        { "swing", "Swing", Kind::number, 50, 75, 0, 1, 50, {} },
        { "nudge", "Nudge", Kind::number, -30, 30, 0, 1, 0, {} },
        { "duckAmount", "Duck", Kind::number, 0, 100, 0, 1, 0, {} },
        { "duckAttack", "Duck Attack", Kind::number, 0.1f, 100, 0, 0.4f, 5, {} },
        { "duckRelease", "Duck Release", Kind::number, 20, 2000, 0, 0.4f, 250, {} },
        { "freeze", "Freeze", Kind::toggle, 0, 1, 0, 1, 0, {} },
        { "mix", "Mix", Kind::number, 0, 100, 0, 1, 22, {} },
        { "mixLock", "Mix Lock", Kind::toggle, 0, 1, 0, 1, 0, {} },
        { "killDry", "Kill Dry", Kind::toggle, 0, 1, 0, 1, 0, {} },
        { "outTrim", "Output", Kind::number, -24, 24, 0, 1, 0, {} },
        { "globalWidth", "Stereo Width", Kind::number, 0, 200, 0, 1, 100, {} },
        { "bypass", "Bypass", Kind::toggle, 0, 1, 0, 1, 0, {} },
    };
    table.insert(table.end(), globals.begin(), globals.end());
    return table;
}
} // namespace

TEST(ParameterLayout, MatchesTheTableInHostOrder)
{
    TessaronDelayAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto table = expectedTable();
    // Both size checks stop the test on failure, since the loop below indexes the two lists in
    // step. The literal 55 is 2 * 21 + 13, so a row dropped from the table and the processor alike
    // is still noticed.
    ASSERT_EQ(parameters.size(), static_cast<int>(table.size()));
    ASSERT_EQ(table.size(), 55u);

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& want = table[i];
        // Adds the parameter id to each failure message inside the loop, where the index alone
        // would say little.
        SCOPED_TRACE(want.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
        ASSERT_NE(ranged, nullptr);

        EXPECT_EQ(ranged->getParameterID().toStdString(), want.id);
        EXPECT_EQ(ranged->getName(100).toStdString(), want.name);
        EXPECT_EQ(ranged->getVersionHint(), 1);
        EXPECT_TRUE(ranged->getLabel().isEmpty());
        EXPECT_TRUE(ranged->isAutomatable());
        EXPECT_FALSE(ranged->isMetaParameter());
        EXPECT_FALSE(ranged->isOrientationInverted());
        EXPECT_EQ(ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // Looking up by id must give the very object found at this host index, not merely one with
        // equal properties.
        EXPECT_EQ(processor.parameters.getParameter(want.id), ranged);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, want.min);
        EXPECT_FLOAT_EQ(range.end, want.max);
        EXPECT_FLOAT_EQ(range.skew, want.skew);
        EXPECT_FALSE(range.symmetricSkew);
        // getDefaultValue is normalised, so it is mapped back through the range before comparing
        // with the table's units.
        EXPECT_FLOAT_EQ(ranged->convertFrom0to1(ranged->getDefaultValue()), want.defaultValue);

        // The interval is compared for numbers only; toggle and choice rows hold 0 there as a
        // filler. The last case also compares the choice labels, including their order.
        switch (want.kind)
        {
            case Kind::toggle:
                EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
                break;
            case Kind::number:
                ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
                EXPECT_FLOAT_EQ(range.interval, want.interval);
                break;
            case Kind::choice:
                auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged);
                ASSERT_NE(choice, nullptr);
                EXPECT_EQ(choice->choices, want.choices);
                break;
        }
    }
}

// The skewed ranges put these values at the middle of their controls.
TEST(ParameterLayout, SkewedRangesPlaceTheirMiddles)
{
    TessaronDelayAudioProcessor processor;
    // With skew s the midpoint is min + (max - min) * 0.5^(1/s). For b_filterFreq, s = 0.25 gives
    // 20 + 19980 * 0.0625 = 1268.75. A skew below 1 pulls the middle towards the minimum, while
    // the 2.2 of a_level pushes it up to -11.84 in a range from -60 to 6.
    const struct
    {
        const char* id;
        float middle;
        float tolerance;
    } cases[] = {
        { "a_time", 459.39f, 0.01f },     { "b_filterFreq", 1268.75f, 0.01f }, { "a_level", -11.84f, 0.01f },
        { "duckAttack", 17.76f, 0.01f }, { "duckRelease", 370.02f, 0.01f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* parameter = processor.parameters.getParameter(c.id);
        ASSERT_NE(parameter, nullptr);
        EXPECT_NEAR(parameter->convertFrom0to1(0.5f), c.middle, c.tolerance);
    }
}

TEST(ParameterLayout, SuffixListAndGlobalIdsAreTheTableIds)
{
    const auto& suffixes = tsn::param::engineSuffixes();
    EXPECT_STREQ(suffixes.front(), "on");
    EXPECT_STREQ(suffixes.back(), "reverse");

    TessaronDelayAudioProcessor processor;
    // Engine blocks are 21 parameters long, so engine 1 with suffix index 2 is host index 23.
    // Comparing pointers proves that the built id and the host position lead to the same
    // parameter.
    for (int engine = 0; engine < 2; ++engine)
        for (size_t i = 0; i < suffixes.size(); ++i)
            EXPECT_EQ(processor.getParameters()[engine * 21 + static_cast<int>(i)],
                      processor.parameters.getParameter(tsn::param::engineId(engine, suffixes[i])));

    // Listed in host order, as the loop below pairs entry i with host index 42 + i, just past the
    // two engine blocks.
    const juce::String* globals[] = { &tsn::param::routing, &tsn::param::swing,    &tsn::param::nudge,
                                      &tsn::param::duckAmount, &tsn::param::duckAttack, &tsn::param::duckRelease,
                                      &tsn::param::freeze, &tsn::param::mix,       &tsn::param::mixLock,
                                      &tsn::param::killDry, &tsn::param::outTrim,  &tsn::param::globalWidth,
                                      &tsn::param::bypass };
    for (size_t i = 0; i < std::size(globals); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[42 + static_cast<int>(i)]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), *globals[i]);
    }
}
