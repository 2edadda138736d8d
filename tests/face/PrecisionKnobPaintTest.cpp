/*
 * Checks how a knob is laid out and painted, first through static functions that turn numbers into
 * frames, angles, rectangles and text parts, then by comparing painted pixels. The ring drawing
 * can keep results from paint to paint in a memo, so its tests carry one memo through a series of
 * changes and hold each paint to one made without it. The placed-knob fixture puts a real knob on
 * a deck-sized anchor, where its snapshots show the effect of value, state, focus and entry. Ring
 * patches come from the shared art store, which one test trims.
 */
#include "face/PrecisionKnob.h"

#include "FaceTestSupport.h"
#include "face/FaceArt.h"
#include "tests/family/art/ArtTestSupport.h"

#include <memory>

using namespace facetest;
using tsnui::PrecisionKnob;

namespace
{

// The proportion is limited to 0..1 and spread over the last frame's index, with halves going to
// the even frame: 0.5 x 63 = 31.5 gives 32, while 0.5 x 1 = 0.5 gives 0. For 3 frames, 0.75 x 2 =
// 1.5 gives 2. With no frames or a single one the result is 0.
TEST(KnobDecisions, FrameOfAProportion)
{
    struct Case
    {
        double p;
        int frames, expected;
    };
    for (const auto& c : { Case { 0.5, 64, 32 }, Case { 1.0, 64, 63 }, Case { 0.0, 64, 0 }, Case { -0.2, 64, 0 },
                           Case { 1.7, 64, 63 }, Case { 0.5, 2, 0 }, Case { 0.75, 3, 2 }, Case { 0.25, 3, 0 },
                           Case { 0.5, 0, 0 }, Case { 0.5, 1, 0 } })
    {
        SCOPED_TRACE(c.p * 1000 + c.frames);
        EXPECT_EQ(PrecisionKnob::frameIndex(c.p, c.frames), c.expected);
    }
}

TEST(KnobDecisions, RingAngles)
{
    struct Case
    {
        double p;
        bool bipolar, drawn;
        float start, value;
    };
    const float pi = juce::MathConstants<float>::pi;
    for (const auto& c : { Case { 0.0, false, false, -0.75f * pi, -0.75f * pi }, Case { 1.0, false, true, -0.75f * pi, 0.75f * pi },
                           Case { 0.5, true, false, 0.0f, 0.0f }, Case { 0.25, true, true, 0.0f, -0.375f * pi },
                           Case { 0.5, false, true, -0.75f * pi, 0.0f } })
    {
        const auto a = PrecisionKnob::ringAngles(c.p, c.bipolar);
        EXPECT_EQ(a.drawn, c.drawn);
        EXPECT_NEAR(a.start, c.start, 1e-5);
        EXPECT_NEAR(a.value, c.value, 1e-5);
    }
}

// In the second case the scaled heights give 100.25 - 70 x 1.5 = -4.75 and 100.25 + 72 x 1.5 =
// 208.25, which open out to -5 and 209. In the third the readout needs 100 / 2 + 2 = 52 on each
// side, so x runs from -2 to 102, and y from 50 - 42 = 8 to 50 + 44 = 94.
TEST(KnobDecisions, PlacedBounds)
{
    // Frame 84: half width max(43, 40); from 70 above (caption -58 - 12) to 72 below (58 + 14).
    EXPECT_EQ(PrecisionKnob::placedBounds({ 200.0f, 300.0f }, 84.0f, 1.0f, -58.0f, 58.0f, 76.0f),
              juce::Rectangle<int>(157, 230, 86, 142));
    // At scale 1.5 around a fractional centre everything is floored and ceiled outwards.
    EXPECT_EQ(PrecisionKnob::placedBounds({ 100.5f, 100.25f }, 84.0f, 1.5f, -58.0f, 58.0f, 76.0f),
              juce::Rectangle<int>::leftTopRightBottom(36, -5, 165, 209));
    // A wide readout sets the width; a small frame leaves the caption and readout to set the height.
    EXPECT_EQ(PrecisionKnob::placedBounds({ 50.0f, 50.0f }, 30.0f, 1.0f, -30.0f, 30.0f, 100.0f),
              juce::Rectangle<int>::leftTopRightBottom(-2, 8, 102, 94));
}

TEST(KnobDecisions, PlacedLayout)
{
    // The sprite area is the frame plus a pixel on each side, 84 + 2 = 86. The slider is the size
    // plus 8, so 64, and the readout is centred 58 below the middle: 70 + 58 - 26 / 2 = 115.
    const auto l = PrecisionKnob::placedLayout({ 43.0f, 70.0f }, 84.0f, 56, 1.0f, 58.0f, 76.0f);
    EXPECT_EQ(l.spriteArea, juce::Rectangle<int>(0, 27, 86, 86));
    EXPECT_EQ(l.slider, juce::Rectangle<int>(11, 38, 64, 64));
    EXPECT_EQ(l.readout, juce::Rectangle<int>(5, 115, 76, 26));

    // At scale 2 the sprite's extra pixel does not grow: 84 x 2 + 2 = 170, with its left edge one
    // pixel before the rounded 17. The slider's margin does: (84 + 8) x 2 = 184.
    const auto big = PrecisionKnob::placedLayout({ 100.5f, 100.5f }, 84.0f, 84, 2.0f, 58.0f, 20.0f);
    EXPECT_EQ(big.spriteArea, juce::Rectangle<int>(16, 16, 170, 170)); // 16.5 rounds away to 17
    EXPECT_EQ(big.slider, juce::Rectangle<int>(8, 8, 184, 184));       // 100.5 - 92 = 8.5 rounds to even
    EXPECT_EQ(big.readout, juce::Rectangle<int>(72, 190, 56, 52));     // minimum width 56, height 52
}

TEST(KnobDecisions, UnplacedLayouts)
{
    using L = PrecisionKnob::Layout;
    // The slider takes the height less 2, and the text starts 3 to its right and fills the rest of
    // the width. Caption and readout together are 14 + 26 = 40 high, centred in 60, so they begin
    // at 10.
    const auto side = PrecisionKnob::unplacedLayout(L::sideBySide, 160, 60);
    EXPECT_EQ(side.slider, juce::Rectangle<int>(0, 1, 58, 58));
    EXPECT_EQ(side.caption, juce::Rectangle<int>(61, 10, 99, 14));
    EXPECT_EQ(side.readout, juce::Rectangle<int>(61, 24, 99, 26));

    const auto stacked = PrecisionKnob::unplacedLayout(L::stacked, 80, 110);
    EXPECT_EQ(stacked.caption, juce::Rectangle<int>(0, 0, 80, 12));
    EXPECT_EQ(stacked.readout, juce::Rectangle<int>(0, 86, 80, 24));
    EXPECT_EQ(stacked.slider, juce::Rectangle<int>(8, 17, 64, 64));

    // Caption and readout keep 12 and 24 as in the larger stacked layout, so the space between
    // them runs from 12 to 86, and both sliders are centred on its middle, 49.
    const auto small = PrecisionKnob::unplacedLayout(L::stackedSmall, 80, 110);
    EXPECT_EQ(small.slider, juce::Rectangle<int>(21, 30, 38, 38));
}

TEST(KnobDecisions, ReadoutTextSplitsAtTheLastSpace)
{
    // The unit is what follows the last space, provided a number is left before it. In " Hz" the
    // space comes first, so the text stays whole.
    struct Case
    {
        const char* text;
        const char* number;
        const char* unit;
    };
    for (const auto& c : { Case { "-12.5 dB", "-12.5", "dB" }, Case { "440", "440", "" }, Case { " Hz", " Hz", "" },
                           Case { "1.2 k Hz", "1.2 k", "Hz" }, Case { "Off", "Off", "" } })
    {
        const auto parts = PrecisionKnob::Readout::split(c.text);
        EXPECT_EQ(parts.number, c.number);
        EXPECT_EQ(parts.unit, c.unit);
    }

    // The arguments after the text are the scale, the alignment (-1 left, 0 centre, 1 right) and
    // the width available. The hyphen is shown as a true minus sign, so the number must be
    // measured after that exchange.
    const auto m = PrecisionKnob::Readout::measure("-12.5 dB", 1.0f, 0, 100.0f);
    EXPECT_EQ(m.number, juce::String::fromUTF8("\xe2\x88\x92") + "12.5");
    EXPECT_EQ(m.unit, "dB");
    EXPECT_FLOAT_EQ(m.numberFont.getHeight(), 15.0f);
    EXPECT_FLOAT_EQ(m.unitFont.getHeight(), 10.8f);
    EXPECT_FLOAT_EQ(m.gap, 4.0f);
    EXPECT_FLOAT_EQ(m.total, m.numberWidth + 4.0f + m.unitWidth);
    EXPECT_FLOAT_EQ(m.startX, 50.0f - m.total / 2.0f);
    // Without a unit there is no gap either, so the number alone is aligned.
    EXPECT_FLOAT_EQ(PrecisionKnob::Readout::measure("440", 2.0f, 1, 100.0f).gap, 0.0f);
    EXPECT_FLOAT_EQ(PrecisionKnob::Readout::measure("440", 1.0f, -1, 100.0f).startX, 0.0f);
    const auto right = PrecisionKnob::Readout::measure("440", 1.0f, 1, 100.0f);
    EXPECT_FLOAT_EQ(right.startX, 100.0f - right.total);
}

// Exact, with no tolerance: kept results are meant to give the same pixels, not similar ones.
// Images of different sizes count as different rather than being read out of range.
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                return false;
    return true;
}

