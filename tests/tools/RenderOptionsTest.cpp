#include "tools/belvarine-render/RenderOptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace tsn::render;
using ::testing::HasSubstr;

namespace
{
struct ArgsCase
{
    const char* name;
    std::vector<std::string> args;
    const char* message;  // empty: accepted
    std::function<void(const RenderOptions&)> check;
};

std::ostream& operator<<(std::ostream& os, const ArgsCase& c)
{
    return os << c.name;
}

class RenderArguments : public ::testing::TestWithParam<ArgsCase>
{
};

TEST_P(RenderArguments, ParseOrRefuse)
{
    const ArgsCase& c = GetParam();
    const auto parsed = RenderOptions::parse(c.args);
    if (std::string(c.message).empty())
    {
        ASSERT_TRUE(parsed.ok) << parsed.error;
        if (c.check)
            c.check(parsed.options);
    }
    else
    {
        ASSERT_FALSE(parsed.ok);
        EXPECT_THAT(parsed.error, HasSubstr(c.message));
    }
}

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
          EXPECT_EQ(o.bpm, 90.5);
          EXPECT_EQ(o.parameters.raw("a_time"), 20.0f);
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
          EXPECT_EQ(o.bpm, 999.0);
          EXPECT_EQ(o.block, 1);
      } },
    { "RepeatedSets", { "--set", "a_sync=off", "--set", "a_time=100", "--set", "a_time=120" }, "",
      [](const RenderOptions& o) {
          EXPECT_EQ(o.parameters.raw("a_sync"), 0.0f);
          EXPECT_EQ(o.parameters.raw("a_time"), 120.0f) << "the last --set wins";
      } },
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
};

INSTANTIATE_TEST_SUITE_P(Table, RenderArguments, ::testing::ValuesIn(argsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenderUsage, ListsEveryOptionAndParameter)
{
    const std::string text = RenderOptions::usage();
    for (const char* option : { "--in", "--out", "--signal", "--seconds", "--tail", "--bpm", "--sample-rate",
                                "--block", "--set", "--help" })
        EXPECT_THAT(text, HasSubstr(option));
    for (const char* id : { "a_time, b_time", "a_reverse, b_reverse", "routing", "globalWidth", "bypass" })
        EXPECT_THAT(text, HasSubstr(id));
}
} // namespace
