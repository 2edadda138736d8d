/*
 * Turns PNG or JPEG bytes, told apart by their leading bytes, into a software image, or an empty
 * one when the decode fails. Both decoders run alike: read the header, check the size, allocate an
 * image, collect a pointer to each of its lines and let the library write straight into them. A
 * failure, whether the library's or one of the checks here, goes through an error callback that
 * jumps back to the setjmp near the top of the decoder, where the library's state is freed. PNGs
 * with alpha are premultiplied as the last step.
 */
#include "family/art/ImageDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    juce::Image image;
    std::vector<png_bytep> rows;
};

void pngRead(png_structp png, png_bytep out, png_size_t n)
{
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    // Compared with the bytes left rather than as pos + n, which could wrap for a huge n. pos
    // never passes size, so the subtraction cannot wrap.
    if (n > s->size - s->pos)
        png_error(png, "truncated");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

[[noreturn]] void pngFail(png_structp png, png_const_charp)
{
    // libpng requires that an error handler does not return; this one lands in the setjmp branch
    // of png().
    png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) {}

struct JpegState
{
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    std::jmp_buf jump {};
    bool created = false;
    juce::Image image;
    std::vector<JSAMPROW> rows;
};

// Rows of a new software image in the given format, pointed at for a decoder to fill.
template <typename Row>
juce::Image rowsOf(juce::Image::PixelFormat format, int width, int height, std::vector<Row>& rows)
{
    // The false leaves the pixels uncleared, as the decoder is to fill them all.
    juce::Image image(format, width, height, false, juce::SoftwareImageType());
    // The row pointers outlive this accessor: they point into the software image's own memory, so
    // they hold only while that image lives.
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    rows.resize((size_t) height);
    for (int y = 0; y < height; ++y)
        rows[(size_t) y] = data.getLinePointer(y);
    return image;
}

// Premultiplies a row of BGRA bytes in place with the framework's PixelARGB::premultiply
// arithmetic: (c * a + 0x7f) >> 8 for alpha below 255, the pixel unchanged at 255.
void premultiplyRow(uint8_t* p, int count) noexcept
{
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time, in 16-bit lanes. The largest sum, 255 * 255 + 127 = 65152, still fits
    // unsigned. For colour 200 at alpha 128: (25600 + 127) >> 8 = 100.
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(0x7f);
    const __m128i alphaLanes = _mm_set1_epi32((int) 0xff000000u);
    for (; x + 4 <= count; x += 4, p += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        // Each pixel is four lanes with alpha in the last; selector 0xff copies that lane over all
        // four, so one multiply scales the whole pixel.
        const __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xff), 0xff);
        const __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xff), 0xff);
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, alo), round), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, ahi), round), 8);
        const __m128i product = _mm_packus_epi16(lo, hi);
        // Kept as they were: every alpha byte, and whole pixels of alpha 255.
        const __m128i opaque = _mm_cmpeq_epi32(_mm_and_si128(v, alphaLanes), alphaLanes);
        // Set bits take the original, clear bits the product. The alpha bytes must be kept because
        // the multiply scaled them too: alpha 128 would become 64.
        const __m128i keep = _mm_or_si128(opaque, alphaLanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, product)));
    }
#endif
    // The up to three pixels left over, or the whole row without SSE2.
    for (; x < count; ++x, p += 4)
        reinterpret_cast<juce::PixelARGB*>(p)->premultiply();
}

[[noreturn]] void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegState*>(info->client_data)->jump, 1);
}

void jpegMessage(j_common_ptr info, int level)
{
    // Levels of 0 and above are trace messages, and decoding goes on after them.
    if (level < 0) // a warning about the data: corrupt or truncated
        std::longjmp(reinterpret_cast<JpegState*>(info->client_data)->jump, 1);
}

// Replaces libjpeg's default output, which prints to stderr.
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
    // The sides are bounded first, so the product is at most 2^28. 8192 x 4096 is exactly 2^25
    // pixels and passes; 16384 x 16384 fails on the area alone.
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

    // Set only once both structs exist, so this branch can free both. It must come before the
    // first read, since any libpng call below may jump here.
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

    // A tRNS chunk gives an image without an alpha channel transparency; it is expanded to a
    // fourth channel below, so it counts as alpha here.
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
    // The framework's pixels are B, G, R (, A) in memory: libpng writes them so, straight
    // into the image.
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = alpha ? 4 : 3;
    // The rows are written through raw pointers, so the transformed layout must match the image's:
    // a row 100 pixels wide is 400 bytes with alpha, 300 without.
    if (png_get_rowbytes(png, info) != (size_t) width * (size_t) channels || png_get_channels(png, info) != channels)
        png_error(png, "unexpected layout");

    s->image = rowsOf(alpha ? juce::Image::ARGB : juce::Image::RGB, (int) width, (int) height, s->rows);
    if (s->image.isNull() || juce::Image::BitmapData(s->image, juce::Image::BitmapData::readOnly).pixelStride != channels)
        png_error(png, "unexpected layout");
    // Takes all the rows at once because an interlaced image visits them in several passes.
    png_read_image(png, s->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    // Only after the whole read: later passes of an interlaced image still add pixels to these
    // rows, and premultiplying between passes would scale earlier ones twice.
    if (alpha)
        for (auto* row : s->rows)
            premultiplyRow(row, (int) width);
    // A member is not moved implicitly on return, hence the std::move.
    return std::move(s->image);
}

juce::Image ImageDecoder::jpeg(const void* data, size_t size)
{
    auto state = std::make_unique<JpegState>();
    auto* const s = state.get();
    // Fills in the default handlers, so the replacements must be set after it.
    s->info.err = jpeg_std_error(&s->errors);
    s->errors.error_exit = jpegFail;
    s->errors.emit_message = jpegMessage;
    s->errors.output_message = jpegSilence;
    s->info.client_data = s;

    // Set before the decompressor is created, as creation itself can fail; created tells whether
    // there is anything to destroy.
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
    s->info.out_color_space = JCS_EXT_BGR; // the framework's order: decoded straight into the image
    jpeg_start_decompress(&s->info);
    const auto width = (int) s->info.output_width, height = (int) s->info.output_height;
    if (s->info.output_components != 3 || ! withinCap(width, height))
        jpegFail(reinterpret_cast<j_common_ptr>(&s->info));

    s->image = rowsOf(juce::Image::RGB, width, height, s->rows);
    if (s->image.isNull() || juce::Image::BitmapData(s->image, juce::Image::BitmapData::readOnly).pixelStride != 3)
        jpegFail(reinterpret_cast<j_common_ptr>(&s->info));
    // libjpeg advances output_scanline by the rows it delivered, which may be fewer than asked
    // for. A height of 20 asks for at most 16 rows first, then for what remains.
    while (s->info.output_scanline < s->info.output_height)
    {
        const auto line = s->info.output_scanline;
        const auto wanted = std::min<JDIMENSION>(s->info.output_height - line, 16);
        // No rows means no progress, and without this exit the loop would never end.
        if (jpeg_read_scanlines(&s->info, s->rows.data() + line, wanted) == 0)
            jpegFail(reinterpret_cast<j_common_ptr>(&s->info));
    }
    // Finishing can still raise an error or warning, so created stays true until the decompressor
    // is destroyed.
    jpeg_finish_decompress(&s->info);
    jpeg_destroy_decompress(&s->info);
    s->created = false;
    return std::move(s->image);
}

} // namespace tamrel::family::art