// A ring drawn through a memo kept from earlier paints gives the framework's own fill of the
// sectors, whatever changed in between: angles (value), strength (enabled, hover, drag), light,
// size, centre, scale, device scale, and a clip that does not hold the whole ring.
TEST(KeptRing, GivesTheFrameworksPixelsAfterEveryChange)
{
    juce::Component anchor, knob;
    anchor.setSize(1240, 840);
    anchor.addAndMakeVisible(knob);
    knob.setBounds(480, 690, 120, 140);
    struct Case
    {
        juce::Point<float> centre;
        float radius, scale, alpha, start, end, device;
        juce::uint32 light;
        juce::Rectangle<int> clip; // logical, empty: all
    };
    // Size 56 gives a half of 28, and the ring lies 5 outside it. Each row is painted with the
    // memo the row before left behind, so the order of the rows decides which change is tested.
    const float r = 28.0f + 5.0f;
    const Case steps[] = {
        { { 60.0f, 68.0f }, r, 1.0f, 1.0f, -2.356194f, 0.8f, 2.0f, 0xffffa94d, {} },
        { { 60.0f, 68.0f }, r, 1.0f, 1.0f, -2.356194f, 0.8f, 2.0f, 0xffffa94d, {} }, // unchanged: kept
        { { 60.0f, 68.0f }, r, 1.0f, 1.0f, -2.356194f, 1.3f, 2.0f, 0xffffa94d, {} }, // value
        { { 60.0f, 68.0f }, r, 1.0f, 0.35f, -2.356194f, 1.3f, 2.0f, 0xffffa94d, {} }, // disabled at rest
        { { 60.0f, 68.0f }, r, 1.0f, 0.7f, -2.356194f, 1.3f, 2.0f, 0xff6fd8ff, {} }, // enabled, another light
        { { 60.0f, 68.0f }, r, 1.0f, 1.0f, 0.0f, -0.9f, 2.0f, 0xff6fd8ff, {} }, // hover, bipolar going left
        { { 61.5f, 67.25f }, r, 1.0f, 1.0f, 0.0f, -0.9f, 2.0f, 0xff6fd8ff, {} }, // moved
        { { 60.0f, 68.0f }, 1.25f * r, 1.25f, 1.0f, 0.0f, -0.9f, 2.0f, 0xff6fd8ff, {} }, // face scale
        { { 60.0f, 68.0f }, 1.25f * r, 1.25f, 1.0f, 0.0f, -0.9f, 1.0f, 0xff6fd8ff, {} },
        { { 60.0f, 68.0f }, r, 1.0f, 1.0f, 0.0f, -0.9f, 1.0f, 0xff6fd8ff, {} }, // device scale
        { { 60.0f, 68.0f }, r, 1.0f, 1.0f, 0.0f, -0.9f, 1.5f, 0xff6fd8ff, {} },
        { { 60.0f, 68.0f }, r, 1.0f, 1.0f, -2.356194f, 2.2f, 2.0f, 0xffffa94d, { 40, 40, 30, 30 } }, // a clip in it
        { { 60.0f, 68.0f }, r, 1.0f, 1.0f, -2.356194f, 2.2f, 2.0f, 0xffffa94d, {} },
    };
    // One memo for the whole series; a fresh one per step would have nothing stale to get wrong.
    tsn::face::RingMemo memo;
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        const auto& c = steps[i];
        const auto paint = [&](tsn::face::RingMemo* kept)
        {
            // The software type keeps JUCE's own renderer on every platform, so that both paints
            // are compared on equal terms.
            juce::Image image(juce::Image::ARGB, juce::roundToInt(120 * c.device), juce::roundToInt(140 * c.device), true,
                              juce::SoftwareImageType());
            // An opaque ground, so that the blending of the ring with what lies below it is
            // compared too.
            image.clear(image.getBounds(), juce::Colour(0xff202428));
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(c.device));
            // The clip is set after the transform, so it is given in the knob's logical units and
            // not in device pixels.
            if (! c.clip.isEmpty())
                g.reduceClipRegion(c.clip);
            tsn::face::drawRing(g, knob, anchor, 6, c.centre, c.radius, c.scale, juce::Colour(c.light), c.alpha, c.start,
                                c.end, kept);
            return image;
        };
        // Painted first and without a memo, this is the framework's own result that the kept one
        // has to match.
        const auto plain = paint(nullptr);
        EXPECT_TRUE(samePixels(paint(&memo), plain)) << "step " << i;
        // Equal pixels alone would also pass if the memo were never filled. A step under a clip is
        // left out of this check.
        if (c.clip.isEmpty())
        {
            EXPECT_FALSE(memo.sectors.empty()) << "step " << i << " kept nothing";
        }
    }
}

