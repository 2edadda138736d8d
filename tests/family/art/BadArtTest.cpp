// Bad art never crashes: corrupt, truncated, oversized or mislabelled files give "not
// available" for that art, and the rest keeps working.
#include "ArtTestSupport.h"

#include "family/art/Blit.h"
#include "family/art/ImageDecoder.h"
#include "family/art/Resample.h"
#include "family/art/Taps.h"

#include <gtest/gtest.h>

#include <random>

using namespace tamrel::family::art;
using arttest::FakeTables;
using arttest::filled;

namespace
{
// Feeds damaged, cut and falsely labelled image bytes to the decoder and then to the store, and
// expects a null image each time. The helpers encode a small gradient and patch its header in
// place, so that only the claimed size is wrong and the rest stays well formed. The first test
// works on bytes alone, the second tries the size and scale limits near their edges, and the last
// attaches a set with one good file among bad ones and asks for its masters, both directly and for
// a painter.
juce::Image gradient(juce::Image::PixelFormat format, int w, int h)
{
    juce::Image img(format, w, h, true, juce::SoftwareImageType());
    juce::Graphics g(img);
    g.setGradientFill(juce::ColourGradient(juce::Colours::red, 0, 0, juce::Colours::blue.withAlpha(0.5f), (float) w, (float) h, false));
    g.fillAll();
    return img;
}

uint32_t crc32(const uint8_t* p, size_t n)
{
    // The CRC-32 that PNG uses, taken one bit at a time: the register starts as all ones and is
    // inverted at the end. Bits leave at the low end, so the polynomial is written in reversed bit
    // order.
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i)
    {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffu;
}

void putBig(std::string& s, size_t at, uint32_t v)
{
    // Highest byte first, as PNG stores its integers: 100000 is 0x000186a0 and becomes 00 01 86
    // a0. The four bytes are overwritten, so the string must already reach past them.
    for (int i = 0; i < 4; ++i)
        s[at + (size_t) i] = (char) (v >> (24 - 8 * i));
}

// A valid PNG whose header claims another size (with a correct checksum).
std::string pngClaiming(uint32_t w, uint32_t h)
{
    auto png = arttest::encodePng(gradient(juce::Image::ARGB, 4, 4));
    putBig(png, 16, w);
    putBig(png, 20, h);
    // Must come after both sizes are written. The checksum covers the chunk's type at offset 12
    // and its 13 data bytes, 17 in all, and is stored right behind them at 29.
    putBig(png, 29, crc32(reinterpret_cast<const uint8_t*>(png.data()) + 12, 17));
    return png;
}

// A valid JPEG whose frame header claims another size.
std::string jpegClaiming(uint16_t w, uint16_t h)
{
    auto jpg = arttest::encodeJpeg(gradient(juce::Image::RGB, 16, 16));
    // Starts behind the two-byte start marker and looks for a baseline or progressive frame
    // header. Height comes before width there, at offsets 5 and 7 from the marker. If none is
    // found, the bytes come back unchanged.
    for (size_t i = 2; i + 9 < jpg.size(); ++i)
        if ((uint8_t) jpg[i] == 0xff && ((uint8_t) jpg[i + 1] == 0xc0 || (uint8_t) jpg[i + 1] == 0xc2))
        {
            jpg[i + 5] = (char) (h >> 8);
            jpg[i + 6] = (char) h;
            jpg[i + 7] = (char) (w >> 8);
            jpg[i + 8] = (char) w;
            break;
        }
    return jpg;
}

juce::Image decode(const std::string& bytes)
{
    return Store::decode(bytes.data(), bytes.size());
}
} // namespace

TEST(BadArtTest, CorruptAndTruncatedFilesDecodeToNothing)
{
    const auto png = arttest::encodePng(gradient(juce::Image::ARGB, 64, 48));
    const auto jpg = arttest::encodeJpeg(gradient(juce::Image::RGB, 64, 48));
    // Both files must decode while whole, or the null results below would prove nothing about the
    // damage.
    ASSERT_TRUE(decode(png).isValid());
    ASSERT_TRUE(decode(jpg).isValid());

    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // The last 12 bytes of a PNG are its end chunk: length, type and checksum without data.
    // Cutting them leaves all the pixel data in place, and the file must still be refused.
    const Case cases[] = {
        { "empty", "" },
        { "text", "not an image at all" },
        { "PNG signature only", png.substr(0, 8) },
        { "truncated PNG", png.substr(0, png.size() / 2) },
        { "PNG without its end", png.substr(0, png.size() - 12) },
        { "truncated JPEG", jpg.substr(0, jpg.size() * 2 / 3) },
        { "JPEG header only", jpg.substr(0, 200) },
        { "PNG claiming 100000 x 100000", pngClaiming(100000, 100000) },
        { "PNG claiming 0 x 5", pngClaiming(0, 5) },
        { "JPEG claiming 60000 x 60000", jpegClaiming(60000, 60000) },
        { "JPEG claiming 0 x 0", jpegClaiming(0, 0) },
    };
    for (auto& c : cases)
        EXPECT_TRUE(decode(c.bytes).isNull()) << c.name;

    // Random damage anywhere: never a crash, and any image that comes out has the right size.
    std::mt19937 rng(7);
    for (const auto* good : { &png, &jpg })
        for (int i = 0; i < 400; ++i)
        {
            auto bad = *good;
            // One to four bytes are replaced. A new byte can equal the old one, so an undamaged
            // file is possible and a valid image is no failure here.
            for (int k = 0, n = 1 + (int) (rng() % 4); k < n; ++k)
                bad[rng() % bad.size()] = (char) rng();
            if (i % 3 == 0)
                bad.resize(rng() % bad.size());
            const auto img = decode(bad);
            if (img.isValid())
                EXPECT_EQ(img.getBounds(), juce::Rectangle<int>(0, 0, 64, 48));
        }
}

