/*
 * Exercises the controller sheet as an overlay on the editor, together with the MidiLearn engine
 * whose mappings, armed parameter and device it shows. The sheet tests change the engine, the fake
 * device backend, the display room or a control, then bring the sheet up to date and read its
 * state directly. Changes made behind the sheet's back become visible through timerCallback,
 * called by hand in place of the 100 ms timer. Clicks made with triggerClick are asynchronous, so
 * drainMessages has to run before their effects can be checked.
 */
#include "SheetTestSupport.h"

#include "loomkit/ui/FeelSlider.h"

using namespace sheettest;

namespace
{

using tamrel::midi::testing::LockHolder;

// A wheel notch leaves its gesture open for a while, unlike a drag, which ends with the mouse
// button. Opening the sheet over the knob must end it straight away, so the end is checked with no
// message draining in between. The knob sits inside a panel, so looking at the editor's direct
// children would not be enough to find it.
TEST_F(SheetFixture, OpeningEndsAPendingKnobGestureAndCoversTheEditor)
{
    controltest::HostRecorder host(processor);
    loomkit::ui::FeelSlider knob;
    knob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    knob.setBounds(10, 10, 60, 60);
    juce::Component panel; // the knob sits deeper in the tree
    panel.setBounds(0, 0, 200, 200);
    panel.addAndMakeVisible(knob);
    editor.addAndMakeVisible(panel);
    knob.bind(processor.parameters, "mix");

    controltest::Pointer wheel(knob);
    wheel.notch(+1);
    ASSERT_TRUE(knob.isWheelGestureOpen());
    ASSERT_EQ(host.count("begin mix"), 1);

    sheet->open();
    EXPECT_FALSE(knob.isWheelGestureOpen());
    EXPECT_EQ(host.count("end mix"), 1) << "the host sees the gesture end at once";
    EXPECT_FALSE(host.anyOpen());
    EXPECT_TRUE(host.faults.empty());

    EXPECT_EQ(sheet->getParentComponent(), &editor);
    EXPECT_EQ(sheet->getBounds(), editor.getLocalBounds());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isTimerRunning());
    EXPECT_EQ(sheet->getTimerInterval(), 100);
    EXPECT_TRUE(sheet->hasKeyboardFocus(true));
    // The panel and the knob are locals while the editor belongs to the fixture, so the panel is
    // detached before they go out of scope.
    editor.removeChildComponent(&panel);
}

