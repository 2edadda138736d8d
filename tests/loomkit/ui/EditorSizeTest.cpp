/*
 * Tests how an editor window gets its size, how a host may answer a size request, and which sizes
 * end up in the settings. A resize of the editor after restore() counts as the user's and is saved
 * after a delay or on destruction, while sizes the model picks itself are not. HostFrame plays the
 * host by reacting to the editor's bounds, and the temporary home shows what was stored. Most
 * tests call restore() first, because sizes set before it are not taken as the user's. Deadlines
 * are passed in as numbers, so the host's timeout is tested without waiting for it.
 */
#include "loomkit/ui/EditorSize.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

using loomkit::ui::EditorSize;
using Size = juce::Point<int>;

namespace
{

using uitest::heightKey;
using uitest::widthKey;
// About 1.476 wide to 1 high.
constexpr double aspect = 1240.0 / 840.0;

// A host's window around the editor: follows the editor's size, keeps its own,
// or answers with a size of its own choosing.
class HostFrame : public juce::Component
{
public:
    // How the frame answers when the editor changes size: take it over, ignore it, or force
    // `answer` on both.
    enum class Mode { follow, refuse, adjust };

    explicit HostFrame(juce::Component& e) : editor(e)
    {
        setSize(e.getWidth(), e.getHeight());
        addAndMakeVisible(e);
    }

    // The editor belongs to the test and outlives the frame, so it is only detached here.
    ~HostFrame() override { removeAllChildren(); }

    // Stands in for the host's side of a resize. It runs inside the editor's setSize(), so the
    // model sees the host's answer before that call returns.
    void childBoundsChanged(juce::Component* child) override
    {
        if (child != &editor || busy)
            return;
        // Setting the editor's size in the adjust case calls this method again; the flag ends that
        // inner call at once and is cleared on every way out.
        const juce::ScopedValueSetter<bool> guard(busy, true);
        switch (mode)
        {
            case Mode::follow: setSize(editor.getWidth(), editor.getHeight()); break;
            case Mode::refuse: break;
            case Mode::adjust:
                // The frame changes first, so it already has its final size when the editor's own
                // change is reported.
                setSize(answer.x, answer.y);
                editor.setSize(answer.x, answer.y);
                break;
        }
    }

    Mode mode = Mode::follow;
    Size answer;

private:
    juce::Component& editor;
    bool busy = false;
};

class EditorSizeTest : public ::testing::Test
{
protected:
    Size editorSize() const { return { editor.getWidth(), editor.getHeight() }; }

    std::optional<Size> storedSize() const { return home.storedEditorSize(); }

    // Members are destroyed in reverse order: the model goes first, while the editor and the
    // settings folder it may still save to exist, and the JUCE context goes last. The model sits
    // in a unique_ptr so that a test can close it early and look at what was stored.
    juce::ScopedJuceInitialiser_GUI gui;
    uitest::TemporaryHome home;
    uitest::StubProcessor processor;
    uitest::SizedEditor editor { processor };
    std::unique_ptr<EditorSize> model = std::make_unique<EditorSize>(editor, "TessaronDelay", Size(1240, 840));
};

bool hasEditorAspect(Size s)
{
    // One pixel of slack for rounding to whole pixels: 1400 x 948 has an exact width of 1399.4.
    return std::abs(s.x - s.y * aspect) <= 1.0;
}

} // namespace

TEST_F(EditorSizeTest, ClampedKeepsLimitsAndAspectRatio)
{
    struct Case
    {
        Size in;
        Size out;
    };
    // The limits are 1000 to 1860 wide and 680 to 1260 high. In the last case 1400 / 1.476 =
    // 948.4, which rounds to 948.
    const Case cases[] = {
        { { 1240, 840 }, { 1240, 840 } },
        { { 1860, 1260 }, { 1860, 1260 } },
        { { 5000, 5000 }, { 1860, 1260 } },
        { { 1400, 900 }, { 1400, 948 } }, // wider than the ratio: the height follows the width
    };
    for (const auto& c : cases)
        EXPECT_EQ(model->clamped(c.in), c.out) << c.in.toString();

    // Sizes below the minimum, zero, negative or far off the ratio. At the least height of 680 the
    // ratio asks for a width near 1004, so the ratio, not the limit of 1000, sets the smallest
    // width.
    for (const auto in : { Size(0, 0), Size(-50, -50), Size(500, 400), Size(1000, 2000) })
    {
        const auto out = model->clamped(in);
        EXPECT_TRUE(out.x >= 1000 && out.x <= 1860 && out.y >= 680 && out.y <= 1260) << in.toString();
        EXPECT_TRUE(hasEditorAspect(out)) << in.toString() << " -> " << out.toString();
        EXPECT_EQ(model->clamped(out), out) << "clamping twice changes nothing";
    }
}

