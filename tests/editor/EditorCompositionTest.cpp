/*
 * Checks the editor as an assembled whole: its children and their stacking, the layout at several
 * sizes, when the background art is made, how open gestures end, and how a stored size or preset
 * is restored. The tests reopen the editor where a start from nothing matters, and any reference
 * into it has to be taken again afterwards. Time is supplied by hand where it decides the result,
 * through the animation step and the rebake clock. Some settings are written to a shared store and
 * put back at the end.
 */
#include "EditorTestSupport.h"

#include "family/art/Store.h"
#include "tests/support/DrainMessages.h"
#include "loomkit/ui/Settings.h"

namespace
{

using namespace editortest;
using stagetest::event;
using stagetest::left;
using stagetest::wheel;
using R = juce::Rectangle<int>;

class EditorComposition : public EditorFixture
{
};

// Looks at the state directly after opening, before any frame has run, which is why the stage's
// reveal is still 0.
TEST_F(EditorComposition, BuildsInOrderAndLightsTheFocusedEngine)
{
    EXPECT_EQ(editor->getWidth(), 1240);
    EXPECT_EQ(editor->getHeight(), 840);
    EXPECT_EQ(&editor->getLookAndFeel(), &editor->lookAndFeel);
    EXPECT_EQ(editor->getTitle(), "Tamrel Belvarine Delay");
    EXPECT_EQ(editor->getDescription(), "Dual-engine character delay with depth staging");
    EXPECT_TRUE(editor->ready);
    EXPECT_EQ(editor->revealState, 1);
    EXPECT_EQ(editor->revealParts, 3);
    EXPECT_FLOAT_EQ(editor->stage.reveal, 0.0f);
    EXPECT_GE(tamrel::family::art::Store::editorCount().load(), 1);

    // The glass top lies above the stage and takes no clicks.
    const int stageIndex = editor->getIndexOfChildComponent(&editor->stage);
    // A higher child index is drawn later, so it lies on top. Since the glass covers the stage, it
    // also has to let clicks through, both for itself and for its children.
    EXPECT_GT(editor->getIndexOfChildComponent(&editor->glassTop), stageIndex);
    bool clicks = true, childClicks = true;
    editor->glassTop.getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks || childClicks);
    ASSERT_NE(editor->tabs[0], nullptr);
    ASSERT_NE(editor->tabs[1], nullptr);
    EXPECT_GT(editor->getIndexOfChildComponent(editor->tabs[0].get()), stageIndex);

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 1240.0 / 840.0);
    EXPECT_EQ(constrainer->getMinimumWidth(), 1000);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1260);

    // Engine A (Tape by default or not): the light is A's machine light, set without a fade.
    EXPECT_EQ(editor->lightMix.current(), TessaronDelayAudioProcessorEditor::lightOf(raw("a_character")));
    // A duration of zero shows that the light was set outright and is not on its way from another
    // colour.
    EXPECT_FLOAT_EQ(editor->lightMix.durationMs, 0.0f);
}

TEST_F(EditorComposition, LaysOutThePartsAtEverySize)
{
    struct Case
    {
        int width, height;
        R stage, glass, tabA, tabB;
    };
    // At 1550 the scale is 1.25: tab A moves from x 20 to 25 and widens from 156 to 195. Other
    // values are rounded to whole pixels, so they may not scale exactly.
    const Case cases[] = {
        { 1240, 840, { 17, 57, 1206, 402 }, { 16, 56, 1208, 404 }, { 20, 480, 156, 24 }, { 180, 480, 180, 24 } },
        { 1550, 1050, { 21, 71, 1508, 502 }, { 20, 70, 1510, 505 }, { 25, 600, 195, 30 }, { 225, 600, 225, 30 } },
        { 1000, 680, { 14, 46, 973, 324 }, { 13, 45, 974, 326 }, { 16, 387, 126, 19 }, { 145, 387, 145, 19 } },
        { 1860, 1260, { 26, 86, 1809, 603 }, { 24, 84, 1812, 606 }, { 30, 720, 234, 36 }, { 270, 720, 270, 36 } },
    };
    for (const auto& c : cases)
    {
        editor->setSize(c.width, c.height);
        EXPECT_EQ(editor->stage.getBounds(), c.stage) << c.width;
        EXPECT_EQ(editor->glassTop.getBounds(), c.glass) << c.width;
        // The glass keeps the stage's rectangle in its own coordinates. At 1240 that is 17 - 16
        // and 57 - 56, so it starts at 1, 1.
        EXPECT_EQ(editor->glassTop.rect, c.stage - c.glass.getPosition()) << c.width;
        EXPECT_EQ(editor->tabs[0]->getBounds(), c.tabA) << c.width;
        EXPECT_EQ(editor->tabs[1]->getBounds(), c.tabB) << c.width;
        const float b = c.width / 1240.0f;
        EXPECT_FLOAT_EQ(editor->uiScale, b);
        EXPECT_FLOAT_EQ(editor->stage.textScale, b);
        EXPECT_FLOAT_EQ(editor->tabs[1]->scale, b);
        // Only the look-and-feel scale is limited. At a width of 1000 the layout uses about 0.81,
        // while this one stays at 1.
        EXPECT_FLOAT_EQ(editor->lookAndFeel.scale, juce::jlimit(1.0f, 1.6f, b));
        EXPECT_FLOAT_EQ(editor->glassTop.radius, 7.0f * b);
    }
}