// Covers the ways out of the sheet and what it does with keys meanwhile. The closed counter shows
// that onClose runs once for a press on the scrim and once for Escape, not on refused input.
TEST_F(SheetFixture, EscapeAndAPressOutsideThePanelCloseAndEveryKeyButTabIsConsumed)
{
    sheet->open();
    learn.arm("mix");
    int closed = 0;
    sheet->onClose = [&closed] { ++closed; };

    // Presses inside the panel (its empty title row) do nothing; on the scrim they close.
    click(sheet->panelArea.getTopLeft().toFloat() + juce::Point<float>(30.0f, 20.0f));
    EXPECT_TRUE(sheet->isVisible());
    // At the base size the panel starts at (180, 140). The earlier press at an offset of (30, 20)
    // landed on (210, 160), inside the 52 pixel title row, while (20, 20) lies outside the panel.
    click({ 20.0f, 20.0f });
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(learn.armedParameter.isEmpty()) << "closing stops learning";
    EXPECT_FALSE(sheet->isTimerRunning());
    EXPECT_TRUE(editor.hasKeyboardFocus(false));

    sheet->open();
    // These keys are consumed so that they do not reach the editor or the host behind the sheet.
    // Escape with Shift is among them: it is swallowed without closing, as the visibility check
    // after the loops confirms.
    for (const auto& k : { juce::KeyPress('z', juce::ModifierKeys::commandModifier, 'z'), juce::KeyPress('a'),
                           juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0) })
        EXPECT_TRUE(sheet->keyPressed(k)) << k.getTextDescription();
    EXPECT_TRUE(sheet->keyStateChanged(true));
    for (const auto& k : { juce::KeyPress(juce::KeyPress::tabKey),
                           juce::KeyPress(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0) })
        EXPECT_FALSE(sheet->keyPressed(k)) << "Tab is left to focus traversal";
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(key(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(closed, 2);

    // Escape inside an edit field closes too.
    map(mapping("mix", 20));
    sheet->open();
    sheet->selectParameter("mix");
    // A text editor handles keys itself while it has the focus, so Escape here takes another path
    // than the key sent to the sheet above. The messages are drained before the result is checked.
    sheet->ccField.grabKeyboardFocus();
    ASSERT_TRUE(sheet->ccField.hasKeyboardFocus(false));
    key(juce::KeyPress(juce::KeyPress::escapeKey));
    drainMessages();
    EXPECT_FALSE(sheet->isVisible());
}

// The refresh runs on the message thread, so it must not wait for the state lock. If it cannot get
// the lock it leaves the rows, the mapping cache and the shown device as they were, and the next
// pass picks up the changes.
TEST_F(SheetFixture, TheRefreshOnlyTriesTheStateLockAndCatchesUpOnTheNextPass)
{
    backend->plugIn("Pad", "pad-1");
    sheet->open();
    ASSERT_TRUE(sheet->mappingCache.empty());

    map(mapping("mix", 21));
    learn.chooseDevice("pad-1");
    {
        // The lock has to be held by another thread. A juce::CriticalSection is re-entrant, so a
        // lock taken on this thread would let the refresh in and the test would prove nothing.
        LockHolder busy(processor.stateLock);
        sheet->timerCallback(); // returns although another thread holds the lock
        EXPECT_TRUE(sheet->mappingCache.empty()) << "nothing changes while the lock is busy";
        EXPECT_FALSE(sheet->rows.front().mapped);
        EXPECT_TRUE(sheet->shownDevice.isEmpty());
    }
    sheet->timerCallback();
    ASSERT_EQ(sheet->mappingCache.size(), 1u);
    EXPECT_EQ(sheet->rows.front().id, "mix");
    EXPECT_TRUE(sheet->rows.front().mapped);
    EXPECT_EQ(sheet->shownDevice, "pad-1");
    // Word 0 is Off and word 1 is the first device, so choosing pad-1 turns the second word on and
    // Off goes dark.
    EXPECT_TRUE(sheet->deviceWords[1]->getToggleState());
    EXPECT_FALSE(sheet->deviceWords[0]->getToggleState());
}

// --- The parameter list ------------------------------------------------------------------

TEST_F(SheetFixture, SearchFiltersByNameOrIdIgnoringCase)
{
    sheet->open();
    const auto all = sheet->parameters.size();
    ASSERT_EQ(all, static_cast<size_t>(processor.getParameters().size()));

    // Each case pairs a search text with a predicate for the rows it should leave. Blank text,
    // even three spaces, filters nothing.
    struct Case
    {
        const char* search;
        std::function<bool(const ControllerSheet::ParameterRow&)> listed;
    };
    const Case cases[] = {
        { "", [](const auto&) { return true; } },
        { "   ", [](const auto&) { return true; } },
        { "FEEDBACK", [](const auto& r) { return r.name.containsIgnoreCase("feedback"); } },
        { "b_", [](const auto& r) { return r.id.startsWith("b_"); } }, // only the ids hold it
        { "nothing like it", [](const auto&) { return false; } },
    };
    for (const auto& c : cases)
    {
        sheet->searchField.setText(c.search, false);
        // setText with false sends no change notification, so the filter is run by hand.
        sheet->filterRows();
        size_t expected = 0;
        // The expected count comes from the unfiltered parameters, using the same predicate that
        // then checks the listed rows. Together the two checks catch both a missing row and a
        // wrong one.
        for (const auto& [id, name] : sheet->parameters)
            expected += c.listed({ id, name, false, {} }) ? 1 : 0;
        EXPECT_EQ(sheet->rows.size(), expected) << "search '" << c.search << "'";
        for (const auto& row : sheet->rows)
            EXPECT_TRUE(c.listed(row)) << c.search << ": " << row.id;
    }
    EXPECT_GT(all, 40u);
}

// Mapping mix before a_feedback makes the order of creation differ from the order by name, so the
// first two rows show that names decide within the mapped group.
TEST_F(SheetFixture, MappedRowsComeFirstThenByNameIgnoringCase)
{
    map(mapping("mix", 20));
    map(mapping("a_feedback", 21));
    sheet->open();
    ASSERT_GE(sheet->rows.size(), 3u);
    EXPECT_EQ(sheet->rows[0].id, "a_feedback"); // "A Feedback" before "Mix"
    EXPECT_EQ(sheet->rows[1].id, "mix");
    EXPECT_TRUE(sheet->rows[0].mapped && sheet->rows[1].mapped);
    // Starting at 3 makes the first comparison rows 2 and 3, both unmapped. Comparing rows 1 and 2
    // would cross from the mapped group to the unmapped one, where names may go backwards, as from
    // "Mix" to "A Time".
    for (size_t i = 3; i < sheet->rows.size(); ++i)
    {
        EXPECT_FALSE(sheet->rows[i].mapped);
        EXPECT_LE(sheet->rows[i - 1].name.compareIgnoreCase(sheet->rows[i].name), 0)
            << sheet->rows[i - 1].name << " / " << sheet->rows[i].name;
    }
    EXPECT_EQ(sheet->rows[0].mapping.cc, 21);
    EXPECT_EQ(sheet->rows[5].mapping, Mapping {}) << "an unmapped row carries the default mapping";
}

// The selection is kept by parameter id, not by row number. The fields show the range in percent
// with one decimal, so 0.25 appears as "25.0".
TEST_F(SheetFixture, SelectionSurvivesARebuildAndANewlyArmedParameterIsSelected)
{
    map(mapping("mix", 20, 3, 0.25f, 1.0f));
    sheet->open();
    sheet->selectParameter("mix");
    EXPECT_EQ(sheet->ccField.getText(), "20");
    EXPECT_EQ(sheet->channelField.getText(), "3");
    EXPECT_EQ(sheet->fromField.getText(), "25.0");
    EXPECT_EQ(sheet->toField.getText(), "100.0");
    EXPECT_TRUE(sheet->sevenBitWord.getToggleState());
    EXPECT_FALSE(sheet->fourteenBitWord.getToggleState());

    // This puts "A Time" ahead of "Mix" among the mapped rows, so mix moves from row 0 to row 1.
    // The list's selected row has to follow it.
    map(mapping("a_time", 22)); // the mappings change under the sheet
    sheet->timerCallback();
    EXPECT_EQ(sheet->selectedId, "mix");
    EXPECT_EQ(sheet->list.getSelectedRow(), rowIndex("mix"));
    EXPECT_TRUE(sheet->applyWord.isEnabled());

    learn.arm("b_time"); // as the editor's "Learn controller" would
    sheet->timerCallback();
    EXPECT_EQ(sheet->selectedId, "b_time");
    EXPECT_EQ(sheet->list.getSelectedRow(), rowIndex("b_time"));
    EXPECT_FALSE(sheet->applyWord.isEnabled()) << "an unmapped parameter has nothing to edit";

    // Armed for a parameter the search hides: nothing is selected.
    sheet->searchField.setText("mix", false);
    sheet->filterRows();
    // The search leaves a_pan without a row. The earlier selection must not linger, since the edit
    // block would then belong to a parameter other than the one being learned.
    learn.arm("a_pan");
    sheet->timerCallback();
    EXPECT_TRUE(sheet->selectedId.isEmpty());
    EXPECT_EQ(sheet->list.getSelectedRow(), -1);
}

// --- Layout ------------------------------------------------------------------------------

TEST_F(SheetFixture, BaseSizeLaysOutAsTheWorkedNumbers)
{
    sheet->open();
    EXPECT_EQ(sheet->look.scale, 1.0f);
    // The panel is centred in the 1240 x 840 editor: (1240 - 880) / 2 = 180 and (840 - 560) / 2 =
    // 140. The body starts 24 further in, at 204, and below the title row, at 140 + 52 = 192. Its
    // width is 880 - 2 * 24 = 832.
    EXPECT_EQ(sheet->panelArea, juce::Rectangle<int>(180, 140, 880, 560));
    EXPECT_EQ(sheet->titleArea.getHeight(), 52);
    EXPECT_EQ(sheet->bodyViewport.getBounds(), juce::Rectangle<int>(204, 192, 832, 500)); // inset 24
    EXPECT_TRUE(sheet->tableMode);
    EXPECT_EQ(sheet->dividerX, 575);
    EXPECT_EQ(sheet->searchField.getBounds(), juce::Rectangle<int>(0, 20, 539, 32));
    EXPECT_EQ(sheet->tableHeaderArea, juce::Rectangle<int>(0, 66, 539, 24));
    // The children of the body use its own coordinates. The table header ends at 66 + 24 = 90,
    // where the list begins, and eleven rows of 32 take it to 442, above the footer at 460. The
    // list is 12 wider than the search field and the header.
    EXPECT_EQ(sheet->list.getBounds(), juce::Rectangle<int>(0, 90, 551, 11 * 32));
    EXPECT_EQ(sheet->tableFooterArea, juce::Rectangle<int>(0, 460, 539, 40));
    // The columns run left to right without gaps after the name: CC at 203, channel at 203 + 60 =
    // 263, range at 263 + 44 = 307 and buttons at 307 + 92 = 399. Two buttons of 64 end at 527.
    EXPECT_EQ(sheet->columns, (tamrel::midi::SheetColumns { 14, 179, 203, 263, 307, 92, 399, 64, 64 }));
    EXPECT_EQ(sheet->inputHeaderArea.getX(), 600);
    EXPECT_EQ(sheet->inputHeaderArea.getWidth(), 232);
}

TEST_F(SheetFixture, SmallBodiesUseTheCompactLayoutAndTheScaleIsClamped)
{
    // The cases go below and above the usual window sizes, so the editor's size limits are lifted
    // first.
    editor.unlimited();
    sheet->open();

    struct Case
    {
        int w, h;
        float scale;
        bool table;
    };
    // The scale follows the window against 1240 x 840 within 0.75 to 2. A width of 930 gives
    // exactly 0.75, 560 would give about 0.45 and is held at 0.75, and 3000 x 2000 would give
    // about 2.38 and is held at 2. The table needs both enough width and enough height, so the
    // second and third cases each fail on one of them.
    const Case cases[] = {
        { 930, 630, 0.75f, true },  // the product's smallest scale still has room for the table
        { 560, 630, 0.75f, false }, // too narrow
        { 930, 380, 0.75f, false }, // too low
        { 400, 300, 0.75f, false }, // tiny: the scale stays at 0.75
        { 3000, 2000, 2.0f, true },
    };
    for (const auto& c : cases)
    {
        editor.setSize(c.w, c.h);
        EXPECT_EQ(sheet->getBounds(), editor.getLocalBounds());
        EXPECT_EQ(sheet->look.scale, c.scale) << c.w << " x " << c.h;
        EXPECT_EQ(sheet->tableMode, c.table) << c.w << " x " << c.h;
        // A negative dividerX marks the compact layout, which has no divider between two columns.
        EXPECT_EQ(sheet->dividerX < 0, !c.table);
    }

    editor.setSize(400, 300); // scale 0.75: r(6) = 4.5 rounds to 4
    EXPECT_EQ(sheet->bodyViewport.getScrollBarThickness(), 4);
    EXPECT_EQ(sheet->list.getRowHeight(), 24);

    // The compact column: sizes and input, the list of every row, the edit block below.
    editor.setSize(560, 630);
    EXPECT_TRUE(sheet->searchField.isVisible()) << "more than 8 parameters";
    // In the compact layout the list is as tall as all its rows, at 32 * 0.75 = 24 each, so it
    // does not scroll by itself. The surrounding viewport scrolls the whole body instead.
    EXPECT_EQ(sheet->list.getHeight(), static_cast<int>(sheet->rows.size()) * 24);
    EXPECT_GT(sheet->body->getHeight(), sheet->bodyViewport.getHeight()) << "the body scrolls";
    EXPECT_LT(sheet->body->getWidth(), sheet->bodyViewport.getWidth()) << "room for the scrollbar";
}

// Checks the order in which columns give way as the width shrinks. The positions must still join
// up in each case, so the sums at the end of the loop are checked for all widths, even where the
// name is held at its minimum.
TEST(SheetColumns, TheRangeGoesFirstThenTheButtonsNarrowAndTheNameKeepsForty)
{
    tamrel::midi::SheetLook look;
    struct Case
    {
        int width;
        int nameWidth, rangeWidth, buttons;
    };
    // Room for the name: width - 128 - 14 - 10 - 60 - 44 - 92 >= 120 keeps everything.
    const Case cases[] = {
        { 527, 179, 92, 64 }, // the base size
        { 468, 120, 92, 64 },
        { 467, 211, 0, 64 },  // the range goes
        { 375, 135, 0, 56 },  // then the buttons narrow
        { 100, 40, 0, 56 },   // never narrower than 40
    };
    for (const auto& c : cases)
    {
        const auto columns = tamrel::midi::SheetColumns::forWidth(c.width, look);
        EXPECT_EQ(columns.rangeWidth, c.rangeWidth) << c.width;
        EXPECT_EQ(columns.learnWidth, c.buttons) << c.width;
        EXPECT_EQ(columns.removeWidth, c.buttons) << c.width;
        EXPECT_EQ(columns.buttonsX, c.width - 2 * c.buttons) << c.width;
        EXPECT_EQ(columns.nameWidth, c.nameWidth) << c.width;
        EXPECT_EQ(columns.ccX + 60, columns.channelX);
        EXPECT_EQ(columns.channelX + 44, columns.rangeX);
        EXPECT_EQ(columns.rangeX + columns.rangeWidth, columns.buttonsX);
    }
}

// The mode row exists only for a switch. Without it Apply shares the resolution row; with it Apply
// moves down to the mode row, so selecting another parameter changes the layout as well as the
// enabled state.
TEST_F(SheetFixture, LearningHidesTheEditBlockAndASwitchGetsTheModeRow)
{
    map(mapping("mix", 20));
    map(mapping("freeze", 64));
    sheet->open();

    sheet->selectParameter("mix");
    EXPECT_FALSE(sheet->toggleWord.isEnabled()) << "toggles exist only for switches";
    EXPECT_TRUE(sheet->modeLabelArea.isEmpty());
    EXPECT_EQ(sheet->applyWord.getY(), sheet->resolutionLabelArea.getY());
    EXPECT_EQ(sheet->helpArea.getBottom() - sheet->editHeaderArea.getY(), 226 - 32) << "no help text";

    sheet->selectParameter("freeze");
    EXPECT_TRUE(sheet->toggleWord.isEnabled());
    EXPECT_FALSE(sheet->modeLabelArea.isEmpty());
    EXPECT_EQ(sheet->applyWord.getY(), sheet->modeLabelArea.getY());

    sheet->learnParameter("freeze");
    EXPECT_TRUE(sheet->editHeaderArea.isEmpty());
    EXPECT_TRUE(sheet->ccField.getBounds().isEmpty());
    // The engine is told directly, not through the sheet, so the edit block stays hidden until the
    // next refresh notices that nothing is armed.
    learn.cancelLearn();
    sheet->timerCallback();
    EXPECT_FALSE(sheet->editHeaderArea.isEmpty()) << "the block comes back when learning ends";
}

// --- Rows and actions ----------------------------------------------------------------------

TEST_F(SheetFixture, LearnListensOrWaitsAndReturnDeleteAndCancelWork)
{
    backend->plugIn("Pad", "pad-1");
    map(mapping("mix", 20));
    sheet->open();

    const int a = rowIndex("a_time");
    sheet->returnKeyPressed(a);
    EXPECT_EQ(learn.armedParameter, "a_time");
    EXPECT_EQ(sheet->selectedId, "a_time");
    auto* row = rowComponent("a_time");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->learning);
    EXPECT_TRUE(row->waiting) << "no device is on";
    EXPECT_EQ(row->learnWord.getButtonText(), "Waiting");
    // The prompt takes the width available and falls back to a shorter text when the full one does
    // not fit.
    EXPECT_EQ(row->prompt(1000), "Choose a device first");
    EXPECT_EQ(row->prompt(20), "Choose a device");
    // Cancel takes the place of Learn while the row is learning. The hidden Learn word still
    // carries the state text, which is why its button text can be checked.
    EXPECT_TRUE(row->cancelWord.isVisible());
    EXPECT_FALSE(row->learnWord.isVisible());

    sheet->deviceWords[1]->triggerClick();
    drainMessages(); // the word's click and the refresh it posts
    // The row component is looked up again, because refreshing the list may give the row another
    // component and the old pointer must not be relied on.
    row = rowComponent("a_time");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(sheet->shownDevice, "pad-1");
    EXPECT_EQ(row->learnWord.getButtonText(), "Listening");
    EXPECT_EQ(row->prompt(1000), "Move a control on your device");

    row->cancelWord.triggerClick();
    drainMessages();
    EXPECT_TRUE(learn.armedParameter.isEmpty());

    const auto before = learn.mappings();
    sheet->deleteKeyPressed(rowIndex("a_time")); // unmapped: nothing happens
    EXPECT_EQ(learn.mappings(), before);
    sheet->deleteKeyPressed(rowIndex("mix"));
    EXPECT_TRUE(learn.mappings().empty());
    EXPECT_EQ(learn.status, "Mapping removed");
    EXPECT_FALSE(sheet->rows.front().mapped);

    // Removing the mapping of the parameter being learned stops learning.
    map(mapping("mix", 20));
    // Without this rule the armed parameter would be mapped again by the next control that moves,
    // right after its mapping was removed.
    learn.arm("mix");
    sheet->removeParameterMapping("mix");
    EXPECT_TRUE(learn.armedParameter.isEmpty());
}

