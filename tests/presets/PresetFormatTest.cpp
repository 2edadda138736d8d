/*
 * Defines the preset file format by example, for both the writer (serialize) and the reader
 * (parsePreset). A file is a magic line with a version, product, name, counted parameter lines,
 * counted extra lines and an end line with a checksum of everything before it. Most reader tests
 * build a body, seal it with a correct checksum and change one thing, so that a refusal comes from
 * that change and not from the sum. Result codes separate the outcomes: 0 success, 1 bad name, 7
 * too large or unsavable extras, 8 damaged or foreign, 9 another product, 10 a newer version.
 */
#include "presets/Checksum.h"
#include "presets/PresetFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace tamrel::presets;

namespace
{

// The lines before the end line take 93 bytes, the length the checksum covers. Parameter values
// are the bits of a float in hex: 3f800000 is 1.0 and 3f000000 is 0.5.
const std::string warmTape = "TAMREL-PRESET 1\n"
                             "product Zd4k\n"
                             "name Warm Tape\n"
                             "params 2\n"
                             "p a_on 3f800000\n"
                             "p mix 3f000000\n"
                             "extras 0\n"
                             "end 7537bd3a032e51c9\n";

std::string hex16(std::uint64_t value)
{
    // Sixteen digits plus the terminating NUL. The width in the format pads with zeros, so 0x1f
    // becomes 000000000000001f; the reader refuses a shorter sum.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return digits;
}

// A file from its lines before the end line, with the right checksum.
std::string sealed(const std::string& body)
{
    // The sum includes the body's last newline but not the word "end", so body must finish with a
    // newline.
    return body + "end " + hex16(detail::checksum(body)) + "\n";
}

std::string header(const std::string& name = "Warm Tape")
{
    return "TAMREL-PRESET 1\nproduct Zd4k\nname " + name + "\n";
}

Result parse(const std::string& bytes, Preset& out)
{
    // Zd4k is the product the reader is told to expect; a well-formed file for any other gives
    // code 9.
    return detail::parsePreset(bytes, "Zd4k", out);
}

Result parse(const std::string& bytes)
{
    Preset ignored;
    return parse(bytes, ignored);
}

// Expects the general damage refusal. The message is compared as well as the code, because a file
// that is no preset at all also gives code 8.
void expectDamaged(const std::string& bytes)
{
    Preset out;
    // Starts from a used preset to show that a failed parse resets the output and leaves nothing
    // old or half read in it.
    out.name = "left over";
    const auto result = parse(bytes, out);
    EXPECT_EQ(result.code, 8) << bytes;
    EXPECT_EQ(result.message, "The preset file is damaged.") << bytes;
    EXPECT_EQ(out, Preset {});
}

Preset warmTapePreset()
{
    // The same content as warmTape, in the same order, since parameters are written in list order.
    return { "Zd4k", "Warm Tape", { { "a_on", 1.0f }, { "mix", 0.5f } }, {} };
}

} // namespace

TEST(PresetFormat, WritesTheReferenceFileByteForByteAndReadsItBack)
{
    std::string text;
    ASSERT_TRUE(serialize(warmTapePreset(), text).succeeded());
    EXPECT_EQ(text, warmTape);
    // Guards the 93 used as a cut position in other tests; if the reference text changes, this
    // fails first.
    EXPECT_EQ(text.find("end "), 93u);

    Preset read;
    const auto result = parse(warmTape, read);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(read, warmTapePreset());
}

TEST(PresetFormat, ChecksumUsesTheFamilyBasis)
{
    // The first value pins the result with no bytes mixed in, the second a real body. Changing
    // either would make files already saved unreadable.
    EXPECT_EQ(detail::checksum(""), 0x14650fb0739d0383ull);
    EXPECT_EQ(detail::checksum(warmTape.substr(0, 93)), 0x7537bd3a032e51c9ull);
}