TEST_F(EditorSizeTest, FitToSpaceShrinksToTheLargestFittingSizeWithNotices)
{
    // No known display means no limit: the wanted size passes through without a notice.
    EXPECT_EQ(model->fitToSpace({ 1240, 840 }, std::nullopt), Size(1240, 840));
    EXPECT_EQ(model->notice, "");

    EXPECT_EQ(model->fitToSpace({ 1240, 840 }, Size(1400, 900)), Size(1240, 840));
    EXPECT_EQ(model->notice, "");

    // A width of 1400 would need 948 rows and only 900 exist, so the height decides and the width
    // becomes about 1329.
    const auto fitted = model->fitToSpace({ 1860, 1260 }, Size(1400, 900));
    EXPECT_LE(fitted.x, 1400);
    EXPECT_EQ(fitted.y, 900) << "the height binds: " << fitted.toString();
    EXPECT_TRUE(hasEditorAspect(fitted)) << fitted.toString();
    EXPECT_EQ(model->notice, "Window fitted to this display");

    // A stored size outside the limits is clamped, which alone is not "fitted".
    model->notice = "stale";
    const auto small = model->fitToSpace({ 500, 400 }, Size(1400, 900));
    EXPECT_EQ(small, model->clamped({ 500, 400 }));
    EXPECT_EQ(model->notice, "Window fitted to this display") << "the target differs from the wanted size";

    // The space is smaller than the minimum. The minimum wins, even though it does not fit, and a
    // different notice says so.
    const auto tooSmall = model->fitToSpace({ 1240, 840 }, Size(800, 500));
    EXPECT_EQ(tooSmall, model->clamped({ 1, 1 })) << "the constrainer's minimum";
    EXPECT_EQ(model->notice, "Minimum window size exceeds this display");
}

TEST(EditorSizeDisplays, TheDisplayHoldingMostOfTheWindowGivesTheSpace)
{
    using loomkit::ui::detail::DisplayArea;
    using R = juce::Rectangle<int>;
    // Each entry holds a display's full area and then the part left over by system bars. The
    // result is the second one, trimmed by 16 at the sides and 32 at top and bottom: (0, 25, 1920,
    // 1000) becomes (16, 57, 1888, 936).
    const std::vector<DisplayArea> two { { R(0, 0, 1920, 1080), R(0, 25, 1920, 1000) },
                                         { R(1920, 0, 1440, 900), R(1920, 0, 1440, 860) } };

    EXPECT_EQ(loomkit::ui::detail::usableAreaFor(R(100, 100, 800, 600), two), R(16, 57, 1888, 936));
    // 120 columns of this window lie on the first display and 680 on the second.
    EXPECT_EQ(loomkit::ui::detail::usableAreaFor(R(1800, 100, 800, 600), two), R(1936, 32, 1408, 796))
        << "most of the window is on the second display";
    // The window covers columns 1520 to 2319, 400 on each side of the border at 1920.
    EXPECT_EQ(loomkit::ui::detail::usableAreaFor(R(1520, 100, 800, 600), two), R(1936, 32, 1408, 796))
        << "equal parts: the later display";
    EXPECT_EQ(loomkit::ui::detail::usableAreaFor(R(1520, 100, 800, 600), {}), std::nullopt);

    // Trimming 32 from a width of 20 and 64 from a height of 40 would go negative; the result is
    // empty instead.
    const std::vector<DisplayArea> tiny { { R(0, 0, 20, 40), R(0, 0, 20, 40) } };
    EXPECT_EQ(loomkit::ui::detail::usableAreaFor(R(0, 0, 10, 10), tiny), R(16, 32, 0, 0));
}

