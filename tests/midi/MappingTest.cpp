// The mapping rules and the "Controller" state format.

#include "MidiTestSupport.h"

#include <cmath>
#include <limits>
#include <optional>

using namespace tamrel::midi;
using namespace tamrel::midi::testing;

namespace
{
using Properties = std::vector<std::pair<const char*, juce::var>>;

// Sets just the properties given, in their order, so a row can leave one out to test its default
// or its absence.
juce::ValueTree child(const Properties& properties, const char* type = "Mapping")
{
    juce::ValueTree tree(type);
    for (const auto& [name, value] : properties)
        tree.setProperty(name, value, nullptr);
    return tree;
}

// A void version leaves the property out altogether, which is how the missing version is tested
// apart from a wrong one.
juce::ValueTree controllerTree(const std::vector<juce::ValueTree>& children, juce::var version = 1,
                               const char* type = "Controller")
{
    juce::ValueTree tree(type);
    if (!version.isVoid())
        tree.setProperty("version", version, nullptr);
    for (const auto& c : children)
        tree.appendChild(c, nullptr);
    return tree;
}

// Keeps the order of the list, so comparing the result checks the order of the mappings as well as
// their ids.
std::vector<juce::String> idsOf(const std::vector<Mapping>& list)
{
    std::vector<juce::String> ids;
    for (const auto& m : list)
        ids.push_back(m.parameter);
    return ids;
}

struct MappingFixture : EngineFixture
{
    // Appends straight to the processor's state, past setMapping() and its checks, so that a test
    // can store mappings the engine itself would refuse.
    void store(const juce::ValueTree& tree)
    {
        const juce::ScopedLock held(processor.stateLock);
        processor.state.state.appendChild(tree, nullptr);
    }
    juce::ValueTree stored() { return processor.state.state.getChildWithName("Controller"); }
};

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

// One stored "Mapping" child each: is it read (deserialise), and is it live (mappings)?
TEST_F(MappingFixture, EachStoredMappingIsReadAndKeptByTheRules)
{
    struct Row
    {
        const char* what;
        Properties properties;
        bool read;
        bool live;
        // Set where the values matter too, such as defaults or converted text; the other rows
        // check just whether the mapping is kept.
        std::optional<Mapping> parsed = std::nullopt;
    };
    // The two flags differ where the mapping is well formed but does not suit this product.
    // "c_time" with cc 1 is read, since deserialise() sees the tree alone, yet it is not live
    // because the processor has no such parameter. A reversed range is legal, while both ends must
    // lie within 0 to 1.
    const std::vector<Row> rows = {
        { "cc 0", { { "parameter", "a_time" }, { "cc", 0 } }, true, true, mapping("a_time", 0) },
        { "cc 119", { { "parameter", "a_time" }, { "cc", 119 } }, true, true },
        { "cc 102, after the selectors", { { "parameter", "a_time" }, { "cc", 102 } }, true, true },
        { "cc 6, data entry", { { "parameter", "a_time" }, { "cc", 6 } }, false, false },
        { "cc 38, data entry fine", { { "parameter", "a_time" }, { "cc", 38 } }, false, false },
        { "cc 96, data increment", { { "parameter", "a_time" }, { "cc", 96 } }, false, false },
        { "cc 99, NRPN selector", { { "parameter", "a_time" }, { "cc", 99 } }, false, false },
        { "cc 101, RPN selector", { { "parameter", "a_time" }, { "cc", 101 } }, false, false },
        { "cc 120, channel mode", { { "parameter", "a_time" }, { "cc", 120 } }, false, false },
        { "cc -1", { { "parameter", "a_time" }, { "cc", -1 } }, false, false },
        { "cc missing", { { "parameter", "a_time" } }, false, false },
        { "cc stored as text", { { "parameter", "a_time" }, { "cc", "7" } }, true, true, mapping("a_time", 7) },
        { "channel 16", { { "parameter", "a_time" }, { "cc", 1 }, { "channel", 16 } }, true, true },
        { "channel 17", { { "parameter", "a_time" }, { "cc", 1 }, { "channel", 17 } }, false, false },
        { "channel -1", { { "parameter", "a_time" }, { "cc", 1 }, { "channel", -1 } }, false, false },
        { "defaults: any channel, full range, 7-bit",
          { { "parameter", "a_time" }, { "cc", 1 } }, true, true, mapping("a_time", 1, 0, 0.0f, 1.0f) },
        { "range ends", { { "parameter", "a_time" }, { "cc", 1 }, { "min", 0.0 }, { "max", 1.0 } }, true, true },
        { "reversed range", { { "parameter", "a_time" }, { "cc", 1 }, { "min", 1.0 }, { "max", 0.0 } }, true, true,
          mapping("a_time", 1, 0, 1.0f, 0.0f) },
        { "min 1.5", { { "parameter", "a_time" }, { "cc", 1 }, { "min", 1.5 } }, false, false },
        { "negative max", { { "parameter", "a_time" }, { "cc", 1 }, { "max", -0.1 } }, false, false },
        { "min not a number", { { "parameter", "a_time" }, { "cc", 1 }, { "min", notANumber } }, false, false },
        { "max infinite", { { "parameter", "a_time" }, { "cc", 1 }, { "max", infinity } }, false, false },
        { "max beyond float", { { "parameter", "a_time" }, { "cc", 1 }, { "max", 1e300 } }, false, false },
        { "14-bit on cc 31", { { "parameter", "a_time" }, { "cc", 31 }, { "highResolution", true } }, true, true,
          mapping("a_time", 31, 0, 0.0f, 1.0f, true) },
        { "14-bit on cc 32", { { "parameter", "a_time" }, { "cc", 32 }, { "highResolution", true } }, false, false },
        { "14-bit toggle",
          { { "parameter", "freeze" }, { "cc", 1 }, { "highResolution", true }, { "toggle", true } }, false, false },
        { "toggle on a boolean", { { "parameter", "freeze" }, { "cc", 64 }, { "toggle", true } }, true, true,
          mapping("freeze", 64, 0, 0.0f, 1.0f, false, true) },
        { "toggle on a continuous parameter", { { "parameter", "a_time" }, { "cc", 64 }, { "toggle", true } }, true,
          false },
        { "toggle on a choice", { { "parameter", "routing" }, { "cc", 64 }, { "toggle", true } }, true, false },
        { "parameter missing", { { "cc", 1 } }, false, false },
        { "parameter this product lacks", { { "parameter", "c_time" }, { "cc", 1 } }, true, false },
        { "parameter ids are case-sensitive", { { "parameter", "A_TIME" }, { "cc", 1 } }, true, false },
        { "parameter not automatable", { { "parameter", "meter" }, { "cc", 1 } }, true, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // A new engine for the row, so no live mapping of the row before can satisfy the checks.
        learn = makeEngine();
        {
            const juce::ScopedLock held(processor.stateLock);
            // Removes the child of the row before, as stored() finds the first "Controller" and
            // would return the old one. With none there, the removal does nothing.
            processor.state.state.removeChild(stored(), nullptr);
        }
        const auto tree = controllerTree({ child(row.properties) });
        store(tree);

        const auto read = deserialise(tree);
        EXPECT_EQ(read.size(), row.read ? 1u : 0u);
        EXPECT_EQ(learn->mappings().size(), row.live ? 1u : 0u);
        // A failed EXPECT does not end the test, so an empty list has to be ruled out before
        // front() is called.
        if (row.parsed && !read.empty())
        {
            EXPECT_TRUE(read.front() == *row.parsed);
        }

        // The engine makes exactly the kept ones live.
        learn->synchronise();
        // The row was stored behind the engine's back, so the live list is checked after
        // synchronise() has looked at the state.
        EXPECT_EQ(learn->liveMappings().size(), row.live ? 1u : 0u);
    }
}

// Whole trees: support, the 512 limit, one mapping per parameter, order.
TEST(ControllerTree, ListsFollowTheTreeRules)
{
    // Any id will do here: deserialise() has no processor to look parameters up in, so "p0" passes
    // like "a_time".
    const auto valid = [](const juce::String& id, int cc = 1) { return child({ { "parameter", id }, { "cc", cc } }); };
    // With interleaving, a rejected child (cc 120) stands before each valid one, so p511 is child
    // 1023. A limit that counted children instead of accepted mappings would end at p255.
    const auto many = [&](int count, bool interleaveInvalid) {
        std::vector<juce::ValueTree> children;
        for (int i = 0; i < count; ++i)
        {
            if (interleaveInvalid)
                children.push_back(child({ { "parameter", "bad" + juce::String(i) }, { "cc", 120 } }));
            children.push_back(valid("p" + juce::String(i)));
        }
        return controllerTree(children);
    };
    const auto firstIds = [](int count) {
        std::vector<juce::String> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back("p" + juce::String(i));
        return ids;
    };

    struct Row
    {
        const char* what;
        juce::ValueTree tree;
        bool supported;
        std::vector<juce::String> ids;
    };
    // An unsupported tree and an empty supported one both give an empty list, so the flag is what
    // tells them apart.
    const std::vector<Row> rows = {
        { "version 1 without children", controllerTree({}), true, {} },
        { "version 2", controllerTree({ valid("a_time") }, 2), false, {} },
        { "version missing", controllerTree({ valid("a_time") }, juce::var()), false, {} },
        { "version as text", controllerTree({ valid("a_time") }, "1"), true, { "a_time" } },
        { "another type", controllerTree({ valid("a_time") }, 1, "Controllers"), false, {} },
        { "no tree", juce::ValueTree(), false, {} },
        { "order kept", controllerTree({ valid("mix"), valid("a_time"), valid("freeze") }), true,
          { "mix", "a_time", "freeze" } },
        { "first of two for one parameter wins", controllerTree({ valid("a_time", 1), valid("a_time", 2) }), true,
          { "a_time" } },
        { "children of other types ignored",
          controllerTree({ child({ { "parameter", "mix" }, { "cc", 1 } }, "Note"), valid("a_time") }), true,
          { "a_time" } },
        { "600 valid: the first 512", many(600, false), true, firstIds(512) },
        { "rejected ones do not count", many(600, true), true, firstIds(512) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(supported(row.tree), row.supported);
        const auto list = deserialise(row.tree);
        EXPECT_EQ(idsOf(list), row.ids);
        // Both children carry the same id, so the ids cannot show which was kept; cc 1 is the
        // first one's. The std::string makes this compare the text instead of two pointers.
        if (row.what == std::string("first of two for one parameter wins"))
        {
            EXPECT_EQ(list.front().cc, 1);
        }
    }

    // A tree with a device that is not supported has no device for any reader.
    auto withDevice = controllerTree({}, 2);
    withDevice.setProperty("device", "X", nullptr);
    EXPECT_EQ(deviceOf(withDevice), "");
    // Nothing but the version changes here, which shows that the device was in the tree before and
    // was withheld because of version 2.
    withDevice.setProperty("version", 1, nullptr);
    EXPECT_EQ(deviceOf(withDevice), "X");
}

// Checks the written types and the property order first, then the way through XML, where the types
// are lost and have to be restored by the reader.
TEST(ControllerTree, WritesTheFormatAndReadsItBackFromText)
{
    // Between them the three mappings use a channel, a partial range, the 14-bit flag and the
    // toggle flag. The range ends 0.25 and 0.75 are exact in binary, so they can be compared for
    // equality after the trip through text.
    const std::vector<Mapping> list = { mapping("a_time", 7, 3, 0.25f, 0.75f), mapping("a_feedback", 1, 0, 0, 1, true),
                                        mapping("freeze", 64, 16, 0, 1, false, true) };
    const auto tree = serialise(list);

    EXPECT_TRUE(tree.hasType("Controller"));
    // An ASSERT rather than an EXPECT, as are the other two counts: the checks by index below make
    // sense only if the counts hold.
    ASSERT_EQ(tree.getNumProperties(), 1); // no device
    EXPECT_TRUE(tree.getProperty("version").isInt());
    EXPECT_EQ(static_cast<int>(tree.getProperty("version")), 1);
    ASSERT_EQ(tree.getNumChildren(), 3);

    // The order matters: a ValueTree keeps its properties in the order in which they were first
    // set, and getPropertyName(i) follows it.
    const char* names[] = { "parameter", "cc", "channel", "min", "max", "highResolution", "toggle" };
    const auto first = tree.getChild(0);
    EXPECT_TRUE(first.hasType("Mapping"));
    ASSERT_EQ(first.getNumProperties(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(first.getPropertyName(i).toString(), names[i]);
    EXPECT_TRUE(first["parameter"].isString());
    EXPECT_TRUE(first["cc"].isInt());
    EXPECT_TRUE(first["channel"].isInt());
    EXPECT_TRUE(first["min"].isDouble());
    EXPECT_TRUE(first["max"].isDouble());
    EXPECT_TRUE(first["highResolution"].isBool());
    EXPECT_TRUE(first["toggle"].isBool());
    EXPECT_EQ(static_cast<double>(first["min"]), 0.25);

    // In the host's state blob everything is text; the reader converts it back.
    const auto text = tree.createXml()->toString();
    // The parsed XML lives until the end of this statement, which is long enough, because the
    // ValueTree made from it and the list read from that hold their own data.
    const auto back = deserialise(juce::ValueTree::fromXml(*juce::parseXML(text)));
    EXPECT_EQ(back, list);
}

TEST_F(MappingFixture, SetMappingStoresAtTheEndAndRefusesWhatBreaksARule)
{
    EXPECT_TRUE(learn->setMapping(mapping("a_time", 1)));
    EXPECT_TRUE(learn->setMapping(mapping("a_feedback", 2)));
    // The parameter is mapped already, so this replaces its mapping and moves it to the end:
    // a_time, a_feedback becomes a_feedback, a_time, with cc 3 instead of 1.
    EXPECT_TRUE(learn->setMapping(mapping("a_time", 3, 2)));
    EXPECT_EQ(idsOf(learn->mappings()), (std::vector<juce::String> { "a_feedback", "a_time" }));
    EXPECT_EQ(learn->mappings().back().cc, 3);
    EXPECT_EQ(learn->liveMappings().size(), 2u); // live at once

    // Copying a ValueTree shares its node, and == compares nodes, not contents. A rewrite that put
    // an equal tree in its place would therefore fail the comparison below.
    const auto before = stored();
    // In order: a reserved controller, a channel above 16, a toggle on a continuous parameter, a
    // parameter the product lacks, one that is not automatable, and an empty id. The first three
    // name a_time, which is mapped, so a refusal must also leave the existing mapping in place.
    for (const auto& refused : { mapping("a_time", 6), mapping("a_time", 1, 17), mapping("a_time", 1, 0, 0, 1, false, true),
                                 mapping("c_time", 1), mapping("meter", 1), mapping("", 1) })
    {
        EXPECT_FALSE(learn->setMapping(refused));
        EXPECT_TRUE(stored() == before); // the very same tree: nothing was written
    }

    // A write drops stored mappings that no longer pass.
    {
        const juce::ScopedLock held(processor.stateLock);
        // Works on a copy, because stored() shares its node with the processor's state and
        // appending to it would change the state directly. The lock is held across reading and
        // replacing.
        auto tree = stored().createCopy();
        tree.appendChild(child({ { "parameter", "c_time" }, { "cc", 9 } }), nullptr);
        learn->replaceController(tree, true);
    }
    EXPECT_EQ(stored().getNumChildren(), 3);
    EXPECT_TRUE(learn->setMapping(mapping("mix", 4)));
    // The ids are compared because the count would not show the difference: there are three
    // children before and after, with c_time gone and mix added.
    EXPECT_EQ(idsOf(deserialise(stored())), (std::vector<juce::String> { "a_feedback", "a_time", "mix" }));
}

// The limit is on how many parameters are mapped. A new one is refused at 512, while changing a
// mapped one leaves the count as it is.
TEST(MappingLimit, The513thParameterIsRefusedButReplacingStillWorks)
{
    StubProcessor processor(520);
    // Declared after the processor, whose state and lock it is given, so that it is destroyed
    // first.
    MidiLearn learn(processor.state, processor.stateLock, "TessaronDelay", std::make_shared<FakeDeviceBackend>());
    mapToTheLimit(processor, learn);
    ASSERT_EQ(learn.mappings().size(), 512u);

    EXPECT_FALSE(learn.setMapping(mapping("p512", 1)));
    EXPECT_EQ(learn.mappings().size(), 512u);
    // p3 is mapped already; its old mapping goes and the new one is appended, so the total stays
    // at 512.
    EXPECT_TRUE(learn.setMapping(mapping("p3", 9)));
    EXPECT_EQ(learn.mappings().size(), 512u);
    EXPECT_EQ(learn.mappings().back(), mapping("p3", 9));
}

TEST_F(MappingFixture, ReplacingTheControllerKeepsTheDeviceOnlyWhenAskedAndNeverTouchesUndo)
{
    auto withDevice = serialise({ mapping("a_time", 1) });
    withDevice.setProperty("device", "dev-1", nullptr);
    store(withDevice);
    // With another child behind the controller, a replacement in place would leave "Controller"
    // second to last, and the check on the last child would fail.
    processor.state.state.appendChild(juce::ValueTree("Other"), nullptr); // the controller goes after it

    processor.undo.beginNewTransaction();
    // One undoable change in an open transaction. If the mapping write used the undo manager as
    // well, it would join this transaction, and the undo below would take the mapping back.
    processor.state.state.setProperty("probe", 1, &processor.undo);
    // Taken as a baseline, so the check below finds exactly one notice to the host for one
    // setMapping().
    const int modifiedBefore = host.modified;

    EXPECT_TRUE(learn->setMapping(mapping("mix", 2)));
    EXPECT_EQ(deviceOf(stored()), "dev-1"); // mappings written: the device stays
    EXPECT_EQ(host.modified, modifiedBefore + 1);
    EXPECT_TRUE(learn->defaultChecked);
    const auto& tree = processor.state.state;
    EXPECT_TRUE(tree.getChild(tree.getNumChildren() - 1).hasType("Controller"));
    // Counts the controllers too, since a write that appended a new one without removing the old
    // would still pass the check on the last child.
    int controllers = 0;
    for (const auto& c : tree)
        controllers += c.hasType("Controller") ? 1 : 0;
    EXPECT_EQ(controllers, 1);

    // Undo takes back the property, never the mapping change.
    processor.undo.undo();
    EXPECT_FALSE(processor.state.state.hasProperty("probe"));
    EXPECT_EQ(idsOf(learn->mappings()), (std::vector<juce::String> { "a_time", "mix" }));
    // The probe was the only thing to undo; a remaining step would have to come from the mapping
    // write.
    EXPECT_FALSE(processor.undo.canUndo());

    {
        const juce::ScopedLock held(processor.stateLock);
        // serialise() writes no device, so with false nothing brings "dev-1" back. The write
        // through setMapping() above kept it from a list that had none either.
        learn->replaceController(serialise(learn->mappings()), false);
    }
    EXPECT_FALSE(stored().hasProperty("device"));
    EXPECT_EQ(learn->mappings().size(), 2u);
}
