// The contract reader: every fallback of the format, as a table over small contracts.
#include "ArtTestSupport.h"

#include <gtest/gtest.h>

using namespace tamrel::family::art;
using arttest::FakeTables;

namespace
{
// Runs small JSON contracts through the store and checks what each key becomes when it is absent,
// malformed or out of range. A row of the table holds a name, a contract and a check; the table's
// test attaches the contract as a new set, finds it, which reads it, and hands the result to the
// check. The remaining tests cover the life of a set: lookup gives one stable pointer, masters
// added from memory take precedence over a table's files, and a table may arrive after the set was
// first found.
struct ContractTest : testing::Test
{
    const juce::ScopedJuceInitialiser_GUI gui;
    int next = 0;

    // A fresh set holding just this contract.
    Store::Set* setWith(const std::string& contract)
    {
        // Names run c0, c1 and on. The store keeps a set once it is found, so a reused name could
        // bring back an earlier contract.
        const auto name = "c" + std::to_string(next++);
        FakeTables::attach(name, { { "contract.json", contract } });
        return Store::get().find(name);
    }
};

struct Case
{
    const char* name;
    const char* contract;
    std::function<void(const Store::Set&)> check;
};

const Case cases[] = {
    { "not JSON keeps the defaults", "{ this is not json",
      [](const Store::Set& s)
      {
          // parsed says that reading is over, not that it succeeded: it is true for broken JSON
          // too, and the defaults stay in place.
          EXPECT_TRUE(s.parsed);
          EXPECT_TRUE(s.knobs.empty());
          EXPECT_FALSE(s.hasHeader);
          EXPECT_FLOAT_EQ(s.headerHeight, 48.0f);
          EXPECT_FLOAT_EQ(s.lampRadius, 3.6f);
          // Fully transparent black means that the mean is not known.
          EXPECT_EQ(s.mean.getARGB(), 0u);
      } },
    { "an array is not a contract", "[1, 2, 3]", [](const Store::Set& s) { EXPECT_TRUE(s.knobs.empty()); } },
    { "nesting deeper than any contract is refused", "{\"knobs\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}",
      [](const Store::Set& s) { EXPECT_TRUE(s.knobs.empty()); } },
    { "a knob without px or frames is dropped",
      R"({"knobs": {"a": {"px": 0, "frames": 5}, "b": {"px": 40, "frames": 0}, "c": {"px": 40}, "d": 7}})",
      [](const Store::Set& s) { EXPECT_TRUE(s.knobs.empty()); } },
    { "the later knob of a size wins", R"({"knobs": {"a": {"px": 40, "frames": 3}, "b": {"px": 40.9, "frames": 9}}})",
      [](const Store::Set& s)
      {
          // The size is cut to a whole number before it becomes the key, so 40.9 lands on 40 and
          // replaces the first knob.
          ASSERT_EQ(s.knobs.size(), 1u);
          EXPECT_EQ(s.knobs.at(40).frames, 9);
      } },
    { "knob defaults", R"({"knobs": {"a": {"px": 40, "frames": 2, "centre": [1], "radius": -1, "mean": [1, 2]}}})",
      [](const Store::Set& s)
      {
          const auto& k = s.knobs.at(40);
          // A centre needs two numbers. With one, both coordinates fall back to the middle, and
          // the negative radius and the two-part mean fall back in the same way.
          EXPECT_EQ(k.centre, juce::Point<float>(0.5f, 0.5f));
          EXPECT_FLOAT_EQ(k.radius, 1.0f / 3.0f);
          EXPECT_EQ(k.mean.getARGB(), 0xff181a1eu);
          EXPECT_TRUE(k.bodyDim.isEmpty());
          EXPECT_EQ(k.masters[0].cols, 1);
          EXPECT_EQ(k.masters[1].size, 0);
      } },
    { "knob values and conversions",
      R"({"knobs": {"a": {"px": 40, "frames": 2, "frame": 60.5, "body": "b", "cap": "c", "light": "l", "centre": [0.25, 0.75],
          "radius": 0.3, "mean": [300, -5, 20], "dim": {"body": "bd", "cap": "cd"},
          "masters": {"x2": {"size": 120.7, "cols": 0, "cell": [44], "at": [[30, 55.5], [30, 54.5], 7, [1]]},
                      "x36": {"size": 216, "cols": 8, "cell": [76.5, 77.5], "at": []}}}}})",
      [](const Store::Set& s)
      {
          const auto& k = s.knobs.at(40);
          EXPECT_FLOAT_EQ(k.frame, 60.5f);
          EXPECT_EQ(k.body, "b");
          EXPECT_EQ(k.cap, "c");
          EXPECT_EQ(k.light, "l");
          EXPECT_EQ(k.centre, juce::Point<float>(0.25f, 0.75f));
          EXPECT_FLOAT_EQ(k.radius, 0.3f);
          // Each channel is clamped to 0 to 255 and the alpha is opaque: 300, -5, 20 become ff,
          // 00, 14.
          EXPECT_EQ(k.mean.getARGB(), 0xffff0014u);
          EXPECT_EQ(k.bodyDim, "bd");
          EXPECT_EQ(k.capDim, "cd");
          // Sizes are cut, not rounded: 120.7 gives 120. A cols of 0 becomes 1, as when it is
          // absent.
          EXPECT_EQ(k.masters[0].size, 120);
          EXPECT_EQ(k.masters[0].cols, 1);
          EXPECT_EQ(k.masters[0].cell, juce::Point<int>());
          // Entries that are not a pair of numbers are kept as 0, 0 instead of being skipped.
          // Dropping them would shift the index of every later one.
          ASSERT_EQ(k.masters[0].at.size(), 4u);
          EXPECT_EQ(k.masters[0].at[0], juce::Point<int>(30, 56)); // halves to even
          EXPECT_EQ(k.masters[0].at[1], juce::Point<int>(30, 54));
          EXPECT_EQ(k.masters[0].at[2], juce::Point<int>());
          EXPECT_EQ(k.masters[0].at[3], juce::Point<int>());
          EXPECT_EQ(k.masters[1].cols, 8);
          // Cells round halves to even just as positions do, so 76.5 goes down to 76 and 77.5 up
          // to 78.
          EXPECT_EQ(k.masters[1].cell, juce::Point<int>(76, 78));
      } },
    { "absurd numbers saturate", R"({"knobs": {"a": {"px": 1e300, "frames": 5, "masters": {"x2": {"size": -1e300}}}}, "frame": [1e20, 5]})",
      [](const Store::Set& s)
      {
          ASSERT_EQ(s.knobs.size(), 1u);
          // Converting a double beyond the range of int is undefined in C++, so the value has to
          // be limited first. It ends at the nearest int, the largest or the smallest.
          EXPECT_EQ(s.knobs.begin()->first, std::numeric_limits<int>::max());
          EXPECT_EQ(s.knobs.begin()->second.masters[0].size, std::numeric_limits<int>::min());
          EXPECT_EQ(s.frame.x, std::numeric_limits<int>::max());
      } },
    { "no header keeps 48", R"({"lamp": 1})",
      [](const Store::Set& s)
      {
          EXPECT_FALSE(s.hasHeader);
          EXPECT_FLOAT_EQ(s.headerHeight, 48.0f);
          EXPECT_TRUE(s.hasLamp); // any value counts
          // The default radius of 3.6 holds only while the lamp is absent. Once the key exists,
          // even as a bare number, a radius that is not given reads as 0.
          EXPECT_FLOAT_EQ(s.lampRadius, 0.0f);
      } },
    { "an empty header has height 0", R"({"header": {}, "headkey": {}})",
      [](const Store::Set& s)
      {
          EXPECT_TRUE(s.hasHeader);
          // Height 0 and not 48: the default is for a contract without a header, not for a header
          // without its height.
          EXPECT_FLOAT_EQ(s.headerHeight, 0.0f);
          EXPECT_TRUE(s.hasHeadKey);
          EXPECT_FLOAT_EQ(s.headKeyEdge, 0.0f);
          // The ends keep their default of 16 even when the head key is present but empty, unlike
          // its edge.
          EXPECT_EQ(s.headKeyEnds, (std::array<int, 2> { 16, 16 }));
      } },
    { "header, lamp and head key values",
      R"({"header": {"h": 40, "pits": [[1, 2], [3.5, 4]]}, "lamp": {"size": [20.5, 21.5], "centre": [10, 11], "r": 3, "body": "lb", "light": "ll"},
          "headkey": {"size": [204, 27], "cell": [2, 2, 200, 23], "edge": 1.5, "ends": [10, 12], "body": "hb", "hover": "hh"}})",
      [](const Store::Set& s)
      {
          EXPECT_FLOAT_EQ(s.headerHeight, 40.0f);
          // Pits keep their fractions, while the lamp size below is rounded, halves to even: 20.5
          // to 20 and 21.5 to 22.
          EXPECT_EQ(s.pits, (std::vector<juce::Point<float>> { { 1, 2 }, { 3.5f, 4 } }));
          EXPECT_EQ(s.lampSize, juce::Point<int>(20, 22));
          EXPECT_EQ(s.lampCentre, juce::Point<float>(10, 11));
          EXPECT_FLOAT_EQ(s.lampRadius, 3.0f);
          EXPECT_EQ(s.lampBody, "lb");
          EXPECT_EQ(s.lampLight, "ll");
          EXPECT_EQ(s.headKeyCell, juce::Rectangle<float>(2, 2, 200, 23));
          EXPECT_EQ(s.headKeyEnds, (std::array<int, 2> { 10, 12 }));
          EXPECT_EQ(s.headKeyHover, "hh");
      } },
    { "frame, deck, mean and crops", R"({"frame": [1240, 840], "deck": "deck", "mean": [300, -5, 20],
          "crops": {"a": {"x2": [1.9, 2, 3, 4], "x36": [5, 6, 7]}, "b": 3}})",
      [](const Store::Set& s)
      {
          EXPECT_EQ(s.frame, juce::Point<int>(1240, 840));
          EXPECT_EQ(s.deck, "deck");
          EXPECT_EQ(s.mean.getARGB(), 0xffff0014u);
          ASSERT_EQ(s.crops.count("a"), 1u);
          EXPECT_EQ(s.crops.at("a")[0], juce::Rectangle<int>(1, 2, 3, 4)); // truncated
          // A rectangle needs all four numbers; three give an empty one, and the other scale of
          // the same crop is not affected.
          EXPECT_TRUE(s.crops.at("a")[1].isEmpty());
          // A crop that is no object still gets its entry, with empty rectangles. Finding the name
          // therefore does not mean that there is something to cut.
          EXPECT_TRUE(s.crops.at("b")[0].isEmpty());
      } },
    { "strings and booleans are not numbers",
      R"({"knobs": {"a": {"px": "48", "frames": 2}, "b": {"px": 40, "frames": true},
                    "c": {"px": 36, "frames": 3, "frame": "60", "centre": ["0.2", 0.3], "radius": "0.5", "mean": [1, 2, "3"],
                          "masters": {"x2": {"size": "120", "cols": true, "cell": [44, "1"], "at": [[1, "2"]]}}}},
          "frame": ["1240", 840], "mean": [true, 2, 3], "lamp": {"r": "3", "size": [20, false]},
          "headkey": {"edge": "1", "ends": ["1", 2]}, "header": {"h": "40", "pits": [[1, true]]},
          "crops": {"a": {"x2": [1, 2, 3, "4"]}},
          "regions": {"r": {"rect": [1, 2, 3, "4"], "seats": [1, "2"], "seatY": "3", "cap": [1, "2"], "keys": [[1, 1, 2, "2"]]}}})",
      [](const Store::Set& s)
      {
          ASSERT_EQ(s.knobs.size(), 1u); // "48" is no size and true no frame count
          const auto& k = s.knobs.at(36);
          // Compared with a default-constructed knob, so the expectations follow if those defaults
          // change.
          const KnobArt defaults;
          EXPECT_FLOAT_EQ(k.frame, 0.0f);
          EXPECT_EQ(k.centre, defaults.centre);
          EXPECT_FLOAT_EQ(k.radius, defaults.radius);
          EXPECT_EQ(k.mean, defaults.mean);
          EXPECT_EQ(k.masters[0].size, 0);
          EXPECT_EQ(k.masters[0].cols, 1);
          EXPECT_EQ(k.masters[0].cell, juce::Point<int>());
          // One entry at 0, 0: the pair with a string in it is unusable but keeps its place.
          EXPECT_EQ(k.masters[0].at, (std::vector<juce::Point<int>> { {} }));
          // One wrong element voids the whole pair; the valid 840 is not kept on its own.
          EXPECT_EQ(s.frame, juce::Point<int>());
          EXPECT_EQ(s.mean.getARGB(), 0u);
          EXPECT_FLOAT_EQ(s.lampRadius, 0.0f);
          EXPECT_EQ(s.lampSize, juce::Point<int>());
          EXPECT_FLOAT_EQ(s.headKeyEdge, 0.0f);
          EXPECT_EQ(s.headKeyEnds, (std::array<int, 2> { 16, 16 }));
          EXPECT_FLOAT_EQ(s.headerHeight, 0.0f);
          EXPECT_EQ(s.pits, (std::vector<juce::Point<float>> { {} }));
          EXPECT_TRUE(s.crops.at("a")[0].isEmpty());
          const auto& r = s.regions.at("r");
          EXPECT_TRUE(r.rect.isEmpty());
          // Seats behave differently from positions, pits and keys: one value that is not a number
          // empties the whole list, with no placeholder for it.
          EXPECT_TRUE(r.seats.empty());
          EXPECT_FLOAT_EQ(r.seatY, 0.0f);
          EXPECT_EQ(r.cap, juce::Point<float>());
          ASSERT_EQ(r.keys.size(), 1u);
          EXPECT_TRUE(r.keys[0].isEmpty());
      } },
    { "a malformed mean stays unknown", R"({"mean": [1, 2]})", [](const Store::Set& s) { EXPECT_EQ(s.mean.getARGB(), 0u); } },
    { "regions: keys then the single key, lights and states",
      R"({"regions": {"r": {"type": "bay", "rect": [1, 2, 3, 4], "keys": [[1, 1, 2, 2], [3, 3, 4, 4.5]], "key": [9, 9, 1, 1],
          "states": ["", "a", 3], "lights": [{"file": "l0", "rect": [1, 2, 3, 4]}, {"rect": [5]}], "seats": [1, 2.5], "seatY": 3,
          "cap": [1, 2], "centre": [3, 4], "r": 5}, "empty": {}}})",
      [](const Store::Set& s)
      {
          const auto& r = s.regions.at("r");
          EXPECT_EQ(r.type, "bay");
          EXPECT_EQ(r.rect, juce::Rectangle<int>(1, 2, 3, 4));
          // The two entries of the list come first and the single key is appended, so it has index
          // 2.
          ASSERT_EQ(r.keys.size(), 3u);
          EXPECT_EQ(r.keys[1], juce::Rectangle<float>(3, 3, 4, 4.5f));
          EXPECT_EQ(r.keys[2], juce::Rectangle<float>(9, 9, 1, 1));
          // The number 3 becomes an empty string, so the states after it would keep their index.
          EXPECT_EQ(r.states, juce::StringArray({ "", "a", "" }));
          ASSERT_EQ(r.lights.size(), 2u);
          EXPECT_EQ(r.lights[0].file, "l0");
          EXPECT_TRUE(r.lights[1].file.isEmpty());
          // A light with no file and a short rectangle still takes its slot, with both left empty.
          EXPECT_TRUE(r.lights[1].rect.isEmpty());
          EXPECT_EQ(r.seats, (std::vector<float> { 1, 2.5f }));
          EXPECT_FLOAT_EQ(r.seatY, 3.0f);
          EXPECT_EQ(r.cap, juce::Point<float>(1, 2));
          EXPECT_EQ(r.centre, juce::Point<float>(3, 4));
          EXPECT_FLOAT_EQ(r.r, 5.0f);
          const auto& e = s.regions.at("empty");
          EXPECT_TRUE(e.keys.empty() && e.states.isEmpty() && e.rect.isEmpty());
      } },
};
} // namespace

