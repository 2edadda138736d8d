// Painting into software images: the decisions it writes back and a few golden pixels.
#include "StageTestSupport.h"

#include "stage/LampSprites.h"

#include <cmath>

using namespace stagetest;

namespace
{

// Tests call this for its side effects as much as for the image: it runs the real paint path, and
// painting is what updates the stage's scales, phase, bake count and lane records.
juce::Image snapshot(juce::Component& c, float scale)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, scale);
}

// Compares each channel by itself and ignores alpha. The tolerance absorbs rounding in blends, so
// two colours may differ by 2 in all three channels and still match.
bool near(juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
        && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// Mean difference of two equal-sized images over a rectangle.
double differenceIn(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> r)
{
    // The three channel differences are added, not averaged, so images that differ by 1 in every
    // channel give 3.0. The thresholds in BadgesShow are on this scale.
    double sum = 0.0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            sum += std::abs(p.getRed() - q.getRed()) + std::abs(p.getGreen() - q.getGreen()) + std::abs(p.getBlue() - q.getBlue());
        }
    // An empty rectangle leaves the sum at 0 and divides by 1, giving 0 rather than a division by
    // zero.
    return sum / std::max(1, r.getWidth() * r.getHeight());
}

class StagePaint : public StageFixture
{
};

TEST_F(StagePaint, ScalesSpritesAndGoldenPixels)
{
    settle();
    struct Case
    {
        float scale;
        float renderScale;
        int spriteSize;
    };
    // The third case shows that two limits are separate: at 3x the layers still render at 2, while
    // the lamp sprites go on growing from 352 to 512.
    for (const auto& c : { Case { 1.0f, 1.0f, 192 }, Case { 2.0f, 2.0f, 352 }, Case { 3.0f, 2.0f, 512 } })
    {
        const auto image = snapshot(*stage, c.scale);
        EXPECT_EQ(image.getWidth(), static_cast<int>(1206 * c.scale));
        EXPECT_FLOAT_EQ(stage->paintScale, c.scale);
        EXPECT_FLOAT_EQ(stage->renderScale, c.renderScale);
        EXPECT_EQ(stage->spriteSize, c.spriteSize) << c.scale;
        EXPECT_EQ(stage->lanes[0].spriteSize, c.spriteSize);
        EXPECT_EQ(stage->lanes[0].sprites[EchoStageDisplay::lensPart].getWidth(), c.spriteSize);
        // An untransformed stage at a whole scale starts exactly on a device pixel, so neither
        // axis has a phase.
        EXPECT_EQ(stage->renderPhase, (std::array<int, 2> { 0, 0 }));

        // Takes design coordinates and truncates to a device pixel. 48.2 lands on 48, 96 and 144
        // at the three scales, which is the first device pixel of design column 48 each time.
        const auto at = [&](float x, float y)
        {
            return image.getPixelAt(static_cast<int>(x * c.scale), static_cast<int>(y * c.scale));
        };
        EXPECT_TRUE(near(at(5, 200), juce::Colour(0xff0a0c0f))) << at(5, 200).toString(); // the gutter
        EXPECT_TRUE(near(at(48.2f, 30), juce::Colour(0xff232a36), 4)) << at(48.2f, 30).toString(); // the hairline
    }
}

