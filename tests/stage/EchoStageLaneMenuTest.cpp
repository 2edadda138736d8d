// The lane menu, as data: its items and what each choice writes.
#include "StageTestSupport.h"

#include "core/ParameterIds.h"

using namespace stagetest;

namespace
{

// Reads the lane menu as plain data and runs its choices without opening a popup. The tests
// flatten the built menu into items, pass item ids straight to the stage, and compare the
// resulting values and host gestures. The last test puts its own function in place of the menu's
// display and keeps the handler it is given, so it can choose later, even after the stage is gone.
struct Item
{
    juce::String text;
    int id;
    bool ticked, header, separator;
};

// Copies what the tests need, so the result outlives a temporary menu. The iterator stays on the
// top level and does not enter submenus.
std::vector<Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& i = it.getItem();
        items.push_back({ i.text, i.itemID, i.isTicked, i.isSectionHeader, i.isSeparator });
    }
    return items;
}

class LaneMenu : public StageFixture
{
};

TEST_F(LaneMenu, ItemsTicksAndHeader)
{
    set("a_reverse", 1.0f);
    const auto items = itemsOf(stage->buildLaneMenu(0));
    // Header plus ten entries. This has to stop the test on failure, because the lines below index
    // into the list.
    ASSERT_EQ(items.size(), 11u);
    EXPECT_TRUE(items[0].header);
    EXPECT_EQ(items[0].text, "Engine A  TAPE");
    // Starts after the header, hence the i + 1 below. Id 0 marks a separator, whose text is not
    // compared.
    const std::vector<std::pair<juce::String, int>> expected { { "Engine on", 7 },      { "Sync to host", 5 },
                                                               { "Reverse repeats", 6 }, { "", 0 },
                                                               { "Reset time", 1 },      { "Reset feedback", 2 },
                                                               { "Reset depth", 3 },     { "Reset this engine", 4 },
                                                               { "", 0 },                { "Copy A to B", 8 } };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(items[i + 1].separator, expected[i].second == 0) << i;
        if (expected[i].second != 0)
        {
            EXPECT_EQ(items[i + 1].text, expected[i].first);
            EXPECT_EQ(items[i + 1].id, expected[i].second);
        }
    }
    EXPECT_TRUE(items[1].ticked);  // on
    EXPECT_TRUE(items[2].ticked);  // sync
    EXPECT_TRUE(items[3].ticked);  // reverse
    // Reset time is an action, so it carries no tick.
    EXPECT_FALSE(items[5].ticked);

    set("b_sync", 0.0f);
    const auto b = itemsOf(stage->buildLaneMenu(1));
    EXPECT_EQ(b[0].text, "Engine B  BUCKET");
    EXPECT_FALSE(b[2].ticked);
    EXPECT_FALSE(b[3].ticked);
    EXPECT_EQ(b.back().text, "Copy B to A");

    for (const auto& [value, name] : { std::pair { 0.4f, "STUDIO" }, std::pair { 3.0f, "GHOST" } })
    {
        // Writes the raw value directly, so one between two choices can be tried: 0.4 counts as 0.
        processor->parameters.getRawParameterValue("b_character")->store(value);
        EXPECT_EQ(itemsOf(stage->buildLaneMenu(1))[0].text, juce::String("Engine B  ") + name);
    }
}