// The lit patch a memo keeps is the one the store gives for the ring asked: another ring is
// asked afresh, and after a trim of the store's images the kept patch is dropped and made anew.
TEST(KeptRing, AsksForAnotherRingAndAfterATrim)
{
    juce::Component anchor, knob;
    anchor.setSize(1240, 840);
    anchor.addAndMakeVisible(knob);
    knob.setBounds(480, 690, 120, 140);
    const auto paint = [&](int ring, tsn::face::RingMemo* kept)
    {
        juce::Image image(juce::Image::ARGB, 240, 280, true, juce::SoftwareImageType());
        image.clear(image.getBounds(), juce::Colour(0xff202428));
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(2.0f));
        tsn::face::drawRing(g, knob, anchor, ring, { 60.0f, 68.0f }, 33.0f, 1.0f, juce::Colour(0xffffa94d), 1.0f, -2.356194f,
                            1.1f, kept);
        return image;
    };
    tsn::face::RingMemo memo;
    EXPECT_TRUE(samePixels(paint(6, &memo), paint(6, nullptr)));
    // Makes sure the first paint left a patch, so that the comparisons of its pixel data below
    // mean something.
    ASSERT_TRUE(memo.patch.image.isValid());
    // It is the identity of the pixel data, not its content, that tells a kept patch from a
    // replaced one.
    const auto first = memo.patch.image.getPixelData();
    EXPECT_TRUE(samePixels(paint(3, &memo), paint(3, nullptr)));
    EXPECT_NE(memo.patch.image.getPixelData(), first);

    EXPECT_TRUE(samePixels(paint(6, &memo), paint(6, nullptr)));
    const auto kept = memo.patch.image.getPixelData();
    // Acts on the store shared by the whole process; the memo is not told and has to find out at
    // its next paint.
    tsn::face::art().trim();
    // The image is held so that the memo can be looked at straight after this paint, before the
    // comparison paints again.
    const auto afterTrim = paint(6, &memo);
    EXPECT_NE(memo.patch.image.getPixelData(), kept);
    EXPECT_TRUE(samePixels(afterTrim, paint(6, nullptr)));
}

