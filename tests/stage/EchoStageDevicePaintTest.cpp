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

// The furniture image holds colour bytes alone while the background covers it; where the
// device origin falls between pixels the background leaves an edge uncovered, and the image
// must hold alpha again (and drop it once the origin is whole again). A stage painted after
// a move holds what one painted with no cached furniture gives.
TEST_F(DevicePaint, FurnitureFollowsTheDeviceOrigin)
{
    set("a_feedback", 60.0f);
    settle(300);
    const auto paintAt = [this](juce::Point<float> offset)
    {
        juce::Image image(juce::Image::ARGB, 2 * 1206 + 2, 2 * 402 + 2, true, juce::SoftwareImageType());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(2.0f).translated(offset.x, offset.y));
        stage->paint(g);
        return image;
    };
    const juce::Point<float> offsets[] = { { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.25f }, { 1.0f, 1.0f } };
    for (size_t i = 1; i < std::size(offsets); ++i)
    {
        paintAt(offsets[i - 1]);
        const auto moved = paintAt(offsets[i]);
        const auto format = stage->furnitureCache.image.getFormat();
        stage->furnitureCache = EchoStageDisplay::FurnitureCache {};
        const auto fresh = paintAt(offsets[i]);
        const auto d = compare(moved, fresh);
        EXPECT_EQ(d.largest, 0) << "offset " << offsets[i].x << ", " << offsets[i].y << ": " << d.pixels << " pixels differ";
        const bool whole = offsets[i].x == std::floor(offsets[i].x) && offsets[i].y == std::floor(offsets[i].y);
        EXPECT_EQ(format, whole ? juce::Image::RGB : juce::Image::ARGB) << offsets[i].x << ", " << offsets[i].y;
    }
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

// The opening and what follows it: the reveal, then the span and depths glide to the
// engine's values while lanes fade, lights change and the window is resized. A window that
// repaints what each frame asks for holds, frame after frame, what a stage painted from
// nothing gives; the gliding frames repaint parts and paint the furniture again only there.
class GlidePaint : public DevicePaint
{
protected:
    void SetUp() override
    {
        DevicePaint::SetUp();
        twin = std::make_unique<EchoStageDisplay>(*processor);
        twin->setSize(stage->getWidth(), stage->getHeight());
    }
    void TearDown() override
    {
        twin.reset();
        DevicePaint::TearDown();
    }

    void both(const std::function<void(EchoStageDisplay&)>& change)
    {
        change(*stage);
        change(*twin);
    }

    // The twin, advanced alike, painted with no cached furniture.
    juce::Image fromNothing()
    {
        twin->furnitureCache = EchoStageDisplay::FurnitureCache {};
        return paintWhole(*twin, scale);
    }

    // One frame; true when it repainted less than the whole stage. A quiet frame repaints
    // nothing, though the values may have crept by less than a pixel's worth.
    bool frame()
    {
        const int before = stage->repaintCount();
        both([](EchoStageDisplay& s) { s.advance(12.5f); });
        repainted = stage->repaintCount() != before;
        if (!repainted)
            return false;
        juce::RectangleList<int> dirty;
        for (const auto& r : stage->pendingRepaint())
            dirty.add((r.toFloat() * scale).getSmallestIntegerContainer());
        for (const auto& r : dirty)
            window.clear(r);
        juce::Graphics g(window);
        g.reduceClipRegion(dirty);
        g.addTransform(juce::AffineTransform::scale(scale));
        stage->paint(g);
        return !dirty.containsRectangle(window.getBounds());
    }

    void start(float newScale)
    {
        scale = newScale;
        window = paintWhole(*stage, scale);
    }

    std::unique_ptr<EchoStageDisplay> twin;
    juce::Image window;
    float scale = 1.0f;
    bool repainted = false;
};