TEST_F(EditorComposition, TheDeckIsRebakedAfterTheSizeSettles)
{
    juce::uint32 now = 1000;
    // The test owns the time, so the quiet periods below are exact and need no waiting. The lambda
    // reads the variable by reference, so a later change to it counts at once.
    editor->rebake.clock = [&] { return now; };
    // Sets the size and paints into an image of that size, because the bake is decided in paint()
    // and not on the resize.
    const auto paintAt = [&](int width) {
        editor->setSize(width, juce::roundToInt(width * 840.0 / 1240.0));
        juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g(image);
        editor->paint(g);
    };
    paintAt(1240);
    EXPECT_EQ(editor->rebake.baked, juce::Point<int>(1240, 840));

    // The first new size after a quiet time is baked at once.
    now = 1500;
    paintAt(1250);
    EXPECT_EQ(editor->rebake.baked.x, 1250);
    // While the size keeps changing the held deck is stretched and the bake waits.
    now = 1550;
    paintAt(1260);
    now = 1600;
    paintAt(1270);
    // 1260 and 1270 came 50 and 100 ms after the bake at 1250, so neither was baked. Only the
    // latest size is remembered as requested.
    EXPECT_EQ(editor->rebake.baked.x, 1250);
    EXPECT_EQ(editor->rebake.requested.x, 1270);
    EXPECT_TRUE(editor->rebake.isTimerRunning());
    EXPECT_EQ(editor->rebake.getTimerInterval(), 200);
    // 200 ms after the last change the timer lets the next paint fetch the final size.
    editor->rebake.timerCallback();
    now = 1800;
    paintAt(1270);
    EXPECT_EQ(editor->rebake.baked.x, 1270);

    // The same size at another scale is baked at once, and at once again on the way back.
    for (const float scale : { 2.0f, 1.0f })
    {
        now += 10;
        // The image is enlarged by the scale and the transform below matches it, as on a
        // high-density display. At 2 the width baked is 2540 although the editor is still 1270
        // wide.
        juce::Image image(juce::Image::ARGB, juce::roundToInt(1270 * scale), juce::roundToInt(editor->getHeight() * scale), true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        editor->paint(g);
        EXPECT_EQ(editor->rebake.baked, juce::Point<int>(juce::roundToInt(1270 * scale), juce::roundToInt(editor->getHeight() * scale)));
    }
}

TEST_F(EditorComposition, ArtForOneScaleWaitsForTheLoopAndIsDroppedWhenAPaintComesFirst)
{
    using tamrel::family::art::Store;
    auto& store = Store::get();
    // Turns the message loop in slices of 5 ms, up to 500 times, until the store is idle. Parked
    // jobs stay in the queue, so idle means that queued equals parked, not that queued is zero.
    // Running out of turns gives false.
    const auto workDone = [&store] {
        for (int i = 0; i < 500; ++i)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            const auto c = store.counts();
            if (c.inFlight == 0 && c.retries == 0 && c.needs == 0 && c.queued == c.parked)
                return true;
        }
        return false;
    };
    // The store outlives the editor, so a plain reopen would find its art ready. Pending work is
    // finished before trim(), so that no late job refills the store afterwards.
    const auto reopenCold = [&] {
        close();
        ASSERT_TRUE(workDone());
        store.trim();
        open();
    };

    for (const bool paintFirst : { true, false })
    {
        // Names the order under test in each failure message, as both rounds share the same
        // checks.
        SCOPED_TRACE(paintFirst ? "painted at 2x before the loop turns" : "the loop turns first");
        reopenCold();
        // Opening decodes the masters but makes nothing for a scale yet.
        EXPECT_TRUE(store.masterCache().find("beldeck|deck_x2").isValid());
        EXPECT_EQ(store.counts().queued, 0);
        EXPECT_TRUE(store.recentDeckKeys("beldeck").empty());
        EXPECT_TRUE(editor->stage.layersDirty);

        // The snapshot paints at twice the size before the loop has turned. The only deck made is
        // then 2480 by 1680, and no 1240 by 840 one is made beside it.
        if (paintFirst)
            (void) editor->createComponentSnapshot(editor->getLocalBounds(), true, 2.0f);
        ASSERT_TRUE(workDone());
        // Without a display's own scale the editor prepares at 1x, unless a paint has asked
        // for its own scale first.
        const auto expected = paintFirst ? std::vector<juce::String> { "beldeck|deck|2480x1680" }
                                         : std::vector<juce::String> { "beldeck|deck|1240x840" };
        EXPECT_EQ(store.recentDeckKeys("beldeck"), expected);
        EXPECT_FALSE(editor->stage.layersDirty);
    }
}

