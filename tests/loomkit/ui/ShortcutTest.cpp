/*
 * Checks the shortcut list, which both documents keys and runs their actions, and the sheet that
 * displays it over a parent. The set tests work on plain rows: key texts built from key presses,
 * then dispatch through perform into a log. The sheet tests go through ShortcutSheet::show, which
 * fills the fixture's holder on the first call and reuses that sheet afterwards. They then read
 * its geometry, hand it key and mouse events directly, or render the parent into an image. A
 * recording look replaces the built-in drawing to show which hooks run and with what values.
 */
#include "loomkit/ui/ShortcutSheet.h"

#include <gtest/gtest.h>

using namespace loomkit::ui;
using juce::KeyPress;
using juce::ModifierKeys;

namespace
{

const auto cmd = ModifierKeys::commandModifier;
const auto shift = ModifierKeys::shiftModifier;

// Makes a single, undragged left press for a direct mouseDown call, so no window or real pointer
// is needed. The component is both receiver and originator, which puts `p` in its own coordinates.
juce::MouseEvent pressAt(juce::Component& c, juce::Point<float> p)
{
    const auto t = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, ModifierKeys(ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, 0, 0, &c, &c, t, p, t, 1, false };
}

// Five rows in three sections, and the tests rely on their order: 0 Undo, 1 Redo, 2 Fine steps, 3
// Listed only, 4 Keyboard shortcuts. The actions keep the bare log pointer, so the log must
// outlive the set and its copies.
ShortcutSet editorSet(std::vector<juce::String>* log = nullptr)
{
    // The inner lambda copies both pointers, so it stays valid after `note` is gone; `what` must
    // be a string literal for the same reason.
    const auto note = [log](const char* what) {
        return [log, what] {
            if (log != nullptr)
                log->push_back(what);
        };
    };
    ShortcutSet set;
    // The section is a running value: each add stamps the current one on its row, so it has to be
    // set before the rows it heads.
    set.section = "Edit";
    set.add(KeyPress('z', cmd, 'z'), "Undo", note("undo"));
    // Two keys share one row and one action. The text is given by hand here and names just the
    // first of them.
    set.add({ KeyPress('z', cmd | shift, 'Z'), KeyPress('y', cmd, 'y') }, "CTRL SHIFT Z", "Redo", note("redo"));
    set.section = "Gestures";
    // No key and no action: a mouse gesture that is listed but can never be performed.
    set.add({}, "SHIFT + wheel", "Fine steps", {});
    // A real key with an empty action, so a dispatcher that looked at the key alone would call an
    // empty function.
    set.add({ KeyPress('f', 0, 'f') }, "F", "Listed only", {});
    set.section = "Help";
    set.add(KeyPress('?', shift, '?'), "Keyboard shortcuts", note("sheet"));
    return set;
}

// A parent the sheet covers, painted white so the backdrop shows.
class Parent : public juce::Component
{
public:
    Parent() { setSize(800, 600); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::white); }
};

// Replaces the layout with round numbers and records what each paint hook receives, so the tests
// can compare values instead of pixels.
class RecordingLook : public ShortcutSheetLook
{
public:
    Layout layout(juce::Rectangle<int> area, const std::vector<ShortcutSet::Row>& rows) const override
    {
        ++layouts;
        Layout l;
        // For the 800 x 600 parent the card is 600 x 500 at 100, 50 and the viewport 580 x 480 at
        // 110, 60. Five rows give a list height of 5 * 30 + 30 = 180.
        l.card = area.reduced(100, 50);
        l.viewport = l.card.reduced(10);
        l.listWidth = 300;
        l.listHeight = static_cast<int>(rows.size()) * 30 + 30;
        // Row index -1 marks a section heading, which brings its own text and the flag for the
        // first heading.
        l.placed.push_back({ -1, "First", true, { 0, 0, 300, 30 }, 0 });
        for (size_t i = 0; i < rows.size(); ++i)
            l.placed.push_back({ static_cast<int>(i), {}, false, { 0, 30 + static_cast<int>(i) * 30, 300, 30 }, 90 });
        l.placed.push_back({ 99, {}, false, { 0, 0, 300, 30 }, 90 }); // no such row: skipped
        return l;
    }
    int scrollBarWidth() const override { return barWidth; }
    void paintSheet(juce::Graphics&, juce::Rectangle<int>, juce::Rectangle<int> card) override { sheetCards.push_back(card); }
    void paintSection(juce::Graphics&, juce::Rectangle<float>, const juce::String& title, bool first) override
    {
        // The star records the `first` flag, so one string checks both the title and the flag.
        sections.push_back(title + (first ? "*" : ""));
    }
    void paintRow(juce::Graphics&, juce::Rectangle<int>, int keysWidth, const ShortcutSet::Row& row) override
    {
        paintedRows.push_back(row.description + ":" + juce::String(keysWidth));
    }
    void paintOverList(juce::Graphics&, juce::Rectangle<int>, juce::Rectangle<int> visible, int, int height) override
    {
        overList.push_back(visible.toString() + " h" + juce::String(height));
    }
    void dressScrollBar(juce::ScrollBar& bar) override { bar.setColour(juce::ScrollBar::thumbColourId, juce::Colours::red); }