TEST_F(EditorSizeTest, RestoreOpensAtTheStoredSizeClampedAndDoesNotWriteItBack)
{
    home.write({ { widthKey, "500" }, { heightKey, "400" } });
    model->restore();

    EXPECT_TRUE(model->isReady());
    EXPECT_EQ(editorSize(), model->clamped({ 500, 400 }));
    // The opened size counts as already saved. That keeps both saveNow() and the destructor from
    // replacing the stored 500 x 400 with the clamped one.
    EXPECT_EQ(model->lastSavedSize(), editorSize());
    EXPECT_FALSE(model->isDirty());
    model->saveNow();
    model.reset();
    EXPECT_EQ(storedSize(), Size(500, 400)) << "a size the model picked is never stored";
}

TEST_F(EditorSizeTest, WithoutStoredSizeTheBaseSizeOpens)
{
    // A size other than the base, so that the test can tell restore() really set it. Coming before
    // restore(), it is not taken as a user's resize either.
    editor.setSize(1100, 745);
    model->restore();
    EXPECT_EQ(editorSize(), Size(1240, 840));
    model.reset();
    EXPECT_EQ(storedSize(), std::nullopt);
}

TEST_F(EditorSizeTest, UserResizeIsStoredAndClosingEarlyStillStoresIt)
{
    model->restore();
    editor.setSize(1100, 745); // the user drags the corner
    EXPECT_TRUE(model->isDirty());
    // Saving waits 300 ms after a resize, so nothing is stored yet at this point.
    EXPECT_EQ(model->timerPeriodMs(), 300);
    EXPECT_EQ(storedSize(), std::nullopt);

    model.reset(); // the editor closes before the save timer fired
    EXPECT_EQ(storedSize(), Size(1100, 745));
}

TEST_F(EditorSizeTest, SizesOutsideTheLimitsAreNotStored)
{
    model->restore();
    editor.setSize(600, 400);
    model->saveNow();
    // The size is below 1000 x 680 and is dropped, not kept for another try; the model counts as
    // clean without having written anything.
    EXPECT_FALSE(model->isDirty());
    model.reset();
    EXPECT_EQ(storedSize(), std::nullopt);
}

TEST_F(EditorSizeTest, NoSaveWhileAMouseButtonIsDown)
{
    model->restore();
    // This state is global to JUCE and is put back below, or later tests would seem to have a
    // button held down.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    editor.setSize(1100, 745);
    // Longer than the 300 ms delay, so only the held button can have kept the size from being
    // saved.
    uitest::pumpFor(500);
    EXPECT_EQ(storedSize(), std::nullopt) << "saved while the corner was still held";

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_TRUE(uitest::pumpUntil([&] { return storedSize() == Size(1100, 745); }, 3000));
}

TEST_F(EditorSizeTest, HostThatFollowsAppliesAndStoresAChosenSize)
{
    HostFrame host(editor);
    model->restore();
    // 1476 x 1000 already has the right ratio, so clamping does not blur what is compared. With
    // `true` the size the host agrees to is stored at once, without the save delay.
    ASSERT_TRUE(model->requestSize({ 1476, 1000 }, true));

    EXPECT_EQ(editorSize(), Size(1476, 1000));
    EXPECT_FALSE(model->pendingRequest().has_value()) << "the host answered at once";
    EXPECT_EQ(model->notice, "");
    EXPECT_EQ(storedSize(), Size(1476, 1000));
}