TEST(BadArtTest, TheCapRefusesOnlyHugeImages)
{
    EXPECT_TRUE(ImageDecoder::withinCap(4464, 3024));
    EXPECT_TRUE(ImageDecoder::withinCap(16384, 2048));
    EXPECT_FALSE(ImageDecoder::withinCap(16385, 10));
    // Both sides are below the 16384 accepted above, yet 67,108,864 pixels are refused; 16384 x
    // 2048 has 33,554,432.
    EXPECT_FALSE(ImageDecoder::withinCap(8192, 8192));
    EXPECT_FALSE(ImageDecoder::withinCap(0, 10));
    // Sides below 1 are raised to 1, while a size that is too large gives a null image, which
    // callers have to check for.
    EXPECT_TRUE(softwareImage(juce::Image::ARGB, 0, -3).getBounds() == juce::Rectangle<int>(0, 0, 1, 1));
    EXPECT_TRUE(softwareImage(juce::Image::ARGB, std::numeric_limits<int>::max(), 100).isNull());

    // Absurd scales write nothing rather than asking for gigabytes of taps.
    EXPECT_FALSE(Taps::feasible(0, 100, 1e-9));
    // Every ordered comparison with NaN is false, so a test for scales at or below zero would not
    // catch it.
    EXPECT_FALSE(Taps::feasible(0, 100, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(Taps::feasible(0, 100, -2.0));
    EXPECT_TRUE(Taps::feasible(0, 2, 2.0 / 4464.0));
    auto src = filled(juce::Image::ARGB, 4, 4, juce::Colours::white);
    auto dst = filled(juce::Image::ARGB, 4, 4, juce::Colours::black);
    // White over black: a single written pixel at the centre would show.
    resample(src, {}, dst, {}, dst.getBounds(), 1e-12, 1e-12);
    EXPECT_EQ(dst.getPixelAt(2, 2), juce::Colours::black);
}

namespace
{
struct BadSetTest : testing::Test
{
    const juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST_F(BadSetTest, ABadMasterIsNotAvailableAndTheRestWorks)
{
    const auto good = arttest::encodePng(filled(juce::Image::ARGB, 6, 6, juce::Colours::white));
    FakeTables::attach("bad", { { "contract.json", R"({"knobs": {"k": {"px": 40, "frames": 3, "body": "missing"}}, "deck": "nowhere"})" },
                                { "broken_x2.png", good.substr(0, good.size() - 20) },
                                { "wrongtype_x2.png", "GIF89a......" },
                                { "fine_x2.png", good } });
    auto& store = Store::get();
    auto* set = store.find("bad");
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(store.master(*set, "broken", 0).isNull());
    // A file that is there but does not decode is recorded as failed under set, name and scale.
    EXPECT_TRUE(store.isFailed("bad|broken_x2"));
    EXPECT_TRUE(store.master(*set, "wrongtype", 0).isNull());
    EXPECT_TRUE(store.master(*set, set->knobs.at(40).body, 0).isNull()); // refers to a missing file
    EXPECT_TRUE(store.master(*set, set->deck, 1).isNull());
    EXPECT_FALSE(store.hasFile(*set, set->deck, 0));
    EXPECT_TRUE(store.master(*set, "fine", 0).isValid());

    // A painter on screen asking for the broken master is not left waiting for it.
    arttest::OnScreen painter;
    // Starts true, so that the false expected below shows that ask wrote it. The empty image is a
    // final answer and leaves no job queued.
    bool pending = true;
    const auto image = store.ask(painter, {}, [set](Store& s) { return s.master(*set, "broken", 0); }, &pending);
    EXPECT_TRUE(image.isNull());
    EXPECT_FALSE(pending);
    EXPECT_EQ(store.counts().queued, 0);
}
