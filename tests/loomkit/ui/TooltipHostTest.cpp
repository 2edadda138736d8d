/*
 * Drives tooltip cards over an editor-like face with a made-up clock and pointer instead of real
 * time and a mouse. A card comes up when the card window's tipFor is called for a component, `now`
 * moves past the delay, and it is called again; an empty tip means the pointer has left. The
 * returned text is split by detail::partsOf into title, body, detail and hint. The host tests add
 * the menu items, the switch button and the settings, which are read back through the temporary
 * home. The on/off state is shared, so a change made through one host is checked on the others.
 */
#include "loomkit/ui/TooltipHost.h"
#include "loomkit/ui/TooltipText.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace loomkit::ui;

namespace
{

// Separates a tip's title from its body. The dash is not ASCII, so it goes through fromUTF8 rather
// than the plain char constructor, which expects ASCII.
const juce::String emDash = juce::String::fromUTF8(" \xe2\x80\x94 ");

// A bare component with a tip, for areas that are not controls; its tip is empty until one is set.
class TipPanel : public juce::Component, public juce::SettableTooltipClient
{
};

// A face like an editor's: a few controls with tips, painted in one colour.
class Face : public juce::Component
{
public:
    Face()
    {
        for (auto* b : { &mix, &freeze, &width, &level })
            addAndMakeVisible(*b);
        // Only this tip has a second sentence, which becomes the card's detail: title "Mix",
        // detail "Double-click resets". The others have a title and a body.
        mix.setTooltip("Mix" + emDash + "dry against wet. Double-click resets");
        freeze.setTooltip("Freeze" + emDash + "holds the repeats");
        width.setTooltip("Width" + emDash + "stereo spread");
        level.setTooltip("Level" + emDash + "output level");
        // The tests for areas to avoid compare against these bounds literally, so moving a button
        // means changing the expected lists too.
        mix.setBounds(100, 100, 80, 24);
        freeze.setBounds(300, 100, 80, 24);
        width.setBounds(500, 100, 80, 24);
        level.setBounds(700, 100, 80, 24);
        setSize(1240, 840);
        setVisible(true); // an editor is visible inside its host window
    }

    void paint(juce::Graphics& g) override { g.fillAll(colour); }

    // One flat opaque colour, so the average over the bare face is that colour itself.
    juce::Colour colour { 0xff204080 };
    juce::TextButton mix { "Mix" }, freeze { "Freeze" }, width { "Width" }, level { "Level" };
};

struct MenuItem
{
    juce::String text;
    bool ticked = false;
    bool header = false;
    // A copy of the menu's own action, so a test can trigger the item without opening the menu,
    // even after the menu's host is gone.
    std::function<void()> action;
};

// Flattens a menu into plain records in display order, going into submenus as well.
std::vector<MenuItem> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<MenuItem> out;
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        const auto& i = it.getItem();
        // A non-fatal check: a disabled item is reported by its text and the list is still
        // completed.
        EXPECT_TRUE(i.isSectionHeader || i.isEnabled) << i.text;
        out.push_back({ i.text, i.isTicked, i.isSectionHeader, i.action });
    }
    return out;
}

class TooltipHostTest : public ::testing::Test
{
protected:
    // The card text for `c` after the pointer rested on it long enough for any delay.
    juce::String restOn(TooltipHost& host, juce::Component& c)
    {
        // Two calls are needed: the first starts the wait and the second, 2000 ms later, is past
        // the 850 ms delay and returns the card's text. The clock stays advanced for the next
        // step.
        auto& w = host.cardWindow();
        // The cast to a reference throws if the component is not a tooltip client, so a wrong
        // argument ends the test instead of passing as an empty tip.
        const auto tip = dynamic_cast<juce::TooltipClient&>(c).getTooltip();
        w.tipFor(c, tip, moment());
        now += 2000;
        return w.tipFor(c, tip, moment());
    }

    // The pointer leaves for a place without a tip.
    void leave(TooltipHost& host)
    {
        // Needed between two rests that should count as separate showings; without it the same
        // card would simply stay open.
        host.cardWindow().tipFor(face, {}, moment());
        now += 10;
    }