// A placed knob over "pan" (-10..10) at scale 1, size 56, where the product deck has the ring of
// the engine's pan knob (slot 6), with a deck-sized anchor for its ring.
class PlacedKnobTest : public ::testing::Test
{
protected:
    PlacedKnobTest()
    {
        anchor.setSize(1240, 840);
        // The layout given here holds only until place() below replaces it with positions worked
        // out from the centre.
        knob = std::make_unique<PrecisionKnob>(processor.state, "pan", "Pan", 0.0, linearGrid(1.0, 0.1),
                                               PrecisionKnob::Layout::stackedSmall);
        anchor.addAndMakeVisible(*knob);
        knob->place(centre, 56, 1.0f, -58.0f, 58.0f, 76.0f);
    }

    juce::Image render(float scale = 1.0f)
    {
        // The snapshot paints the knob and its children without a window, at the given device
        // scale.
        return knob->createComponentSnapshot(knob->getLocalBounds(), true, scale);
    }

    // Where the knob's middle falls inside its own bounds, for probing single pixels. The centre
    // has whole coordinates, so nothing is lost in the conversion.
    juce::Point<int> localCentre() const { return knob->getLocalPoint(&anchor, centre.toInt()); }

    const juce::Point<float> centre { 540.0f, 758.0f };
    FaceProcessor processor;
    juce::Component anchor;
    std::unique_ptr<PrecisionKnob> knob;
};

