/*
 * Tests the command line of the render tool: parsing arguments into RenderOptions, the usage text,
 * and the choice of a program by index or name. Most of it is one table of argument lists, each
 * either accepted and then inspected by the row's own check, or refused with a given message.
 * Parsing needs the parameter table and program list of a real processor, which the fixtures build
 * once per suite. Tests of usage and programs take their expectations from that processor, so they
 * keep working when programs are added.
 */
#include "tools/belvarine-render/RenderOptions.h"

#include "ProcessorTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace tsn::render;
using tsn::render::testing::WithProcessorTables;
using ::testing::HasSubstr;

namespace
{
struct ArgsCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<std::string> args;
    const char* message;  // empty: accepted
    // Called only for accepted rows, and may be left empty; the refused rows pass {}.
    std::function<void(const RenderOptions&)> check;
};

std::ostream& operator<<(std::ostream& os, const ArgsCase& c)
{
    return os << c.name;
}

class RenderArguments : public WithProcessorTables<::testing::TestWithParam<ArgsCase>>
{
};

TEST_P(RenderArguments, ParseOrRefuse)
{
    const ArgsCase& c = GetParam();
    // The table and the programs are needed to judge --set and --program while parsing.
    const auto parsed = RenderOptions::parse(c.args, table(), programs());
    // Wrapped in a string because comparing the char pointer with "" would compare addresses.
    if (std::string(c.message).empty())
    {
        ASSERT_TRUE(parsed.ok) << parsed.error;
        // Calling an empty std::function throws, so a row without a check stops at being accepted.
        if (c.check)
            c.check(parsed.options);
    }
    else
    {
        ASSERT_FALSE(parsed.ok);
        EXPECT_THAT(parsed.error, HasSubstr(c.message));
    }
}