    // Zero means the look has no width of its own.
    int barWidth = 0;
    // Mutable because layout is const in the interface.
    mutable int layouts = 0;
    std::vector<juce::Rectangle<int>> sheetCards;
    std::vector<juce::String> sections, paintedRows, overList;
};

class ShortcutSheetTest : public ::testing::Test
{
protected:
    // Declared first so that JUCE is running before the components are built and shuts down after
    // they are destroyed. The holder comes last, so the sheet goes before its parent.
    juce::ScopedJuceInitialiser_GUI gui;
    Parent parent;
    std::unique_ptr<ShortcutSheet> holder;
};

} // namespace

TEST(ShortcutSet, KeyTextsNameModifiersOnceAndKeysInCapitals)
{
    struct Case
    {
        KeyPress key;
        const char* text;
    };
    // The name does not depend on the text character: 'a' with text 0 still reads A. Backspace and
    // Delete share one text.
    const Case cases[] = {
        { KeyPress('z', cmd, 'z'), "CTRL Z" }, // Command is Ctrl here
        { KeyPress('z', cmd | shift, 'Z'), "CTRL SHIFT Z" },
        { KeyPress('a', ModifierKeys::altModifier | ModifierKeys::ctrlModifier, 'a'), "CTRL ALT A" },
        { KeyPress('[', 0, '['), "[" },
        { KeyPress('?', shift, '?'), "SHIFT ?" },
        { KeyPress('a', 0, 0), "A" },
        { KeyPress(KeyPress::escapeKey), "ESC" },
        { KeyPress(KeyPress::returnKey), "ENTER" },
        { KeyPress(KeyPress::tabKey, shift, 0), "SHIFT TAB" },
        { KeyPress(KeyPress::spaceKey, 0, ' '), "SPACE" },
        { KeyPress(KeyPress::backspaceKey), "DELETE" },
        { KeyPress(KeyPress::deleteKey), "DELETE" },
        { KeyPress(KeyPress::upKey), "UP" },
        { KeyPress(KeyPress::downKey), "DOWN" },
        { KeyPress(KeyPress::leftKey, cmd, 0), "CTRL LEFT" },
        { KeyPress(KeyPress::rightKey), "RIGHT" },
        { KeyPress(KeyPress::F1Key, cmd, 0), "CTRL F1" }, // the modifier is not repeated by the description
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortcutSet::keyTextFor(c.key), c.text) << c.text;

    // Rows added without a text of their own must get the same wording from their key as
    // keyTextFor gives.
    const auto set = editorSet();
    EXPECT_EQ(set.rows[0].keyText, "CTRL Z");
    EXPECT_EQ(set.rows[0].section, "Edit");
    EXPECT_EQ(set.rows[2].section, "Gestures");
    EXPECT_EQ(set.rows[4].keyText, "SHIFT ?");
}

TEST(ShortcutSet, FirstRowWithAnActionAndAMatchingKeyRuns)
{
    std::vector<juce::String> log;
    const auto set = editorSet(&log);

    EXPECT_TRUE(set.perform(KeyPress('Z', cmd, 0))) << "upper-case key code, no text";
    EXPECT_TRUE(set.perform(KeyPress('z', cmd, 'z')));
    EXPECT_TRUE(set.perform(KeyPress('y', cmd, 'y')));
    EXPECT_TRUE(set.perform(KeyPress('Z', cmd | shift, 'Z')));
    EXPECT_FALSE(set.perform(KeyPress('z', 0, 'z'))) << "modifiers must match";
    EXPECT_FALSE(set.perform(KeyPress('f', 0, 'f'))) << "a listed key without an action";
    // Four presses ran an action and the two refused ones left no entry.
    EXPECT_EQ(log, (std::vector<juce::String> { "undo", "undo", "redo", "redo" }));

    // Copies carry the action.
    ShortcutSet::Row copy = set.rows[0];
    copy.action();
    EXPECT_EQ(log.back(), "undo");
}