    // Reads `now` afresh on each call, so the clock has to be moved between calls for time to
    // pass.
    TooltipCardWindow::Moment moment() const { return { now, { 50, 50 }, false }; }

    // Declared before the face, because components need JUCE running while they are built and
    // destroyed. The hosts are locals of the tests and are gone before the face is.
    juce::ScopedJuceInitialiser_GUI gui;
    uitest::TemporaryHome home;
    Face face;
    juce::uint32 now = 500000;
};

} // namespace

TEST_F(TooltipHostTest, HostBuildsAnInvisibleCardWindowInsideTheOwner)
{
    TooltipHost host(face, 850);
    auto& w = host.cardWindow();
    EXPECT_EQ(w.getParentComponent(), &face);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isOpaque());
    // Both start as true, so the check passes only if the window really reports false. The window
    // lies inside the owner, and clicks must reach the controls beneath it.
    bool clicks = true, childClicks = true;
    w.getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks || childClicks);
    // The card window uses its own look, so a look-and-feel set on the editor does not restyle the
    // cards.
    EXPECT_EQ(&w.getLookAndFeel(), &w.look);
    EXPECT_EQ(w.policy.firstDelayMs, 850);
    EXPECT_TRUE(w.areTipsEnabled());
}

TEST_F(TooltipHostTest, FirstThreeFirstTimeCardsCarryTheOffHintCountedPerUser)
{
    {
        // This host is destroyed at the end of the block, so the one made below must learn the
        // count from outside it.
        TooltipHost host(face, 850);
        const auto expected = TooltipCardWindow::standardOffHint();
        EXPECT_EQ(expected, juce::String::fromUTF8("Turn tooltips off in the options menu (\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2)."));
        // Each control is new to the user and spends one hint: three cards use up the allowance,
        // and the fourth, equally new, gets none.
        for (auto* b : { &face.mix, &face.freeze, &face.width })
        {
            EXPECT_EQ(detail::partsOf(restOn(host, *b)).hint, expected) << b->getName();
            leave(host);
        }
        EXPECT_EQ(detail::partsOf(restOn(host, face.level)).hint, "");
        EXPECT_EQ(home.stored("tooltipsOffHintShown"), juce::String("3"));
    }

    Face other;
    TooltipHost second(other, 850);
    // Three allowed minus the three already counted leaves nothing for the new editor.
    EXPECT_EQ(second.cardWindow().hintsLeft, 0);
    EXPECT_EQ(detail::partsOf(restOn(second, other.mix)).hint, "") << "a new editor has no hints left";
}

TEST_F(TooltipHostTest, EmptyTooltipNeverMakesACardNorUsesAHint)
{
    TooltipHost host(face, 850);
    TipPanel silent;
    face.addAndMakeVisible(silent);
    EXPECT_EQ(restOn(host, silent), "");
    // All three hints are still there, so an empty tip is not counted as a showing.
    EXPECT_EQ(host.cardWindow().hintsLeft, 3);
}

TEST_F(TooltipHostTest, SeenTipShowsWithoutDetailAndLiveValuesReshapeInPlace)
{
    TooltipHost host(face, 850);
    auto& w = host.cardWindow();
    // Keeps the hint out of these cards, so that the comparison is about detail and body alone.
    w.hintsLeft = 0;

    const auto first = detail::partsOf(restOn(host, face.mix));
    EXPECT_EQ(first.title, "Mix");
    EXPECT_EQ(first.detail, "Double-click resets");
    leave(host);
    const auto again = detail::partsOf(restOn(host, face.mix));
    EXPECT_EQ(again.detail, "") << "seen before: no detail";
    EXPECT_EQ(again.body, first.body);

    // The body changes while the card shows, the title stays: same card, new text.
    w.hintsLeft = 3;
    int hintsUsed = 0;
    w.onHintShown = [&] { ++hintsUsed; };
    face.mix.setTooltip("Mix" + emDash + "now at 70 %. Double-click resets");
    // Far below the delay of 850 ms, so the new text can come only from the card that is already
    // open.
    now += 123;
    const auto live = detail::partsOf(w.tipFor(face.mix, face.mix.getTooltip(), moment()));
    EXPECT_EQ(live.body, juce::String("Now at 70 %."));
    EXPECT_EQ(live.detail, "") << "keeps the variant";
    EXPECT_EQ(hintsUsed, 0);
    EXPECT_EQ(w.hintsLeft, 3);

    // Without a title the whole text is the key: a new text is a new tip, the card closes.
    face.freeze.setTooltip("holds the repeats at 10 ms");
    leave(host);
    ASSERT_NE(restOn(host, face.freeze), "");
    face.freeze.setTooltip("holds the repeats at 20 ms");
    now += 123;
    EXPECT_EQ(w.tipFor(face.freeze, face.freeze.getTooltip(), moment()), "");
    EXPECT_FALSE(w.policy.showing);
}

