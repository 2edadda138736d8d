#include "family/KeyBay.h"

#include "tests/family/art/ProductDeck.h"
#include "family/art/Store.h"
#include "tests/family/art/ArtTestSupport.h"
#include "tests/loomkit/ui/ParameterControlTestSupport.h"
#include "tests/support/StubProcessor.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

using tamrel::family::ChoiceBinding;
using tamrel::family::KeyBay;

const juce::StringArray machines { "Studio", "Tape", "Bucket", "Ghost" };

class KeyBays : public ::testing::Test
{
protected:
    void SetUp() override { arttest::attachProductDeck(); }

    // The product's machine bay, placed over a deck shown at its frame size.
    std::unique_ptr<KeyBay> machineBay(KeyBay::Mode mode)
    {
        auto bay = std::make_unique<KeyBay>(tamrel::family::Theme {}, "beldeck", "machine", machines, mode);
        host.addAndMakeVisible(*bay);
        bay->setBounds(bay->placeOn({ 0, 0, 1240, 840 }));
        return bay;
    }

    // A user's click on key i through the real mouse path.
    void click(KeyBay& bay, int i)
    {
        const auto at = host.getLocalPoint(bay.keys[i], bay.keys[i]->getLocalBounds().getCentre()).toFloat();
        for (auto mods : { juce::ModifierKeys(), juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
            host.peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                         juce::MouseInputSource::defaultPressure,
                                         juce::MouseInputSource::defaultOrientation, time += 500);
    }

    static bool arrow(KeyBay& bay, int key, int mods = 0)
    {
        return bay.keyPressed(juce::KeyPress(key, juce::ModifierKeys(mods), 0));
    }

    static std::vector<bool> states(const KeyBay& bay)
    {
        std::vector<bool> on;
        for (auto* key : bay.keys)
            on.push_back(key->getToggleState());
        return on;
    }

    arttest::OnScreen host { 1240, 840 };
    juce::int64 time = juce::Time::currentTimeMillis();
};

TEST_F(KeyBays, ExclusiveStartsOnTheFirstKeyAndArrowsStopAtTheEnds)
{
    auto bay = machineBay(KeyBay::Mode::exclusive);
    std::vector<int> picks, chosen;
    bay->onPicked = [&](int i) { picks.push_back(i); };
    bay->onChoose = [&](int i) { chosen.push_back(i); };
    EXPECT_EQ(bay->mask, 1u);
    EXPECT_EQ(states(*bay), (std::vector<bool> { true, false, false, false }));

    click(*bay, 0); // the lit key: nothing
    EXPECT_TRUE(picks.empty());
    click(*bay, 2);
    EXPECT_EQ(bay->mask, 4u);
    EXPECT_EQ(states(*bay), (std::vector<bool> { false, false, true, false }));

    EXPECT_TRUE(arrow(*bay, juce::KeyPress::rightKey));
    EXPECT_TRUE(arrow(*bay, juce::KeyPress::downKey));
    EXPECT_TRUE(arrow(*bay, juce::KeyPress::downKey)); // stays on the last key, no pick
    EXPECT_EQ(bay->mask, 8u);
    EXPECT_TRUE(bay->keys[3]->hasKeyboardFocus(false));
    for (int i = 0; i < 5; ++i)
        arrow(*bay, juce::KeyPress::upKey);
    EXPECT_EQ(bay->mask, 1u);
    EXPECT_EQ(picks, (std::vector<int> { 2, 3, 2, 1, 0 }));
    EXPECT_EQ(chosen, picks);

    // Modified arrows and other keys are not the bay's.
    for (int mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        EXPECT_FALSE(arrow(*bay, juce::KeyPress::rightKey, mods));
    EXPECT_FALSE(arrow(*bay, juce::KeyPress::spaceKey));
    EXPECT_EQ(bay->mask, 1u);

    // A right-click goes to onPopupClick and never picks.
    juce::Component* popped = nullptr;
    bay->onPopupClick = [&](juce::Component& key, const juce::MouseEvent&) { popped = &key; };
    const auto at = host.getLocalPoint(bay->keys[2], bay->keys[2]->getLocalBounds().getCentre()).toFloat();
    for (auto mods : { juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), juce::ModifierKeys() })
        host.peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                     juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation, time += 500);
    EXPECT_EQ(popped, bay->keys[2]);
    EXPECT_EQ(bay->mask, 1u);

    // A programmatic click (no user input on the key) keeps the selection.
    bay->keys[2]->setToggleState(true, juce::sendNotification);
    EXPECT_EQ(bay->mask, 1u);
    EXPECT_EQ(states(*bay), (std::vector<bool> { true, false, false, false }));
    EXPECT_EQ(picks.size(), 5u);
}