TEST_F(ShortcutSheetTest, BuiltInLayoutCentresACardOfBoundedSize)
{
    ShortcutSet many;
    many.section = "A";
    for (int i = 0; i < 40; ++i)
        many.add({}, "X", "Row " + juce::String(i), {});

    ShortcutSheet::show(parent, holder, many, nullptr);
    ASSERT_NE(holder, nullptr);
    auto& sheet = *holder;
    EXPECT_EQ(sheet.getParentComponent(), &parent);
    EXPECT_EQ(sheet.getBounds(), parent.getLocalBounds());
    EXPECT_TRUE(sheet.isVisible());
    // Centred: (800 - 620) / 2 = 90 across and (600 - 480) / 2 = 60 down. The 40 rows would need
    // far more than 480, so the height limit applies.
    EXPECT_EQ(sheet.getCard(), juce::Rectangle<int>(90, 60, 620, 480)) << "620 wide, at most 0.8 x 600";
    // Insets of 22 at each side, 40 above and 32 below: 620 - 44 = 576 and 480 - 72 = 408.
    EXPECT_EQ(sheet.getViewport().getBounds(), juce::Rectangle<int>(112, 100, 576, 408));
    EXPECT_EQ(sheet.getList().getHeight(), 24 + 40 * 25 + 4);
    EXPECT_EQ(sheet.getList().getWidth(), 576 - 8 - 2);
    EXPECT_EQ(sheet.getList().keysWidth, 110) << "short keys: the narrowest column";
    EXPECT_EQ(sheet.getTitle(), "Keyboard shortcuts");
    EXPECT_TRUE(sheet.getWantsKeyboardFocus());

    // Few rows: the card shrinks to its content; nothing at all: never below 97.
    const auto set = editorSet();
    // The first heading takes 24, later ones 34 and each row 25, which makes 217 here and a card
    // 293 high.
    const auto content = 24 + 2 * 25 + 34 + 2 * 25 + 34 + 25;
    EXPECT_EQ(ShortcutSheet::contentHeight(set.rows), content);
    ShortcutSheet::show(parent, holder, set, nullptr);
    EXPECT_EQ(holder.get(), &sheet) << "one sheet, reused";
    EXPECT_EQ(sheet.getCard().getHeight(), content + 76);
    EXPECT_EQ(sheet.getList().rows.size(), set.rows.size()) << "rows copied again";

    ShortcutSheet::show(parent, holder, ShortcutSet(), nullptr);
    // With no rows the minimum height applies; (600 - 97) / 2 is rounded down to 251.
    EXPECT_EQ(sheet.getCard(), juce::Rectangle<int>(90, 251, 620, 97));

    // A narrow parent: the card is at least 340 - 60 wide.
    parent.setSize(200, 600);
    // No new show call is made: resizing the parent alone must lay the sheet out again.
    EXPECT_EQ(sheet.getBounds(), parent.getLocalBounds()) << "follows the parent's size";
    // 280 is wider than the 200 of the parent, so the card overhangs it rather than shrinking
    // further.
    EXPECT_EQ(sheet.getCard().getWidth(), 280);
}

TEST_F(ShortcutSheetTest, KeysColumnGrowsWithTheWidestKeyTextUpTo240)
{
    ShortcutSet set;
    set.add({}, "CTRL SHIFT ALT Z", "Long", {});
    // The width is measured from the text and so depends on the font; the test pins it between the
    // limits instead of to a number.
    const auto medium = ShortcutSheet::keysWidthFor(set.rows);
    EXPECT_GT(medium, 110);
    EXPECT_LT(medium, 240);
    set.add({}, "CTRL SHIFT ALT Z + drag with the mouse over the stage while holding", "Longer", {});
    EXPECT_EQ(ShortcutSheet::keysWidthFor(set.rows), 240);
}

TEST_F(ShortcutSheetTest, EscapeOrAClickOutsideTheCardCloses)
{
    int closed = 0;
    ShortcutSheet::show(parent, holder, editorSet(), nullptr);
    auto& sheet = *holder;
    sheet.onClose = [&] { ++closed; };

    // Returning false lets JUCE offer the key to the parent component, so Escape with a modifier
    // must not be consumed.
    EXPECT_FALSE(sheet.keyPressed(KeyPress(KeyPress::escapeKey, shift, 0))) << "left to the parent";
    EXPECT_FALSE(sheet.keyPressed(KeyPress('a', 0, 'a')));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.keyPressed(KeyPress(KeyPress::escapeKey)));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(closed, 1);

    // Showing again reuses the hidden sheet, so the reference stays valid and onClose stays set:
    // the count reaches 2 without assigning it again.
    ShortcutSheet::show(parent, holder, editorSet(), nullptr);
    sheet.mouseDown(pressAt(sheet, sheet.getCard().getCentre().toFloat()));
    EXPECT_TRUE(sheet.isVisible()) << "a press inside the card";
    sheet.mouseDown(pressAt(sheet, { 5.0f, 5.0f }));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(closed, 2);

    // onClose may release the sheet.
    ShortcutSheet::show(parent, holder, editorSet(), nullptr);
    // The callback destroys the sheet while its keyPressed is still running, so the closing path
    // must not touch a member afterwards. `sheet` dangles from then on, hence the check on the
    // holder.
    sheet.onClose = [&] { holder.reset(); };
    holder->keyPressed(KeyPress(KeyPress::escapeKey));
    EXPECT_EQ(holder, nullptr);
}

