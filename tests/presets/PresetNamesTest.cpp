/*
 * Covers the two steps from a typed name to a file name. validateName trims a name for display and
 * saving or refuses it with one message, while fileStemFor turns any text, valid or not, into a
 * stem usable on common file systems. The tables fix the order of the checks as well as their
 * results, since several inputs break more than one rule.
 */
#include "presets/PresetNames.h"

#include <gtest/gtest.h>

using namespace tamrel::presets;

namespace
{

// Needed for characters of several bytes; the count constructor of std::string repeats a single
// byte only.
std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(PresetNames, ValidNamesAreTrimmed)
{
    struct Case
    {
        std::string name, trimmed;
    };
    // Outer spaces go and inner ones stay. Length is counted in code points, so 64 two-byte
    // characters pass at 128 bytes.
    const Case cases[] = {
        { "Warm Tape", "Warm Tape" },
        { "  Warm  Tape   ", "Warm  Tape" },
        { "\xC2\xA0Nbsp\xC2\xA0", "\xC2\xA0Nbsp\xC2\xA0" }, // only U+0020 is trimmed
        { ".5 Slap", ".5 Slap" },
        { std::string(64, 'a'), std::string(64, 'a') },
        { repeated("\xC3\xA9", 64), repeated("\xC3\xA9", 64) }, // 64 code points, 128 bytes
        { "\xF0\x9F\x8E\xB8 \xE2\x82\xAC \xF4\x8F\xBF\xBF", "\xF0\x9F\x8E\xB8 \xE2\x82\xAC \xF4\x8F\xBF\xBF" },
    };
    for (const auto& c : cases)
    {
        std::string out = "stale";
        const auto result = validateName(c.name, out);
        EXPECT_EQ(result.code, 0) << c.name << ": " << result.message;
        EXPECT_EQ(result.message, "");
        EXPECT_EQ(out, c.trimmed);
    }
}

TEST(PresetNames, RefusalsInRuleOrder)
{
    const std::string needsName = "A preset needs a name.";
    const std::string notText = "That name is not valid text.";
    const std::string control = "Preset names cannot contain control characters.";
    const std::string tooLong = "Preset names can be up to 64 characters.";
    const std::string letters = "Please use letters or numbers in the name.";
    struct Case
    {
        std::string name, message;
    };
    // Inputs that break two rules show the order: 100 letters and a newline report the control
    // character, not the length, and 65 stops report the length, not the missing letters. The
    // literals are split where a following letter would be read as part of the hex escape.
    const Case cases[] = {
        { "", needsName },
        { "    ", needsName },
        { "\xC3", notText },                 // cut short
        { "a\x80" "b", notText },            // lone continuation byte
        { "\xC0\x80", notText },             // overlong NUL
        { "\xC1\xBF", notText },             // overlong
        { "\xE0\x80\xAF", notText },         // overlong three bytes
        { "\xF0\x80\x80\xAF", notText },     // overlong four bytes
        { "\xED\xA0\x80", notText },         // surrogate
        { "\xF4\x90\x80\x80", notText },     // above U+10FFFF
        { "\xF8\x88\x80\x80\x80", notText }, // five-byte form
        { "\xFF", notText },
        { "  \xC3  ", notText }, // checked before trimming
        { "a\tb", control },
        { "a\x7F" "b", control },
        { "a\xC2\x85" "b", control },     // U+0085
        { "a\xE2\x80\x8E" "b", control }, // U+200E
        { "a\xE2\x80\xAE" "b", control }, // U+202E
        { "a\xE2\x81\xA9" "b", control }, // U+2069
        { "\xEF\xBB\xBF" "a", control },  // U+FEFF
        { "a\xD8\x9C" "b", control },     // U+061C
        { std::string(100, 'a') + "\n", control },
        { std::string(65, 'a'), tooLong },
        { repeated("\xC3\xA9", 65), tooLong },
        { std::string(65, '.'), tooLong },
        { ".", letters },
        { " ... ", letters },
    };
    for (const auto& c : cases)
    {
        std::string out = "stale";
        const auto result = validateName(c.name, out);
        EXPECT_EQ(result.code, 1) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        // A refused name clears the output, so the old value cannot be taken for a valid one.
        EXPECT_EQ(out, "") << c.name;
    }
}

TEST(PresetNames, FileStems)
{
    struct Case
    {
        std::string name, stem;
    };
    // Windows device names get a leading underscore, whatever their case and even with an
    // extension, but com10 is not one. A leading stop is replaced before trailing stops and spaces
    // are dropped: "..." turns into "_.." and then "_". In the other order it would be empty and
    // come out as "preset".
    const Case cases[] = {
        { "Warm Tape", "Warm Tape" },
        { "con", "_con" },
        { "CON.backup", "_CON.backup" },
        { "Nul", "_Nul" },
        { "com1", "_com1" },
        { "LPT9.x", "_LPT9.x" },
        { "com10", "com10" },
        { "console", "console" },
        { "lpt\xC2\xB9", "_lpt\xC2\xB9" },
        { "com\xC2\xB3", "_com\xC2\xB3" },
        { ".hidden", "_hidden" },
        { "a:b*c", "a_b_c" },
        { "a/b", "a_b" },
        { "\"<>?\\|", "______" },
        { "name. . .", "name" },
        { "...", "_" },
        { "", "preset" },
        { "   ", "preset" },
        { "tab\there", "tab_here" },
        { "\xC2\x85", "_" },           // a two-byte control is one "_"
        { "caf\xC3\xA9", "caf\xC3\xA9" },
        { "bad\xC3" "x\xFF", "bad_x_" }, // each stray byte is one "_"
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileStemFor(c.name), c.stem) << c.name;
}

// A stem over 96 bytes is cut to at most 87, followed by a hyphen and 8 hex digits: 87 + 1 + 8 =
// 96. The result can be shorter. After 86 letters a two-byte character would straddle the cut, so
// 86 are kept; after 85 letters the space and stop that fill up the 87 are dropped, leaving 85.
TEST(PresetNames, LongStemsAreCutAndHashed)
{
    EXPECT_EQ(fileStemFor(std::string(100, 'A')), std::string(87, 'A') + "-e8aa80b7");
    EXPECT_EQ(fileStemFor(std::string(100, 'A')).size(), 96u);

    // Never cut inside a UTF-8 sequence.
    EXPECT_EQ(fileStemFor(std::string(86, 'a') + "\xC3\xA9" + std::string(20, 'b')), std::string(86, 'a') + "-23262f15");

    // Exactly 96 bytes is kept whole, without a hash; 97 is the first length that is cut.
    EXPECT_EQ(fileStemFor(std::string(96, 'x')), std::string(96, 'x'));
    const auto cut = fileStemFor(std::string(97, 'x'));
    EXPECT_EQ(cut.size(), 96u);
    EXPECT_EQ(cut.substr(0, 88), std::string(87, 'x') + "-");

    // The hash is of the name, so names that share their first 87 bytes stay apart.
    const std::string common(90, 'z');
    // Both names are 97 bytes and begin with the same 90, so after the cut only the hash can tell
    // them apart.
    EXPECT_NE(fileStemFor(common + "1234567"), fileStemFor(common + "7654321"));

    // Spaces and stops before the cut are dropped like any trailing ones.
    EXPECT_EQ(fileStemFor(std::string(85, 'q') + " ." + std::string(20, 'r')).substr(0, 86), std::string(85, 'q') + "-");
}