TEST_F(EditorComposition, ClosingMidGestureLeavesNoGestureOpen)
{
    // Each case opens a new editor, so the stage is looked up every time.
    const auto settle = [&] {
        for (int i = 0; i < 240; ++i)
            editor->stage.advance(12.5f);
    };
    // The wheel case has no button to release: its gesture is still open when the editor closes,
    // so closing has to end it just as it ends a drag.
    const std::vector<std::pair<const char*, std::function<void()>>> gestures {
        { "drag",
          [&] {
              auto& stage = editor->stage;
              const auto head = stage.lanes[0].headPos;
              stage.mouseDown(event(stage, head, left, 1000, head));
              stage.mouseDrag(event(stage, head + juce::Point<float>(20.0f, 10.0f), left, 1010, head));
          } },
        { "wheel",
          [&] {
              auto& stage = editor->stage;
              const auto head = stage.lanes[0].headPos;
              auto e = event(stage, head, 0, 5000);
              stage.mouseWheelMove(e, wheel(0.42f));
          } },
    };
    for (const auto& [name, start] : gestures)
    {
        // The previous case closed the editor, so the second one needs a new one. The events are
        // cleared after settling, so only this case's gesture is counted.
        if (editor == nullptr)
            open();
        settle();
        host->events.clear();
        start();
        EXPECT_GT(host->openGestures(), 0) << name;
        close();
        EXPECT_TRUE(host->balanced()) << name;
        EXPECT_EQ(host->openGestures(), 0) << name;
    }
    EXPECT_EQ(editor, nullptr);
}

TEST_F(EditorComposition, HidingMidDragEndsTheGesture)
{
    for (int i = 0; i < 240; ++i)
        editor->stage.advance(12.5f);
    const auto head = editor->stage.lanes[0].headPos;
    editor->stage.mouseDown(event(editor->stage, head, left, 1000, head));
    editor->stage.mouseDrag(event(editor->stage, head + juce::Point<float>(20.0f, 0.0f), left, 1010, head));
    ASSERT_GT(host->openGestures(), 0);
    // Made visible first so that the next call is a real change: JUCE reports visibility only when
    // it differs, and the drag is ended from that report.
    editor->setVisible(true);
    editor->setVisible(false);
    EXPECT_EQ(host->openGestures(), 0);
    EXPECT_TRUE(host->balanced());
}

