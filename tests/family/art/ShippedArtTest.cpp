// The generated art sets: their files, and images that agree with their contracts.
#include "ArtTestSupport.h"

#include "TamrelArtExtras.h"
#include "TamrelFamilyArt.h"
#include "TamrelFamilyArt_beldeck.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tamrel::family::art;

namespace
{
// Compares the embedded art with literal numbers and with itself, so art that is generated anew
// with other sizes fails here. The fixture attaches the beldeck table to the shared Store before
// each test, while the family set is looked up without being attached here. The tests go from the
// raw files to the parsed contracts and then to the decoded images, whose sizes must follow from
// the contracts. Index 0 of a master pair is the x2 art and index 1 the x36 art, at 3.6 times the
// logical size.
struct ShippedArtTest : testing::Test
{
    void SetUp() override
    {
        Store::get().attachTable("beldeck", { TamrelFamilyArt_beldeck::namedResourceList, TamrelFamilyArt_beldeck::originalFilenames,
                                              TamrelFamilyArt_beldeck::namedResourceListSize,
                                              &TamrelFamilyArt_beldeck::getNamedResource });
    }

    juce::Image image(const char* set, const juce::String& file)
    {
        auto& store = Store::get();
        int size = 0;
        const char* data = store.resource(*store.find(set), file, size);
        return data != nullptr ? Store::decode(data, (size_t) size) : juce::Image();
    }

    // As a member it is built before SetUp runs and lasts until the test is over, so JUCE is up
    // whenever images and fonts are made.
    const juce::ScopedJuceInitialiser_GUI gui;
};

// Scales a logical rectangle and rounds it outwards to whole pixels. For x 681.5 and width 55.5 at
// 3.6 the edges are 2453.4 and 2653.2, giving 2453 to 2654, 201 pixels wide. The 1e-9 keeps an
// edge that should be whole, but came out a hair off, from adding a pixel.
juce::Rectangle<int> enclosing(juce::Rectangle<float> r, double s)
{
    const int x0 = (int) std::floor(r.getX() * s + 1e-9), y0 = (int) std::floor(r.getY() * s + 1e-9);
    const int x1 = (int) std::ceil(r.getRight() * s - 1e-9), y1 = (int) std::ceil(r.getBottom() * s - 1e-9);
    return { x0, y0, x1 - x0, y1 - y0 };
}

// Samples every third pixel of every third row and stops at the first one with unequal channels.
bool isGrey(const juce::Image& img)
{
    const juce::Image::BitmapData d(img, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < d.height; y += 3)
        for (int x = 0; x < d.width; x += 3)
        {
            const auto c = d.getPixelColour(x, y);
            if (c.getRed() != c.getGreen() || c.getGreen() != c.getBlue())
                return false;
        }
    return true;
}
} // namespace

TEST_F(ShippedArtTest, SetsHoldTheirFiles)
{
    // These are exact counts, so adding or removing a file in a set means changing the number
    // here.
    EXPECT_EQ(TamrelFamilyArt::namedResourceListSize, 51);
    EXPECT_EQ(TamrelFamilyArt_beldeck::namedResourceListSize, 109);
    auto& store = Store::get();
    int size = 0;
    for (auto name : { "Archivo-400.ttf", "Archivo-600.ttf", "contract.json", "headkey_hover_x36.png", "lamp_light_x2.png",
                       "knob84_capdim_x36.png", "knob48_bodydim_x2.png" })
        EXPECT_NE(store.resource(*store.find("family"), name, size), nullptr) << name;
    for (auto name : { "Archivo-300.ttf", "belvarine.json", "contract.json", "deck_x2.jpg", "deck_x36.jpg", "fader_cap_x36.png",
                       "ring_l17_x2.png", "tab_l1_x36.png", "machine_m8_x2.png", "keys_l3_x36.png", "noise_down_x2.png" })
        EXPECT_NE(store.resource(*store.find("beldeck"), name, size), nullptr) << name;

    EXPECT_EQ(tamrel::detail::logoPngSize, 19087);
    const auto logo = Store::decode(tamrel::detail::logoPngData, (size_t) tamrel::detail::logoPngSize);
    EXPECT_EQ(logo.getBounds(), juce::Rectangle<int>(0, 0, 394, 96));
    EXPECT_EQ(logo.getFormat(), juce::Image::ARGB);
    EXPECT_TRUE(juce::String::fromUTF8(tamrel::family::art::fontLicence, tamrel::family::art::fontLicenceSize)
                    .contains("SIL Open Font License"));
}

