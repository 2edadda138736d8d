// Frames painted straight into the device pixels against frames painted through the
// graphics context: the same stage, and a steady frame resamples and repaints nothing.
#include "StageTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace stagetest;

namespace
{

struct Difference
{
    int largest = 0;
    int pixels = 0;
};

Difference compare(const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly), pb(b, juce::Image::BitmapData::readOnly);
    bool same = true;
    for (int y = 0; y < a.getHeight() && same; ++y)
        same = std::memcmp(pa.getLinePointer(y), pb.getLinePointer(y), static_cast<size_t>(a.getWidth() * pa.pixelStride)) == 0;
    if (same)
        return d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = pa.getPixelColour(x, y), q = pb.getPixelColour(x, y);
            const int most = std::max({ std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                                        std::abs(p.getBlue() - q.getBlue()), std::abs(p.getAlpha() - q.getAlpha()) });
            d.largest = std::max(d.largest, most);
            d.pixels += most > 0 ? 1 : 0;
        }
    return d;
}

class DevicePaint : public StageFixture
{
protected:
    juce::Image paintInto(juce::Image::PixelFormat format, float scale, bool device)
    {
        stage->reachDevicePixels = device;
        juce::Image image(format, static_cast<int>(1206 * scale), static_cast<int>(402 * scale), true,
                          juce::SoftwareImageType());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        stage->paint(g);
        return image;
    }
};

TEST_F(DevicePaint, SameStageAsThroughTheContext)
{
    for (const std::string scene : { "plain", "long train, reversed, self-oscillating", "frozen, hovered head at the band start" })
    {
        if (scene == "long train, reversed, self-oscillating")
        {
            set("a_feedback", 100.0f);
            set("b_reverse", 1.0f);
            set("b_feedback", 110.0f);
        }
        if (scene == "frozen, hovered head at the band start")
        {
            set("a_sync", 0.0f);
            set("a_time", 15.0f);
            set("a_feedback", 30.0f);
            followTimes();
            publish(Published::freeze, 1.0f);
            publish(Published::activityA, 0.8f);
        }
        settle(400);
        if (scene == "frozen, hovered head at the band start")
        {
            stage->mouseMove(event(*stage, stage->lanes[0].headPos, 0));
            settle(30);
        }
        for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
            for (const float scale : { 1.0f, 2.0f })
            {
                const auto through = paintInto(format, scale, false);
                const auto direct = paintInto(format, scale, true);
                const auto d = compare(through, direct);
                // Only the first pixel of a row differs, where the renderer blends one level
                // stronger; where the lane clip cuts two streaks, their rounding adds up.
                EXPECT_LE(d.largest, scene == "frozen, hovered head at the band start" ? 2 : 1) << scene << " at " << scale << "x, format " << format;
                EXPECT_LT(d.pixels, through.getWidth() * through.getHeight() / 200) << scene << " at " << scale << "x";
            }
    }
}

TEST_F(DevicePaint, SteadyFramesPrepareNothing)
{
    set("a_feedback", 60.0f);
    settle(400);
    const auto first = paintInto(juce::Image::ARGB, 2.0f, true);
    const int furniture = stage->furnitureCache.paints;
    const int sprites = stage->preparedSprites[0].preparations() + stage->preparedSprites[1].preparations();
    EXPECT_GT(sprites, 0);

    publish(Published::activityA, 0.7f); // brighter lamps: opacities only
    publish(Published::inputPeak, 0.5f);
    settle(3);
    const auto second = paintInto(juce::Image::ARGB, 2.0f, true);
    EXPECT_EQ(stage->furnitureCache.paints, furniture);
    EXPECT_EQ(stage->preparedSprites[0].preparations() + stage->preparedSprites[1].preparations(), sprites);
    EXPECT_GT(compare(first, second).pixels, 0);

    const int laneA = stage->preparedSprites[0].preparations();
    set("a_depth", 0.5f); // the lane moves: its lamps and the depth lines are painted again
    settle(60);
    paintInto(juce::Image::ARGB, 2.0f, true);
    EXPECT_GT(stage->furnitureCache.paints, furniture);
    EXPECT_GT(stage->preparedSprites[0].preparations(), laneA);
}

// A window repaints only what the stage asks for; after every frame its image must hold
// what a whole repaint gives.
TEST_F(DevicePaint, FrameRepaintsCoverWhatChanged)
{
    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps {
        { "lamps brighten and pulse, the meter moves", [&] {
             publish(Published::activityA, 0.7f);
             publish(Published::activityB, 0.9f);
             publish(Published::inputPeak, 0.5f);
         } },
        { "A's train grows and climbs", [&] { set("a_feedback", 60.0f); } },
        { "A's time grows", [&] { publish(Published::delayMsA, 560.0f); } },
        { "B self-oscillates", [&] { set("b_feedback", 110.0f); } },
        { "frozen", [&] { publish(Published::freeze, 1.0f); } },
        { "A's head hovered", [&] { stage->mouseMove(event(*stage, stage->lanes[0].headPos, 0)); } },
        { "A moves back, B goes off", [&] { set("a_depth", 60.0f); set("b_on", 0.0f); } },
        { "reduced effects", [&] { stage->setReducedEffects(true); } },
    };
    struct Case
    {
        float scale;
        bool device;
    };
    for (const auto c : { Case { 1.0f, true }, Case { 2.0f, true }, Case { 1.5f, true }, Case { 1.5f, false } })
    {
        TearDown(); // each case starts from a fresh stage
        SetUp();
        set("a_feedback", 40.0f);
        settle(400);
        const auto whole = [&] { return paintInto(juce::Image::ARGB, c.scale, c.device); };
        auto window = whole();
        int partialFrames = 0;
        for (const auto& step : steps)
        {
            step.change();
            for (int frame = 0; frame < 6; ++frame)
            {
                const int before = stage->repaintCount();
                stage->advance(12.5f);
                if (stage->repaintCount() == before)
                    continue;
                juce::RectangleList<int> dirty;
                for (const auto& r : stage->pendingRepaint())
                    dirty.add((r.toFloat() * c.scale).getSmallestIntegerContainer());
                partialFrames += dirty.containsRectangle(window.getBounds()) ? 0 : 1;
                for (const auto& r : dirty)
                    window.clear(r);
                juce::Graphics g(window);
                g.reduceClipRegion(dirty);
                g.addTransform(juce::AffineTransform::scale(c.scale));
                stage->reachDevicePixels = c.device;
                stage->paint(g);
            }
            const auto d = compare(window, whole());
            EXPECT_EQ(d.largest, 0) << step.what << " at " << c.scale << "x, " << d.pixels << " pixels differ";
        }
        EXPECT_GT(partialFrames, 8) << c.scale;
    }
}

} // namespace
