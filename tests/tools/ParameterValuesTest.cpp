#include "tools/belvarine-render/ParameterValues.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


using namespace tsn::render;
using ::testing::HasSubstr;

namespace
{
struct SetCase
{
    const char* assignment;
    const char* id;        // the parameter whose raw value is checked
    bool accepted;
    float raw;             // when accepted
    const char* message;   // part of the refusal
};

std::ostream& operator<<(std::ostream& os, const SetCase& c)
{
    return os << c.assignment;
}

class RenderParameterAssignment : public ::testing::TestWithParam<SetCase>
{
};

TEST_P(RenderParameterAssignment, AcceptsOrRefusesWithMessage)
{
    const SetCase& c = GetParam();
    ParameterValues values;
    const float before = values.raw(c.id);

    const auto error = values.assign(c.assignment);

    if (c.accepted)
    {
        ASSERT_FALSE(error.has_value()) << *error;
        EXPECT_NEAR(values.raw(c.id), c.raw, 1e-5f);
        EXPECT_TRUE(values.wasSet(c.id));
    }
    else
    {
        ASSERT_TRUE(error.has_value());
        EXPECT_THAT(*error, HasSubstr(c.message));
        EXPECT_EQ(values.raw(c.id), before) << "a refused value must not be stored";
    }
}

const SetCase setCases[] = {
    // Numbers: range ends inclusive, the message names the range.
    { "a_time=100", "a_time", true, 100.0f, "" },
    { "a_time=1", "a_time", true, 1.0f, "" },
    { "b_time=4000", "b_time", true, 4000.0f, "" },
    { "a_time=0.5", "a_time", false, 0, "a_time must be from 1 to 4000 ms" },
    { "a_time=4000.01", "a_time", false, 0, "1 to 4000 ms" },
    { "a_time=abc", "a_time", false, 0, "takes a number from 1 to 4000 ms, got 'abc'" },
    { "a_time=100ms", "a_time", false, 0, "takes a number" },
    { "a_time=nan", "a_time", false, 0, "takes a number" },
    { "a_time=inf", "a_time", false, 0, "takes a number" },
    { "a_time=", "a_time", false, 0, "takes a number" },
    { "a_feedback=120", "a_feedback", true, 120.0f, "" },
    { "a_feedback=121", "a_feedback", false, 0, "0 to 120 %" },
    { "nudge=-30", "nudge", true, -30.0f, "" },
    { "nudge=+5", "nudge", true, 5.0f, "" },
    { "duckAttack=0.1", "duckAttack", true, 0.1f, "" },
    { "duckAttack=0.09", "duckAttack", false, 0, "0.1 to 100 ms" },
    { "swing=49", "swing", false, 0, "50 to 75 %" },
    { "b_level=-60", "b_level", true, -60.0f, "" },
    // Pitch holds only values on its 0.01 semitone grid.
    { "b_pitch=3.456", "b_pitch", true, 3.46f, "" },
    { "a_pitch=-24", "a_pitch", true, -24.0f, "" },
    { "a_pitch=24.5", "a_pitch", false, 0, "-24 to 24 semitones" },
    // Switches.
    { "a_on=off", "a_on", true, 0.0f, "" },
    { "a_on=TRUE", "a_on", true, 1.0f, "" },
    { "freeze=1", "freeze", true, 1.0f, "" },
    { "a_reverse=On", "a_reverse", true, 1.0f, "" },
    { "b_noise=false", "b_noise", true, 0.0f, "" },
    { "a_on=2", "a_on", false, 0, "a_on is a switch" },
    { "a_on=yes", "a_on", false, 0, "on/off" },
    // Choices by index or by name in any case.
    { "a_character=ghost", "a_character", true, 3.0f, "" },
    { "a_character=0", "a_character", true, 0.0f, "" },
    { "a_character=4", "a_character", false, 0, "between 0 and 3" },
    { "a_character=1.5", "a_character", false, 0, "Studio, Tape, Bucket, Ghost" },
    { "a_character=wobble", "a_character", false, 0, "got 'wobble'" },
    { "a_division=1/8d", "a_division", true, 11.0f, "" },
    { "b_division=1/1", "b_division", true, 19.0f, "" },
    { "b_division=20", "b_division", true, 20.0f, "" },
    { "a_division=1/3", "a_division", false, 0, "1/64T" },
    { "routing=Mid/Side", "routing", true, 3.0f, "" },
    { "routing=ping-pong", "routing", true, 1.0f, "" },
    { "routing=pingpong", "routing", true, 1.0f, "" },
    { "a_filterType=bp", "a_filterType", true, 3.0f, "" },
    { "b_timeMode=fade", "b_timeMode", true, 1.0f, "" },
    { "a_pitchMode=SLIDE", "a_pitchMode", true, 1.0f, "" },
    // Ids and the shape of the assignment.
    { "a_tme=5", "a_time", false, 0, "unknown parameter 'a_tme' (did you mean a_time?)" },
    { "speed=2", "a_time", false, 0, "unknown parameter 'speed'" },
    { "A_TIME=5", "a_time", false, 0, "unknown parameter" },
    { "a_time", "a_time", false, 0, "id=value" },
    { "=5", "a_time", false, 0, "id=value" },
};

INSTANTIATE_TEST_SUITE_P(Table, RenderParameterAssignment, ::testing::ValuesIn(setCases));

TEST(RenderParameterValues, DefaultSnapshotsAreThePluginDefaults)
{
    const ParameterValues v;
    const auto a = v.engineSnapshot(0);
    const auto b = v.engineSnapshot(1);
    const auto g = v.globalSnapshot(120.0, false);

    EXPECT_TRUE(a.on);
    EXPECT_TRUE(a.sync);
    EXPECT_EQ(a.division, 13);
    EXPECT_EQ(b.division, 11);
    EXPECT_FLOAT_EQ(a.feedback, 0.38f);
    EXPECT_FLOAT_EQ(b.feedback, 0.25f);
    EXPECT_EQ(a.character, 1);
    EXPECT_EQ(b.character, 2);
    EXPECT_FLOAT_EQ(a.depth, 0.25f);
    EXPECT_FLOAT_EQ(b.depth, -0.15f);
    EXPECT_FLOAT_EQ(b.level, -3.0f);
    EXPECT_FLOAT_EQ(a.filterFreq, 2000.0f);
    EXPECT_FLOAT_EQ(g.mix, 0.22f);
    EXPECT_FLOAT_EQ(g.swing, 50.0f);
    EXPECT_FLOAT_EQ(g.duckRelease, 250.0f);
    EXPECT_FLOAT_EQ(g.globalWidth, 1.0f);
    // A new instance runs the newest DSP behaviour.
    EXPECT_TRUE(g.revAtLeast1);
    EXPECT_TRUE(g.revAtLeast2);
}

TEST(RenderParameterValues, SnapshotsScaleAndRoundAsTheProcessorDoes)
{
    ParameterValues v;
    for (const char* s : { "a_feedback=120", "a_pan=-100", "b_width=200", "b_division=1/2T", "a_sync=off",
                           "a_time=250", "routing=serial", "mix=100", "freeze=on", "duckAmount=50",
                           "outTrim=-24", "a_pitch=7" })
        ASSERT_FALSE(v.assign(s).has_value()) << s;

    const auto a = v.engineSnapshot(0);
    const auto b = v.engineSnapshot(1);
    const auto g = v.globalSnapshot(90.0, true);
    EXPECT_FLOAT_EQ(a.feedback, 1.2f);
    EXPECT_FLOAT_EQ(a.pan, -1.0f);
    EXPECT_FALSE(a.sync);
    EXPECT_FLOAT_EQ(a.time, 250.0f);
    EXPECT_FLOAT_EQ(a.pitch, 7.0f);
    EXPECT_FLOAT_EQ(b.width, 2.0f);
    EXPECT_EQ(b.division, 15);
    EXPECT_EQ(g.routing, 2);
    EXPECT_FLOAT_EQ(g.mix, 1.0f);
    EXPECT_TRUE(g.freeze);
    EXPECT_FLOAT_EQ(g.duckAmount, 0.5f);
    EXPECT_FLOAT_EQ(g.outTrim, -24.0f);
    EXPECT_DOUBLE_EQ(g.bpm, 90.0);
    EXPECT_TRUE(g.monoInput);
}

TEST(RenderParameterValues, NotesSettingsThatCannotBeHeard)
{
    ParameterValues synced;
    ASSERT_FALSE(synced.assign("a_time=100").has_value());
    ASSERT_EQ(synced.notes().size(), 1u);
    EXPECT_THAT(synced.notes()[0], HasSubstr("a_sync=off"));

    ParameterValues free;
    ASSERT_FALSE(free.assign("b_sync=off").has_value());
    ASSERT_FALSE(free.assign("b_time=100").has_value());
    EXPECT_TRUE(free.notes().empty());
    ASSERT_FALSE(free.assign("b_division=3").has_value());
    ASSERT_EQ(free.notes().size(), 1u);
    EXPECT_THAT(free.notes()[0], HasSubstr("b_division has no effect"));
}
} // namespace
