// The decoder writes straight into the framework's pixel layout: every PNG colour type gives
// the pixels the framework's own conversion would (premultiplied with its arithmetic), and a
// JPEG gives libjpeg's RGB output exactly.
#include "family/art/ImageDecoder.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <array>
#include <string>
#include <vector>

using tamrel::family::art::ImageDecoder;

namespace
{
// Collects the encoded stream for encodePng, which hands its address to libpng as the I/O pointer.
struct PngOut
{
    std::string bytes;
};

// libpng calls this many times per image, with pieces of chunks, so each call must append. The
// cast relies on png_set_write_fn having been given a PngOut.
void write(png_structp png, png_bytep data, png_size_t n)
{
    static_cast<PngOut*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), n);
}

// Memory needs no flushing, but passing null instead would select libpng's default flush, which
// treats the I/O pointer as a FILE.
void flush(png_structp) {}

// A PNG of raw samples (depth 8 or 16, big-endian samples as PNG stores them), with an
// optional palette and transparency chunk.
std::string encodePng(int w, int h, int colour, int depth, const std::vector<png_byte>& samples, bool interlaced,
                      const std::vector<png_color>& palette = {}, const std::vector<png_byte>& trns = {})
{
    PngOut out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so any failure in the calls below ends as an
    // empty string, which the test asserts against.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, write, flush);
    // The header goes first because libpng checks the palette against its colour type. Palette and
    // transparency must both be set before png_write_info, which writes them out.
    png_set_IHDR(png, info, (png_uint_32) w, (png_uint_32) h, depth, colour,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (! palette.empty())
        png_set_PLTE(png, info, palette.data(), (int) palette.size());
    // The last argument is a single transparent colour, used by grey and RGB images. Palette
    // images take the alpha array instead, one byte per entry.
    if (! trns.empty())
        png_set_tRNS(png, info, trns.data(), (int) trns.size(), nullptr);
    png_write_info(png, info);
    // Bytes per row follow from the data, whatever the depth or channel count: 19 pixels of 16-bit
    // RGBA give 2280 / 15 = 152. The height must not be zero and must divide the sample count.
    const size_t row = samples.size() / (size_t) h;
    std::vector<png_bytep> rows((size_t) h);
    for (int y = 0; y < h; ++y)
        rows[(size_t) y] = const_cast<png_bytep>(samples.data() + (size_t) y * row);
    // This call makes all the Adam7 passes itself, which is why it needs every row pointer at
    // once.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

// What the framework makes of one straight-alpha pixel.
juce::uint32 expectedArgb(int a, int r, int g, int b)
{
    juce::PixelARGB p;
    p.setARGB((juce::uint8) a, (juce::uint8) r, (juce::uint8) g, (juce::uint8) b);
    p.premultiply();
    return p.getNativeARGB();
}

juce::uint32 pixelAt(const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    const auto* p = data.getPixelPointer(x, y);
    // The stride tells the two layouts apart, so only ARGB and RGB images may be passed in. RGB
    // pixels get alpha 255, which premultiplying leaves unchanged, so both kinds compare with
    // expectedArgb's values.
    if (data.pixelStride == 4)
        return reinterpret_cast<const juce::PixelARGB*>(p)->getNativeARGB();
    const auto* rgb = reinterpret_cast<const juce::PixelRGB*>(p);
    return expectedArgb(255, rgb->getRed(), rgb->getGreen(), rgb->getBlue());
}
} // namespace

TEST(DecoderTest, EveryPngColourTypeGivesTheFrameworksPixels)
{
    // 19 x 15 covers every alpha value (0 to 255 and back) with rows that are not a multiple
    // of four pixels long.
    constexpr int w = 19, h = 15;
    // The channel offset keeps red, green and blue apart, so swapped channels show up: (2, 3)
    // gives 113, 184, 255.
    const auto value = [](int x, int y, int channel) { return (x * 37 + y * 11 + channel * 71 + x * y) & 0xff; };
    // The 285 pixels run through 0 to 255, then start again at (9, 13) and end at 28.
    const auto alphaAt = [](int x, int y) { return (y * w + x) % 256; };

    // Here alpha means that the decoded image must be ARGB. It is separate from the colour type
    // because a palette image has alpha only when it carries transparency entries.
    struct Case
    {
        const char* name;
        int colour, depth;
        bool interlaced, alpha;
    };
    const std::array<Case, 8> cases { {
        { "rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true },
        { "rgba interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, true },
        { "rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true },
        { "rgb", PNG_COLOR_TYPE_RGB, 8, false, false },
        { "grey", PNG_COLOR_TYPE_GRAY, 8, false, false },
        { "grey alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, true },
        { "palette", PNG_COLOR_TYPE_PALETTE, 8, false, false },
        { "palette tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, true },
    } };

    for (const auto& c : cases)
    {
        std::vector<png_color> palette;
        std::vector<png_byte> trns;
        // All 256 entries are filled, so any index byte is valid. As 97 is odd, the products
        // modulo 256 hit each alpha once; entry 3 gets 291 - 256 = 35.
        if (c.colour == PNG_COLOR_TYPE_PALETTE)
            for (int i = 0; i < 256; ++i)
            {
                palette.push_back({ (png_byte) value(i, 0, 0), (png_byte) value(i, 0, 1), (png_byte) value(i, 0, 2) });
                if (c.alpha)
                    trns.push_back((png_byte) ((i * 97) & 0xff));
            }

        std::vector<png_byte> samples;
        std::vector<juce::uint32> expected;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // These start as the generated values and are then overwritten with what the
                // decoder should see, while pixel holds what is stored in the PNG.
                int r = value(x, y, 0), g = value(x, y, 1), b = value(x, y, 2), a = alphaAt(x, y);
                std::vector<int> pixel;
                switch (c.colour)
                {
                    case PNG_COLOR_TYPE_RGB_ALPHA: pixel = { r, g, b, a }; break;
                    case PNG_COLOR_TYPE_RGB: pixel = { r, g, b }, a = 255; break;
                    case PNG_COLOR_TYPE_GRAY: pixel = { r }, g = b = r, a = 255; break;
                    case PNG_COLOR_TYPE_GRAY_ALPHA: pixel = { r, a }, g = b = r; break;
                    default:
                    {
                        // Indices count up in reading order and wrap after 255, so every palette
                        // entry is used at least once.
                        const int index = (x + y * w) & 0xff;
                        pixel = { index };
                        r = palette[(size_t) index].red, g = palette[(size_t) index].green, b = palette[(size_t) index].blue;
                        a = c.alpha ? trns[(size_t) index] : 255;
                    }
                }
                for (const int s : pixel)
                {
                    samples.push_back((png_byte) s);
                    // The high byte comes first. The low byte always differs from it, so picking
                    // the wrong one changes the result: 0x80 is stored as 80 da and must decode to
                    // 0x80.
                    if (c.depth == 16)
                        samples.push_back((png_byte) (s ^ 0x5a)); // the low byte is stripped
                }
                expected.push_back(expectedArgb(a, r, g, b));
            }

        const auto bytes = encodePng(w, h, c.colour, c.depth, samples, c.interlaced, palette, trns);
        ASSERT_FALSE(bytes.empty()) << c.name;
        const auto image = ImageDecoder::decode(bytes.data(), bytes.size());
        ASSERT_TRUE(image.isValid()) << c.name;
        EXPECT_EQ(image.getFormat(), c.alpha ? juce::Image::ARGB : juce::Image::RGB) << c.name;
        ASSERT_EQ(image.getWidth(), w);
        ASSERT_EQ(image.getHeight(), h);
        // Mismatches are counted so that a bad case reports one number instead of up to 285
        // failures.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += pixelAt(image, x, y) != expected[(size_t) (y * w + x)] ? 1 : 0;
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(DecoderTest, JpegPixelsAreLibjpegsRgbOutput)
{
    // Odd sizes: the chroma planes are subsampled and the last block rows and columns partial.
    for (const auto size : { juce::Point<int>(37, 23), juce::Point<int>(64, 16), juce::Point<int>(1, 9) })
    {
        juce::Image source(juce::Image::RGB, size.x, size.y, true, juce::SoftwareImageType());
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                source.setPixelAt(x, y, juce::Colour((juce::uint8) (x * 7), (juce::uint8) (y * 13), (juce::uint8) ((x ^ y) * 29)));
        // JPEG is lossy, so the source pixels cannot serve as the reference. The same encoded
        // bytes are decoded twice instead, by libjpeg directly and by ImageDecoder.
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat format;
        format.setQuality(0.8f);
        ASSERT_TRUE(format.writeImageToStream(source, out));

        jpeg_decompress_struct info {};
        jpeg_error_mgr errors {};
        // The error handler must be in place before the decompressor is created, since creation
        // can already report errors through it.
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        // libjpeg reads from this buffer without copying it, so the stream must stay unchanged
        // until decompression finishes.
        jpeg_mem_src(&info, static_cast<const unsigned char*>(out.getData()), (unsigned long) out.getDataSize());
        ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
        // Reading the header sets the default output space, so this has to come after it and
        // before decompression starts.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        std::vector<unsigned char> rgb((size_t) size.x * (size_t) size.y * 3);
        while (info.output_scanline < info.output_height)
        {
            // jpeg_read_scanlines advances output_scanline, so the row address is worked out
            // afresh before each read.
            JSAMPROW row = rgb.data() + (size_t) info.output_scanline * (size_t) size.x * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);

        const auto image = ImageDecoder::decode(out.getData(), out.getDataSize());
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getFormat(), juce::Image::RGB);
        int wrong = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
            {
                // Rows are packed without padding: in the 37-pixel-wide image, (2, 1) starts at
                // byte (37 + 2) * 3 = 117.
                const auto* p = rgb.data() + ((size_t) y * (size_t) size.x + (size_t) x) * 3;
                wrong += pixelAt(image, x, y) != expectedArgb(255, p[0], p[1], p[2]) ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0) << size.x << "x" << size.y;
    }
}