// Row text leaves out a needless decimal, so 0.5 gives "50" and 0.125 gives "12.5", unlike the
// edit fields with their fixed decimal. The three mapped rows sort as A Time, B Time and Freeze,
// which makes row 2 the last mapped one and row 3 the first unmapped one.
TEST_F(SheetFixture, RowsShowControllerChannelAndRange)
{
    map(mapping("a_time", 1, 0, 0.25f, 1.0f, true));
    map(mapping("b_time", 5, 7, 1.0f, 0.0f));
    map(mapping("freeze", 64, 0, 0.0f, 1.0f, false, true));
    sheet->open();

    EXPECT_EQ(ControllerSheet::Row::percent(0.5f), "50");
    EXPECT_EQ(ControllerSheet::Row::percent(0.125f), "12.5");
    EXPECT_EQ(ControllerSheet::Row::percent(0.0f), "0");

    auto* fine = rowComponent("a_time");
    ASSERT_NE(fine, nullptr);
    // The fine half of a 14-bit pair sits 32 controllers above the coarse half: 1 + 32 = 33. That
    // is also why 14-bit mappings are limited to CC 0 to 31.
    EXPECT_TRUE(fine->getTooltip().contains("14-bit: CC 1 coarse with CC 33 fine; select to edit"));
    auto* unmapped = rowComponent(sheet->rows[3].id);
    ASSERT_NE(unmapped, nullptr);
    EXPECT_TRUE(unmapped->getTooltip().endsWith("choose Learn, then move a hardware control"));
    EXPECT_FALSE(unmapped->removeWord.isEnabled());

    // Only the last mapped row, above the first unmapped one, draws the divider.
    int dividers = 0;
    for (const auto& id : { "a_time", "b_time", "freeze" })
        dividers += rowComponent(id)->divider ? 1 : 0;
    EXPECT_EQ(dividers, 1);
    EXPECT_TRUE(rowComponent(sheet->rows[2].id)->divider);
}

