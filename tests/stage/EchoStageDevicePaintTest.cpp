// Frames painted straight into the device pixels against frames painted through the
// graphics context: the same stage, and a steady frame resamples and repaints nothing.
#include "StageTestSupport.h"

#include <cmath>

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

} // namespace