TEST_F(GlidePaint, OpeningFramesHoldWhatAWholePaintGives)
{
    for (const float s : { 1.0f, 1.5f })
    {
        TearDown();
        SetUp();
        set("a_depth", 70.0f);
        set("b_depth", -60.0f);
        publish(Published::delayMsA, 1400.0f);
        both([](EchoStageDisplay& d) { d.reveal = 0.0f; });
        start(s);
        int partial = 0, gliding = 0, repaints = 0;
        for (int f = 1; f <= 80; ++f)
        {
            const float reveal = std::min(1.0f, static_cast<float>(f) / 20.0f);
            both([reveal](EchoStageDisplay& d) { d.reveal = reveal; });
            const int patches = stage->furnitureCache.patches;
            const bool part = frame();
            if (f > 20)
            {
                partial += part ? 1 : 0;
                gliding += stage->furnitureCache.patches > patches ? 1 : 0;
            }
            if (repainted && (++repaints % 8 == 0 || f == 21))
            {
                const auto d = compare(window, fromNothing());
                ASSERT_EQ(d.largest, 0) << "frame " << f << " at " << s << "x, " << d.pixels << " pixels differ";
            }
        }
        EXPECT_GT(gliding, 20) << s;
        EXPECT_EQ(partial, gliding) << s; // no frame after the reveal repainted the whole stage
        EXPECT_LT(stage->furnitureCache.paints - stage->furnitureCache.patches, 24) << s;
    }
}

// Whatever the stage's furniture shows changes between gliding frames; what the window then
// holds is still what a whole paint gives.
TEST_F(GlidePaint, ChangesAmidTheGlide)
{
    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    const auto light = [this](juce::Colour colour, bool crossFade)
    {
        both([colour, crossFade](EchoStageDisplay& d)
        {
            auto lease = d.atmosphereFor(colour);
            d.outgoingLight = d.light;
            d.light = colour;
            if (crossFade)
            {
                d.outgoingAtmosphere = d.atmosphere;
                d.leases.outgoingAtmosphere = std::move(d.leases.atmosphere);
                d.atmosphereFade = 0.0f;
            }
            d.atmosphere = lease.image();
            d.leases.atmosphere = std::move(lease);
        });
    };
    const std::vector<Change> changes {
        { "another light", [&] { light(juce::Colour(0xffffa94d), false); } },
        { "a light crossfading", [&] { light(juce::Colour(0xffc46bff), true); } },
        { "another tempo", [&] { publish(Published::tempo, 93.0f); } },
        { "A leaves the beat", [&] { set("a_sync", 0.0f); } },
        { "B goes off", [&] { set("b_on", 0.0f); } },
        { "A on another machine", [&] { set("a_character", 3.0f); } },
        { "reduced effects", [&] { both([](EchoStageDisplay& d) { d.setReducedEffects(true); }); } },
        { "larger text", [&] { both([](EchoStageDisplay& d) { d.textScale = 1.2f; d.resized(); }); start(scale); } },
        { "another size", [&] { both([](EchoStageDisplay& d) { d.setSize(1040, 380); }); start(scale); } },
        { "another scale", [&] { start(scale == 2.0f ? 1.0f : 2.0f); } },
    };
    set("a_feedback", 50.0f);
    start(1.0f);
    int patched = 0;
    for (size_t i = 0; i < changes.size(); ++i)
    {
        // Far depths and times each turn, so that the stage glides through the change.
        set("a_depth", i % 2 == 0 ? 80.0f : -70.0f);
        set("b_depth", i % 2 == 0 ? -50.0f : 40.0f);
        publish(Published::delayMsA, i % 2 == 0 ? 2200.0f : 300.0f);
        for (int f = 0; f < 4; ++f)
            frame();
        const int patches = stage->furnitureCache.patches;
        changes[i].apply();
        int compared = 0;
        for (int f = 0; f < 8; ++f)
        {
            frame();
            if (repainted && (f == 1 || f == 7))
            {
                ++compared;
                const auto d = compare(window, fromNothing());
                ASSERT_EQ(d.largest, 0) << changes[i].what << ", frame " << f << ", " << d.pixels << " pixels differ";
            }
        }
        EXPECT_GT(compared, 0) << changes[i].what;
        patched += stage->furnitureCache.patches > patches ? 1 : 0;
    }
    EXPECT_GT(patched, 6);
}

} // namespace