TEST(PresetFormat, EveryChangedByteIsRefused)
{
    // Position 29, where the checks that can give codes other than 8 end.
    const auto productLineEnd = warmTape.find("name ");
    for (std::size_t i = 0; i < warmTape.size(); ++i)
    {
        std::string bytes = warmTape;
        // Flipping the lowest bit changes one byte per pass, often into something plausible: the 4
        // in Zd4k becomes 5, a well-formed code of another product, and a digit in a value becomes
        // another digit that only the sum can expose.
        bytes[i] = static_cast<char>(bytes[i] ^ 0x01);
        const auto result = parse(bytes);
        // The magic and product lines can turn into a newer version or another product;
        // from the name line on, only the checksum or the layout can notice.
        if (i < productLineEnd)
            EXPECT_TRUE(result.code == 8 || result.code == 9 || result.code == 10) << i;
        else
            EXPECT_EQ(result.code, 8) << i;
    }

    // The file must end exactly at the newline of the end line, so a missing newline and one extra
    // byte are both refused. The last two cuts remove the whole end line and stop in the middle of
    // the params line.
    expectDamaged(warmTape.substr(0, warmTape.size() - 1));
    expectDamaged(warmTape + "\n");
    expectDamaged(warmTape + "x");
    expectDamaged(warmTape.substr(0, 93));
    expectDamaged(warmTape.substr(0, 50));
}

TEST(PresetFormat, MagicLine)
{
    const std::string rest = "product Zd4k\nname Warm Tape\nparams 0\nextras 0\n";
    // Leading zeros are accepted as long as the number has at most six digits. That is why
    // 0000001, with seven, is refused below although its value is 1.
    EXPECT_EQ(parse(sealed("TAMREL-PRESET 001\n" + rest)).code, 0);
    EXPECT_EQ(parse(sealed("TAMREL-PRESET 000001\n" + rest)).code, 0);

    for (const std::string magic : { "TAMREL-PRESET 0\n", "TAMREL-PRESET 1234567\n", "TAMREL-PRESET 1x\n",
                                     "TAMREL-PRESET \n", "TAMREL-PRESET  1\n", "tamrel-preset 1\n",
                                     "TAMREL-PRESET -1\n", "TAMREL-PRESET 0000001\n" })
    {
        const auto result = parse(sealed(magic + rest));
        EXPECT_EQ(result.code, 8) << magic;
        EXPECT_EQ(result.message, "This is not a Tamrel preset.") << magic;
    }
    // Without its newline the magic line is incomplete, even though its text is right.
    EXPECT_EQ(parse("TAMREL-PRESET 1").message, "This is not a Tamrel preset.");
    EXPECT_EQ(parse("").message, "This is not a Tamrel preset.");

    // The rest of the file is valid, so the number alone decides. Anything from 2 up to the
    // largest six-digit number means newer, not damaged, so the user is told about the version.
    for (const std::string magic : { "TAMREL-PRESET 2\n", "TAMREL-PRESET 999999\n" })
    {
        const auto result = parse(sealed(magic + rest));
        EXPECT_EQ(result.code, 10) << magic;
        EXPECT_EQ(result.message, "This preset was saved by a newer version of the plugin.");
    }
}

TEST(PresetFormat, ForbiddenBytesAnywhere)
{
    std::string windows;
    for (const char c : warmTape)
        windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // With the header read first, the CR would spoil the magic line and give the message for a
    // foreign file. Expecting damage proves that the byte check runs earlier.
    expectDamaged(windows);

    // The NUL is appended separately because a string built from a literal stops at the first one.
    // The sum is correct, so the raw NUL is the only reason to refuse; written as an escape it is
    // allowed in an extra.
    std::string withNul = header() + "params 0\nextras 1\nx note a";
    withNul += '\0';
    withNul += "b\n";
    expectDamaged(sealed(withNul));

    // Checked before the header: a CR in front of the magic is damage, not a foreign file.
    expectDamaged("\r" + warmTape);
}

TEST(PresetFormat, ProductLine)
{
    // A well-formed code that differs is another plugin's file. The malformed codes below,
    // including one of 17 letters, are damage instead.
    const auto other = parse(sealed("TAMREL-PRESET 1\nproduct Ab12\nname Warm Tape\nparams 0\nextras 0\n"));
    EXPECT_EQ(other.code, 9);
    EXPECT_EQ(other.message, "This preset belongs to a different plugin.");

    for (const std::string product : { "", "Zd4k!", "Zd 4k", "abcdefghijklmnopq" })
        expectDamaged(sealed("TAMREL-PRESET 1\nproduct " + product + "\nname Warm Tape\nparams 0\nextras 0\n"));
    // The keyword must match up to its space; a longer word that merely starts the same way is not
    // enough.
    expectDamaged(sealed("TAMREL-PRESET 1\nproducts Zd4k\nname Warm Tape\nparams 0\nextras 0\n"));
}