// The rows are built before main(), when no processor exists yet, so they hold only text and
// lambdas and leave the table to the test body.
const ArgsCase argsCases[] = {
    { "Defaults", {}, "",
      [](const RenderOptions& o) {
          EXPECT_TRUE(o.input.empty());
          EXPECT_EQ(o.output, "belvarine-render.wav");
          EXPECT_EQ(o.signal, TestSignal::Impulse);
          EXPECT_EQ(o.seconds, 4.0);
          EXPECT_EQ(o.tail, 2.0);
          EXPECT_EQ(o.bpm, 120.0);
          EXPECT_EQ(o.sampleRate, 48000);
          EXPECT_EQ(o.block, 512);
          EXPECT_FALSE(o.jitter);
          EXPECT_FALSE(o.mono);
          // -1 cannot be a program index, so it marks the absence of a choice; 0 would select the
          // first program.
          EXPECT_EQ(o.program, -1) << "no program change unless asked";
          EXPECT_TRUE(o.state.empty());
          EXPECT_TRUE(o.saveState.empty());
          EXPECT_TRUE(o.parameters.assignments().empty());
          EXPECT_FALSE(o.help);
      } },
    { "PositionalInput", { "in.wav" }, "", [](const RenderOptions& o) { EXPECT_EQ(o.input, "in.wav"); } },
    { "InOption", { "--in", "in.wav", "--out", "o.wav" }, "",
      [](const RenderOptions& o) {
          EXPECT_EQ(o.input, "in.wav");
          EXPECT_EQ(o.output, "o.wav");
      } },
    { "InlineValues", { "--in=in.wav", "--bpm=90.5", "--set=a_time=20" }, "",
      [](const RenderOptions& o) {
          EXPECT_EQ(o.input, "in.wav");
          // 90.5 has an exact binary form, so comparing for equality is sound here.
          EXPECT_EQ(o.bpm, 90.5);
          // Only the first "=" separates option and value: "--set=a_time=20" leaves "a_time=20"
          // for the parameter.
          EXPECT_EQ(o.parameters.value("a_time"), 20.0f);
      } },
    { "DashDashEndsOptions", { "--", "--odd.wav" }, "",
      [](const RenderOptions& o) { EXPECT_EQ(o.input, "--odd.wav"); } },
    { "Generated", { "--signal", "sine", "--seconds", "0.25", "--sample-rate", "44100", "--tail", "0" }, "",
      [](const RenderOptions& o) {
          EXPECT_EQ(o.signal, TestSignal::Sine);
          EXPECT_EQ(o.seconds, 0.25);
          EXPECT_EQ(o.sampleRate, 44100);
          EXPECT_EQ(o.tail, 0.0);
      } },
    { "RangeEnds", { "--bpm", "999", "--block", "1", "--sample-rate", "384000" }, "",
      [](const RenderOptions& o) {
          // The ends of the ranges are accepted; rows further down refuse values beyond them, such
          // as a block of 0 or 65537.
          EXPECT_EQ(o.bpm, 999.0);
          EXPECT_EQ(o.block, 1);
      } },
    { "RepeatedSets", { "--set", "a_sync=off", "--set", "a_time=100", "--set", "a_time=120" }, "",
      [](const RenderOptions& o) {
          // value() is compared as an optional, so a parameter that was never set fails here
          // instead of passing as 0.
          EXPECT_EQ(o.parameters.value("a_sync"), 0.0f);
          EXPECT_EQ(o.parameters.value("a_time"), 120.0f) << "the last --set wins";
          // Three --set options leave two entries, because the second a_time replaces the first.
          EXPECT_EQ(o.parameters.assignments().size(), 2u);
      } },
    { "HostOptions", { "--jitter", "--block", "64", "--mono" }, "",
      [](const RenderOptions& o) {
          // --jitter takes no value, so the --block that follows must still be read as an option.
          EXPECT_TRUE(o.jitter);
          EXPECT_TRUE(o.mono);
          EXPECT_EQ(o.block, 64);
      } },
    { "StateFiles", { "--state", "a.state", "--save-state=b.state" }, "",
      [](const RenderOptions& o) {
          EXPECT_EQ(o.state, "a.state");
          EXPECT_EQ(o.saveState, "b.state");
      } },
    { "ProgramByIndex", { "--program", "0" }, "", [](const RenderOptions& o) { EXPECT_EQ(o.program, 0); } },
    { "ProgramByNameInAnyCase", { "--program", "dEFAULT" }, "",
      [](const RenderOptions& o) { EXPECT_EQ(o.program, 0); } },
    { "HelpWinsOverErrors", { "--set", "bogus=1", "-h" }, "", [](const RenderOptions& o) { EXPECT_TRUE(o.help); } },

    { "UnknownSignal", { "--signal", "noise" }, "--signal must be impulse, clicks or sine, got 'noise'", {} },
    { "ZeroSeconds", { "--seconds", "0" }, "--seconds must be more than 0", {} },
    { "NegativeTail", { "--tail", "-1" }, "--tail must be 0 to 3600", {} },
    { "SlowTempo", { "--bpm", "19" }, "--bpm must be 20 to 999, got '19'", {} },
    { "TempoNotANumber", { "--bpm", "fast" }, "--bpm takes a number", {} },
    { "FractionalRate", { "--sample-rate", "44100.5" }, "whole number", {} },
    { "LowRate", { "--sample-rate", "1000" }, "8000 to 384000", {} },
    { "ZeroBlock", { "--block", "0" }, "--block must be 1 to 65536", {} },
    { "HugeBlock", { "--block", "65537" }, "1 to 65536", {} },
    { "BadParameterValue", { "--set", "a_feedback=150" }, "0 to 120 %", {} },
    { "UnknownParameter", { "--set", "a_feedbak=50" }, "unknown parameter 'a_feedbak'", {} },
    { "MissingValue", { "--out" }, "--out needs a value", {} },
    { "EmptyOutput", { "--out=" }, "--out needs a file name", {} },
    { "UnknownLongOption", { "--frobnicate" }, "unknown option '--frobnicate'", {} },
    { "UnknownShortOption", { "-x" }, "unknown option '-x'", {} },
    { "TwoInputs", { "a.wav", "b.wav" }, "only one input file", {} },
    { "InputTwice", { "a.wav", "--in", "b.wav" }, "only one input file", {} },
    { "SignalWithInput", { "a.wav", "--signal", "clicks" }, "--signal cannot be combined", {} },
    { "SecondsWithInput", { "a.wav", "--seconds", "3" }, "--seconds", {} },
    { "RateWithInput", { "--in", "a.wav", "--sample-rate", "44100" }, "--sample-rate applies to generated", {} },
    { "FlagWithValue", { "--mono=yes" }, "--mono takes no value", {} },
    { "ChoiceByBadName", { "--set", "routing=crossed" }, "routing must be one of Dual, Ping-Pong, Serial, Mid/Side", {} },
    { "EmptyStateName", { "--state=" }, "--state needs a file name", {} },
    { "EmptySaveStateName", { "--save-state", "" }, "--save-state needs a file name", {} },
    { "NegativeProgram", { "--program", "-1" }, "--program index must be", {} },
    { "ProgramBeyondTheLast", { "--program", "100000" }, "--program index must be", {} },
    { "UnknownProgram", { "--program", "Nope" }, "unknown program 'Nope'", {} },
    { "ProgramNeedsValue", { "--program" }, "--program needs a value", {} },
};

