#include "EditorTestSupport.h"

#include "editor/DeckCopy.h"

namespace
{

using namespace editortest;

class EditorOpacity : public EditorFixture
{
};

juce::Image transparent(juce::Image::PixelFormat format, int w, int h)
{
    return juce::Image(format, w, h, true, juce::SoftwareImageType());
}

// Pixels (x, y) whose alpha is not full, counted, with the first one for the message.
int uncovered(const juce::Image& image, juce::Point<int>& first)
{
    int count = 0;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour(x, y).getAlpha() != 255 && count++ == 0)
                first = { x, y };
    return count;
}

int maxDifference(const juce::Image& a, const juce::Image& b)
{
    int most = 0;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly), db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = da.getPixelColour(x, y).getARGB(), q = db.getPixelColour(x, y).getARGB();
            for (int shift = 0; shift < 32; shift += 8)
                most = std::max(most, std::abs((int) ((p >> shift) & 0xff) - (int) ((q >> shift) & 0xff)));
        }
    return most;
}

// The editor says it is opaque, so its own paint must cover every pixel of its bounds at
// every size and device scale, the fractional layouts included: with the deck of the size
// and with the last deck held stretched while the size keeps changing.
TEST_F(EditorOpacity, OwnPaintCoversEveryPixel)
{
    EXPECT_TRUE(editor->isOpaque());
    juce::uint32 now = 1000;
    editor->rebake.clock = [&now] { return now; };
    const auto check = [&](int w, int h, float scale, const char* when)
    {
        auto image = transparent(juce::Image::ARGB, juce::roundToInt(w * scale), juce::roundToInt(h * scale));
        {
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(scale));
            editor->paint(g);
        }
        juce::Point<int> first;
        EXPECT_EQ(uncovered(image, first), 0)
            << w << "x" << h << " at " << scale << " " << when << ", first at " << first.x << "," << first.y;
    };
    for (const auto& [w, h] : { std::pair { 1240, 840 }, { 1000, 680 }, { 1550, 1050 }, { 1860, 1260 } })
    {
        editor->setSize(w, h);
        // Device sizes 10 ms apart: the first change is baked at once, the next ones are held.
        for (const float scale : { 1.0f, 1.5f, 2.0f })
        {
            now += 10;
            check(w, h, scale, "while changing");
        }
        now += 1000;
        for (const float scale : { 2.0f, 1.0f })
            check(w, h, scale, "settled");
    }
    editor->rebake.stopTimer();
}

juce::Image filled(juce::Image::PixelFormat format, int w, int h, juce::uint32 seed)
{
    auto image = transparent(format, w, h);
    juce::Random random((juce::int64) seed);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            data.setPixelColour(x, y, juce::Colour(random.nextInt()).withAlpha((juce::uint8) 255));
    return image;
}

// What the renderer itself gives for the deck: the reference the copy must match.
juce::Image drawnByRenderer(juce::Image::PixelFormat format, const juce::Image& deck, float scale,
                            juce::Rectangle<int> clip)
{
    auto target = transparent(format, deck.getWidth(), deck.getHeight());
    juce::Graphics g(target);
    g.reduceClipRegion(clip);
    g.addTransform(juce::AffineTransform::scale(scale));
    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(juce::AffineTransform::scale(1.0f / scale));
    g.drawImageAt(deck, 0, 0);
    return target;
}

juce::Image drawnByCopy(tsn::DeckCopy& copy, juce::Image::PixelFormat format, const juce::Image& deck, float scale,
                        juce::Rectangle<int> clip)
{
    auto target = transparent(format, deck.getWidth(), deck.getHeight());
    juce::Graphics g(target);
    g.reduceClipRegion(clip);
    g.addTransform(juce::AffineTransform::scale(scale));
    copy.draw(g, deck, scale);
    return target;
}

// The copied deck gives the renderer's pixels into either window format and within a clip,
// and a new deck (new size, scale or art) is shown, never the one drawn before.
TEST(DeckCopy, MatchesTheRendererAndFollowsANewDeck)
{
    tsn::DeckCopy copy;
    const auto first = filled(juce::Image::RGB, 120, 80, 1);
    const auto second = filled(juce::Image::RGB, 120, 80, 2);
    const auto larger = filled(juce::Image::RGB, 180, 120, 3);
    const juce::Rectangle<int> clip { 10, 6, 70, 50 };

    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        EXPECT_EQ(maxDifference(drawnByCopy(copy, format, first, 2.0f, clip),
                                drawnByRenderer(format, first, 2.0f, clip)),
                  0);
        EXPECT_EQ(maxDifference(drawnByCopy(copy, format, second, 2.0f, clip),
                                drawnByRenderer(format, second, 2.0f, clip)),
                  0);
        EXPECT_EQ(maxDifference(drawnByCopy(copy, format, larger, 1.5f, larger.getBounds()),
                                drawnByRenderer(format, larger, 1.5f, larger.getBounds())),
                  0);
    }
    EXPECT_TRUE(copy.source() == larger);

    // Drawn over a deck already shown, the new one is shown.
    const auto target = transparent(juce::Image::ARGB, 120, 80);
    {
        juce::Graphics g(target);
        copy.draw(g, first, 1.0f);
    }
    {
        juce::Graphics g(target);
        copy.draw(g, second, 1.0f);
    }
    EXPECT_EQ(maxDifference(target, drawnByRenderer(juce::Image::ARGB, second, 1.0f, second.getBounds())), 0);
    copy.reset();
    EXPECT_FALSE(copy.source().isValid());
}

} // namespace