TEST_F(StagePaint, SubPixelPhaseAndRebakes)
{
    juce::Component window;
    window.setSize(1300, 500);
    window.addAndMakeVisible(*stage);
    stage->setTopLeftPosition(17, 40);
    // The translation is added to the position before scaling: (17 + 0.75) * 2 = 35.5. The half
    // pixel left over is the phase of 128 expected below, while y gives 40 * 2 = 80 and no phase.
    stage->setTransform(juce::AffineTransform::translation(0.75f, 0.0f)); // 17.75 px: 35.5 device px at 2x
    settle(3);

    snapshot(window, 2.0f);
    EXPECT_FLOAT_EQ(stage->renderScale, 2.0f);
    EXPECT_EQ(stage->renderPhase[0], 128);
    EXPECT_EQ(stage->renderPhase[1], 0);
    EXPECT_TRUE(stage->layerKey().contains(" phase 128, 0 "));
    // The phase shifts the picture inside its layer, so the layer needs room for the fraction:
    // 2412 + 0.5 rounds up to 2413 pixels.
    EXPECT_EQ(stage->background.getWidth(), static_cast<int>(std::ceil(1206 * 2 + 0.5)));

    const int bakes = stage->bakes;
    // Now (18 + 0.75) * 2 = 37.5: another whole pixel, the same fraction. Baked layers depend on
    // the fraction only, so moving the stage about must not cost a bake.
    stage->setTopLeftPosition(18, 41); // whole pixels: the same phase, nothing baked
    snapshot(window, 2.0f);
    EXPECT_EQ(stage->bakes, bakes);
    stage->setTransform(juce::AffineTransform::translation(0.25f, 0.0f)); // 18.25 px: 36.5 device px
    snapshot(window, 2.0f);
    EXPECT_EQ(stage->renderPhase[0], 128);
    EXPECT_EQ(stage->bakes, bakes);
    stage->setTransform(juce::AffineTransform::translation(0.5f, 0.0f)); // 37 device px: phase 0
    snapshot(window, 2.0f);
    EXPECT_EQ(stage->renderPhase[0], 0);
    // The phase is part of the layer key, so a changed fraction makes the old layers useless even
    // though size and scale are the same.
    EXPECT_GT(stage->bakes, bakes);

    // At 3x the stage sits at 18.5 * 3 = 55.5 device pixels, a half again, but layers rendered at
    // 2 and drawn at 3 can't line up with device pixels, so the phase stays 0.
    snapshot(window, 3.0f); // clamped: no phase
    EXPECT_FLOAT_EQ(stage->renderScale, 2.0f);
    EXPECT_EQ(stage->renderPhase, (std::array<int, 2> { 0, 0 }));
    // The fixture owns the stage and the window is a local, so the stage leaves its parent before
    // the window goes.
    window.removeChildComponent(stage.get());
}

TEST_F(StagePaint, LayerKey)
{
    settle(2);
    // The key spells out the size, scale, phase, inset and text scale. Scales have four fixed
    // decimals, so equal values give equal strings.
    EXPECT_EQ(stage->layerKey(), "1206x402@1.0000 phase 0, 0 inset 0 text 1.0000");
    stage->textScale = 1.25f;
    // No paint comes between these writes and the next check: the key is built from the fields at
    // the time of the call.
    stage->bottomInset = 12;
    EXPECT_EQ(stage->layerKey(), "1206x402@1.0000 phase 0, 0 inset 12 text 1.2500");
}

TEST_F(StagePaint, TimeAxisSteps)
{
    struct Case
    {
        float span, step;
    };
    // In every case the step is the smallest of the 1-2-5 series that splits the span into at most
    // nine parts. 450 / 50 is exactly 9 and keeps 50, 451 moves on to 100, and 12000 needs 2000
    // because 1000 would give twelve.
    for (const auto& c : { Case { 400, 50 }, Case { 450, 50 }, Case { 451, 100 }, Case { 4500, 500 },
                           Case { 12000, 2000 }, Case { 16000, 2000 }, Case { 45001, 10000 } })
        EXPECT_FLOAT_EQ(EchoStageDisplay::axisStep(c.span), c.step) << c.span;
    struct Label
    {
        float t;
        const char* text;
    };
    // Labels change to seconds at 1000 ms. Below ten seconds one decimal is kept even when it is
    // zero; from there a whole number drops it, but 12500 still shows its half.
    for (const auto& c : { Label { 500, "500 ms" }, Label { 50, "50 ms" }, Label { 1000, "1.0 s" }, Label { 2000, "2.0 s" },
                           Label { 8000, "8.0 s" }, Label { 10000, "10 s" }, Label { 12500, "12.5 s" } })
        EXPECT_EQ(EchoStageDisplay::axisLabel(c.t), c.text);
}