TEST(PresetFormat, NameLineMustHoldAValidTrimmedName)
{
    EXPECT_EQ(parse(sealed(header("Caf\xC3\xA9 \xE2\x80\x94 Nuit") + "params 0\nextras 0\n")).code, 0);

    // The reader does not repair names. It accepts only what the name check would leave unchanged,
    // so outer spaces, 65 characters, a direction control, broken UTF-8 and a name of nothing but
    // stops are all damage.
    for (const std::string name : { std::string(" Warm"), std::string("Warm "), std::string(65, 'a'),
                                    std::string("a\xE2\x80\xAE" "b"), std::string("bad \xC3"),
                                    std::string("\xED\xA0\x80"), std::string(""), std::string("...") })
        expectDamaged(sealed(header(name) + "params 0\nextras 0\n"));
    expectDamaged(sealed("TAMREL-PRESET 1\nproduct Zd4k\nnam Warm Tape\nparams 0\nextras 0\n"));
}

TEST(PresetFormat, CountLines)
{
    EXPECT_EQ(parse(sealed(header() + "params 0\nextras 0\n")).code, 0);
    // Counts follow the digit rule of the version: up to six digits, leading zeros allowed.
    EXPECT_EQ(parse(sealed(header() + "params 000001\np a 00000000\nextras 00\n")).code, 0);

    std::string tooMany = header() + "params 4097\n";
    // Writes as many lines as the count says, with distinct ids, so that neither a wrong count nor
    // a duplicate can be the reason for the refusal.
    for (int i = 0; i < 4097; ++i)
        tooMany += "p id" + std::to_string(i) + " 00000000\n";
    expectDamaged(sealed(tooMany + "extras 0\n"));

    expectDamaged(sealed(header() + "params 0000001\np a 00000000\nextras 0\n"));
    // The count has to agree with the lines that follow. Here the reader meets the extras line
    // where it needs a second parameter; in the next case it finds a parameter where extras must
    // start.
    expectDamaged(sealed(header() + "params 2\np a 00000000\nextras 0\n"));
    expectDamaged(sealed(header() + "params 1\np a 00000000\np b 00000000\nextras 0\n"));
    expectDamaged(sealed(header() + "params -1\nextras 0\n"));
    expectDamaged(sealed(header() + "params\nextras 0\n"));
    expectDamaged(sealed(header() + "params 0\nextras 17\n"));
    expectDamaged(sealed(header() + "params 0\nextras 1\n"));
    expectDamaged(sealed(header() + "params 0\n"));
}

TEST(PresetFormat, ParameterLines)
{
    struct Case
    {
        std::string line;
        bool valid;
    };
    // A value is exactly eight lowercase hex digits of a finite float; all exponent bits set, as
    // in 7f800000, means infinity or NaN and is refused. An id is printable ASCII without spaces,
    // and single spaces separate the three parts.
    const Case cases[] = {
        { "p a_on 3f800000", true },
        { "p a_on 80000000", true },  // negative zero
        { "p a_on 00000001", true },  // smallest subnormal
        { "p a_on 007fffff", true },  // largest subnormal
        { "p ~!#$%&'()*+,-./:;<=>?@[]^_`{|} 3f800000", true },
        { "p a_on 3F800000", false },
        { "p a_on 3f80000", false },
        { "p a_on 3f8000000", false },
        { "p a_on 7f800000", false }, // +infinity
        { "p a_on ff800000", false }, // -infinity
        { "p a_on 7fc00000", false }, // NaN
        { "p a_on ffffffff", false }, // NaN
        { "p a_on", false },
        { "p  3f800000", false },
        { "p a_on  3f800000", false },
        { "p a_on 3f800000 ", false },
        { "p a\x7Fon 3f800000", false },
        { "p a\xC3\xA9 3f800000", false },
        { "p " + std::string(129, 'i') + " 3f800000", false },
        { "x a_on 3f800000", false },
        { "p", false },
        { "pa_on 3f800000", false },
    };
    for (const auto& c : cases)
    {
        Preset read;
        const auto result = parse(sealed(header() + "params 1\n" + c.line + "\nextras 0\n"), read);
        EXPECT_EQ(result.code, c.valid ? 0 : 8) << c.line;
    }

    Preset read;
    // An id of 128 bytes is still accepted, while 129 was refused above.
    ASSERT_TRUE(parse(sealed(header() + "params 2\np " + std::string(128, 'i') + " 80000000\np z 00000001\nextras 0\n"),
                      read).succeeded());
    // Compares bits because negative zero equals zero as a float, so a lost sign would pass
    // unnoticed.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read.params[0].second), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read.params[1].second), 0x00000001u);

    // A repeated id is refused rather than letting one of the two values win.
    expectDamaged(sealed(header() + "params 2\np mix 3f800000\np mix 3f000000\nextras 0\n"));
    // Ids compare byte for byte: case matters.
    EXPECT_EQ(parse(sealed(header() + "params 2\np mix 3f800000\np Mix 3f000000\nextras 0\n")).code, 0);
}

