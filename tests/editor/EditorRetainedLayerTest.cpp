#include "EditorTestSupport.h"

#include "editor/RetainedLayer.h"

#include <cstring>

namespace
{

using namespace editortest;

// The editor as a plug-in window holds it: a child of the format's own component, painted
// by the peer into an image it clears where it repaints.
class EditorRetainedLayer : public EditorFixture
{
protected:
    juce::Component wrapper;
    juce::Image window;

    void hold()
    {
        wrapper.setSize(editor->getWidth(), editor->getHeight());
        wrapper.addAndMakeVisible(*editor);
    }
    void TearDown() override
    {
        wrapper.removeAllChildren();
        EditorFixture::TearDown();
    }

    tsn::RetainedLayer& layer() { return dynamic_cast<tsn::RetainedLayer&>(*editor->getCachedComponentImage()); }

    void paintWindow(float scale)
    {
        const auto size = (wrapper.getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
        if (window.getWidth() != size.getWidth() || window.getHeight() != size.getHeight())
            window = juce::Image(juce::Image::ARGB, size.getWidth(), size.getHeight(), true, juce::SoftwareImageType());
        window.clear(window.getBounds());
        juce::Graphics g(window);
        g.addTransform(juce::AffineTransform::scale(scale));
        wrapper.paintEntireComponent(g, true);
    }

    // The editor's own paint, as a window without the kept pixels would show it.
    juce::Image painted(float scale)
    {
        const auto size = (editor->getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
        juce::Image image(juce::Image::ARGB, size.getWidth(), size.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        editor->paintEntireComponent(g, true);
        return image;
    }

    static std::pair<int, int> differences(const juce::Image& a, const juce::Image& b)
    {
        int count = 0, most = 0; // pixels that differ, and by how many levels at most
        const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly), db(b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (std::memcmp(da.getPixelPointer(x, y), db.getPixelPointer(x, y), 4) != 0)
                {
                    ++count;
                    const auto p = da.getPixelColour(x, y).getARGB(), q = db.getPixelColour(x, y).getARGB();
                    for (int shift = 0; shift < 32; shift += 8)
                        most = std::max(most, std::abs((int) ((p >> shift) & 0xff) - (int) ((q >> shift) & 0xff)));
                }
        return { count, most };
    }
};

// Whatever the user changed between two whole-window repaints shows in the second one, and
// what did not change is copied: the pixels are those of painting the editor afresh.
TEST_F(EditorRetainedLayer, AWholeRepaintShowsEveryChangeAndCopiesTheRest)
{
    // The deck's re-bake after a resize waits on this clock, which stays still here.
    editor->rebake.clock = [] { return juce::uint32(1000); };
    hold();
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE(scale);
        frames(120);
        paintWindow(scale);
        paintWindow(scale);
        ASSERT_EQ(layer().keptScale(), static_cast<int>(scale));

        const auto steps = std::vector<std::function<void()>> {
            [] {},
            [this] { set("mix", 30.0f); },
            [this] { set("a_feedback", 70.0f); },
            [this] { set("routing", 2.0f); },
            [this] { set("freeze", 1.0f); },
            [this] { editor->focusEngine(1); frames(30, 5.0); },
            [this] { set("b_character", 1.0f); frames(30, 8.0); },
            [this] { editor->focusEngine(0); frames(30, 11.0); },
            [this] { editor->setSize(1550, 1050); wrapper.setSize(1550, 1050); },
            [this] { editor->setSize(1240, 840); wrapper.setSize(1240, 840); },
        };
        for (size_t i = 0; i < steps.size(); ++i)
        {
            SCOPED_TRACE(i);
            steps[i]();
            // Areas painted apart may differ from a paint of everything at once by a level
            // where a shape crosses their edge, as in any window's partial repaints; a stale
            // area differs by far more.
            for (int paint = 0; paint < 3; ++paint)
            {
                paintWindow(scale);
                if (paint == 1)
                    continue;
                const auto [count, most] = differences(window, painted(scale));
                EXPECT_LE(most, 1) << paint;
                EXPECT_LT(count, window.getWidth() * window.getHeight() / 1000) << paint;
            }
            // Nothing changed for two paints: the whole window is copied.
            EXPECT_EQ(layer().lastCopiedPixels(), static_cast<juce::int64>(editor->getWidth() * editor->getHeight())
                                                      * static_cast<juce::int64>(scale * scale));
        }
    }
}

} // namespace