TEST_F(StagePaint, MeterSegments)
{
    for (const float P : { 1.0f, 2.0f })
    {
        const auto m = stage->meterGeometry(P, {});
        EXPECT_TRUE(m.shown);
        EXPECT_EQ(m.segment, static_cast<int>(2 * P));
        EXPECT_EQ(m.gap, static_cast<int>(P));
        // Gaps lie only between segments, so there is one fewer than the count. At P = 1 a meter
        // of n segments is 3n - 1 pixels high, and no part of a segment is cut off.
        EXPECT_EQ(m.bottom - m.top, m.count * (m.segment + m.gap) - m.gap);
        EXPECT_GE(m.count, 8);
    }
    stage->setSize(600, 90); // too low for the meter
    EXPECT_FALSE(stage->meterGeometry(1.0f, {}).shown);
    // Five more pixels of height bring the meter back, and it then has its full minimum of eight
    // segments, not a shortened column.
    stage->setSize(600, 95);
    EXPECT_TRUE(stage->meterGeometry(1.0f, {}).shown);
    EXPECT_GE(stage->meterGeometry(1.0f, {}).count, 8);
    stage->setSize(1206, 402);

    // 0 dB in lights the top segment hot, -48 dB lights nothing.
    publish(Published::inputPeak, 1.0f);
    settle(3);
    // The geometry is taken at scale 1 to match the snapshot below, so its edges can be used
    // directly as pixel coordinates.
    const auto g = stage->meterGeometry(1.0f, {});
    const auto lit = snapshot(*stage, 1.0f);
    const int x = (g.left + g.right) / 2;
    const auto top = lit.getPixelAt(x, g.top);
    // A lit segment isn't the pure hot colour: it is blended 95 % of the way from the unlit one.
    EXPECT_TRUE(near(top, juce::Colour(0xff1a1e25).interpolatedWith(juce::Colour(0xffff4a2b), 0.95f), 3)) << top.toString();
    // The level and its held peak are separate fields, so both go down. There is no settle here,
    // because the published peak is still 1.0 and new frames would raise the meter again.
    stage->meterDb = stage->meterHoldDb = -48.0f;
    const auto dark = stage->createComponentSnapshot(stage->getLocalBounds(), true, 1.0f);
    // The bottom edge is exclusive, so the last row of the lowest segment is one above it. If that
    // one is dark at -48 dB, the level lights none.
    EXPECT_TRUE(near(dark.getPixelAt(x, g.bottom - 1), juce::Colour(0xff1a1e25)));
}

TEST_F(StagePaint, TagsOfCloseLanes)
{
    stage->lanes[0].shownDepth = 0.0f;
    stage->lanes[1].shownDepth = 0.0f;
    // Both lanes share this line. A tag above its line starts 16 higher, and one below starts 2
    // lower, so two tags on one line don't overlap.
    const float y = stage->laneY(0.0f);
    EXPECT_FLOAT_EQ(stage->tagTop(0), y - 16.0f);
    EXPECT_FLOAT_EQ(stage->tagTop(1), y + 2.0f); // B, on a tie, goes below its line
    stage->lanes[0].shownDepth = 0.05f;
    // With the lanes 0.05 apart the sides swap: tag 0 goes below its own line and tag 1 returns
    // above. The order of the depths decides, and the lane index only breaks a tie.
    EXPECT_FLOAT_EQ(stage->tagTop(0), stage->laneY(0.05f) + 2.0f);
    EXPECT_FLOAT_EQ(stage->tagTop(1), y - 16.0f);
    stage->lanes[0].shownDepth = 0.8f; // far apart: both above
    EXPECT_FLOAT_EQ(stage->tagTop(1), y - 16.0f);
    EXPECT_FLOAT_EQ(stage->tagTop(0), stage->laneY(0.8f) - 16.0f);

    // The separator is a middle dot in two UTF-8 bytes, so the expected text must go through
    // fromUTF8; the plain char constructor of juce::String is for ASCII.
    EXPECT_EQ(stage->laneTag(0), juce::String::fromUTF8("A  \xc2\xb7  TAPE"));
    const auto ink = stage->laneTagInk(0);
    EXPECT_FLOAT_EQ(ink.getX(), 56.0f + 12.0f);
    EXPECT_GT(ink.getWidth(), 40.0f);
    EXPECT_EQ(stage->tagWidthKeys[0], 1 * 100000 + 1000);
}