TEST_F(PlacedKnobTest, PlaceSwitchesToTheKnobLook)
{
    EXPECT_FALSE(knob->slider.selfPaint);
    // Both start with the opposite of what is expected, so a call that left them alone would fail.
    // The knob's own area lets clicks through, while its slider and readout still take them.
    bool self = true, children = false;
    knob->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_TRUE(children);
    EXPECT_TRUE(knob->getReadout().hasLook);
    EXPECT_FALSE(knob->getReadout().boxed);
    const float f = PrecisionKnob::frameOf(56);
    EXPECT_EQ(knob->getBounds(), PrecisionKnob::placedBounds(centre, f, 1.0f, -58.0f, 58.0f, 76.0f));
}

TEST_F(PlacedKnobTest, AValueChangeRepaintsOnlyTheSpriteArea)
{
    arttest::OnScreen screen(1240, 840);
    screen.addAndMakeVisible(anchor);
    // Drops the areas recorded while the anchor was put on screen, so that what follows comes from
    // the value change alone.
    screen.peer().areas.clear();
    processor.set("pan", 4.0f);
    ASSERT_FALSE(screen.peer().areas.empty());
    // The knob's sprite area (the slider's own repaint lies inside it) and the readout's text.
    const auto sprite = knob->getSpriteArea().getIntersection(knob->getLocalBounds()) + knob->getPosition();
    const auto readout = knob->getReadout().getBounds() + knob->getPosition();
    bool spriteRepainted = false;
    // Each area has to stay inside one of the two rectangles, and one has to be the whole sprite
    // area: a smaller repaint would leave parts of the old ring standing.
    for (const auto& area : screen.peer().areas)
    {
        EXPECT_TRUE(sprite.contains(area) || readout.contains(area)) << area.toString();
        spriteRepainted = spriteRepainted || area == sprite;
    }
    EXPECT_TRUE(spriteRepainted);
    screen.removeChildComponent(&anchor);
}

TEST_F(PlacedKnobTest, BipolarAtTheCentreDrawsNoRingAndAwayFromItDoes)
{
    // At the centre the start and the value of a bipolar ring are both at the top, so asking for
    // ring 6 has to look the same as -1, which asks for none.
    knob->setRing(6, true, &anchor);
    const auto atCentre = render();
    knob->setRing(-1, true, &anchor);
    const auto noRing = render();
    EXPECT_LT(meanDifference(atCentre, noRing), 0.01);

    // 10 is the end of the range, so the ring now runs from the top to 0.75 pi. It covers few
    // pixels of the whole image, hence the low limit on the mean.
    processor.set("pan", 10.0f);
    knob->setRing(6, true, &anchor);
    const auto full = render();
    knob->setRing(-1, true, &anchor);
    EXPECT_GT(meanDifference(full, render()), 0.05);
}