TEST_F(ShortcutSheetTest, BuiltInPaintingDrawsBackdropCardAndRows)
{
    ShortcutSheet::show(parent, holder, editorSet(), nullptr);
    const auto image = parent.createComponentSnapshot(parent.getLocalBounds());
    const auto card = holder->getCard();

    const auto backdrop = image.getPixelAt(5, 5);
    // 0x8c is 140 of 255, so white darkens to about 255 - 140 = 115.
    EXPECT_NEAR(backdrop.getRed(), 255 * (1.0 - 0x8c / 255.0), 3) << "white under 0x8c black";
    // Six pixels above the card's bottom edge lies below the viewport, where no row text can fall.
    const auto inside = image.getPixelAt(card.getCentreX(), card.getBottom() - 6);
    EXPECT_LT(inside.getBrightness(), 0.15f) << "dark card";

    // Key caps and descriptions leave bright pixels in the list.
    const auto list = holder->getViewport().getBounds();
    int bright = 0;
    for (int y = list.getY(); y < list.getBottom(); ++y)
        for (int x = list.getX(); x < list.getRight(); ++x)
            bright += image.getPixelAt(x, y).getBrightness() > 0.6f ? 1 : 0;
    EXPECT_GT(bright, 50);
}

TEST_F(ShortcutSheetTest, ALookLaysOutAndPaintsTheSheet)
{
    struct WideBars : juce::LookAndFeel_V4
    {
        int getDefaultScrollbarWidth() override { return 14; }
    } bars;
    // Set on the parent, from which the sheet inherits it, since a component without its own
    // look-and-feel asks its parents.
    parent.setLookAndFeel(&bars);

    auto look = std::make_shared<RecordingLook>();
    const auto set = editorSet();
    ShortcutSheet::show(parent, holder, set, look);
    auto& sheet = *holder;

    EXPECT_EQ(sheet.getCard(), juce::Rectangle<int>(100, 50, 600, 500));
    EXPECT_EQ(sheet.getViewport().getBounds(), juce::Rectangle<int>(110, 60, 580, 480));
    EXPECT_EQ(sheet.getList().getWidth(), 300);
    EXPECT_EQ(sheet.getList().getHeight(), 5 * 30 + 30);
    EXPECT_EQ(sheet.getViewport().getScrollBarThickness(), 14) << "0 hands the width back to the look-and-feel";
    EXPECT_EQ(sheet.getViewport().getVerticalScrollBar().findColour(juce::ScrollBar::thumbColourId),
              juce::Colours::red);

    parent.createComponentSnapshot(parent.getLocalBounds());
    EXPECT_EQ(look->sheetCards.size(), 1u);
    EXPECT_EQ(look->sections, std::vector<juce::String> { "First*" });
    // Each row gets the keys width of 90 from its layout entry, and the entry with index 99 leaves
    // no trace.
    EXPECT_EQ(look->paintedRows,
              (std::vector<juce::String> { "Undo:90", "Redo:90", "Fine steps:90", "Listed only:90", "Keyboard shortcuts:90" }));
    // The visible area starts at the viewport's 110, 60 and keeps its height of 480, but is only
    // as wide as the list's 300. The last number is the full list height.
    EXPECT_EQ(look->overList, std::vector<juce::String> { "110 60 300 480 h180" });

    // An empty look keeps the current one; a new look with a width of its own sets it.
    ShortcutSheet::show(parent, holder, set, nullptr);
    EXPECT_EQ(sheet.getCard(), juce::Rectangle<int>(100, 50, 600, 500));
    auto wide = std::make_shared<RecordingLook>();
    wide->barWidth = 12;
    ShortcutSheet::show(parent, holder, set, wide);
    EXPECT_EQ(sheet.getViewport().getScrollBarThickness(), 12);

    // `bars` is a local and dies before the fixture's parent, so the sheet is released and the
    // parent detached while it still exists.
    holder.reset();
    parent.setLookAndFeel(nullptr);
}