TEST_F(StagePaint, BadgesShow)
{
    set("a_feedback", 50.0f);
    set("b_on", 0.0f);
    settle();
    const auto plain = snapshot(*stage, 1.0f);

    publish(Published::freeze, 1.0f);
    settle(60);
    const auto frozen = snapshot(*stage, 1.0f);
    // The area is larger than the lettering, so unchanged pixels pull the mean down. More than 1.0
    // over 200 x 14 pixels needs a summed change above 2800.
    EXPECT_GT(differenceIn(plain, frozen, { 500, 10, 200, 14 }), 1.0); // "FROZEN" at the top centre

    publish(Published::freeze, 0.0f);
    set("a_feedback", 110.0f);
    settle();
    const auto selfOsc = snapshot(*stage, 1.0f);
    // Read after settling, because the badge is looked for in the 14 pixels right above the tag,
    // and the tag follows the lane's shown depth.
    const float yt = stage->tagTop(0);
    EXPECT_GT(differenceIn(plain, selfOsc, { 80, static_cast<int>(yt - 14), 80, 14 }), 1.0); // "SELF-OSC"
    // Both images are unfrozen, so the top centre must match again. This shows that the first
    // badge has gone and that the second didn't appear in its place.
    EXPECT_LT(differenceIn(plain, selfOsc, { 500, 10, 200, 14 }), 0.5);
}

TEST_F(StagePaint, TrainRecords)
{
    set("b_on", 0.0f);
    set("a_depth", 0.0f);
    struct Case
    {
        float time, feedback;
    };
    // Returns a copy of the lane, so each result survives later paints. pixelsPerMs isn't in the
    // copy: it belongs to the latest span and must be read before the next call.
    const auto paintWith = [&](Case c)
    {
        set("a_sync", 0.0f);
        set("a_time", c.time);
        set("a_feedback", c.feedback);
        set("b_time", c.time); // the lane that is off still widens the span
        followTimes();
        settle(400);
        snapshot(*stage, 1.0f);
        return stage->lanes[0];
    };

    const auto none = paintWith({ 300.0f, 0.0f });
    EXPECT_TRUE(none.placed);
    EXPECT_FLOAT_EQ(none.lastRadius, 0.0f); // only the head
    EXPECT_NEAR(none.headPos.x, 56.0f + 300.0f * stage->pixelsPerMs(), 0.01f);

    const auto toEdge = paintWith({ 23.0f, 100.0f }); // span 400: the train ends at the right edge
    const float k = stage->pixelsPerMs();
    // Truncation keeps whole repeats only: the last node is the last multiple of 23 ms that fits
    // in the 1124 pixels between the axis start and the right edge.
    const int fit = static_cast<int>((1180.0f - 56.0f) / (23.0f * k));
    EXPECT_NEAR(toEdge.lastPos.x, 56.0f + static_cast<float>(fit) * 23.0f * k, 0.05f);
    // At 100 % feedback nothing decays, so the last node is as large as the head.
    EXPECT_NEAR(toEdge.lastRadius, toEdge.headRadius, 1.0e-3f);

    const auto thirty = paintWith({ 10.0f, 100.0f }); // 30 nodes fit: at most 30 are drawn
    EXPECT_NEAR(thirty.lastPos.x, 56.0f + 30.0f * 10.0f * stage->pixelsPerMs(), 0.01f);

    const auto grown = paintWith({ 10.0f, 120.0f }); // above 100 %: growth capped at a level of 1.6
    // The radius is partly fixed and partly follows the root of the level: sqrt(1.6) * 0.45 + 0.55
    // = 1.119. At level 1 the factor is 1. Growing by 1.2 a repeat, the level would pass 1.6 at
    // the third (1.728), so the cap is what this measures.
    const float R0 = stage->headRadiusFor(grown.shownDepth);
    EXPECT_NEAR(grown.lastRadius, (std::sqrt(1.6f) * 0.45f + 0.55f) * R0, 1.0e-3f);
    EXPECT_NEAR(grown.lastRadius / R0, 1.119f, 1.0e-3f);

    // Hidden lanes are not placed.
    set("a_on", 0.0f);
    settle(60);
    // The placed flag is a record of the last paint, so it needs another one after the lane has
    // gone off.
    snapshot(*stage, 1.0f);
    EXPECT_FALSE(stage->lanes[0].placed);
}