TEST(PresetFormat, ExtraLines)
{
    Preset read;
    // The value is everything after the single space behind the key, so double spaces survive. An
    // empty value still needs that space: "x note" without it is refused below.
    ASSERT_TRUE(parse(sealed(header() + "params 0\nextras 2\nx note \nx a.b_c-D9 two  words \xC3\xA9\n"), read)
                    .succeeded());
    ASSERT_EQ(read.extras.size(), 2u);
    EXPECT_EQ(read.extras[0], std::make_pair(std::string("note"), std::string()));
    EXPECT_EQ(read.extras[1].second, "two  words \xC3\xA9");

    // Covers an unknown escape, a lone backslash at the end, a hex escape with fewer than two
    // digits or with capitals, and bad keys. The list type is spelled out because the items mix
    // literals and strings.
    for (const std::string& line : std::initializer_list<std::string> { "x note \\q", "x note \\", "x note \\x4", "x note \\x4G", "x note \\xAB",
                                    "x note \\X41", "x not/e v", "x  v", "x note", "x " + std::string(65, 'k') + " v" })
        expectDamaged(sealed(header() + "params 0\nextras 1\n" + line + "\n"));

    expectDamaged(sealed(header() + "params 0\nextras 2\nx note a\nx note b\n"));

    const std::string largest(Preset::maxExtraBytes, 'v');
    EXPECT_EQ(parse(sealed(header() + "params 0\nextras 1\nx big " + largest + "\n")).code, 0);
    expectDamaged(sealed(header() + "params 0\nextras 1\nx big " + largest + "v\n"));
    // An escaped newline adds one byte to a value already at the limit, so escapes cannot be used
    // to get past it.
    expectDamaged(sealed(header() + "params 0\nextras 1\nx big " + largest + "\\n\n"));
}

TEST(PresetFormat, EndLine)
{
    const std::string body = header() + "params 0\nextras 0\n";
    const auto sum = hex16(detail::checksum(body));
    EXPECT_EQ(parse(body + "end " + sum + "\n").code, 0);

    std::string upper = sum;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A sum made of digits only has no upper case form, and the unchanged text would rightly
    // parse, so the case is skipped then.
    if (upper != sum)
        expectDamaged(body + "end " + upper + "\n");
    // Fifteen digits, a second space, seventeen digits, a repeated end line and no end line at
    // all.
    expectDamaged(body + "end " + sum.substr(1) + "\n");
    expectDamaged(body + "end  " + sum + "\n");
    expectDamaged(body + "end " + sum + "0\n");
    expectDamaged(body + "end " + sum + "\nend " + sum + "\n");
    expectDamaged(body);
}

