/*
 * Tests how text such as "a_time=100" becomes a stored value and how stored values reach the
 * processor. The table-driven cases call assign() with the suite's shared table and a fresh
 * ParameterValues each. The other tests hold the table against the processor's parameters, send
 * values through HostStandIn::apply() and read them back, and check the notes about settings
 * without effect. Stored values are in the parameter's own units or a choice index, whereas the
 * engine snapshot has percentages scaled, so 120 is read back as 1.2.
 */
#include "tools/belvarine-render/ParameterValues.h"

#include "ProcessorTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tsn::render;
using tsn::render::testing::WithProcessorTables;
using ::testing::HasSubstr;

namespace
{
struct SetCase
{
    const char* assignment;
    // Read for accepted rows only; in a refused row it has no influence on the result.
    const char* id;        // the parameter whose raw value is checked
    bool accepted;
    float raw;             // when accepted
    const char* message;   // part of the refusal
};

// GoogleTest prints the parameter of a failing case with this, so the report shows the assignment
// text.
std::ostream& operator<<(std::ostream& os, const SetCase& c)
{
    return os << c.assignment;
}

// The table is built once for the suite and handed out as const, so one case cannot change it for
// the next.
class RenderParameterAssignment : public WithProcessorTables<::testing::TestWithParam<SetCase>>
{
};

TEST_P(RenderParameterAssignment, AcceptsOrRefusesWithMessage)
{
    const SetCase& c = GetParam();
    ParameterValues values;

    // An empty result means the value was stored; otherwise it holds the refusal text.
    const auto error = values.assign(table(), c.assignment);

    if (c.accepted)
    {
        ASSERT_FALSE(error.has_value()) << *error;
        // Has to stop the test on failure, because the next line dereferences the value.
        ASSERT_TRUE(values.wasSet(c.id));
        EXPECT_NEAR(*values.value(c.id), c.raw, 1e-5f);
    }
    else
    {
        ASSERT_TRUE(error.has_value());
        // Only part of the message is matched, so a row can give just the words that matter to it,
        // such as "1 to 4000 ms".
        EXPECT_THAT(*error, HasSubstr(c.message));
        EXPECT_TRUE(values.assignments().empty()) << "a refused value must not be stored";
    }
}

// Limits are tested from both sides, as with 120 accepted and 121 refused. For a choice the raw
// value is its index. The 21 divisions come in threes (T, plain, D) starting at 1/64T, so 1/8D is
// 3 * 3 + 2 = 11 and 1/1 is 6 * 3 + 1 = 19. Choice names and switch words ignore case, but
// parameter ids do not: A_TIME is unknown.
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

// No name generator is given, so the cases are numbered by row, and a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, RenderParameterAssignment, ::testing::ValuesIn(setCases));

class RenderParameterTable : public WithProcessorTables<::testing::Test>
{
};

// The table is read from the processor; what the tool adds of its own is the units.
TEST_F(RenderParameterTable, IsTheProcessorsOwnWithAUnitForEveryNumber)
{
    const auto& parameters = host().processor().getParameters();
    const auto& specs = table().all();
    // Checked first because the loop indexes both lists with the same i.
    ASSERT_EQ(specs.size(), static_cast<std::size_t>(parameters.size()));
    for (std::size_t i = 0; i < specs.size(); ++i)
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(specs[i].id, ranged->getParameterID().toStdString()) << "host order";
        if (specs[i].kind == ParameterKind::Float)
        {
            // Switches and choices are exempt, as their refusals list the accepted words and not a
            // range with a unit.
            EXPECT_FALSE(specs[i].unit.empty()) << specs[i].id << " has no unit for the messages";
        }
    }

    const ParameterSpec* time = table().find("b_time");
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->min, 1.0f);
    EXPECT_EQ(time->max, 4000.0f);
    EXPECT_NEAR(time->defaultValue, 375.0f, 1e-3f);
    const ParameterSpec* division = table().find("a_division");
    ASSERT_NE(division, nullptr);
    EXPECT_EQ(division->kind, ParameterKind::Choice);
    // The valid indices are therefore 0 to 20, which makes b_division=20 in the cases above the
    // last one accepted.
    EXPECT_EQ(division->choices.size(), 21u);
    EXPECT_EQ(table().find("a_reverse")->kind, ParameterKind::Bool);
    EXPECT_EQ(table().find("A_TIME"), nullptr);
}