TEST_F(ContractTest, ReaderFallsBackKeyByKey)
{
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto* set = setWith(c.contract);
        ASSERT_NE(set, nullptr);
        // A failed ASSERT inside a check returns only from that check, so the remaining contracts
        // are still tried.
        c.check(*set);
    }
}

TEST_F(ContractTest, SetsAreFoundOnceAndUnknownNamesAreNull)
{
    auto& store = Store::get();
    auto* first = store.find("family");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->parsed);
    // The same pointer on each lookup, so callers can hold on to a set instead of searching again.
    EXPECT_EQ(store.find("family"), first);
    EXPECT_EQ(store.find("never registered"), nullptr);
    // Both an unknown set and an unknown region in a known set give null.
    EXPECT_EQ(store.region("never registered", "x"), nullptr);
    EXPECT_EQ(store.region("family", "x"), nullptr);

    // A set without a contract keeps its defaults.
    FakeTables::attach("bare", { { "a_x2.png", "x" } });
    auto* bare = store.find("bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->parsed && bare->knobs.empty());
}

TEST_F(ContractTest, AddedMastersRegisterOnceAndComeFirst)
{
    auto& store = Store::get();
    // Static because the store hands back these very pointers and does not copy the bytes, as the
    // checks below show. They have to outlive every use of the store.
    static const unsigned char png[] = { 0x89, 'P', 'N', 'G', 1, 2 };
    static const unsigned char other[] = { 0x89, 'P', 'N', 'G', 9, 9, 9 };
    static const unsigned char jpg[] = { 0xff, 0xd8, 0xff, 0 };

    FakeTables::attach("withTable", { { "fader_cap_x2.png", "from the table" } });
    store.addMaster("withTable", "fader_cap", 0, png, sizeof(png));
    store.addMaster("withTable", "fader_cap", 0, other, sizeof(other)); // the first registration wins
    // The file's extension comes from its first bytes: ff d8 makes this one fader_light_x36.jpg,
    // while the others start with a PNG signature.
    store.addMaster("withTable", "fader_light", 1, jpg, sizeof(jpg));
    // An empty master and a scale index other than 0 or 1 are ignored without an error.
    store.addMaster("withTable", "ignored", 0, png, 0);
    store.addMaster("withTable", "ignored", 2, png, sizeof(png));

    auto* set = store.find("withTable");
    ASSERT_NE(set, nullptr);
    int size = 0;
    // The table holds a file of the same name, but the added master is looked up first.
    EXPECT_EQ(store.resource(*set, "fader_cap_x2.png", size), reinterpret_cast<const char*>(png));
    EXPECT_EQ(size, (int) sizeof(png));
    EXPECT_EQ(store.resource(*set, "fader_light_x36.jpg", size), reinterpret_cast<const char*>(jpg));
    EXPECT_EQ(store.resource(*set, "ignored_x2.png", size), nullptr);
    // A miss resets the size, which still held the length of the file found before.
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(store.hasFile(*set, "fader_light", 1));
    EXPECT_FALSE(store.hasFile(*set, "fader_light", 0));

    // Added masters alone make a set with nothing to parse; a table can come later.
    store.addMaster("later", "fader_cap", 0, png, sizeof(png));
    EXPECT_TRUE(store.find("later")->parsed);
    // The set already counted as parsed, yet a first table is accepted and its contract is read by
    // the next find. A second table is refused and changes nothing.
    EXPECT_TRUE(store.attachTable("later", FakeTables::make("later", { { "contract.json", R"({"deck": "d"})" } })));
    EXPECT_FALSE(store.attachTable("later", FakeTables::make("later2", {})));
    EXPECT_EQ(store.find("later")->deck, "d");
}