TEST_F(EditorComposition, StoredSizeIsClampedAndFittedToTheDisplay)
{
    loomkit::ui::Settings settings;
    // The old editor is destroyed before the size is stored, so nothing it writes while closing
    // can replace the value under test.
    const auto reopenWith = [&](juce::Point<int> stored, std::optional<juce::Rectangle<int>> usable) {
        editor.reset();
        settings.setEditorSize("TessaronDelay", stored);
        open(false);
        // Without a window there is no display to fit to; the fit the restore makes on
        // screen is asked for here with the usable room given.
        if (usable)
        {
            auto& size = editor->editorSize;
            // The stored size is clamped to the editor's own limits first and then fitted to the
            // room. The room's bottom-right corner serves as its width and height because it
            // starts at 0, 0.
            size.requestSize(size.fitToSpace(size.clamped(stored), usable->getBottomRight()), false);
        }
    };

    // No display here: the stored size, clamped, with no notice.
    reopenWith({ 3000, 2000 }, std::nullopt);
    EXPECT_EQ(editor->getWidth(), 1860);
    EXPECT_EQ(editor->getHeight(), 1260);
    EXPECT_TRUE(editor->editorSize.notice.isEmpty());

    // A display with room for 1400 by 900 (after the margins).
    reopenWith({ 1860, 1260 }, juce::Rectangle<int>(0, 0, 1400, 900));
    // Height is the tighter limit here: at 1240 to 840, a height of 900 allows a width of only
    // about 1328.
    EXPECT_LE(editor->getWidth(), 1400);
    EXPECT_LE(editor->getHeight(), 900);
    EXPECT_GE(editor->getWidth(), 1000);
    EXPECT_EQ(editor->editorSize.notice, "Window fitted to this display");
    EXPECT_EQ(editor->stage.getBounds(), tsn::EditorLayout::at(editor->getWidth(), 0.0f).stage);

    // Smaller than the minimum: the minimum, and the notice says so.
    reopenWith({ 1240, 840 }, juce::Rectangle<int>(0, 0, 800, 600));
    // Clamping a size of 1 by 1 yields the minimum, so the test need not repeat its numbers. The
    // room of 800 by 600 is smaller, and the minimum wins.
    EXPECT_EQ(editor->getBounds().getBottomRight(), editor->editorSize.clamped({ 1, 1 }));
    EXPECT_EQ(editor->editorSize.notice, "Minimum window size exceeds this display");

    // Puts the base size back in the settings, so editors opened by later tests do not start at a
    // size from here.
    editor.reset();
    settings.setEditorSize("TessaronDelay", { 1240, 840 });
}

} // namespace

TEST_F(EditorComposition, PresetBoxShowsARecordedUserPresetByNameAndOpensUnderTheHeader)
{
    close();
    // Recorded while no editor exists, so the name must be picked up during opening. With -1 no
    // program belongs to it, hence a selected id of 0 together with a text.
    processor->shownPreset.showRestored(-1, "Night Drive");
    open();
    ASSERT_NE(editor->presetBox, nullptr);
    EXPECT_EQ(editor->presetBox->getSelectedId(), 0);
    EXPECT_EQ(editor->presetBox->getText(), "Night Drive");
    EXPECT_EQ(editor->userPresetMenu->shownName, "Night Drive");
    // The box is there but fully transparent: the header shows the name, while the box holds the
    // choice and opens the menu.
    EXPECT_EQ(editor->presetBox->getAlpha(), 0.0f);

    juce::PopupMenu shown;
    editor->presetBox->presentMenu = [&](juce::PopupMenu menu, juce::PopupMenu::Options, std::function<void(int)>)
    { shown = std::move(menu); };
    editor->openPresetMenu();
    // The menu holds more than the 45 programs, so user preset entries are in it as well.
    EXPECT_GT(shown.getNumItems(), 45);
    // The cap's bounds are relative to the header. Adding the header's position turns them into
    // the editor's coordinates, in which the box is placed.
    EXPECT_EQ(editor->presetBox->getBounds(), editor->header->presets()->getBounds() + editor->header->getPosition());

    // Choosing a program drops the name and loads the program.
    editor->presetBox->handleChoice(3);
    // The choice takes effect through a posted message, so the queue is emptied before the result
    // is read. Id 3 is program 2, as ids start at one.
    testsupport::drainMessages();
    EXPECT_EQ(processor->getCurrentProgram(), 2);
    EXPECT_TRUE(processor->shownPreset.read().userName.isEmpty());
    EXPECT_EQ(editor->header->getPresetName(), editor->presetBox->getText());
}