TEST_F(LaneMenu, ChoicesWriteOneGesturePerParameter)
{
    HostRecorder host(*processor);
    set("a_time", 900.0f);
    set("a_division", 3.0f);
    set("a_feedback", 90.0f);
    set("a_depth", -80.0f);
    host.events.clear();

    stage->applyLaneMenuChoice(0, 1);
    // Both time parameters are reset, whichever of them the sync switch has in use.
    EXPECT_EQ(host.ids('b'), (std::vector<juce::String> { "a_time", "a_division" }));
    EXPECT_FLOAT_EQ(raw("a_time"), 500.0f);
    EXPECT_FLOAT_EQ(raw("a_division"), 13.0f);
    stage->applyLaneMenuChoice(0, 2);
    EXPECT_FLOAT_EQ(raw("a_feedback"), 38.0f);
    stage->applyLaneMenuChoice(0, 3);
    EXPECT_FLOAT_EQ(raw("a_depth"), 25.0f);

    host.events.clear();
    stage->applyLaneMenuChoice(0, 7);
    stage->applyLaneMenuChoice(0, 5);
    stage->applyLaneMenuChoice(0, 6);
    // One begin for each choice, in the order of the calls: ids 7, 5 and 6 flip on, sync and
    // reverse.
    EXPECT_EQ(host.ids('b'), (std::vector<juce::String> { "a_on", "a_sync", "a_reverse" }));
    EXPECT_FLOAT_EQ(raw("a_on"), 0.0f);
    EXPECT_FLOAT_EQ(raw("a_sync"), 0.0f);
    EXPECT_FLOAT_EQ(raw("a_reverse"), 1.0f);
    stage->applyLaneMenuChoice(0, 5);
    EXPECT_FLOAT_EQ(raw("a_sync"), 1.0f); // twice returns it

    // Reset this engine: all 21, the switch and the machine included.
    set("a_character", 3.0f);
    host.events.clear();
    stage->applyLaneMenuChoice(0, 4);
    // Time, feedback and depth are already at their defaults from the choices above, yet each
    // still gets its gesture.
    EXPECT_EQ(host.ids('b').size(), 21u);
    EXPECT_FLOAT_EQ(raw("a_on"), 1.0f);
    EXPECT_FLOAT_EQ(raw("a_character"), 1.0f);

    // Copy A to B: every one of the 21, "on" included.
    set("a_on", 0.0f);
    set("a_time", 1234.0f);
    set("a_pitch", 7.0f);
    host.events.clear();
    stage->applyLaneMenuChoice(0, 8);
    EXPECT_EQ(host.ids('b').size(), 21u);
    // Compares normalised values, suffix by suffix. The count above cannot tell which engine was
    // written; this can.
    for (const auto* suffix : tsn::param::engineSuffixes())
        EXPECT_FLOAT_EQ(param(juce::String("b_") + suffix).getValue(), param(juce::String("a_") + suffix).getValue()) << suffix;
    EXPECT_TRUE(host.balanced());

    host.events.clear();
    // Id 0 is what a menu returns when it is dismissed.
    stage->applyLaneMenuChoice(0, 0);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(LaneMenu, ShowingEndsTheInteractionFirst)
{
    // Gives the lanes time to be placed, so the presses can hit the head.
    settle(60);
    HostRecorder host(*processor);
    std::vector<juce::String> order;
    stage->onLaneTouch = [&](int lane) { order.push_back("touch " + juce::String(lane)); };
    std::function<void(int)> choose;
    // Stands in for the real popup and logs to the same list as the touches, which makes their
    // order visible.
    stage->presentMenu = [&](juce::PopupMenu&& menu, std::function<void(int)> handler)
    {
        order.push_back("menu " + juce::String(itemsOf(menu).size()));
        choose = std::move(handler);
    };

    const auto head = stage->lanes[0].headPos;
    press(head, left | ctrl); // Ctrl is the command key here: a press, not the menu
    release(head);
    EXPECT_EQ(order, (std::vector<juce::String> { "touch 0" }));
    press(head);
    dragTo(head + juce::Point<float>(30.0f, 0.0f));
    // Drops the touch of the press that began the drag, so both touches expected below come from
    // the right-click.
    order.clear();
    press(head, right); // right-click during a drag
    // Checked with no release in between: the right-click itself has to close the drag's gestures.
    EXPECT_TRUE(host.balanced());
    EXPECT_FALSE(stage->dragging);
    EXPECT_EQ(stage->drag.lane, -1);
    EXPECT_EQ(order, (std::vector<juce::String> { "touch 0", "touch 0", "menu 11" }));

    // The menu is up but nothing is chosen yet; dismissing it must add no event.
    const auto before = host.events.size();
    choose(0);
    EXPECT_EQ(host.events.size(), before);
    choose(3);
    EXPECT_FLOAT_EQ(raw("a_depth"), 25.0f);

    // The handler outlives the stage here, so it must find out for itself that its target is gone.
    stage.reset();
    choose(2); // the stage is gone: nothing happens
    SUCCEED();
}

} // namespace
