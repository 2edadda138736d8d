// The stage's images in the shared product image cache: shared between stages, released
// with the last of them, under the keys other editors look them up by.
#include "StageTestSupport.h"

#include "face/ProductImages.h"
#include "tests/family/art/PixelTestImages.h"

using namespace stagetest;

namespace
{

class StageCache : public StageFixture
{
protected:
    juce::SharedResourcePointer<tsn::face::ProductImages> images; // keeps the cache alive between stages
};

TEST_F(StageCache, EqualStagesShareOneCopyAndTheLastOneFreesIt)
{
    settle(3);
    const auto bytes = images->totalBytes();
    const auto entries = images->entryCount();
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(entries, 2u * 8u + 2u); // two machines' lamps, the background and one atmosphere

    auto second = std::make_unique<EchoStageDisplay>(*processor);
    second->setSize(1206, 402);
    for (int i = 0; i < 3; ++i)
        second->advance(12.5f);
    EXPECT_EQ(second->bakes, 0);
    EXPECT_EQ(images->totalBytes(), bytes);
    EXPECT_EQ(second->background.getPixelData(), stage->background.getPixelData());
    EXPECT_EQ(second->atmosphere.getPixelData(), stage->atmosphere.getPixelData());
    EXPECT_EQ(second->lanes[1].sprites[EchoStageDisplay::corePart].getPixelData(),
              stage->lanes[1].sprites[EchoStageDisplay::corePart].getPixelData());

    // Another text scale is another background.
    second->textScale = 1.25f;
    second->resized();
    second->advance(12.5f);
    EXPECT_NE(second->background.getPixelData(), stage->background.getPixelData());

    stage.reset();
    EXPECT_GT(images->totalBytes(), 0u); // still held by the second stage
    second.reset();
    EXPECT_EQ(images->totalBytes(), 0u);
    EXPECT_EQ(images->entryCount(), 0u);
}

TEST_F(StageCache, KeysAndRebuilds)
{
    settle(3);
    const auto key = stage->layerKey();
    EXPECT_FALSE(images->acquire("beldeck/stage", key).isEmpty());
    EXPECT_FALSE(images->acquire("beldeck/light", key + " light ff6fd8ff").isEmpty());
    EXPECT_FALSE(images->acquire("beldeck/lamp-1-core", "S 192").isEmpty());
    EXPECT_FALSE(images->acquire("beldeck/lamp-2-wire", "S 192").isEmpty());

    // Tape's atmosphere differs only in the trailing light.
    auto tape = stage->atmosphereFor(juce::Colour(0xffffa94d));
    EXPECT_FALSE(images->acquire("beldeck/light", key + " light ffffa94d").isEmpty());
    tape.release();
    EXPECT_TRUE(images->acquire("beldeck/light", key + " light ffffa94d").isEmpty());

    // The same machine and size again: new leases on the same entries, nothing baked.
    const int bakes = stage->bakes;
    const auto entries = images->entryCount();
    stage->rebuildSprite(stage->lanes[0], 1);
    EXPECT_EQ(stage->bakes, bakes);
    EXPECT_EQ(images->entryCount(), entries);

    // A machine outside the table is lit like Studio but never shares Studio's entries.
    processor->parameters.getRawParameterValue("a_character")->store(7.0f);
    stage->advance(12.5f);
    EXPECT_EQ(stage->lanes[0].spriteLight, juce::Colour(0xff6fd8ff));
    EXPECT_FALSE(images->acquire("beldeck/lamp-7-lens", "S 192").isEmpty());
    EXPECT_TRUE(images->acquire("beldeck/lamp-0-lens", "S 192").isEmpty());
    EXPECT_TRUE(images->acquire("beldeck/lamp-1-lens", "S 192").isEmpty()); // lane A let go of Tape
}

// Layers baked ahead on the art store's workers are the ones the paint would bake itself,
// and bakes for a size the stage has left before its paint are dropped unused.
TEST_F(StageCache, LayersBakedAheadAreTheOnesThePaintBakes)
{
    using tamrel::family::art::testing::bytesOf;
    const auto fresh = [this]
    {
        stage.reset();
        EXPECT_EQ(images->entryCount(), 0u); // nothing left to find in the cache
        stage = std::make_unique<EchoStageDisplay>(*processor);
        stage->setSize(1206, 402);
    };
    const auto painted = bytesOf(paintWhole(*stage, 2.0f));
    const auto background = bytesOf(stage->background), atmosphere = bytesOf(stage->atmosphere);

    fresh();
    stage->bakeAhead(2.0f);
    EXPECT_EQ(stage->aheadBakes(), 2);
    EXPECT_EQ(bytesOf(paintWhole(*stage, 2.0f)), painted);
    EXPECT_EQ(bytesOf(stage->background), background);
    EXPECT_EQ(bytesOf(stage->atmosphere), atmosphere);
    EXPECT_EQ(stage->aheadBakes(), 0);
    stage->bakeAhead(2.0f); // what the stage holds is not baked again
    EXPECT_EQ(stage->aheadBakes(), 0);

    // The stage is resized between the bake ahead and its paint.
    fresh();
    stage->bakeAhead(2.0f);
    const auto before = stage->layerKey().replace("@1.0000", "@2.0000");
    stage->setSize(1000, 402);
    const auto resized = bytesOf(paintWhole(*stage, 2.0f));
    EXPECT_EQ(stage->aheadBakes(), 0);
    EXPECT_EQ(stage->background.getWidth(), 2000);
    EXPECT_TRUE(images->acquire("beldeck/stage", before).isEmpty());
    fresh();
    stage->setSize(1000, 402);
    EXPECT_EQ(bytesOf(paintWhole(*stage, 2.0f)), resized);
}

} // namespace