TEST(PresetFormat, EscapesExtrasAndReadsThemBack)
{
    // Newline, CR and backslash have short escapes, other control bytes become \x with two
    // lowercase digits, and UTF-8 passes through. In "\\x7ff" exactly two digits belong to the
    // escape and the last f is plain text.
    EXPECT_EQ(detail::escapeText("a\nb\tc\\d\re\x7F" "f \xC3\xA9"), "a\\nb\\x09c\\\\d\\re\\x7ff \xC3\xA9");
    std::string back;
    EXPECT_TRUE(detail::unescapeText("a\\nb\\x09c\\\\d\\re\\x7ff", back));
    EXPECT_EQ(back, "a\nb\tc\\d\re\x7F" "f");

    std::string everyByte;
    // Counts in an int because an eight-bit type could not reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    // An extra holds arbitrary bytes, not checked text: NUL and invalid UTF-8 must come back
    // unchanged, as must an empty value.
    const Preset preset { "Zd4k", "All bytes", {}, { { "blob", everyByte }, { "empty", "" } } };
    std::string text;
    ASSERT_TRUE(serialize(preset, text).succeeded());
    Preset read;
    ASSERT_TRUE(parse(text, read).succeeded());
    EXPECT_EQ(read, preset);
}

TEST(PresetFormat, RoundTripKeepsEveryBit)
{
    Preset preset { "Zd4k", "Round trip", {}, { { "k", "v" } } };
    // Edges of the float range: both zeros, subnormals, the smallest normal, the largest finite
    // value of either sign, 1.0 and its lower neighbour, and a rounded third that a short decimal
    // would lose.
    const std::uint32_t patterns[] = { 0x00000000, 0x80000000, 0x00000001, 0x807fffff, 0x3f800000, 0x3f7fffff,
                                       0x7f7fffff, 0xff7fffff, 0x3eaaaaab, 0x00800000 };
    for (std::size_t i = 0; i < std::size(patterns); ++i)
        preset.params.emplace_back("p" + std::to_string(i), std::bit_cast<float>(patterns[i]));

    std::string text;
    ASSERT_TRUE(serialize(preset, text).succeeded());
    Preset read;
    ASSERT_TRUE(parse(text, read).succeeded());
    // Stops the test on a wrong count, since the loop below indexes by pattern.
    ASSERT_EQ(read.params.size(), std::size(patterns));
    for (std::size_t i = 0; i < std::size(patterns); ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(read.params[i].second), patterns[i]) << i;
    EXPECT_EQ(read.name, preset.name);
    EXPECT_EQ(read.extras, preset.extras);
}

TEST(PresetFormat, SerializeRefusals)
{
    struct Case
    {
        const char* what;
        Preset preset;
        int code;
        std::string message;
    };
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    Preset many { "Zd4k", "Many", {}, {} };
    // Distinct ids, so that the number of parameters is refused and not a duplicate; the extras
    // below use distinct keys for the same reason.
    for (int i = 0; i < 4097; ++i)
        many.params.emplace_back("p" + std::to_string(i), 0.0f);
    Preset seventeen { "Zd4k", "Extras", {}, {} };
    for (int i = 0; i < 17; ++i)
        seventeen.extras.emplace_back("k" + std::to_string(i), "");
    // Each of the two extras is exactly at the limit for one value. Together with the other lines
    // they exceed the limit for the file, which is a separate check.
    const std::string half(Preset::maxExtraBytes, 'v');
    const Preset huge { "Zd4k", "Huge", {}, { { "a", half }, { "b", half } } };

    // The message carries the offending id or key: in the infinite case a_time is fine and a_on is
    // named. An untrimmed name is refused, not trimmed, so callers must pass the name that
    // validateName returned.
    const Case cases[] = {
        { "empty product", { "", "A", {}, {} }, 8, "Bad product code." },
        { "long product", { "abcdefghijklmnopq", "A", {}, {} }, 8, "Bad product code." },
        { "odd product", { "Zd4k!", "A", {}, {} }, 8, "Bad product code." },
        { "empty name", { "Zd4k", "", {}, {} }, 1, "A preset needs a name." },
        { "untrimmed", { "Zd4k", " Warm", {}, {} }, 1, "The name must be trimmed before saving." },
        { "long name", { "Zd4k", std::string(65, 'n'), {}, {} }, 1, "Preset names can be up to 64 characters." },
        { "infinite", { "Zd4k", "A", { { "a_time", 0.5f }, { "a_on", inf } }, {} }, 8,
          "A parameter could not be saved: a_on" },
        { "nan", { "Zd4k", "A", { { "mix", nan } }, {} }, 8, "A parameter could not be saved: mix" },
        { "id with space", { "Zd4k", "A", { { "a on", 0.0f } }, {} }, 8, "A parameter could not be saved: a on" },
        { "empty id", { "Zd4k", "A", { { "", 0.0f } }, {} }, 8, "A parameter could not be saved: " },
        { "4097 params", many, 7, "Too many settings to save." },
        { "17 extras", seventeen, 7, "Too many settings to save." },
        { "bad key", { "Zd4k", "A", {}, { { "no/te", "" } } }, 7, "An extra could not be saved: no/te" },
        { "big extra", { "Zd4k", "A", {}, { { "big", half + "v" } } }, 7, "An extra could not be saved: big" },
        { "too large", huge, 7, "The preset is too large to save." },
    };
    for (const auto& c : cases)
    {
        // A refusal must clear the text, or a caller that ignored the result could save old
        // contents.
        std::string text = "stale";
        const auto result = serialize(c.preset, text);
        EXPECT_EQ(result.code, c.code) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
        EXPECT_TRUE(text.empty()) << c.what;
    }
}