TEST_F(EditorSizeTest, HostThatKeepsItsSizeGetsTheEditorBackAfterTheDeadline)
{
    HostFrame host(editor);
    model->restore();
    host.mode = HostFrame::Mode::refuse;

    ASSERT_TRUE(model->requestSize({ 1476, 1000 }, true));
    // The editor has changed but its frame has not, so the question stays open and is polled every
    // 100 ms until the deadline.
    ASSERT_TRUE(model->pendingRequest().has_value());
    EXPECT_EQ(model->timerPeriodMs(), 100);
    const auto deadline = model->pendingRequest()->deadlineMs;

    // A second request while the first is watched keeps the size from before both.
    ASSERT_TRUE(model->requestSize({ 1624, 1100 }, true));
    ASSERT_TRUE(model->pendingRequest().has_value());
    // Had the second request noted the size at that moment, giving up would return to the first
    // request's unanswered size instead of the last one the host had accepted.
    EXPECT_EQ(model->pendingRequest()->before, Size(1240, 840));

    // The first deadline is enough to show the waiting; the second request has its own, which is
    // read again for the final poll.
    EXPECT_TRUE(model->pollRequest(deadline - 10.0));
    EXPECT_TRUE(model->pendingRequest().has_value()) << "still waiting for the host";
    EXPECT_TRUE(model->pollRequest(model->pendingRequest()->deadlineMs));
    EXPECT_FALSE(model->pendingRequest().has_value());
    // The editor goes back to the size the frame still has, and the refused size is never written.
    EXPECT_EQ(editorSize(), Size(1240, 840));
    EXPECT_EQ(model->notice, "Host kept the current window size");
    model.reset();
    EXPECT_EQ(storedSize(), std::nullopt);
}

TEST_F(EditorSizeTest, HostThatAnswersWithItsOwnSizeHasThatSizeStored)
{
    HostFrame host(editor);
    model->restore();
    host.mode = HostFrame::Mode::adjust;
    // 881 * 1.476 is about 1300.5, so the host's size fits the ratio and lies within the limits.
    host.answer = { 1300, 881 };

    ASSERT_TRUE(model->requestSize({ 1476, 1000 }, true));
    EXPECT_FALSE(model->pendingRequest().has_value());
    EXPECT_EQ(editorSize(), Size(1300, 881));
    EXPECT_EQ(model->notice, "Host adjusted the window size");
    EXPECT_EQ(storedSize(), Size(1300, 881));

    // Answering with the size from before the request is keeping it.
    host.answer = { 1300, 881 };
    // The size before this request is now 1300 x 881, so the same answer that counted as an
    // adjustment above counts as a refusal here.
    ASSERT_TRUE(model->requestSize({ 1476, 1000 }, true));
    EXPECT_EQ(model->notice, "Host kept the current window size");
}

TEST_F(EditorSizeTest, ALateResizeToTheModelsOwnRequestIsNotTheUsers)
{
    HostFrame host(editor);
    model->restore();
    host.mode = HostFrame::Mode::adjust; // answers with the old size first
    host.answer = { 1240, 840 };
    model->notice = "Window fitted to this display";
    // With `false` the request does not ask for the size to be stored, which the last check of the
    // test relies on.
    ASSERT_TRUE(model->requestSize({ 1100, 745 }, false));
    EXPECT_EQ(model->notice, "Host kept the current window size");

    host.mode = HostFrame::Mode::follow;
    // The model remembers what it asked for. A later change to exactly that size is taken as the
    // host's delayed answer, so it neither marks the size as unsaved nor starts a save.
    editor.setSize(1100, 745); // ...and applies the request later
    EXPECT_FALSE(model->isDirty());
    EXPECT_EQ(model->notice, "Window fitted to this display") << "the notice of the request comes back";
    model.reset();
    EXPECT_EQ(storedSize(), std::nullopt);
}

TEST(EditorSizeFailure, AFailedSaveIsRetriedEverySecond)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    uitest::TemporaryHome home;
    // The settings folder cannot be made: its parent is a file.
    home.config.replaceWithText("not a folder");
    uitest::StubProcessor processor;
    uitest::SizedEditor editor(processor);
    EditorSize model(editor, "TessaronDelay", { 1240, 840 });
    model.restore();

    editor.setSize(1100, 745);
    model.saveNow();
    // A failed save keeps the size marked as unsaved and moves the timer from 300 ms to a slower
    // 1000 ms, so the user's choice is not lost.
    EXPECT_TRUE(model.isDirty()) << "the user's size still waits to be saved";
    EXPECT_EQ(model.timerPeriodMs(), 1000);
}