// A knob keeps its ring between paints; after each change it paints what a new knob in the
// same state paints.
TEST_F(PlacedKnobTest, AKeptRingFollowsTheKnobsChanges)
{
    knob->setRing(6, true, &anchor);
    // Paints a second knob, bound to the same parameter and placed at the same spot of the same
    // anchor, so that only its lack of earlier paints sets it apart. It is taken off the anchor
    // again after its snapshot.
    const auto fresh = [&](float scale, int size, float face, juce::Colour light, int state, bool enabled)
    {
        PrecisionKnob other(processor.state, "pan", "Pan", 0.0, linearGrid(1.0, 0.1), PrecisionKnob::Layout::stackedSmall);
        anchor.addAndMakeVisible(other);
        other.place(centre, size, face, -58.0f, 58.0f, 76.0f);
        other.setRing(6, true, &anchor);
        other.setLight(light);
        other.setEnabled(enabled);
        other.getProperties().set("lkForceState", state);
        auto image = other.createComponentSnapshot(other.getLocalBounds(), true, scale);
        anchor.removeChildComponent(&other);
        return image;
    };
    struct Step
    {
        const char* what;
        float value, scale, face;
        int size, state;
        bool enabled;
        juce::uint32 light;
    };
    // A row may change more than its name says: "light" also enables the knob again, and "size"
    // returns to device scale 2. What counts is that something differs from the row before.
    const Step steps[] = {
        { "first", 4.0f, 2.0f, 1.0f, 56, -1, true, 0xffffa94d },   { "value", -6.0f, 2.0f, 1.0f, 56, -1, true, 0xffffa94d },
        { "hover", -6.0f, 2.0f, 1.0f, 56, 1, true, 0xffffa94d },   { "drag", -6.0f, 2.0f, 1.0f, 56, 2, true, 0xffffa94d },
        { "disabled", -6.0f, 2.0f, 1.0f, 56, 0, false, 0xffffa94d }, { "light", -6.0f, 2.0f, 1.0f, 56, 0, true, 0xff6fd8ff },
        { "device scale", -6.0f, 1.0f, 1.0f, 56, 0, true, 0xff6fd8ff }, { "face scale", -6.0f, 1.0f, 1.25f, 56, 0, true, 0xff6fd8ff },
        { "size", -6.0f, 2.0f, 1.25f, 68, 0, true, 0xff6fd8ff },
    };
    for (const auto& step : steps)
    {
        // Both knobs read this one parameter, so it has to be set before either is painted.
        processor.set("pan", step.value);
        knob->place(centre, step.size, step.face, -58.0f, 58.0f, 76.0f);
        knob->setLight(juce::Colour(step.light));
        knob->setEnabled(step.enabled);
        knob->getProperties().set("lkForceState", step.state);
        const auto kept = render(step.scale);
        EXPECT_TRUE(samePixels(kept, fresh(step.scale, step.size, step.face, juce::Colour(step.light), step.state,
                                           step.enabled)))
            << step.what;
    }
}

TEST_F(PlacedKnobTest, DisabledKnobIsDimmed)
{
    const auto lit = render();
    knob->setEnabled(false);
    const auto dim = render();
    // The middle of the knob is darker when disabled.
    const auto c = localCentre();
    // The chosen pixel may stay equally dark, so this only rules out that it gets brighter; the
    // mean difference below is what shows that the picture changed.
    EXPECT_LT(dim.getPixelAt(c.x, c.y).getBrightness(), lit.getPixelAt(c.x, c.y).getBrightness() + 1e-6f);
    EXPECT_GT(meanDifference(lit, dim), 0.5);
}

TEST_F(PlacedKnobTest, FocusRingFollowsTheProperty)
{
    const auto plain = render();
    knob->slider.getProperties().set("lkForceFocus", false); // presence counts, not the value
    const auto focused = render();
    const auto c = localCentre();
    // The focus ring is looked for 9 outside the knob's half size, 28 + 9 = 37 straight above the
    // middle.
    const int r = 56 / 2 + 9;
    EXPECT_GT(focused.getPixelAt(c.x, c.y - r).getBrightness(), plain.getPixelAt(c.x, c.y - r).getBrightness() + 0.05f);
}

TEST_F(PlacedKnobTest, EditingAnInvalidValueShowsTheMark)
{
    auto& readout = knob->getReadout();
    readout.beginEdit();
    // Text that is not a number is refused like a value out of range: the entry stays open and is
    // marked.
    readout.getTextEditor().setText("abc", false);
    EXPECT_FALSE(readout.commitEdit());
    ASSERT_TRUE(readout.isInvalid());
    // The editor gives up 16 pixels at the right for the mark and one row at the bottom for the
    // line. Both are painted by the readout, and the editor would cover them.
    EXPECT_EQ(readout.getTextEditor().getBounds(), juce::Rectangle<int>(0, 0, readout.getWidth() - 16, readout.getHeight() - 1));
    const auto image = readout.createComponentSnapshot(readout.getLocalBounds(), true, 1.0f);
    // The bottom line is the invalid ink.
    EXPECT_EQ(image.getPixelAt(2, readout.getHeight() - 1).getARGB(), 0xffff8677u);
    // Cancelling drops the invalid state, and the editor gets its full width back for the next
    // entry.
    readout.cancelEdit();
    EXPECT_EQ(readout.getTextEditor().getBounds().getWidth(), readout.getWidth());
}

} // namespace