TEST_F(KeyBays, OptionalClearsOnTheLitKeyAndArrowsStartAfterTheFocusedOne)
{
    auto bay = machineBay(KeyBay::Mode::optional);
    std::vector<int> picks;
    bay->onPicked = [&](int i) { picks.push_back(i); };
    EXPECT_EQ(bay->mask, 0u);

    EXPECT_TRUE(arrow(*bay, juce::KeyPress::downKey)); // nothing lit, nothing focused: the first key
    EXPECT_EQ(bay->mask, 1u);
    click(*bay, 0); // the lit key clears the choice
    EXPECT_EQ(bay->mask, 0u);
    bay->keys[1]->grabKeyboardFocus();
    EXPECT_TRUE(arrow(*bay, juce::KeyPress::downKey));
    EXPECT_EQ(bay->mask, 4u);
    EXPECT_EQ(picks, (std::vector<int> { 0, -1, 2 }));

    // Through the window: Return presses the focused key, an arrow reaches the bay from it.
    bay->keys[3]->grabKeyboardFocus();
    host.peer().handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    arttest::drainMessages();
    EXPECT_EQ(bay->mask, 8u);
    host.peer().handleKeyPress(juce::KeyPress(juce::KeyPress::leftKey));
    EXPECT_EQ(bay->mask, 4u);
    EXPECT_TRUE(bay->keys[2]->hasKeyboardFocus(false));
    EXPECT_EQ(picks, (std::vector<int> { 0, -1, 2, 3, 2 }));
}

TEST_F(KeyBays, IndependentKeysToggleByThemselves)
{
    auto bay = machineBay(KeyBay::Mode::independent);
    std::vector<std::pair<int, bool>> toggles;
    bay->onToggle = [&](int i, bool on) { toggles.emplace_back(i, on); };
    bay->onPicked = [&](int) { ADD_FAILURE() << "no picks in an independent bay"; };
    click(*bay, 1);
    click(*bay, 3);
    click(*bay, 1);
    EXPECT_EQ(bay->mask, 8u);
    EXPECT_EQ(toggles, (std::vector<std::pair<int, bool>> { { 1, true }, { 3, true }, { 1, false } }));
    EXPECT_FALSE(arrow(*bay, juce::KeyPress::rightKey));

    // A programmatic toggle moves the mask but reports nothing.
    bay->keys[0]->setToggleState(true, juce::sendNotification);
    EXPECT_EQ(bay->mask, 9u);
    EXPECT_EQ(toggles.size(), 3u);
}

TEST_F(KeyBays, APickThatDestroysTheBayCallsNothingAfter)
{
    auto bay = machineBay(KeyBay::Mode::exclusive);
    bool chosen = false;
    bay->onPicked = [&](int) { bay.reset(); };
    bay->onChoose = [&](int) { chosen = true; };
    click(*bay, 1);
    EXPECT_EQ(bay, nullptr);
    EXPECT_FALSE(chosen);
}

TEST_F(KeyBays, KeysSitOnTheirFacesAndNeighboursShareTheRegion)
{
    auto bay = machineBay(KeyBay::Mode::exclusive);
    // The region (610, 555, 260, 45) grown by one unit; keys grown by 1.5 units.
    EXPECT_EQ(bay->getBounds(), juce::Rectangle<int>(609, 554, 262, 47));
    // 9.5, 9.5, 58.5 and 32 rounded to the nearest, ties to even.
    EXPECT_EQ(bay->keys[0]->getBounds(), juce::Rectangle<int>(10, 10, 58, 32));

    // Boundaries halfway between faces: 678.5, 740 and 801.5 on the deck; a sunk key takes
    // the contested pixel at 678.5.
    struct Case
    {
        juce::uint32 sunk;
        int key;
        int left, right;
    };
    const Case cases[] = {
        { 0u, 0, 1, 70 },  { 0u, 1, 70, 131 }, { 1u, 0, 1, 70 }, { 1u, 1, 70, 131 },
        { 2u, 0, 1, 69 },  { 2u, 1, 69, 131 }, { 0u, 2, 131, 193 }, { 4u, 2, 131, 193 },
        { 8u, 3, 192, 261 }, { 0u, 3, 193, 261 },
    };
    for (const auto& c : cases)
    {
        const auto clip = bay->faceClip(c.key, c.sunk);
        EXPECT_EQ(clip.getX(), c.left) << c.key << " sunk " << c.sunk;
        EXPECT_EQ(clip.getRight(), c.right) << c.key << " sunk " << c.sunk;
        EXPECT_EQ(clip.getY(), 1);
        EXPECT_EQ(clip.getHeight(), 45);
    }
}