// Names each case after its row, as in Table/RenderArguments.ParseOrRefuse/ZeroBlock, so rows can
// be moved or added without renaming others.
INSTANTIATE_TEST_SUITE_P(Table, RenderArguments, ::testing::ValuesIn(argsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// This base is a different instantiation of the template from the one above, so it has its own
// static pointer and builds a processor of its own.
class RenderProcessorOptions : public WithProcessorTables<::testing::Test>
{
};

TEST_F(RenderProcessorOptions, UsageListsEveryOptionParameterAndProgram)
{
    const std::string text = RenderOptions::usage(table(), programs());
    for (const char* option : { "--in", "--out", "--signal", "--seconds", "--tail", "--bpm", "--sample-rate",
                                "--block", "--jitter", "--mono", "--state", "--program", "--set", "--save-state",
                                "--preset", "--save-preset", "--replace", "--help" })
        EXPECT_THAT(text, HasSubstr(option));
    // Parameters that both engines have are listed as a pair, while the shared ones appear alone.
    for (const char* id : { "a_time, b_time", "a_reverse, b_reverse", "routing", "globalWidth", "bypass" })
        EXPECT_THAT(text, HasSubstr(id));
    EXPECT_THAT(text, HasSubstr("1 to 4000 ms"));
    EXPECT_THAT(text, HasSubstr("Dual, Ping-Pong, Serial, Mid/Side"));
    EXPECT_THAT(text, HasSubstr("1/64T 1/64 1/64D"));

    // Must stop the test when the list is empty: size() - 1 would wrap round to a huge index
    // below.
    ASSERT_FALSE(programs().names().empty());
    EXPECT_THAT(text, HasSubstr("0 Default"));
    const std::size_t last = programs().names().size() - 1;
    // The usage lists a program as its index, a space and its name, as in "0 Default".
    EXPECT_THAT(text, HasSubstr(std::to_string(last) + " " + programs().names()[last]));
}

// However many programs the processor has, the first and the last can be picked and
// nothing beyond them.
TEST_F(RenderProcessorOptions, ProgramsFollowTheProcessor)
{
    const auto& names = programs().names();
    // The list must have an entry for each of the processor's programs, since positions in it are
    // used as program indices.
    ASSERT_EQ(static_cast<int>(names.size()), host().processor().getNumPrograms());
    EXPECT_EQ(names.front(), "Default");

    const int last = static_cast<int>(names.size()) - 1;
    // Text that is a number is taken as an index; other text is looked up as a name.
    const auto byIndex = programs().resolve(std::to_string(last));
    ASSERT_TRUE(byIndex.ok) << byIndex.error;
    EXPECT_EQ(byIndex.index, last);

    // Converted to upper case so that the match has to ignore case whatever the last program is
    // called.
    juce::String shouted = juce::String(names.back()).toUpperCase();
    const auto byName = programs().resolve(shouted.toStdString());
    ASSERT_TRUE(byName.ok) << byName.error;
    EXPECT_EQ(byName.index, last);

    // last + 1 is the first index out of range, the value an off-by-one check would let through.
    const auto beyond = programs().resolve(std::to_string(last + 1));
    EXPECT_FALSE(beyond.ok);
    // The message gives the highest index and then the input: with five programs it contains "4,
    // got '5'".
    EXPECT_THAT(beyond.error, HasSubstr(std::to_string(last) + ", got '" + std::to_string(last + 1) + "'"));
}
} // namespace