TEST(LampSprites, PartsAndLights)
{
    const juce::Colour studio(0xff6fd8ff);
    const std::array<juce::Point<int>, 8> sizes { { { 192, 192 }, { 192, 192 }, { 192, 192 }, { 192, 192 },
                                                    { 256, 64 }, { 192, 40 }, { 96, 40 }, { 128, 6 } } };
    for (int part = 0; part < 8; ++part)
    {
        const auto image = tsn::stage::bakeLampPart(part, studio, 192);
        EXPECT_EQ(image.getWidth(), sizes[static_cast<size_t>(part)].x) << part;
        EXPECT_EQ(image.getHeight(), sizes[static_cast<size_t>(part)].y) << part;
        EXPECT_TRUE(image.hasAlphaChannel());
    }
    const auto tail = tsn::stage::bakeLampPart(5, studio, 192);
    // The tail fades out to nothing at its left end and is nearly opaque at the right. A visible
    // first column would show as a hard edge on the stage.
    for (int y = 0; y < 40; ++y)
        EXPECT_EQ(tail.getPixelAt(0, y).getAlpha(), 0);
    EXPECT_GT(tail.getPixelAt(191, 20).getAlpha(), 200);

    // The lens radius is 0.18 S: inside it is dark glass, outside clear.
    const auto lens = tsn::stage::bakeLampPart(0, studio, 192);
    // 0.18 * 192 = 34.56, so 33 pixels from the centre is just inside the rim and 37 just outside.
    // The samples keep off the antialiased edge itself.
    EXPECT_GT(lens.getPixelAt(96 + 33, 96).getAlpha(), 200);
    EXPECT_EQ(lens.getPixelAt(96 + 37, 96).getAlpha(), 0);
    EXPECT_LT(lens.getPixelAt(96, 96).getBrightness(), 0.2f);
    const auto core = tsn::stage::bakeLampPart(1, studio, 192);
    EXPECT_GT(core.getPixelAt(96, 96).getAlpha(), 240);

    // There are only four machines, so 7 is out of range and gets the studio light instead of
    // reading past a table.
    EXPECT_EQ(EchoStageDisplay::machineLight(7), studio);
    EXPECT_EQ(EchoStageDisplay::machineLight(1), juce::Colour(0xffffa94d));
}

} // namespace

namespace
{

// The trimmed lens, top and ring hold every pixel the whole sprites draw, with a clear
// border, so drawing them changes nothing on the stage.
TEST_F(StagePaint, TrimmedSpritesLoseNothing)
{
    settle(3);
    for (const int scale : { 1, 2 })
    {
        // The paint comes first because it sets the sprite size for this scale, and the rebuild
        // below has to work at that size.
        snapshot(*stage, static_cast<float>(scale));
        for (const int machine : { 0, 1, 2, 3 })
        {
            // Rebuilding directly tries each machine without touching parameters or waiting for
            // frames.
            stage->rebuildSprite(stage->lanes[0], machine);
            const auto& lane = stage->lanes[0];
            for (const int part : { EchoStageDisplay::lensPart, EchoStageDisplay::topPart, EchoStageDisplay::ringPart })
            {
                const auto& whole = lane.sprites[static_cast<size_t>(part)];
                const auto& trimmed = lane.trimmed[static_cast<size_t>(part)];
                ASSERT_TRUE(trimmed.isValid());
                // The trimmed image is taken as centred in the whole one. Trimming 192 to 100, for
                // example, gives an offset of 46, and the inner area then runs from 47 up to, not
                // including, 145.
                const int offset = (whole.getWidth() - trimmed.getWidth()) / 2;
                // One pixel is taken off each side, so ink in the outermost row or column of the
                // trimmed image also fails. Drawn scaled or between pixels, such ink would be cut
                // to a hard edge.
                const juce::Rectangle<int> inner(offset + 1, offset + 1, trimmed.getWidth() - 2, trimmed.getHeight() - 2);
                // Trimming has to be worth it: at 192 the limit is 115 in integer arithmetic, so
                // the trimmed image may be at most 114 wide.
                EXPECT_LT(trimmed.getWidth(), whole.getWidth() * 6 / 10) << part;
                for (int y = 0; y < whole.getHeight(); ++y)
                    for (int x = 0; x < whole.getWidth(); ++x)
                        if (!inner.contains(x, y) && whole.getPixelAt(x, y).getAlpha() != 0)
                            FAIL() << "part " << part << " machine " << machine << " has ink at " << x << "," << y;
            }
        }
    }
}

} // namespace
