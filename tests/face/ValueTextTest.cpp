/*
 * Checks the helpers that shorten a shown value, read a typed value back for a given parameter and
 * replace a leading hyphen with a real minus sign. The table of typed values is run twice, once
 * under the current locale and once under one with a decimal comma, and must give the same results
 * both times.
 */
#include "face/ValueText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>

namespace
{
const juce::String minus = juce::String::fromUTF8("\xe2\x88\x92");

TEST(ValueText, CompactTextShortensTheLeadingNumberOnly)
{
    // Trailing zeros go, and so does a point left with nothing after it. A zero loses its minus
    // but keeps a plus, and a lone point becomes empty text. In "1/4 note" nothing changes.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { "12.50 %", "12.5 %" }, { "3.00 dB", "3 dB" }, { "-0.0 dB", "0 dB" }, { "100 ms", "100 ms" },
        { "+0.0 st", "+0 st" },  { "0.000", "0" },       { ".", "" },           { "-0", "0" },
        { "5.", "5" },           { "1/4 note", "1/4 note" }, { "100.0", "100" }, { "", "" },
        { "Off", "Off" },        { "2.5000 kHz", "2.5 kHz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tsnui::compactText(c.in), juce::String(c.out)) << c.in;
}

struct Typed
{
    const char* id;
    const char* text;
    // No value means the text is refused, which is different from a valid zero such as "OFF" for
    // a_pitch.
    std::optional<float> value;
};

// The id decides which units are accepted and what they scale to: "2.5 k" gives 2500 for a
// frequency and "0.25s" gives 250 for a time. Letter case and outer spaces do not matter. For
// a_pan, L makes the number negative and R positive, and a sign after the letter is refused.
const Typed typedCases[] = {
    { "a_filterFreq", "  2.5kHz  ", 2500.0f },
    { "a_filterFreq", "2.5 k", 2500.0f },
    { "a_filterFreq", "880 hz", 880.0f },
    { "a_filterFreq", "880 KHZ", 880000.0f },
    { "a_filterFreq", "kHz", std::nullopt },
    { "b_filterFreq", "3e38 k", std::nullopt }, // overflows the float range once scaled
    { "b_time", "0.25s", 250.0f },
    { "b_time", "250 MS", 250.0f },
    { "b_time", "250", 250.0f },
    { "b_time", "ms", std::nullopt },
    { "b_time", "250 Hz", std::nullopt },
    { "nudge", "-3ms", -3.0f },
    { "duckAttack", "0.5 S", 500.0f },
    { "duckRelease", "120", 120.0f },
    { "a_pitch", "OFF", 0.0f },
    { "a_pitch", "-7 st", -7.0f },
    { "a_pitch", "+12", 12.0f },
    { "a_pitch", "12 %", std::nullopt },
    { "a_pan", "C", 0.0f },
    { "a_pan", "c", 0.0f },
    { "a_pan", "L30", -30.0f },
    { "a_pan", "l 30 %", -30.0f },
    { "a_pan", "r 20%", 20.0f },
    { "a_pan", "R", std::nullopt },
    { "a_pan", "L-20", std::nullopt },
    { "a_pan", "-40", -40.0f },
    { "a_pan", "40 dB", std::nullopt },
    { "outTrim", "-6 dB", -6.0f },
    { "a_level", "3db", 3.0f },
    { "a_level", "3 %", std::nullopt },
    { "mix", "40 %", 40.0f },
    { "mix", "40 dB", std::nullopt },
    { "mix", "1e3", 1000.0f },
    { "mix", "inf", std::nullopt },
    { "mix", "nan", std::nullopt },
    { "mix", "1e39", std::nullopt },
    { "mix", "", std::nullopt },
    { "mix", "4 0", std::nullopt },
    { "a_timeMode", "2 s", std::nullopt }, // not a time: only the per-cent unit applies
};

void expectTyped(const Typed& c)
{
    const auto got = tsnui::parseValue(c.id, c.text);
    // A failed ASSERT leaves just this helper, before the empty result could be read. The caller's
    // loop then goes on with the next row.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.id << " \"" << c.text << "\"";
    if (c.value.has_value())
    {
        EXPECT_FLOAT_EQ(*got, *c.value) << c.id << " \"" << c.text << "\"";
    }
}

TEST(ValueText, ParseValueReadsTheUnitsOfEachParameter)
{
    for (const auto& c : typedCases)
        expectTyped(c);
}

TEST(ValueText, ParseValueIgnoresTheProcessLocale)
{
    // A host may run under a locale with a decimal comma; typed values keep their point.
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because a later setlocale call may overwrite the buffer the pointer
    // refers to.
    const std::string restore = saved != nullptr ? saved : "C";
    // The French locale is tried only if the German one is not installed. When both fail the
    // locale is unchanged, so the skip has nothing to restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no comma locale installed";
    for (const auto& c : typedCases)
        expectTyped(c);
    // Even under this locale a comma is refused, neither read as 2.5 nor cut off to 2.
    EXPECT_FALSE(tsnui::parseValue("mix", "2,5").has_value());
    // The locale belongs to the whole process, so later tests would inherit the comma without
    // this.
    std::setlocale(LC_NUMERIC, restore.c_str());
}

TEST(ValueText, RealMinusReplacesOnlyALeadingHyphen)
{
    EXPECT_EQ(tsn::face::realMinus("-12.5"), minus + "12.5");
    // Just the first hyphen is replaced; the second stays as typed.
    EXPECT_EQ(tsn::face::realMinus("--3"), minus + "-3");
    EXPECT_EQ(tsn::face::realMinus("12"), "12");
    EXPECT_EQ(tsn::face::realMinus(""), "");
    EXPECT_EQ(tsn::face::realMinus("1-2"), "1-2");
    EXPECT_EQ(tsn::face::realMinus("-").toStdString(), minus.toStdString());
    // A malformed leading sequence is no hyphen.
    const auto malformed = juce::String::fromUTF8("\xe2\x88", 2) + "-1";
    EXPECT_EQ(tsn::face::realMinus(malformed), malformed);
}
} // namespace
