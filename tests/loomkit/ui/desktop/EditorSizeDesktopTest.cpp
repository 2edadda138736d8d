/*
 * Checks how the size model fits, stores and requests editor sizes while the editor sits in a real
 * desktop window. The model's timer runs on the pumped message loop, so saving, watching the
 * display and giving up on a host happen only while a test pumps. Stored sizes are read back from
 * the settings, apart from what the model reports.
 */
#include "loomkit/ui/EditorSize.h"

#include "DesktopWindow.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using loomkit::ui::EditorSize;
using Size = juce::Point<int>;

namespace
{

using uitest::heightKey;
using uitest::widthKey;

class EditorSizeDesktopTest : public ::testing::Test
{
protected:
    Size editorSize() const { return { editor.getWidth(), editor.getHeight() }; }

    // Empty as long as no size has been written, which is how the tests show that a size was not
    // saved.
    std::optional<Size> storedSize() const { return home.storedEditorSize(); }

    // The order matters: the editor refers to the processor, so the processor must be built before
    // it and outlive it.
    uitest::TemporaryHome home;
    uitest::StubProcessor processor;
    uitest::SizedEditor editor { processor };
};

} // namespace

TEST_F(EditorSizeDesktopTest, TheDisplayIsThere)
{
    // The sizes expected below are worked out for a 1920x1080 display, so a wrong setup shows up
    // here first.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(display, nullptr) << "run under xvfb-run -a -s \"-screen 0 1920x1080x24\"";
    EXPECT_EQ(display->totalArea, juce::Rectangle<int>(0, 0, 1920, 1080));
}

TEST_F(EditorSizeDesktopTest, StoredSizeLargerThanTheDisplayOpensFittedAndStaysStored)
{
    // Must be written before restore(), which reads it.
    home.write({ { widthKey, "1860" }, { heightKey, "1260" } });
    uitest::DesktopWindow host(editor);
    EditorSize model(editor, "TessaronDelay", { 1240, 840 });
    model.restore();

    const auto space = model.availableSpace();
    ASSERT_TRUE(space.has_value());
    // That is 1888x1016. Height is the limit: at 1016 the 1240:840 shape gives a width of about
    // 1500, well inside 1888.
    EXPECT_EQ(*space, Size(1920 - 32, 1080 - 64));
    EXPECT_EQ(editorSize().y, 1016);
    EXPECT_NEAR(editorSize().x, 1016 * 1240.0 / 840.0, 1.0);
    EXPECT_EQ(host.getWidth(), editor.getWidth()) << "the host applied the size";
    EXPECT_EQ(model.notice, "Window fitted to this display");
    EXPECT_EQ(model.timerPeriodMs(), 500) << "on the desktop the display is watched";

    // A fitted size is the model's own: after the save delay nothing was written.
    uitest::pumpFor(700);
    EXPECT_EQ(storedSize(), Size(1860, 1260));
}

TEST_F(EditorSizeDesktopTest, MovedToASmallerDisplayItShrinksWithoutStoring)
{
    uitest::DesktopWindow host(editor);
    EditorSize model(editor, "TessaronDelay", { 1240, 840 });
    model.restore();
    ASSERT_EQ(editorSize(), Size(1240, 840));

    using loomkit::ui::detail::DisplayArea;
    // Replaces the model's view of the displays, so no real screen has to change. The space
    // becomes 1068x696, and at 696 high the width is about 1027.
    model.displays = [] { return std::vector<DisplayArea> { { { 0, 0, 1100, 760 }, { 0, 0, 1100, 760 } } }; };
    ASSERT_TRUE(uitest::pumpUntil([&] { return editorSize().y <= 760 - 64; }, 3000)) << editorSize().toString();
    EXPECT_LE(editorSize().x, 1100 - 32);
    EXPECT_EQ(model.notice, "Window fitted to this display");

    // Back on the larger display it is not grown again.
    model.displays = [] { return std::vector<DisplayArea> { { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 } } }; };
    // Longer than the 500 ms watch period, so the model has looked at the larger display at least
    // once.
    uitest::pumpFor(800);
    EXPECT_LE(editorSize().y, 696);
    EXPECT_EQ(storedSize(), std::nullopt);
}

TEST_F(EditorSizeDesktopTest, UserResizeIsSavedShortlyAfterTheLastResize)
{
    uitest::DesktopWindow host(editor);
    EditorSize model(editor, "TessaronDelay", { 1240, 840 });
    model.restore();

    editor.setSize(1100, 745);
    editor.setSize(1107, 750);
    // The message loop has not run since the resizes, so nothing can be saved yet. Later only the
    // last size, 1107x750, may be found.
    EXPECT_EQ(storedSize(), std::nullopt);
    EXPECT_TRUE(uitest::pumpUntil([&] { return storedSize().has_value(); }, 3000));
    EXPECT_EQ(storedSize(), Size(1107, 750));
    EXPECT_EQ(model.lastSavedSize(), Size(1107, 750));
    EXPECT_EQ(model.timerPeriodMs(), 500);
}

TEST_F(EditorSizeDesktopTest, HostThatKeepsItsWindowGetsTheEditorBackAfterASecond)
{
    uitest::DesktopWindow host(editor);
    EditorSize model(editor, "TessaronDelay", { 1240, 840 });
    model.restore();
    // Switched off after restore(), so the window stays at 1240x840 whatever the editor does.
    host.follows = false;

    ASSERT_TRUE(model.requestSize({ 1100, 745 }, true)); // a size choice of the controller sheet
    // An accepted request stays open until the window follows or the wait runs out; true from
    // requestSize() does not mean the host agreed.
    EXPECT_TRUE(model.pendingRequest().has_value());
    EXPECT_TRUE(uitest::pumpUntil([&] { return !model.pendingRequest().has_value(); }, 3000));
    EXPECT_EQ(editorSize(), Size(1240, 840));
    EXPECT_EQ(model.notice, "Host kept the current window size");
    EXPECT_EQ(storedSize(), std::nullopt);
}
