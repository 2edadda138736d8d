#include "editor/RetainedLayer.h"
#include "family/art/Store.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Paints as a window's peer does: clears the rectangles it repaints, then paints the top
// component clipped to them, at a device scale.
void paintLikePeer(juce::Component& top, juce::Image& window, const juce::RectangleList<int>& area, float scale)
{
    juce::RectangleList<int> dirty;
    for (const auto& r : area)
        dirty.add((r.toFloat() * scale).getSmallestIntegerContainer());
    for (const auto& r : dirty)
        window.clear(r);
    juce::Graphics g(window);
    g.reduceClipRegion(dirty);
    g.addTransform(juce::AffineTransform::scale(scale));
    top.paintEntireComponent(g, true);
}

juce::Image windowFor(const juce::Component& c, float scale)
{
    const auto size = (c.getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    return juce::Image(juce::Image::ARGB, size.getWidth(), size.getHeight(), true, juce::SoftwareImageType());
}

// The component's own paint with no layer, into cleared pixels.
juce::Image paintedWithoutLayer(juce::Component& c, float scale)
{
    auto image = windowFor(c, scale);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    c.paintEntireComponent(g, true);
    return image;
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly), db(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y), static_cast<size_t>(a.getWidth() * 4)) != 0)
            return false;
    return true;
}

TEST(RetainedLayerArea, CompactedCoversTheSamePixelsWhateverCutsMadeIt)
{
    juce::Random random(11);
    for (int round = 0; round < 200; ++round)
    {
        // An area as changes leave it: a whole cut by small and long pieces, some re-added.
        juce::RectangleList<int> area(juce::Rectangle<int>(0, 0, 60, 40));
        for (int i = 0; i < 2 + round % 60; ++i)
        {
            const juce::Rectangle<int> piece(random.nextInt(60), random.nextInt(40), 1 + random.nextInt(i % 3 == 0 ? 60 : 6),
                                             1 + random.nextInt(i % 4 == 0 ? 40 : 6));
            if (random.nextInt(4) == 0)
                area.add(piece);
            else
                area.subtract(piece);
        }
        const auto compact = tsn::RetainedLayer::compacted(area);
        // Its pieces depend on the area alone, not on the cuts that made it.
        ASSERT_EQ(tsn::RetainedLayer::compacted(compact).getNumRectangles(), compact.getNumRectangles()) << round;
        for (int y = -1; y <= 81; ++y)
            for (int x = -1; x <= 121; ++x)
                ASSERT_EQ(compact.containsPoint({ x, y }), area.containsPoint({ x, y })) << round << " " << x << "," << y;
        // The pieces do not overlap, so a copy writes each pixel once.
        juce::int64 pixels = 0;
        for (const auto& r : compact)
            pixels += static_cast<juce::int64>(r.getWidth()) * r.getHeight();
        juce::int64 inArea = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
                inArea += area.containsPoint({ x, y }) ? 1 : 0;
        ASSERT_EQ(pixels, inArea) << round;
    }
}

struct Tile : juce::Component
{
    juce::Colour colour = juce::Colours::orange;
    int repaintsWhilePainting = 0;
    int paints = 0;
    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.setColour(colour);
        // Edges between pixels come out alike however the paint is clipped.
        g.fillRect(getLocalBounds().toFloat().reduced(1.3f));
        if (repaintsWhilePainting > 0)
        {
            --repaintsWhilePainting;
            repaint();
        }
    }
};

struct Owner : juce::Component
{
    Tile tile, second;
    int tick = 0;
    float cornerAlpha = 1.0f;

    Owner()
    {
        setOpaque(true);
        second.setOpaque(false);
        addAndMakeVisible(tile);
        addAndMakeVisible(second);
        setSize(120, 80);
        tile.setBounds(10, 10, 30, 24);
        second.setBounds(60, 20, 40, 40);
    }
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xff203040));
        // Edges between pixels, which a paint clipped anywhere gives alike.
        g.setColour(juce::Colours::white.withAlpha(0.6f));
        g.fillRect(juce::Rectangle<float>(3.3f, 5.7f, 110.2f, 60.6f));
        if (cornerAlpha < 1.0f)
        {
            // Lets the window show through one corner.
            g.getInternalContext().setFill(juce::Colours::transparentBlack);
            g.getInternalContext().fillRect(juce::Rectangle<int>(0, 70, 10, 10), true);
            g.setColour(juce::Colours::red.withAlpha(cornerAlpha));
            g.fillRect(0, 70, 10, 10);
        }
    }
};