TEST(PresetFormat, LargestWrittenFileStillReads)
{
    // Two extras that just fit under the writer's limit.
    const Preset big { "Zd4k", "Big", {}, { { "a", std::string(524288, 'v') }, { "b", std::string(524180, 'w') } } };
    std::string text;
    ASSERT_TRUE(serialize(big, text).succeeded());
    EXPECT_LE(text.size(), maxPresetFileBytes);
    Preset read;
    EXPECT_TRUE(parse(text, read).succeeded());
    EXPECT_EQ(read, big);

    // These bytes are no preset either, which would be code 8. Getting code 7 shows that the size
    // is checked before the contents.
    const auto tooLarge = parse(std::string(maxPresetFileBytes + 1, 'x'));
    EXPECT_EQ(tooLarge.code, 7);
    EXPECT_EQ(tooLarge.message, "That file is too large to be a preset.");
}

TEST(PresetFormat, HeaderReaderWorksOnAPrefix)
{
    // Ends after "par", so the text has no complete params line and no checksum. Reading product
    // and name must not depend on them.
    const std::string prefix = warmTape.substr(0, warmTape.find("params") + 3);
    // Goes in as the place to start reading and comes back as the first byte after the name line,
    // here 44.
    std::size_t pos = 0;
    std::string product, name;
    ASSERT_TRUE(detail::parseHeaderLines(prefix, pos, product, name).succeeded());
    EXPECT_EQ(product, "Zd4k");
    EXPECT_EQ(name, "Warm Tape");
    EXPECT_EQ(pos, warmTape.find("params"));

    // A name line cut off is no line.
    pos = 0;
    // Just the newline of the name line is missing. A prefix cut there could hold half a name, so
    // it is refused instead of returned.
    const auto cut = detail::parseHeaderLines(warmTape.substr(0, warmTape.find("params") - 1), pos, product, name);
    EXPECT_EQ(cut.code, 8);
    EXPECT_EQ(cut.message, "The preset file is damaged.");
}

TEST(PresetFormat, CorpusFilesAreValidPresets)
{
    // The folder is set by the build. The presets in it must belong to Zd4k, because parse expects
    // that product.
    const std::filesystem::path corpus = BELVARINE_PRESET_CORPUS_DIR;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
    {
        // Binary mode keeps every byte as stored; translated line ends would break the checksum.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        Preset read;
        const auto result = parse(bytes, read);
        EXPECT_EQ(result.code, 0) << entry.path() << ": " << result.message;

        // Files written by this version keep reading to what the writer makes of them.
        std::string again;
        ASSERT_TRUE(serialize(read, again).succeeded()) << entry.path();
        Preset reread;
        ASSERT_TRUE(parse(again, reread).succeeded()) << entry.path();
        // Compares presets and not file text, since the reader accepts forms such as "params
        // 000001" that need not be written back the same way.
        EXPECT_EQ(reread, read) << entry.path();
        ++files;
    }
    // An empty folder would otherwise pass without testing anything.
    EXPECT_GE(files, 5);
}