TEST_F(ShippedArtTest, ContractsCarryTheShippedGeometry)
{
    auto& store = Store::get();
    const auto* family = store.find("family");
    const auto* deck = store.find("beldeck");
    ASSERT_TRUE(family != nullptr && deck != nullptr);

    struct Knob
    {
        const Store::Set* set;
        // The fields ending in 2 belong to masters[0], those ending in 36 to masters[1], except
        // that cols2 is checked for both. In the rows below frame is 1.5 * px and the master sizes
        // are the frame times 2 and 3.6, rounded: px 48 gives 72, 144 and 259.2, so 259. The
        // columns make the smallest square grid that holds the frames: 61 need 8, 73 need 9.
        int px, frame, frames, cols2, size2, cw2, ch2, size36, cw36, ch36;
    };
    for (auto k : { Knob { family, 48, 72, 61, 8, 144, 49, 49, 259, 84, 85 }, Knob { family, 60, 90, 61, 8, 180, 57, 58, 324, 99, 100 },
                    Knob { family, 72, 108, 73, 9, 216, 65, 65, 389, 114, 114 }, Knob { family, 84, 126, 91, 10, 252, 71, 70, 454, 124, 126 },
                    Knob { deck, 40, 60, 61, 8, 120, 44, 44, 216, 77, 78 }, Knob { deck, 56, 84, 61, 8, 168, 54, 55, 302, 94, 95 } })
    {
        SCOPED_TRACE(k.px);
        ASSERT_EQ(k.set->knobs.count(k.px), 1u);
        const auto& a = k.set->knobs.at(k.px);
        EXPECT_FLOAT_EQ(a.frame, (float) k.frame);
        EXPECT_EQ(a.frames, k.frames);
        EXPECT_EQ(a.masters[0].size, k.size2);
        EXPECT_EQ(a.masters[0].cell, juce::Point<int>(k.cw2, k.ch2));
        EXPECT_EQ(a.masters[0].cols, k.cols2);
        EXPECT_EQ(a.masters[1].size, k.size36);
        EXPECT_EQ(a.masters[1].cell, juce::Point<int>(k.cw36, k.ch36));
        EXPECT_EQ(a.masters[1].cols, k.cols2);
        EXPECT_FLOAT_EQ(a.centre.y, 0.49168330430984497f);
        // A fraction of the frame: a third of 72 is 24, half of the 48 px knob.
        EXPECT_FLOAT_EQ(a.radius, 0.3333333134651184f);
        EXPECT_EQ(a.bodyDim.isNotEmpty(), k.set == family);
        EXPECT_NEAR(a.mean.getRed(), 24, 2);
        EXPECT_NEAR(a.mean.getBlue(), 30, 2);
    }
    EXPECT_TRUE(family->hasLamp);
    EXPECT_EQ(family->lampSize, juce::Point<int>(20, 20));
    EXPECT_FLOAT_EQ(family->lampRadius, 3.6f);
    EXPECT_EQ(family->headKeySize, juce::Point<int>(204, 27));
    EXPECT_EQ(family->headKeyCell, juce::Rectangle<float>(2, 2, 200, 23));

    EXPECT_EQ(deck->frame, juce::Point<int>(1240, 840));
    EXPECT_EQ(deck->deck, "deck");
    EXPECT_EQ(deck->mean, juce::Colour(14, 16, 20));
    EXPECT_FLOAT_EQ(deck->headerHeight, 48.0f);
    EXPECT_EQ(deck->pits, (std::vector<juce::Point<float>> { { 1200, 24 }, { 1208, 24 }, { 1216, 24 } }));
    EXPECT_EQ(deck->crops.size(), 44u);
    const auto& machine = deck->regions.at("machine");
    EXPECT_EQ(machine.rect, juce::Rectangle<int>(610, 555, 260, 45));
    EXPECT_EQ(machine.keys.size(), 4u);
    EXPECT_EQ(machine.keys[1], juce::Rectangle<float>(681.5f, 565, 55.5f, 29));
    // The index works as a bit mask of keys: 1, 2, 4 and 8 are the four single keys, which takes
    // nine entries. Index 3 would be the first two keys together and has no image, hence the empty
    // name.
    EXPECT_EQ(machine.states.size(), 9);
    EXPECT_EQ(machine.states[4], "machine_m4");
    EXPECT_EQ(machine.states[3], "");
    EXPECT_EQ(deck->regions.at("tap").keys, (std::vector<juce::Rectangle<float>> { { 176, 548, 60, 29 } }));
    EXPECT_EQ(deck->regions.at("rings").lights.size(), 18u);
    EXPECT_EQ(deck->regions.at("rings").lights[13].rect, juce::Rectangle<int>(895, 729, 58, 58));
    EXPECT_EQ(deck->regions.at("tabs").lights[1].rect, juce::Rectangle<int>(180, 482, 20, 20));
}