// Apply checks the fields in a fixed order and reports the first failure: numbers present, whole
// CC and channel, usable CC, channel range, then value range. Nothing is stored until all of them
// pass.
TEST_F(SheetFixture, ApplyRefusesWhatItCannotStoreWithTheFirstFailedCheck)
{
    map(mapping("mix", 20, 0, 0.0f, 1.0f));
    sheet->open();
    sheet->selectParameter("mix");

    // The literals are split after each \x93 because a hex escape takes in all hex digits that
    // follow. Joined up, the digits of 31, 101 and 127 would become part of the escape.
    const auto notUsable = juce::String::fromUTF8(
        "Not a usable CC. 14-bit needs 0\xe2\x80\x93" "31;\n6, 38, 96\xe2\x80\x93" "101 and 120\xe2\x80\x93" "127 are reserved.");
    struct Case
    {
        const char *cc, *channel, *from, *to;
        bool fourteen;
        juce::String note;
    };
    // Some rows separate neighbouring checks. "20." counts as a number but not as a whole one, 40
    // is usable in 7-bit but not in 14-bit, and CC 120 with channel 17 breaks two rules, of which
    // the CC is reported. A range from 100.5 down to 0 fails for its size, not its direction.
    const Case cases[] = {
        { "", "0", "0", "100", false, "Enter a number in each field." },
        { "20", "0", "0", "1..2", false, "Enter a number in each field." },
        { "20", "0", ".", "100", false, "Enter a number in each field." },
        { "20.", "0", "0", "100", false, "CC and channel must be whole numbers." },
        { "38", "0", "0", "100", false, notUsable },
        { "40", "0", "0", "100", true, notUsable },
        { "120", "17", "0", "100", false, notUsable },
        { "20", "17", "0", "100", false, "Channel must be 0 to 16." },
        { "20", "99", "0", "100", false, "Channel must be 0 to 16." },
        { "20", "0", "0", "150", false, "Range must be 0 to 100 %." },
        { "20", "0", "100.5", "0", false, "Range must be 0 to 100 %." },
    };
    const auto before = learn.mappings();
    for (const auto& c : cases)
    {
        sheet->ccField.setText(c.cc, false);
        sheet->channelField.setText(c.channel, false);
        sheet->fromField.setText(c.from, false);
        sheet->toField.setText(c.to, false);
        sheet->fourteenBitWord.setToggleState(c.fourteen, juce::dontSendNotification);
        sheet->applyWord.triggerClick();
        drainMessages();
        EXPECT_EQ(sheet->editNote, c.note) << c.cc << " " << c.channel << " " << c.from << " " << c.to;
        EXPECT_EQ(sheet->mappingHelpText(), c.note);
        EXPECT_EQ(learn.mappings(), before) << "a refused Apply changes nothing";
    }

    sheet->fourteenBitWord.setToggleState(true, juce::dontSendNotification);
    sheet->ccField.setText("7", false);
    EXPECT_EQ(sheet->fineNoteText(), "fine: CC 39");
    sheet->ccField.setText("", false);
    EXPECT_EQ(sheet->fineNoteText(), "");
    sheet->fourteenBitWord.setToggleState(false, juce::dontSendNotification);
    sheet->ccField.setText("7", false);
    EXPECT_EQ(sheet->fineNoteText(), "") << "7-bit has no fine half";

    // Return in a field applies too; a good edit is stored at the end of the order.
    map(mapping("a_time", 30));
    sheet->timerCallback();
    sheet->selectParameter("mix");
    sheet->ccField.setText("21", false);
    sheet->channelField.setText("2", false);
    sheet->fromField.setText("10", false);
    sheet->toField.setText("90.5", false);
    sheet->fourteenBitWord.setToggleState(true, juce::dontSendNotification);
    sheet->ccField.grabKeyboardFocus();
    key(juce::KeyPress(juce::KeyPress::returnKey));
    drainMessages();
    EXPECT_EQ(sheet->editNote, "Mapping updated.");
    const auto after = learn.mappings();
    ASSERT_EQ(after.size(), 2u);
    // The percentages are stored as fractions, 10 as 0.1 and 90.5 as 0.905. The fine controller is
    // 21 + 32 = 53.
    EXPECT_EQ(after.back(), mapping("mix", 21, 2, 0.1f, 0.905f, true));
    EXPECT_EQ(sheet->fineNoteText(), "fine: CC 53");

    // Apply on a parameter without a mapping does nothing at all.
    sheet->selectParameter("b_time");
    sheet->editNote.clear();
    // Called directly because the Apply word is disabled for an unmapped parameter. The method has
    // to hold on its own, leaving both the note and the mappings alone.
    sheet->applyEdit();
    EXPECT_TRUE(sheet->editNote.isEmpty());
    EXPECT_EQ(learn.mappings(), after);
}