TEST_F(TooltipHostTest, PressOnAControlHidesItsCardAndSilencesIt)
{
    TooltipHost host(face, 850);
    auto& w = host.cardWindow();
    ASSERT_NE(restOn(host, face.mix), "");
    w.touched(&face.mix, now);
    EXPECT_FALSE(w.policy.showing);
    // Even two more seconds of resting bring nothing back, because a press silences the control
    // rather than restarting its delay.
    EXPECT_EQ(restOn(host, face.mix), "") << "silent until the pointer leaves";
    leave(host);
    EXPECT_NE(restOn(host, face.mix), "");

    // Presses outside the owner are not ours.
    juce::TextButton elsewhere;
    // This button is not a child of the face, so the card opened just above must stay.
    w.touched(&elsewhere, now);
    EXPECT_TRUE(w.policy.showing);
}

TEST_F(TooltipHostTest, ShowTooltipsTurnsCardsOffInEveryEditorAndIsStored)
{
    Face otherFace;
    // Two hosts with separate owners, standing for two open editors that share one setting.
    TooltipHost a(face, 850), b(otherFace, 850);

    juce::PopupMenu menu;
    // With true the section has three entries: heading, tooltips and the update check.
    a.addOptionsSection(menu, true);
    const auto items = itemsOf(menu);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].header);
    EXPECT_EQ(items[0].text, "OPTIONS");
    EXPECT_EQ(items[1].text, "Show tooltips");
    EXPECT_TRUE(items[1].ticked);

    // The card is opened on the other host first, so that switching off through this menu has
    // something to close there.
    ASSERT_NE(restOn(b, otherFace.mix), "");
    items[1].action();
    EXPECT_FALSE(a.cardWindow().areTipsEnabled());
    EXPECT_FALSE(b.cardWindow().areTipsEnabled());
    EXPECT_FALSE(b.cardWindow().policy.showing) << "the open card closed";
    EXPECT_EQ(home.stored("showTooltips"), juce::String("0"));
    EXPECT_EQ(restOn(b, otherFace.freeze), "");

    // A new editor opens with cards off; the menu now offers them unticked.
    Face third;
    TooltipHost c(third, 850);
    EXPECT_FALSE(c.cardWindow().areTipsEnabled());
    juce::PopupMenu again;
    // Whether or not the update item is included, the tooltip item stays at index 1.
    c.addOptionsSection(again);
    EXPECT_FALSE(itemsOf(again)[1].ticked);
    itemsOf(again)[1].action();
    EXPECT_TRUE(a.cardWindow().areTipsEnabled() && b.cardWindow().areTipsEnabled() && c.cardWindow().areTipsEnabled());
    EXPECT_EQ(home.stored("showTooltips"), juce::String("1"));
}