struct LayerFixture : ::testing::Test
{
    juce::Component wrapper;
    Owner owner;
    tsn::RetainedLayer* layer = nullptr;

    void SetUp() override
    {
        layer = new tsn::RetainedLayer(owner);
        owner.setCachedComponentImage(layer);
        wrapper.setSize(owner.getWidth(), owner.getHeight());
        wrapper.addAndMakeVisible(owner);
    }
    void TearDown() override { wrapper.removeChildComponent(&owner); }

    // A window's first two paints at a scale: the second keeps what it paints.
    juce::Image openAt(float scale)
    {
        paintAll(scale);
        return paintAll(scale);
    }

    juce::Image paintAll(float scale)
    {
        auto window = windowFor(wrapper, scale);
        paintLikePeer(wrapper, window, juce::RectangleList<int>(wrapper.getLocalBounds()), scale);
        return window;
    }
};

TEST_F(LayerFixture, AWholeRepaintCopiesWhatIsKeptAndGivesThePaintedPixels)
{
    for (const float scale : { 1.0f, 2.0f, 3.0f })
    {
        SCOPED_TRACE(scale);
        // The first paint at a scale or size only paints; the next one keeps.
        paintAll(scale);
        EXPECT_EQ(layer->keptScale(), static_cast<int>(scale));
        EXPECT_TRUE(layer->keptArea().isEmpty());
        paintAll(scale);
        EXPECT_FALSE(layer->keptArea().isEmpty());
        const int tilePaints = owner.tile.paints, secondPaints = owner.second.paints;
        const auto again = paintAll(scale);
        const auto s = static_cast<juce::int64>(scale);
        EXPECT_EQ(layer->lastCopiedPixels(), 120 * 80 * s * s);
        EXPECT_EQ(owner.tile.paints, tilePaints);
        EXPECT_EQ(owner.second.paints, secondPaints);
        EXPECT_TRUE(samePixels(again, paintedWithoutLayer(owner, scale)));
    }
}

TEST_F(LayerFixture, WhatChangesIsPaintedAgain)
{
    auto window = openAt(2.0f);
    // A change with its repaint, as the window would be told: the next whole repaint shows it.
    owner.tile.colour = juce::Colours::cyan;
    owner.tile.repaint();
    EXPECT_TRUE(samePixels(paintAll(2.0f), paintedWithoutLayer(owner, 2.0f)));

    // Only part of the window repainted: only the asked part is painted or copied.
    owner.tile.colour = juce::Colours::green;
    owner.tile.repaint();
    const int before = owner.tile.paints;
    paintLikePeer(wrapper, window, juce::RectangleList<int>(juce::Rectangle<int>(0, 0, 50, 40)), 2.0f);
    EXPECT_EQ(owner.tile.paints, before + 1);
    EXPECT_EQ(layer->lastCopiedPixels(), (50 * 40 - 30 * 24) * 4);
    EXPECT_TRUE(samePixels(window, paintedWithoutLayer(owner, 2.0f)));

    // A child that moves, and one hidden: the parent repaints where they were and are.
    owner.tile.setBounds(30, 40, 30, 24);
    owner.second.setVisible(false);
    EXPECT_TRUE(samePixels(paintAll(2.0f), paintedWithoutLayer(owner, 2.0f)));
}

TEST_F(LayerFixture, ARepaintAskedForWhilePaintingIsNotKept)
{
    paintAll(1.0f);
    owner.tile.repaintsWhilePainting = 1;
    paintAll(1.0f);
    EXPECT_FALSE(layer->keptArea().intersects(owner.tile.getBounds()));
    EXPECT_FALSE(layer->keptArea().isEmpty());
    // Painted again as asked, and then, at rest, kept and copied.
    const int before = owner.tile.paints;
    paintAll(1.0f);
    paintAll(1.0f);
    EXPECT_TRUE(layer->keptArea().containsRectangle(owner.tile.getBounds()));
    paintAll(1.0f);
    EXPECT_EQ(owner.tile.paints, before + 2);
}