TEST_F(KeyBays, FacesShowTheCropOfTheirBitAndTheLightOfTheLitKey)
{
    auto bay = machineBay(KeyBay::Mode::exclusive);
    bay->accents = { std::nullopt, juce::Colour(0xffff8040) };
    const auto* region = bay->regionInfo();
    ASSERT_NE(region, nullptr);

    const auto lit = bay->faceOf(*region, 1, 2u, 2u);
    EXPECT_EQ(lit.state, "machine_m2");
    ASSERT_EQ(lit.lits.size(), 1u);
    EXPECT_EQ(lit.lits[0].name, "machine_l1");
    EXPECT_EQ(lit.lits[0].glow.colour, 0xffff8040u);
    EXPECT_FLOAT_EQ(lit.lits[0].glow.strength, 0.92f);

    // The third key pressed while the second is lit: its own crop, no light.
    const auto pressed = bay->faceOf(*region, 2, 2u, 6u);
    EXPECT_EQ(pressed.state, "machine_m4");
    EXPECT_TRUE(pressed.lits.empty());
    EXPECT_FALSE(bay->faceOf(*region, 0, 2u, 6u).drawn()); // at rest the deck shows

    // Hover lifts the face, but not while the bay is disabled.
    const auto over = host.getLocalPoint(bay->keys[0], bay->keys[0]->getLocalBounds().getCentre()).toFloat();
    host.peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, over, {},
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 time += 500);
    ASSERT_TRUE(bay->keys[0]->isOver());
    const auto hovered = bay->faceOf(*region, 0, 2u, 2u);
    ASSERT_EQ(hovered.lifts.size(), 1u);
    EXPECT_FLOAT_EQ(hovered.lifts[0].gain, 1.85f);
    EXPECT_FLOAT_EQ(hovered.lifts[0].area.getWidth(), 55.5f - 8.4f);
    bay->setEnabled(false);
    EXPECT_TRUE(bay->faceOf(*region, 0, 2u, 2u).lifts.empty());

    // While disabled the keys keep their states; enabling catches up with the mask.
    bay->mask = 8u;
    bay->syncKeys();
    EXPECT_EQ(states(*bay), (std::vector<bool> { true, false, false, false }));
    bay->setEnabled(true);
    EXPECT_EQ(states(*bay), (std::vector<bool> { false, false, false, true }));
}

TEST_F(KeyBays, AnUnknownRegionDrawsNothingButItsKeysStillWork)
{
    KeyBay bay(tamrel::family::Theme {}, "beldeck", "nowhere", machines, KeyBay::Mode::exclusive);
    host.addAndMakeVisible(bay);
    EXPECT_TRUE(bay.placeOn({ 0, 0, 1240, 840 }).isEmpty());
    bay.setBounds(0, 0, 200, 40);
    EXPECT_TRUE(bay.keys[1]->getBounds().isEmpty());
    EXPECT_TRUE(bay.faceClip(1, 0u).isEmpty());
    (void) bay.createComponentSnapshot(bay.getLocalBounds(), true, 2.0f);

    std::vector<int> picks;
    bay.onPicked = [&](int i) { picks.push_back(i); };
    bay.keys[2]->triggerClick(); // as a keyboard or accessibility press arrives
    arttest::drainMessages();
    EXPECT_EQ(bay.mask, 4u);
    EXPECT_EQ(picks, (std::vector<int> { 2 }));
}

// A processor with the product's machine choice.
class MachineProcessor : public testsupport::StubProcessor
{
public:
    MachineProcessor() : state(*this, &undo, "state", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { "a_character", 1 }, "A Machine", machines, 1));
        return l;
    }

    juce::UndoManager undo;
    juce::AudioProcessorValueTreeState state;
};

TEST_F(KeyBays, ChoiceBindingLightsTheIndexAndWritesPicksAsOneGesture)
{
    MachineProcessor processor;
    controltest::HostRecorder recorder(processor);
    auto bay = machineBay(KeyBay::Mode::exclusive);
    int picks = 0;
    bay->onPicked = [&](int) { ++picks; };
    auto binding = std::make_unique<ChoiceBinding>(processor.state, "a_character", *bay, 0);
    EXPECT_EQ(bay->mask, 2u); // "Tape", at once

    click(*bay, 3);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(recorder.events, (controltest::Events { "begin a_character", "a_character=3.00", "end a_character" }));
    EXPECT_TRUE(recorder.faults.empty());

    // The host moves the parameter: the bay relights, and nothing echoes back.
    recorder.clear();
    auto* parameter = processor.state.getParameter("a_character");
    recorder.recordValues = false;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(0.0f));
    arttest::drainMessages();
    EXPECT_EQ(bay->mask, 1u);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(recorder.count("begin"), 0);

    // An index past the keys (after the offset) lights none.
    binding = std::make_unique<ChoiceBinding>(processor.state, "a_character", *bay, 2);
    EXPECT_EQ(bay->mask, 0u);

    // After the binding goes, picks no longer reach the parameter.
    binding.reset();
    recorder.clear();
    click(*bay, 2);
    EXPECT_EQ(recorder.count("begin"), 0);

    // An unknown id: no attachment, the bay keeps its own mask.
    ChoiceBinding none(processor.state, "b_character", *bay, 0);
    EXPECT_EQ(none.attachment, nullptr);
    EXPECT_EQ(bay->mask, 4u);
    click(*bay, 1);
    EXPECT_EQ(recorder.count("begin"), 0);
}

TEST_F(KeyBays, BindingsOutliveTheirBaysSafely)
{
    MachineProcessor processor;
    auto bay = machineBay(KeyBay::Mode::exclusive);
    ChoiceBinding binding(processor.state, "a_character", *bay, 0);
    bay.reset();
    auto* parameter = processor.state.getParameter("a_character");
    parameter->setValueNotifyingHost(parameter->convertTo0to1(2.0f)); // apply finds no bay
    arttest::drainMessages();
    SUCCEED();
}

} // namespace