TEST_F(TooltipHostTest, SwitchFollowsTheStateAndItsOwnTipShowsWhileCardsAreOff)
{
    TooltipHost host(face, 850);
    juce::TextButton tips("Tips");
    face.addAndMakeVisible(tips);
    tips.setBounds(900, 20, 60, 24);
    // Starts as true so that a call with false is noticeable.
    bool told = true;
    host.setSwitchButton(&tips, [&](bool on) { told = on; });
    EXPECT_TRUE(tips.getToggleState());
    EXPECT_EQ(tips.getTooltip(), juce::String::fromUTF8("Tooltips on \xe2\x80\x94 click to turn them off"));

    // The hint names the switch while it is visible.
    EXPECT_EQ(detail::partsOf(restOn(host, face.mix)).hint, "The Tips key turns these off.");
    leave(host);

    // One request must reach the button's state, its tip and the callback together, so that none
    // of them disagrees with the cards.
    host.cardWindow().onToggleRequest(false);
    EXPECT_FALSE(tips.getToggleState());
    EXPECT_FALSE(told);
    EXPECT_EQ(tips.getTooltip(), juce::String::fromUTF8("Tooltips off \xe2\x80\x94 click to turn them on"));
    EXPECT_EQ(restOn(host, face.freeze), "");
    // The exception keeps the explanation of how to turn cards back on within reach while the
    // others are off.
    EXPECT_NE(restOn(host, tips), "") << "the switch's own tip still shows";
}

TEST_F(TooltipHostTest, OptionsMenuItemsWriteTheirKeysAndCallBack)
{
    // Both are on the heap so they can be destroyed halfway through the test while the copied menu
    // items live on.
    auto owner = std::make_unique<Face>();
    auto host = std::make_unique<TooltipHost>(*owner, 850);

    juce::PopupMenu menu;
    std::vector<bool> reduced;
    int opened = 0;
    host->addOptionsSection(menu, true);
    host->addReduceEffectsOption(menu, [&](bool on) { reduced.push_back(on); });
    host->addShortcutsItem(menu, [&] { ++opened; });

    const auto items = itemsOf(menu);
    std::vector<juce::String> texts;
    for (const auto& i : items)
        texts.push_back(i.text + (i.ticked ? " [x]" : ""));
    // With nothing stored yet, tooltips and update checks default to on and reduced effects to
    // off. The shortcuts item is a command and carries no tick.
    EXPECT_EQ(texts, (std::vector<juce::String> { "OPTIONS", "Show tooltips [x]", "Check for updates [x]",
                                                  "Reduce visual effects",
                                                  juce::String::fromUTF8("Keyboard shortcuts\xe2\x80\xa6") }));

    // Items are addressed by position: 0 heading, 1 tooltips, 2 updates, 3 effects, 4 shortcuts.
    items[2].action();
    EXPECT_EQ(home.stored("checkForUpdates"), juce::String("0"));
    items[3].action();
    EXPECT_EQ(home.stored("reduceVisualEffects"), juce::String("1"));
    // The callback receives the new state, the same value that was just stored.
    EXPECT_EQ(reduced, std::vector<bool> { true });
    items[4].action();
    EXPECT_EQ(opened, 1);

    juce::PopupMenu withoutUpdates;
    host->addOptionsSection(withoutUpdates, false);
    EXPECT_EQ(itemsOf(withoutUpdates).size(), 2u);

    // After the editor closed, the items do nothing.
    host.reset();
    owner.reset();
    // The heading may have no action, and calling an empty std::function throws.
    for (const auto& i : items)
        if (i.action)
            i.action();
    // The tooltip item is first triggered after the host is gone, so its key must still be absent.
    // The effects key keeps its earlier 1, since a second toggle would have made it 0.
    EXPECT_EQ(home.stored("showTooltips"), std::nullopt);
    EXPECT_EQ(home.stored("reduceVisualEffects"), juce::String("1"));
    EXPECT_EQ(reduced.size(), 1u);
    EXPECT_EQ(opened, 1);
}

TEST_F(TooltipHostTest, UnwritableSettingsStillGiveCardsAndThreeHints)
{
    // A plain file where the configuration folder belongs makes it impossible to store settings
    // there; the host then has to run on its defaults.
    home.config.replaceWithText("not a folder");
    TooltipHost host(face, 850);
    EXPECT_TRUE(host.cardWindow().areTipsEnabled());
    EXPECT_EQ(host.cardWindow().hintsLeft, 3);
    EXPECT_EQ(detail::partsOf(restOn(host, face.mix)).hint, TooltipCardWindow::standardOffHint());
}