// Values go in by id through the processor's parameters; its own snapshot shows them.
TEST(RenderHostStandIn, SetsParametersByIdAsTheProcessorReadsThem)
{
    // The table describes this host's processor, so the host is created first and outlives it.
    HostStandIn host;
    const ParameterTable table(host.processor());
    ParameterValues v;
    for (const char* s : { "a_feedback=120", "a_pan=-100", "b_width=200", "b_division=1/2T", "a_sync=off",
                           "a_time=250", "routing=serial", "mix=100", "freeze=on", "duckAmount=50",
                           "outTrim=-24", "a_pitch=7", "b_character=ghost" })
        ASSERT_FALSE(v.assign(table, s).has_value()) << s;

    // assign() was given only the table, so this is the step that brings the values to the
    // processor.
    host.apply(v);

    // Engine 0 answers to the a_ parameters and engine 1 to the b_ ones.
    const auto a = host.processor().snapshotEngine(0);
    const auto b = host.processor().snapshotEngine(1);
    // Percentages arrive as ratios: 120 becomes 1.2 here, and a pan of -100 becomes -1.
    EXPECT_FLOAT_EQ(a.feedback, 1.2f);
    EXPECT_FLOAT_EQ(a.pan, -1.0f);
    EXPECT_FALSE(a.sync);
    EXPECT_NEAR(a.time, 250.0f, 1e-3f);
    EXPECT_NEAR(a.pitch, 7.0f, 1e-4f);
    EXPECT_FLOAT_EQ(b.width, 2.0f);
    // 1/2T follows five note values of three divisions each, 1/64 to 1/4, hence 5 * 3 = 15.
    EXPECT_EQ(b.division, 15);
    EXPECT_EQ(b.character, 3);
    // currentValue() gives the parameter's own figures, unlike the snapshot: serial is index 2 of
    // Dual, Ping-Pong, Serial, Mid/Side, and mix stays 100.
    EXPECT_EQ(host.currentValue("routing"), 2.0f);
    EXPECT_EQ(host.currentValue("mix"), 100.0f);
    EXPECT_EQ(host.currentValue("freeze"), 1.0f);
    EXPECT_EQ(host.currentValue("duckAmount"), 50.0f);
    EXPECT_EQ(host.currentValue("outTrim"), -24.0f);
    // Untouched parameters keep the processor's defaults.
    EXPECT_TRUE(a.on);
    // The default 13 is the plain 1/4: that note value starts at index 12 with its T form.
    EXPECT_EQ(a.division, 13);
    EXPECT_NEAR(b.time, 375.0f, 1e-3f);
}

// The notes look at the values the render will use, which a state or program may have set.
TEST(RenderParameterValues, NotesSettingsThatCannotBeHeard)
{
    HostStandIn host;
    const ParameterTable table(host.processor());
    // Captures the host by reference, so notes() sees whatever the host holds at the time of the
    // call, including values applied later.
    const auto current = [&](const std::string& id) { return host.currentValue(id); };

    ParameterValues synced;
    ASSERT_FALSE(synced.assign(table, "a_time=100").has_value());
    // The host still has its defaults, with a_sync on, so a free time in ms has no effect and the
    // one note tells how to change that.
    ASSERT_EQ(synced.notes(current).size(), 1u);
    EXPECT_THAT(synced.notes(current)[0], HasSubstr("a_sync=off"));

    ParameterValues free;
    ASSERT_FALSE(free.assign(table, "b_sync=off").has_value());
    ASSERT_FALSE(free.assign(table, "b_time=100").has_value());
    // notes() asks the host for its settings, so b_sync=off is applied before the time is expected
    // to pass without a note.
    host.apply(free);
    EXPECT_TRUE(free.notes(current).empty());
    // The reverse case: with sync off the time is heard, and the division is the setting without
    // effect.
    ASSERT_FALSE(free.assign(table, "b_division=3").has_value());
    ASSERT_EQ(free.notes(current).size(), 1u);
    EXPECT_THAT(free.notes(current)[0], HasSubstr("b_division has no effect"));

    // Sync already off (from a saved state, say): a time alone is heard.
    ParameterValues timeOnly;
    // Relies on the host still having b_sync off from the apply() above; timeOnly itself never
    // sets it.
    ASSERT_FALSE(timeOnly.assign(table, "b_time=200").has_value());
    EXPECT_TRUE(timeOnly.notes(current).empty());
}
} // namespace
