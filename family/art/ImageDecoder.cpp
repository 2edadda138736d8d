#include "family/art/ImageDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace tamrel::family::art
{
namespace
{
// Everything a decode touches after its setjmp lives here, on the heap, reached through a
// pointer that never changes: nothing of interest sits in registers when an error jumps back.
struct PngState
{
    const uint8_t* data = nullptr;
    size_t size = 0, pos = 0;
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
};

void pngRead(png_structp png, png_bytep out, png_size_t n)
{
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (n > s->size - s->pos)
        png_error(png, "truncated");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

[[noreturn]] void pngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) {}

struct JpegState
{
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    std::jmp_buf jump {};
    bool created = false;
    std::vector<uint8_t> pixels;
};

[[noreturn]] void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegState*>(info->client_data)->jump, 1);
}

void jpegMessage(j_common_ptr info, int level)
{
    if (level < 0) // a warning about the data: corrupt or truncated
        std::longjmp(reinterpret_cast<JpegState*>(info->client_data)->jump, 1);
}

void jpegSilence(j_common_ptr) {}
} // namespace

bool ImageDecoder::isPng(const void* data, size_t size) noexcept
{
    static const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    return data != nullptr && size >= 8 && std::memcmp(data, signature, 8) == 0;
}

bool ImageDecoder::isJpeg(const void* data, size_t size) noexcept
{
    auto* b = static_cast<const uint8_t*>(data);
    return data != nullptr && size >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

bool ImageDecoder::withinCap(juce::int64 width, juce::int64 height) noexcept
{
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

juce::Image ImageDecoder::decode(const void* data, size_t size)
{
    if (isPng(data, size))
        return png(data, size);
    if (isJpeg(data, size))
        return jpeg(data, size);
    return {};
}

juce::Image ImageDecoder::png(const void* data, size_t size)
{
    auto state = std::make_unique<PngState>();
    state->data = static_cast<const uint8_t*>(data);
    state->size = size;

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
    if (png == nullptr)
        return {};
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    auto* const s = state.get();
    png_uint_32 width = 0, height = 0;
    bool alpha = false;

    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }

    png_set_read_fn(png, s, pngRead);
    png_read_info(png, info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (! withinCap(width, height))
        png_error(png, "too large");

    alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (depth == 16)
        png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (size_t) width * 4)
        png_error(png, "unexpected layout");

    s->pixels.resize((size_t) width * height * 4);
    s->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        s->rows[y] = s->pixels.data() + (size_t) y * width * 4;
    png_read_image(png, s->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    juce::Image image(alpha ? juce::Image::ARGB : juce::Image::RGB, (int) width, (int) height, false, juce::SoftwareImageType());
    juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < (int) height; ++y)
    {
        const uint8_t* src = s->rows[(size_t) y];
        uint8_t* dst = out.getLinePointer(y);
        for (int x = 0; x < (int) width; ++x, src += 4, dst += out.pixelStride)
        {
            if (alpha)
            {
                auto* p = reinterpret_cast<juce::PixelARGB*>(dst);
                p->setARGB(src[3], src[0], src[1], src[2]);
                p->premultiply();
            }
            else
                reinterpret_cast<juce::PixelRGB*>(dst)->setARGB(255, src[0], src[1], src[2]);
        }
    }
    return image;
}

juce::Image ImageDecoder::jpeg(const void* data, size_t size)
{
    auto state = std::make_unique<JpegState>();
    auto* const s = state.get();
    s->info.err = jpeg_std_error(&s->errors);
    s->errors.error_exit = jpegFail;
    s->errors.emit_message = jpegMessage;
    s->errors.output_message = jpegSilence;
    s->info.client_data = s;

    if (setjmp(s->jump))
    {
        if (s->created)
            jpeg_destroy_decompress(&s->info);
        return {};
    }

    jpeg_create_decompress(&s->info);
    s->info.client_data = s; // jpeg_create_decompress clears the struct but for err and client_data; set again to be sure
    s->created = true;
    jpeg_mem_src(&s->info, static_cast<const unsigned char*>(data), (unsigned long) size);
    if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK)
        jpegFail(reinterpret_cast<j_common_ptr>(&s->info));
    if (! withinCap(s->info.image_width, s->info.image_height))
        jpegFail(reinterpret_cast<j_common_ptr>(&s->info));
    s->info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&s->info);
    const auto width = (int) s->info.output_width, height = (int) s->info.output_height;
    if (s->info.output_components != 3 || ! withinCap(width, height))
        jpegFail(reinterpret_cast<j_common_ptr>(&s->info));

    s->pixels.resize((size_t) width * (size_t) height * 3);
    while (s->info.output_scanline < s->info.output_height)
    {
        JSAMPROW row = s->pixels.data() + (size_t) s->info.output_scanline * (size_t) width * 3;
        if (jpeg_read_scanlines(&s->info, &row, 1) != 1)
            jpegFail(reinterpret_cast<j_common_ptr>(&s->info));
    }
    jpeg_finish_decompress(&s->info);
    jpeg_destroy_decompress(&s->info);
    s->created = false;

    juce::Image image(juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* src = s->pixels.data() + (size_t) y * (size_t) width * 3;
        uint8_t* dst = out.getLinePointer(y);
        for (int x = 0; x < width; ++x, src += 3, dst += out.pixelStride)
            reinterpret_cast<juce::PixelRGB*>(dst)->setARGB(255, src[0], src[1], src[2]);
    }
    return image;
}

} // namespace tamrel::family::art