// Toggle excludes 14-bit and makes the range meaningless, so choosing it changes several controls
// at once. The mapping starts as 14-bit with a range of 0.2 to 0.8 to show which part is given up
// and which is kept.
TEST_F(SheetFixture, ToggleModeForcesSevenBitDisablesTheRangeAndMovesFocusToClose)
{
    map(mapping("freeze", 10, 0, 0.2f, 0.8f, true));
    sheet->open();
    sheet->selectParameter("freeze");
    ASSERT_TRUE(sheet->toggleWord.isEnabled());
    EXPECT_TRUE(sheet->fourteenBitWord.getToggleState());
    EXPECT_EQ(sheet->fineNoteText(), "fine: CC 42");

    // The focus is put on a field that toggle mode is about to disable. It has to move somewhere
    // usable, or the keyboard would be left without a target in the sheet.
    sheet->fromField.grabKeyboardFocus();
    ASSERT_TRUE(sheet->fromField.hasKeyboardFocus(false));
    sheet->toggleWord.triggerClick();
    drainMessages();
    EXPECT_TRUE(sheet->toggleWord.getToggleState());
    EXPECT_FALSE(sheet->fourteenBitWord.getToggleState());
    EXPECT_TRUE(sheet->sevenBitWord.getToggleState());
    EXPECT_FALSE(sheet->followWord.getToggleState());
    EXPECT_FALSE(sheet->fourteenBitWord.isEnabled());
    EXPECT_FALSE(sheet->fromField.isEnabled());
    EXPECT_FALSE(sheet->toField.isEnabled());
    EXPECT_TRUE(sheet->closeWord.hasKeyboardFocus(false));
    EXPECT_TRUE(sheet->mappingHelpText().startsWith("Toggle switches Off/On once per press"));
    EXPECT_TRUE(sheet->fineNoteText().isEmpty());

    // From and To may hold anything in toggle mode; the range survives.
    sheet->fromField.setText("", false);
    // An empty From would be refused in follow mode. Here the range fields are not read, so the
    // stored 0.2 and 0.8 are carried over while the 14-bit flag is dropped.
    sheet->applyEdit();
    EXPECT_EQ(sheet->editNote, "Mapping updated.");
    EXPECT_EQ(learn.mappings().back(), mapping("freeze", 10, 0, 0.2f, 0.8f, false, true));

    // Going back to follow mode enables the range and the 14-bit choice again, but has not been
    // applied, so the engine still holds the toggle mapping.
    sheet->followWord.triggerClick();
    drainMessages();
    EXPECT_FALSE(sheet->toggleWord.getToggleState());
    EXPECT_TRUE(sheet->fromField.isEnabled());
    EXPECT_TRUE(sheet->fourteenBitWord.isEnabled());
}