TEST_F(ShippedArtTest, ImagesAgreeWithTheirContracts)
{
    auto& store = Store::get();
    for (auto setName : { "family", "beldeck" })
    {
        const auto* set = store.find(setName);
        for (auto& [px, k] : set->knobs)
            for (int t = 0; t < 2; ++t)
            {
                SCOPED_TRACE(juce::String(setName) + " knob " + juce::String(px) + " tag " + juce::String(t));
                const auto& m = k.masters[(size_t) t];
                const auto body = store.master(*set, k.body, t);
                ASSERT_TRUE(body.isValid());
                EXPECT_EQ(body.getFormat(), juce::Image::ARGB);
                EXPECT_EQ(body.getBounds(), juce::Rectangle<int>(0, 0, m.size, m.size));
                // Rounds the division up so that a part-filled last row counts: 61 frames in 8
                // columns give (61 + 7) / 8 = 8 rows, with three cells to spare.
                const int rows = (k.frames + m.cols - 1) / m.cols;
                for (const auto& strip : { k.cap, k.light, k.capDim })
                {
                    if (strip.isEmpty())
                        continue;
                    const auto img = store.master(*set, strip, t);
                    EXPECT_EQ(img.getBounds(), juce::Rectangle<int>(0, 0, m.cols * m.cell.x, rows * m.cell.y)) << strip;
                }
                // addLight refuses a light image with colour in it, so a tinted strip would leave
                // the knob unlit.
                EXPECT_TRUE(isGrey(store.master(*set, k.light, t)));
                ASSERT_EQ((int) m.at.size(), k.frames);
                // A frame's cell must lie wholly on the body, so that no part of the cap is cut
                // off at the edge.
                for (auto at : m.at)
                    EXPECT_TRUE(body.getBounds().contains(juce::Rectangle<int>(at.x, at.y, m.cell.x, m.cell.y)));
            }
    }

    const auto* deck = store.find("beldeck");
    EXPECT_EQ(store.master(*deck, "deck", 0).getBounds(), juce::Rectangle<int>(0, 0, 2480, 1680));
    EXPECT_EQ(store.master(*deck, "deck", 1).getBounds(), juce::Rectangle<int>(0, 0, 4464, 3024));
    EXPECT_EQ(store.master(*deck, "deck", 0).getFormat(), juce::Image::RGB);

    // Every crop's image has exactly its rectangle's size, the rectangle enclosing its
    // logical rectangle: a state face (a key) or a light.
    std::map<juce::String, juce::Rectangle<float>> logical;
    for (auto& [name, region] : deck->regions)
    {
        // Starts at 1 because state 0 has no key down and log2(0) has no usable value. The
        // logarithm cut to an integer is the highest set bit: state 4 gives keys[2]. The min holds
        // the index to the last key where a region has fewer keys than its states have bits.
        for (int s = 1; s < region.states.size(); ++s)
            if (region.states[s].isNotEmpty())
                logical[region.states[s]] = region.keys[(size_t) std::min((int) std::log2(s), (int) region.keys.size() - 1)];
        for (auto& l : region.lights)
            logical[l.file] = l.rect.toFloat();
    }
    // Together with the lookup by name in the loop below, equal counts make the match one to one:
    // no crop lacks a logical rectangle and no rectangle lacks a crop.
    EXPECT_EQ(logical.size(), deck->crops.size());
    for (auto& [name, rects] : deck->crops)
        for (int t = 0; t < 2; ++t)
        {
            SCOPED_TRACE(name + " tag " + juce::String(t));
            EXPECT_EQ(rects[(size_t) t], enclosing(logical.at(name), masterScale[(size_t) t]));
            const auto img = store.master(*deck, name, t);
            EXPECT_EQ(img.getWidth(), rects[(size_t) t].getWidth());
            EXPECT_EQ(img.getHeight(), rects[(size_t) t].getHeight());
            EXPECT_EQ(img.getFormat(), name.contains("_l") ? juce::Image::RGB : juce::Image::ARGB);
        }
    EXPECT_EQ(store.master(*deck, "fader_cap", 0).getBounds(), juce::Rectangle<int>(0, 0, 112, 88));
    EXPECT_EQ(store.master(*deck, "fader_light", 1).getBounds(), juce::Rectangle<int>(0, 0, 202, 158));
    const auto* family = store.find("family");
    EXPECT_EQ(store.master(*family, "lamp_body", 1).getBounds(), juce::Rectangle<int>(0, 0, 72, 72));
    // These masters round to nearest, not outwards as the crops do: 204 by 27 at 3.6 is 734.4 by
    // 97.2, so 734 by 97, where enclosing would give 735 by 98.
    EXPECT_EQ(store.master(*family, "headkey_hover", 1).getBounds(), juce::Rectangle<int>(0, 0, 734, 97));
}

TEST_F(ShippedArtTest, FontsComeFromTheFamilySet)
{
    auto& store = Store::get();
    const auto regular = store.font(14.0f, false, 0.0f);
    EXPECT_EQ(regular.getTypefaceName(), "Archivo");
    EXPECT_FLOAT_EQ(regular.getHeight(), 14.0f);
    EXPECT_FLOAT_EQ(regular.getExtraKerningFactor(), 0.0f);
    const auto semibold = store.font(15.0f, true, 0.05f);
    EXPECT_EQ(semibold.getTypefaceName(), "Archivo");
    // Both fonts report the same family name, so only the differing typeface pointers show that
    // the semibold has a face of its own.
    EXPECT_NE(semibold.getTypefacePtr(), regular.getTypefacePtr());
    EXPECT_FLOAT_EQ(semibold.getExtraKerningFactor(), 0.05f);
}
