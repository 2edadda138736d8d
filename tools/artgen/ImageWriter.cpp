/*
 * Encodes pictures into memory blocks. Colour images go through JUCE's PNG and JPEG writers, while
 * greyPng assembles its own file: signature, header, compressed rows and end marker, each chunk
 * framed by the same helper. padPng uses that helper as well, to lengthen a finished PNG to a set
 * size without touching its pixels.
 */
#include "ImageWriter.h"

#include <array>

namespace artgen
{
namespace
{
void writeBigEndian(juce::MemoryOutputStream& out, uint32_t v)
{
    const uint8_t b[4] = { (uint8_t) (v >> 24), (uint8_t) (v >> 16), (uint8_t) (v >> 8), (uint8_t) v };
    out.write(b, 4);
}
} // namespace

juce::MemoryBlock ImageWriter::png(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat format;
    format.writeImageToStream(image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock ImageWriter::jpeg(const juce::Image& image, float quality)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat format;
    format.setQuality(quality);
    format.writeImageToStream(image, out);
    return out.getMemoryBlock();
}

// Returns the running value without the final inversion, which chunk applies. A result can
// therefore be passed back as start to continue over more data.
uint32_t ImageWriter::crc(const uint8_t* data, size_t size, uint32_t start)
{
    static const auto table = []
    {
        std::array<uint32_t, 256> t {};
        for (uint32_t n = 0; n < 256; ++n)
        {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = start;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xffu] ^ (c >> 8);
    return c;
}

void ImageWriter::chunk(juce::MemoryOutputStream& out, const char* type, const void* data, size_t size)
{
    // The length counts the data alone, whereas the checksum also covers the four type bytes. That
    // is why type and data are joined in one block first.
    writeBigEndian(out, (uint32_t) size);
    juce::MemoryBlock body(type, 4);
    body.append(data, size);
    out.write(body.getData(), body.getSize());
    writeBigEndian(out, crc(static_cast<const uint8_t*>(body.getData()), body.getSize()) ^ 0xffffffffu);
}

juce::MemoryBlock ImageWriter::greyPng(const GreyImage& image)
{
    juce::MemoryOutputStream out;
    const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    out.write(signature, 8);

    juce::MemoryOutputStream header;
    writeBigEndian(header, (uint32_t) image.width);
    writeBigEndian(header, (uint32_t) image.height);
    const uint8_t rest[5] = { 8, 0, 0, 0, 0 }; // 8-bit grey, deflate, no interlace
    header.write(rest, 5);
    chunk(out, "IHDR", header.getData(), header.getDataSize());

    juce::MemoryOutputStream compressed;
    {
        // With its default window setting this JUCE stream writes zlib format despite its name,
        // and that is what IDAT requires.
        juce::GZIPCompressorOutputStream zip(compressed, 9);
        std::vector<uint8_t> row((size_t) image.width + 1);
        for (int y = 0; y < image.height; ++y)
        {
            // Sub filter: lights are smooth, so differences compress far better than values.
            row[0] = 1;
            // Differences wrap modulo 256: a 10 after a 12 is stored as 254, and the reader's
            // addition wraps back to 10. The first pixel counts its left neighbour as 0.
            for (int x = 0; x < image.width; ++x)
                row[(size_t) x + 1] = (uint8_t) (image.at(x, y) - (x > 0 ? image.at(x - 1, y) : 0));
            zip.write(row.data(), row.size());
        }
        // JUCE closes the compressed stream on flush, so this must follow the last row and precede
        // reading the result.
        zip.flush();
    }
    chunk(out, "IDAT", compressed.getData(), compressed.getDataSize());
    chunk(out, "IEND", nullptr, 0);
    return out.getMemoryBlock();
}

bool ImageWriter::padPng(juce::MemoryBlock& png, size_t size, const juce::String& keyword)
{
    // Counts 12 bytes of chunk framing, the keyword and one separator. With a 7 byte keyword that
    // is 20, so growing 1000 bytes to 1100 takes 80 spaces. A gap smaller than the overhead
    // returns false and leaves png unchanged.
    const size_t overhead = 12 + (size_t) keyword.getNumBytesAsUTF8() + 1;
    if (png.getSize() < 12 || png.getSize() + overhead > size)
        return false;

    juce::MemoryBlock text(keyword.toRawUTF8(), (size_t) keyword.getNumBytesAsUTF8());
    text.append("", 1);
    const size_t fill = size - png.getSize() - overhead;
    juce::MemoryBlock spaces(fill);
    spaces.fillWith(' ');
    text.append(spaces.getData(), fill);

    juce::MemoryOutputStream out;
    // An empty IEND chunk is exactly 12 bytes, so the input must end with it and have nothing
    // after it.
    out.write(png.getData(), png.getSize() - 12); // everything before IEND
    chunk(out, "tEXt", text.getData(), text.getSize());
    out.write(static_cast<const char*>(png.getData()) + png.getSize() - 12, 12);
    png = out.getMemoryBlock();
    return png.getSize() == size;
}

} // namespace artgen