// Clear is shown only while a default is stored, so saving makes it appear and clearing hides it
// again. Both notices are also what the status line or the sheet reports to the user.
TEST_F(SheetFixture, SaveAndClearTheDefaultShowTheirNotices)
{
    map(mapping("mix", 20));
    sheet->open();
    EXPECT_FALSE(sheet->clearDefaultWord.isVisible());
    EXPECT_TRUE(sheet->saveDefaultWord.isEnabled());

    sheet->saveDefaultWord.triggerClick();
    drainMessages();
    EXPECT_EQ(sheet->notice, "Saved as the default for new instances.");
    EXPECT_TRUE(sheet->defaultStored);
    EXPECT_TRUE(sheet->clearDefaultWord.isVisible());
    EXPECT_EQ(sheet->statusLine().text, "Saved as the default for new instances.");

    // Clear vanishes as a result of its own click. It is given the focus first, so the check below
    // shows that the focus passes to Close and is not lost with it.
    sheet->clearDefaultWord.grabKeyboardFocus();
    sheet->clearDefaultWord.triggerClick();
    drainMessages();
    EXPECT_EQ(sheet->notice, "New instances start with nothing mapped.");
    EXPECT_FALSE(sheet->defaultStored);
    EXPECT_FALSE(sheet->clearDefaultWord.isVisible());
    EXPECT_TRUE(sheet->closeWord.hasKeyboardFocus(false));
}

