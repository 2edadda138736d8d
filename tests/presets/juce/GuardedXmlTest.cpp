// The guarded XML reader: what reaches the framework's parser and what never does.
#include "presets/GuardedXml.h"

#include "tests/support/HangWatch.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamrel::xml;

// Each row goes through both isPlain and parse, which must agree on the result. The nesting limit
// is inclusive: with maxNesting 3, three nested elements pass and four do not. The zero-byte row
// passes its length of 11 explicitly, because a string built from the bare literal would end at
// the zero and leave only the acceptable "<A/>". White space before the declaration is taken
// although strict XML forbids it.
TEST(GuardedXml, TakesThePlainFormAndRefusesEverythingElse)
{
    const struct
    {
        const char* what;
        std::string text;
        bool taken;
        // Default rules unless a row overrides one, as the ASCII and nesting rows do.
        Rules rules = {};
    } rows[] = {
        { "a plain document", "<A b=\"1\"><C d='x &amp; &#233; &#xE9;'/>text &lt;</A>", true },
        { "the leading declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<A/>", true },
        { "white space before the declaration", "  \n<?xml version=\"1.0\"?><A/>", true },
        { "well-formed UTF-8", "<A b=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8\"/>", true },
        { "UTF-8 where only ASCII is taken", "<A b=\"caf\xc3\xa9\"/>", false, { .asciiOnly = true } },
        { "an instruction followed by text inside an element", "<A><?x?>y<B/></A>", false },
        { "the six bytes alone", "<?x?>y", false },
        { "an instruction before the document", "<?x?><A/>", false },
        { "an instruction after the declaration", "<?xml version=\"1.0\"?><?x?><A/>", false },
        { "a second declaration", "<?xml version=\"1.0\"?><A><?xml?>y</A>", false },
        { "an instruction after the document", "<A/><?x?>y", false },
        { "an instruction in an attribute", "<A b=\"<?x?>y\"/>", false },
        { "a declaration that never closes", "<?xml version=\"1.0\" <A/>", false },
        { "a comment", "<A><!-- c --></A>", false },
        { "CDATA", "<A><![CDATA[x]]></A>", false },
        { "a DTD", "<!DOCTYPE A [<!ENTITY e \"&e;&e;\">]><A b=\"&e;\"/>", false },
        { "an unknown entity", "<A b=\"&e;\"/>", false },
        { "a reference to nothing", "<A b=\"&#0;\"/>", false },
        { "an attribute twice", "<A b=\"1\" b=\"2\"/>", false },
        { "an unclosed document", "<A><B/>", false },
        { "a control character", "<A b=\"\x01\"/>", false },
        { "a zero byte", std::string("<A/>\0<?x?>y", 11), false },
        { "an overlong UTF-8 form", "<A b=\"\xc0\xbc\"/>", false },
        { "a UTF-8 surrogate", "<A b=\"\xed\xa0\x80\"/>", false },
        { "a cut UTF-8 sequence", "<A b=\"\xe2\x82", false },
        { "nesting at the limit", "<A><A><A></A></A></A>", true, { .maxNesting = 3 } },
        { "nesting beyond the limit", "<A><A><A><A></A></A></A></A>", false, { .maxNesting = 3 } },
    };
    for (const auto& row : rows)
    {
        // Names the row in a failure message, since all rows share the same two checks.
        SCOPED_TRACE(row.what);
        const tsn::testing::HangWatch watch(row.what);
        EXPECT_EQ(isPlain(row.text, row.rules), row.taken);
        EXPECT_EQ(parse(row.text, row.rules) != nullptr, row.taken);
    }
}

TEST(GuardedXml, ReadsAFileOnlyWithItsTagWithinItsSize)
{
    const auto file = juce::File::createTempFile(".xml");
    // Rewrites the same file for each text and reports only whether a document came back. EXPECT
    // is used because the lambda returns a value, so a failed write is reported but does not stop
    // the test.
    const auto parsed = [&](const std::string& text, juce::int64 maxBytes = 1024) {
        EXPECT_TRUE(file.replaceWithData(text.data(), text.size()));
        const tsn::testing::HangWatch watch(text);
        return parseFile(file, "PROPERTIES", maxBytes) != nullptr;
    };
    // A UTF-8 byte order mark ahead of the declaration is accepted in a file.
    EXPECT_TRUE(parsed("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>"));
    EXPECT_FALSE(parsed("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES><?x?>y<VALUE name=\"a\" val=\"1\"/></PROPERTIES>"));
    // Well-formed, but the root tag is not the one asked for.
    EXPECT_FALSE(parsed("<SETTINGS/>"));
    // The text is 13 bytes long, so a limit of 12 refuses it and a limit of 13 takes it: the limit
    // itself is still allowed.
    EXPECT_FALSE(parsed("<PROPERTIES/>", 12));
    EXPECT_TRUE(parsed("<PROPERTIES/>", 13));
    file.deleteFile();
    // A file that does not exist gives a null result, the same as refused content.
    EXPECT_EQ(parseFile(file, "PROPERTIES", 1024), nullptr);
}
