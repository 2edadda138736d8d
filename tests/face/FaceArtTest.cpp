/*
 * Checks the resources the faces share: the art store with its registered set, the boxes that text
 * is drawn in, the learn menu and the light typeface holder. The store and the holder are single
 * objects reached through functions, so the tests compare addresses and, for the holder, delete it
 * and ask again. Drawing goes into an in-memory image.
 */
#include "face/FaceArt.h"

#include "loomkit/ui/ControllerContext.h"
#include "loomkit/ui/ParameterBinding.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
namespace art = tamrel::family::art;

TEST(FaceArt, RegistersTheProductSetAndItsFaderMastersOnce)
{
    // The thread and the test ask for the store at about the same time, so a set registered twice
    // or half filled could show.
    std::thread other([] { (void) tsn::face::art(); });
    auto& store = tsn::face::art();
    other.join();
    EXPECT_TRUE(store.hasTable("beldeck"));
    EXPECT_EQ(&tsn::face::art(), &store);

    const auto* set = store.find("beldeck");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->frame, juce::Point<int>(1240, 840));
    for (const char* base : { "fader_cap", "fader_light" })
        for (int tag = 0; tag < 2; ++tag)
        {
            const auto file = juce::String(base) + "_" + art::masterTag[(size_t) tag] + ".png";
            EXPECT_EQ(set->added.count(file), 1u) << file;
        }
    EXPECT_EQ(set->added.size(), 4u);
}

TEST(FaceArt, TextBoxesLeaveRoomAndRoundHalfToEven)
{
    const juce::Font font(10.0f);
    // Without text only the padding gives width, and the box is centred on y: 20 - 20 / 2 = 10.
    const auto empty = tsn::face::leftAtBox(font, {}, 3.0f, 20.0f);
    EXPECT_EQ(empty, juce::Rectangle<float>(3.0f, 10.0f, 20.0f, 20.0f)); // still 2h wide

    const auto box = tsn::face::centredBox(font, {}, 10.5f, 20.5f);
    // x = round(10.5 - 20) = round(-9.5) = -10, y = round(10.5) = 10
    EXPECT_EQ(box, juce::Rectangle<float>(-10.0f, 10.0f, 40.0f, 20.0f));

    const auto wide = tsn::face::leftAtBox(font, "Feedback", 0.0f, 0.0f);
    EXPECT_GT(wide.getWidth(), 20.0f + font.getStringWidthFloat("Feedback") - 1.0f);

    // Drawing an empty text does not fail.
    juce::Image image(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(image);
    tsn::face::leftAt(g, font, juce::Colours::white, {}, 1.0f, 20.0f);
    tsn::face::centred(g, font, juce::Colours::white, "x", 20.0f, 20.0f);
    EXPECT_NE(image.getPixelAt(20, 20).getAlpha(), 0);
}

TEST(FaceArt, LearnMenuShowsNothingWithoutParameterOrContext)
{
    struct Context : juce::Component, loomkit::ui::ControllerContext
    {
        void learnController(const juce::String&) override {}
    } context;
    // bare names a parameter but has no context above it; unbound has the context but names no
    // parameter.
    juce::Component bare, unbound;
    context.addAndMakeVisible(unbound);
    bare.getProperties().set(loomkit::ui::controllerParameterProperty, "mix");
    // Neither may reach the point of showing a menu (which needs a display).
    tsn::face::showLearnMenu(bare, {});
    tsn::face::showLearnMenu(unbound, {});
    SUCCEED();
}

TEST(FaceArt, LightTypeIsOneHolderUntilDeleted)
{
    auto& first = tsn::face::LightType::get();
    EXPECT_EQ(&tsn::face::LightType::get(), &first);
    ASSERT_NE(first.typeface(), nullptr);
    EXPECT_TRUE(first.typeface()->getName().containsIgnoreCase("Archivo"));
    // The reference is dead after this, so the checks below ask the holder's own functions again.
    delete &first;
    EXPECT_EQ(tsn::face::LightType::getIfExists(), nullptr);
    EXPECT_NE(tsn::face::LightType::get().typeface(), nullptr);
}
} // namespace