// --- Devices -------------------------------------------------------------------------------

TEST_F(SheetFixture, DeviceWordsFollowDevicesComingAndGoingWhileOpen)
{
    backend->plugIn("Pad", "pad-1");
    backend->plugIn("Pad", "pad-2"); // same name, told apart by identifier
    sheet->open();
    const auto words = [this]
    {
        juce::StringArray texts;
        for (auto& w : sheet->deviceWords)
            texts.add(w->getButtonText() + "=" + w->getProperties()[ControllerSheet::deviceProperty].toString());
        return texts.joinIntoString(",");
    };
    EXPECT_EQ(words(), "Off=,Pad=pad-1,Pad=pad-2");
    EXPECT_TRUE(sheet->deviceWords[0]->getToggleState()) << "no device chosen: Off is on";
    EXPECT_TRUE(sheet->deviceNoteArea.isEmpty());

    // The engine's watch and pump, driven by hand as the timers would.
    const auto devicesChange = [this]
    {
        learn.getPump()->watch->poll();
        learn.getPump()->timerCallback();
        sheet->timerCallback();
    };

    // This raw pointer is kept only to compare addresses. Reusing the word of a device that is
    // still listed is what lets it keep its focus and state when another device arrives.
    auto* second = sheet->deviceWords[2].get();
    backend->plugIn("Keys", "keys-1");
    devicesChange();
    EXPECT_EQ(words(), "Off=,Pad=pad-1,Pad=pad-2,Keys=keys-1");
    EXPECT_EQ(sheet->deviceWords[2].get(), second) << "a listed device keeps its word";

    sheet->deviceWords[3]->triggerClick();
    drainMessages();
    EXPECT_EQ(sheet->shownDevice, "keys-1");
    EXPECT_TRUE(backend->isOpen("keys-1"));
    EXPECT_TRUE(sheet->deviceWords[3]->getToggleState());

    // The focused word's device goes: the focus moves to Off first.
    sheet->deviceWords[2]->grabKeyboardFocus();
    ASSERT_TRUE(sheet->deviceWords[2]->hasKeyboardFocus(false));
    backend->unplug("pad-2");
    devicesChange();
    EXPECT_EQ(words(), "Off=,Pad=pad-1,Keys=keys-1");
    EXPECT_TRUE(sheet->deviceWords[0]->hasKeyboardFocus(false));

    backend->unplugAll();
    devicesChange();
    EXPECT_EQ(words(), "Off=");
    EXPECT_FALSE(sheet->deviceNoteArea.isEmpty()) << "No MIDI device connected.";
    // The chosen keys-1 went with the rest. The engine keeps it as the choice and reports it
    // missing, which is what lets it reopen after the rescan below.
    EXPECT_EQ(learn.status, "Device unavailable: choose a device or rescan");

    backend->plugIn("Keys", "keys-1"); // back again: Rescan finds it and the input reopens
    // devicesChange is not called here, so nothing has polled the backend since the device came
    // back. Rescan alone has to find it.
    sheet->rescanWord.triggerClick();
    drainMessages();
    EXPECT_EQ(words(), "Off=,Keys=keys-1");
    EXPECT_TRUE(backend->isOpen("keys-1"));
    EXPECT_TRUE(sheet->deviceWords[1]->getToggleState());
}

// --- Window sizes ------------------------------------------------------------------------

juce::String offered(const ControllerSheet& sheet)
{
    // Lists the offered percentages in order and marks the active one with an asterisk, as in
    // "100* 125 135 150", so one comparison covers both the choice and the state.
    juce::StringArray words;
    for (const auto& [p, word] : sheet.sizeWords)
        words.add(juce::String(p) + (word->getToggleState() ? "*" : ""));
    return words.joinIntoString(" ");
}