TEST_F(TooltipHostTest, HooksAnchorAvoidAndTint)
{
    TooltipHost host(face, 850);
    auto& w = host.cardWindow();

    juce::Slider slider;
    juce::Label label;
    TipPanel bigTip, smallTip;
    juce::Component panel; // covers the face: its children are what counts
    face.addAndMakeVisible(panel);
    panel.setBounds(face.getLocalBounds());
    panel.addAndMakeVisible(slider);
    panel.addAndMakeVisible(label);
    panel.addAndMakeVisible(bigTip);
    panel.addAndMakeVisible(smallTip);
    slider.setSliderStyle(juce::Slider::LinearVertical);
    // Without a text box the slider's whole bounds belong to its track, which keeps the expected
    // band easy to work out.
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setBounds(100, 300, 40, 100);
    label.setBounds(200, 300, 60, 20);
    // 600 x 300 is large enough to get the lower weight of 0.35 below, while the 20 x 20 lamp
    // counts in full.
    bigTip.setBounds(400, 300, 600, 300);
    bigTip.setTooltip("Stage" + emDash + "the repeats");
    smallTip.setBounds(300, 300, 20, 20);
    smallTip.setTooltip("Lamp");

    // The bounds passed in are those of the card's own control, which is left out of the result.
    const auto avoid = w.avoidOnFace(face.mix.getBounds());
    // Copied into pairs, which compare member by member, so the whole list is checked at once,
    // order included.
    std::vector<std::pair<juce::Rectangle<float>, float>> got;
    for (const auto& a : avoid)
        got.emplace_back(a.area, a.weight);
    // The slider's 100 x 300, 40 x 100 area grows by 20 at the top and bottom: y becomes 280 and
    // the height 140. The panel is replaced by its children, which follow the face's buttons.
    const std::vector<std::pair<juce::Rectangle<float>, float>> expected {
        { { 300, 100, 80, 24 }, 1.0f }, { { 500, 100, 80, 24 }, 1.0f }, { { 700, 100, 80, 24 }, 1.0f }, // not mix
        { { 100, 280, 40, 140 }, 1.0f }, // a slider with its value bands
        { { 200, 300, 60, 20 }, 1.0f },  { { 400, 300, 600, 300 }, 0.35f }, { { 300, 300, 20, 20 }, 1.0f },
    };
    EXPECT_EQ(got, expected);

    w.extraAvoids = [] { return std::vector<detail::Avoid> { { { 1, 2, 3, 4 }, 2.0f } }; };
    // Extra areas are appended after those found on the face. The empty rectangle excludes no
    // control.
    EXPECT_EQ(w.avoidOnFace({}).back().area, juce::Rectangle<float>(1, 2, 3, 4));

    // Anchor: the control under the pointer, or the one the card was made for.
    EXPECT_FALSE(w.anchorFor("x", { 120, 350 }).has_value()) << "a slider without a tip anchors nothing";
    slider.setTooltip("Time" + emDash + "delay time");
    auto anchor = w.anchorFor("x", { 120, 350 });
    ASSERT_TRUE(anchor.has_value());
    EXPECT_TRUE(anchor->isControl);
    // The same 20 pixels by which the slider's area grew above.
    EXPECT_FLOAT_EQ(anchor->valueBand, 20.0f);
    EXPECT_FALSE(w.anchorFor("x", { 5, 5 }).has_value()) << "nothing with a tip there";

    const auto card = restOn(host, face.level);
    ASSERT_NE(card, "");
    // The point is the one that found nothing before, so the button can come only from the card's
    // text, which leads back to the control it was made for.
    anchor = w.anchorFor(card, { 5, 5 });
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(anchor->bounds, face.level.getBounds());

    // Tint: the average colour of the face.
    face.removeChildComponent(&panel);
    face.colour = juce::Colour(0xff336699);
    face.mix.setVisible(false);
    face.freeze.setVisible(false);
    face.width.setVisible(false);
    face.level.setVisible(false);
    const auto tint = w.faceTint();
    ASSERT_TRUE(tint.has_value());
    EXPECT_NEAR(tint->getRed(), 0x33, 1);
    EXPECT_NEAR(tint->getGreen(), 0x66, 1);
    EXPECT_NEAR(tint->getBlue(), 0x99, 1);
}