TEST_F(LayerFixture, WhatRepaintsOnEveryFrameIsKeptOnlyOnceItRests)
{
    openAt(2.0f);
    ASSERT_TRUE(layer->keptArea().containsRectangle(owner.tile.getBounds()));
    auto window = paintAll(2.0f);
    // Frames that each change the tile, the first of them after a rest.
    for (int frame = 0; frame < 3; ++frame)
    {
        owner.tile.colour = juce::Colour(0xff102030u + 0x202020u * static_cast<juce::uint32>(frame));
        owner.tile.repaint();
        paintLikePeer(wrapper, window, juce::RectangleList<int>(owner.tile.getBounds()), 2.0f);
        EXPECT_EQ(layer->keptArea().intersects(owner.tile.getBounds()), frame == 0) << frame;
    }
    // At rest, the next repaint that paints it keeps it, and the one after copies it.
    const int paints = owner.tile.paints;
    paintAll(2.0f);
    EXPECT_TRUE(layer->keptArea().containsRectangle(owner.tile.getBounds()));
    const auto copied = paintAll(2.0f);
    EXPECT_EQ(owner.tile.paints, paints + 1);
    EXPECT_TRUE(samePixels(copied, paintedWithoutLayer(owner, 2.0f)));
}

TEST_F(LayerFixture, ManySmallChangesLeaveTheKeptAreaWholeAndFewPieces)
{
    openAt(2.0f);
    juce::Random random(3);
    for (int round = 0; round < 40; ++round)
    {
        // Changes scattered over the window, one of them to what a tile shows; then a rest,
        // after which everything is kept again.
        for (int i = 0; i < 12; ++i)
            owner.repaint(random.nextInt(110), random.nextInt(70), 1 + random.nextInt(9), 1 + random.nextInt(9));
        owner.tile.colour = juce::Colour(0xff000000u | static_cast<juce::uint32>(random.nextInt(0xffffff)));
        owner.tile.repaint();
        paintAll(2.0f);
        paintAll(2.0f);
        EXPECT_LE(layer->keptArea().getNumRectangles(), 64 + 24) << round;
        const auto copied = paintAll(2.0f);
        EXPECT_EQ(layer->lastCopiedPixels(), 120 * 80 * 4) << round;
        EXPECT_TRUE(samePixels(copied, paintedWithoutLayer(owner, 2.0f))) << round;
    }
}

TEST_F(LayerFixture, PixelsNotFullyOpaqueAreNeverKept)
{
    owner.cornerAlpha = 0.5f;
    openAt(2.0f);
    EXPECT_FALSE(layer->keptArea().intersects(juce::Rectangle<int>(0, 70, 10, 10)));
    EXPECT_TRUE(samePixels(paintAll(2.0f), paintedWithoutLayer(owner, 2.0f)));
}

TEST_F(LayerFixture, KeepsNothingWhereScalesOrPlacesSplitPixels)
{
    openAt(2.0f);
    ASSERT_FALSE(layer->keptArea().isEmpty());
    // A fractional scale paints everything and lets the kept pixels go.
    const auto fractional = paintAll(1.5f);
    EXPECT_EQ(layer->keptScale(), 0);
    EXPECT_TRUE(layer->keptArea().isEmpty());
    EXPECT_TRUE(samePixels(fractional, paintedWithoutLayer(owner, 1.5f)));
    // Back at a whole scale, it keeps again.
    openAt(1.0f);
    EXPECT_EQ(layer->keptScale(), 1);
    EXPECT_FALSE(layer->keptArea().isEmpty());

    // The art store let go of its images: everything is painted afresh.
    tamrel::family::art::Store::get().trim();
    const int before = owner.tile.paints;
    paintAll(1.0f);
    EXPECT_EQ(owner.tile.paints, before + 1);
    EXPECT_EQ(layer->lastCopiedPixels(), 0);
}

} // namespace