// A size is offered when the editor's limits leave it unchanged and the display has room for it.
// It is marked as current only when the window matches it exactly.
TEST_F(SheetFixture, WindowSizesOfferWhatTheLimitsAndTheDisplayAllow)
{
    // The percentage applies to both sides: 1240 * 1.35 = 1674 and 840 * 1.35 = 1134. For halves,
    // 2.5 and 1.5 both become 2, the even neighbour.
    EXPECT_EQ(ControllerSheet::sizeOfPercent({ 1240, 840 }, 135), juce::Point<int>(1674, 1134));
    EXPECT_EQ(ControllerSheet::sizeOfPercent({ 1240, 840 }, 75), juce::Point<int>(930, 630));
    EXPECT_EQ(ControllerSheet::sizeOfPercent({ 1250, 850 }, 50), juce::Point<int>(625, 425));
    EXPECT_EQ(ControllerSheet::sizeOfPercent({ 5, 3 }, 50), juce::Point<int>(2, 2)) << "halves to even";

    // With no display information there is nothing to restrict the list, so the result equals that
    // of a very large display.
    size.displays = [] { return std::vector<loomkit::ui::detail::DisplayArea> {}; };
    sheet->open();
    EXPECT_EQ(offered(*sheet), "100* 125 135 150") << "75 and 160 clamp to other sizes";

    displayRoom(4000, 3000);
    sheet->timerCallback();
    EXPECT_EQ(offered(*sheet), "100* 125 135 150");

    editor.setSize(1550, 1050);
    EXPECT_EQ(offered(*sheet), "100 125* 135 150");
    editor.setSize(1548, 1049);
    EXPECT_EQ(offered(*sheet), "100 125 135 150") << "125 % needs exactly 1550 x 1050";

    editor.setSize(1240, 840);
    // 125 % needs 1550 x 1050, more than the room of 1440 x 900, so 100 % is the one size left.
    // Choosing the size already in use must change nothing and leave no note.
    displayRoom(1440, 900);
    sheet->timerCallback();
    EXPECT_EQ(offered(*sheet), "100*");
    sheet->sizeWords[0].second->triggerClick();
    drainMessages();
    EXPECT_EQ(sheet->sizeNote, "");
    EXPECT_EQ(editor.getWidth(), 1240);
}

// The size words can be rebuilt when the display room changes, so the focus is followed by
// percentage. 150 % needs 1860 x 1260: it fits into 1900 x 1300 but not into 1700 x 1200, where
// 135 % with 1674 x 1134 still does.
TEST_F(SheetFixture, ChoosingASizeFitsItToTheDisplayAndFocusSurvivesRebuilds)
{
    map(mapping("mix", 20)); // Save as default is on offer
    displayRoom(4000, 3000);
    sheet->open();
    ASSERT_EQ(offered(*sheet), "100* 125 135 150");

    auto& word150 = *sheet->sizeWords.back().second;
    word150.grabKeyboardFocus();
    displayRoom(1900, 1300); // still room for 150
    sheet->timerCallback();
    EXPECT_EQ(offered(*sheet), "100* 125 135 150");
    // The word is fetched again from sizeWords instead of using word150, since a refresh may have
    // replaced it.
    EXPECT_TRUE(sheet->sizeWords.back().second->hasKeyboardFocus(false));

    displayRoom(1700, 1200); // 150 goes
    sheet->timerCallback();
    EXPECT_EQ(offered(*sheet), "100* 125 135");
    // The focused size is no longer offered, so the focus moves on to Save as default. That word
    // can take it because a mapping exists.
    EXPECT_TRUE(sheet->saveDefaultWord.hasKeyboardFocus(false));

    displayRoom(4000, 3000);
    sheet->timerCallback();
    ASSERT_EQ(offered(*sheet), "100* 125 135 150");
    sheet->sizeWords[1].second->triggerClick(); // 125
    drainMessages();
    EXPECT_EQ(editor.getBounds().getWidth(), 1550);
    EXPECT_EQ(editor.getHeight(), 1050);
    EXPECT_EQ(offered(*sheet), "100 125* 135 150");
    EXPECT_EQ(sheet->getBounds(), editor.getLocalBounds());
    EXPECT_EQ(sheet->sizeNote, "");

    // 150 on a display with room for 1600 x 1000 only: fitted, and the note says so.
    displayRoom(1600, 1000);
    // Called directly with no refresh after the room changed, as when a display shrinks between
    // showing a size and choosing it. The sheet must use the current room and not trust the
    // earlier offer.
    sheet->chooseSize(150);
    drainMessages();
    EXPECT_LE(editor.getWidth(), 1600);
    EXPECT_LE(editor.getHeight(), 1000);
    EXPECT_EQ(sheet->sizeNote, "Window fitted to this display");
    EXPECT_FALSE(sheet->sizeNoteArea.isEmpty());
}

TEST_F(SheetFixture, DestroyingAnOpenSheetStopsLearning)
{
    sheet->open();
    learn.arm("mix");
    // The sheet is destroyed while open, without being closed first. The engine outlives it, so a
    // parameter left armed would go on waiting for a control with no sheet to show or cancel it.
    sheet.reset();
    EXPECT_TRUE(learn.armedParameter.isEmpty());
}

} // namespace
