/*
 * Checks the record of which program or user preset is shown, and the fingerprint used with
 * parameter trees. The fingerprint depends on the PARAM children directly under the tree, on their
 * order and on their values as text, so a live tree and one read back from saved XML give the same
 * result. The record's writers set the program index and user name, and two counters tell a
 * program change from a restore.
 */
#include "presets/ShownPresetRecord.h"

#include <gtest/gtest.h>

using tamrel::presets::ShownPresetRecord;

namespace
{
juce::ValueTree params(std::initializer_list<std::pair<const char*, juce::var>> values)
{
    // Values keep the type they are given, so a test chooses between text such as "0.5" and the
    // number 0.5.
    juce::ValueTree tree("PARAMETERS");
    for (const auto& [id, value] : values)
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        child.setProperty("value", value, nullptr);
        tree.appendChild(child, nullptr);
    }
    return tree;
}

struct PropertyCounter : juce::ValueTree::Listener
{
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override
    {
        changed.add(property.toString());
    }
    juce::StringArray changed;
};
} // namespace

TEST(ShownPresetRecord, FingerprintsTheParamChildrenInOrder)
{
    const juce::String accent = juce::CharPointer_UTF8("\xc3\xa9");
    const struct
    {
        juce::ValueTree tree;
        const char* expected;
    } cases[] = {
        { juce::ValueTree(), "0" },
        { params({}), "0" },
        { params({ { "mix", "0.5" } }), "29eb215c7fa111" },
        { params({ { "a_on", "1" } }), "5e912aa674ae" },
        { params({ { "a_on", "1" }, { "mix", "0.5" } }), "df4329b4e1bc95ff" },
        { params({ { "mix", "0.5" }, { "a_on", "1" } }), "c5339d51a65b9b4b" },
        { params({ { "x", accent } }), "7686475" }, // by code point, not by byte
    };
    // An invalid tree and a tree without parameters both give "0". The two rows with the same pair
    // of parameters in swapped order expect different results.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ShownPresetRecord::fingerprint(c.tree), c.expected);
    }
}

TEST(ShownPresetRecord, FingerprintReadsValuesAsTheirSavedText)
{
    // The live tree holds numbers, the tree read back from a saved state holds strings.
    auto live = params({ { "a_time", 350.0 }, { "mix", 0.5 }, { "a_on", 1.0 } });
    const auto restored = juce::ValueTree::fromXml(live.toXmlString());
    // Makes sure the comparison really crosses types: the live tree holds doubles, while the
    // values read from XML are strings.
    ASSERT_TRUE(restored.getChild(0).getProperty("value").isString());
    EXPECT_EQ(ShownPresetRecord::fingerprint(live), ShownPresetRecord::fingerprint(restored));
    EXPECT_EQ(ShownPresetRecord::fingerprint(params({ { "mix", 0.5 } })), "29eb215c7fa111");

    // Other children, grandchildren, other properties and a missing value.
    auto tree = params({ { "mix", "0.5" } });
    // Adds a property on the tree, a PARAM one level too deep and a child of another type. None of
    // them may alter the fingerprint of the single mix parameter.
    tree.setProperty("program", 3, nullptr);
    tree.getChild(0).appendChild(juce::ValueTree("PARAM").setProperty("id", "deep", nullptr), nullptr);
    tree.appendChild(juce::ValueTree("Controller").setProperty("version", 1, nullptr), nullptr);
    EXPECT_EQ(ShownPresetRecord::fingerprint(tree), "29eb215c7fa111");

    juce::ValueTree missing("PARAMETERS");
    missing.appendChild(juce::ValueTree("PARAM").setProperty("id", "mix", nullptr), nullptr);
    // A parameter without a value still counts: the result differs from mix at 0.5 and also from
    // the "0" of an empty tree.
    EXPECT_NE(ShownPresetRecord::fingerprint(missing), ShownPresetRecord::fingerprint(tree));
    EXPECT_NE(ShownPresetRecord::fingerprint(missing), "0");
}

TEST(ShownPresetRecord, StripRemovesOnlyTheThreePropertiesAndTellsListeners)
{
    auto tree = params({ { "mix", "0.5" } });
    tree.setProperty(ShownPresetRecord::programProperty, 3, nullptr);
    tree.setProperty(ShownPresetRecord::userProperty, "Mine", nullptr);
    tree.setProperty(ShownPresetRecord::checkProperty, "abc", nullptr);
    tree.setProperty("program", 3, nullptr);

    // Attached only after the properties are set, so it records nothing but the removals.
    PropertyCounter counter;
    tree.addListener(&counter);
    ShownPresetRecord::strip(tree);
    EXPECT_EQ(counter.changed,
              juce::StringArray({ "tmrlShownPreset", "tmrlShownUserPreset", "tmrlShownPresetCheck" }));
    EXPECT_EQ(tree.getNumProperties(), 1);
    EXPECT_TRUE(tree.hasProperty("program"));
    EXPECT_EQ(tree.getNumChildren(), 1);

    ShownPresetRecord::strip(tree); // nothing left to remove: nobody is told
    EXPECT_EQ(counter.changed.size(), 3);
    // The counter is declared after the tree and is destroyed first, so it must be detached before
    // the test ends.
    tree.removeListener(&counter);
}

TEST(ShownPresetRecord, WritersSetTheirFieldsAndRaiseTheirCounter)
{
    ShownPresetRecord record;
    EXPECT_EQ(record.read().programIndex, -1);
    EXPECT_TRUE(record.read().userName.isEmpty());
    EXPECT_EQ(record.restoreCount.load(), 0);
    EXPECT_EQ(record.programCount.load(), 0);

    record.setUserName("Warm Slap");
    EXPECT_EQ(record.read().userName, "Warm Slap");
    // Setting the user name raises neither counter; the sum checks both at once.
    EXPECT_EQ(record.programCount.load() + record.restoreCount.load(), 0);

    record.showProgram(5); // a program always forgets the user preset
    EXPECT_EQ(record.read().programIndex, 5);
    EXPECT_TRUE(record.read().userName.isEmpty());
    EXPECT_EQ(record.programCount.load(), 1);

    // A restore sets both fields together, replacing program 5 with -1, and raises only its own
    // counter.
    record.showRestored(-1, "Old Song");
    EXPECT_EQ(record.read().programIndex, -1);
    EXPECT_EQ(record.read().userName, "Old Song");
    EXPECT_EQ(record.restoreCount.load(), 1);
    EXPECT_EQ(record.programCount.load(), 1);
}
