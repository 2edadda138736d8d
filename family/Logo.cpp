/*
 * Draws the embedded logo, decoded once and then kept, fitted into a rectangle. drawLogo keeps
 * finished device pixels in a small set of stamps and blends a matching one; where the canvas
 * can't take a stamp it falls back to paintLogo. paintLogo does the resampling, both for new
 * stamps and for direct drawing. On the software renderer it starts from a halved level near the
 * wanted size, taken from a chain built on first use.
 */
#include "family/Logo.h"

#include "TamrelArtExtras.h"
#include "family/art/Blit.h"
#include "family/art/DeviceCanvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace tamrel
{

const juce::Image& logo()
{
    static std::once_flag once;
    static juce::Image image;
    // A failed decode uses up the single run too: the image stays null and later calls don't try
    // again.
    std::call_once(once, []
    {
        auto decoded = juce::ImageFileFormat::loadFrom(detail::logoPngData, (size_t) detail::logoPngSize);
        if (decoded.isValid())
            image = juce::SoftwareImageType().convert(decoded);
    });
    return image;
}

namespace detail
{

juce::Image halveLogoLevel(const juce::Image& source)
{
    // The conversion to ARGB comes first because the loops below read each pixel as a PixelARGB.
    const auto src = juce::SoftwareImageType().convert(source.convertedToFormat(juce::Image::ARGB));
    const int w = src.getWidth(), h = src.getHeight();
    juce::Image out(juce::Image::ARGB, juce::jmax(1, (w + 1) / 2), juce::jmax(1, (h + 1) / 2), true,
                    juce::SoftwareImageType());
    const juce::Image::BitmapData in(src, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to(out, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < to.height; ++y)
        for (int x = 0; x < to.width; ++x)
        {
            int a = 0, r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                {
                    const int sx = 2 * x + dx, sy = 2 * y + dy;
                    // Skipped pixels add nothing, yet the divisor stays 4, so an odd edge fades. A
                    // source 5 wide gives 3 columns; the last sees only source column 4, where two
                    // opaque pixels give (510 + 2) / 4 = 128 alpha.
                    if (sx >= w || sy >= h)
                        continue;
                    const auto* p = reinterpret_cast<const juce::PixelARGB*>(in.getPixelPointer(sx, sy));
                    a += p->getAlpha();
                    r += p->getRed();
                    g += p->getGreen();
                    b += p->getBlue();
                }
            auto* q = reinterpret_cast<juce::PixelARGB*>(to.getPixelPointer(x, y));
            q->setARGB((juce::uint8) ((a + 2) / 4), (juce::uint8) ((r + 2) / 4), (juce::uint8) ((g + 2) / 4),
                       (juce::uint8) ((b + 2) / 4));
        }
    return out;
}

const LogoLevels& logoLevels()
{
    static std::once_flag once;
    static LogoLevels chain;
    std::call_once(once, []
    {
        const auto& full = logo();
        if (! full.isValid())
            return;
        chain.levels[0] = full;
        chain.count = 1;
        // A logo 20 high gives levels of 20, 10, 5 and 3, then stops because 3 is under 4.
        while (chain.count < 8 && chain.levels[(size_t) chain.count - 1].getHeight() >= 4)
        {
            chain.levels[(size_t) chain.count] = halveLogoLevel(chain.levels[(size_t) chain.count - 1]);
            ++chain.count;
        }
    });
    return chain;
}

int logoLevelFor(float deviceHeight, int logoHeight, int count)
{
    // The small allowance keeps rounding error from rejecting an exact fit. With a logo 200 high
    // and enough levels, 50 device pixels select level 2 (200 / 4 = 50), while 60 select level 1,
    // since 50 would have to be enlarged.
    const float target = deviceHeight - 0.001f;
    for (int i = count - 1; i >= 1; --i)
        if ((float) logoHeight / (float) (1 << i) >= target)
            return i;
    return 0;
}

} // namespace detail

namespace
{
void paintLogo(juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto& full = logo();
    if (! full.isValid() || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const float w0 = (float) full.getWidth(), h0 = (float) full.getHeight();
    // Fits by height, then by width if that is too wide: a 300 x 100 logo in a 100 x 40 area goes
    // from 0.4 to 1/3 and ends 33.3 high.
    float k = area.getHeight() / h0;
    if (k * w0 > area.getWidth())
        k = area.getWidth() / w0;
    const float left = area.getX(), top = area.getY() + (area.getHeight() - k * h0) * 0.5f;

    juce::Graphics::ScopedSaveState saved(g);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);

    const auto draw = [&g](const juce::Image& image, float scale, float x, float y)
    {
        if (g.getInternalContext().isClipEmpty())
            return;
        g.drawImageTransformed(image, juce::AffineTransform::scale(scale).translated(x, y));
    };

    auto& context = g.getInternalContext();
    if (dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&context) != nullptr)
    {
        const auto& chain = detail::logoLevels();
        if (chain.count >= 2)
        {
            const float p = context.getPhysicalPixelScaleFactor();
            const int level = detail::logoLevelFor(k * h0 * p, full.getHeight(), chain.count);
            // The level counts as exactly 2^level times smaller, whatever its rounded size.
            draw(chain.levels[(size_t) level], k * (float) (1 << level), left, top);
            return;
        }
    }
    draw(full, k, left, top);
}


// The resampled logo costs more than the rest of the title; the device pixels it gave are
// kept for the last few places and scales it was drawn at.
struct LogoStamp
{
    juce::Rectangle<float> area;
    float scale = 0.0f;
    juce::Point<float> origin;
    juce::Image image;
    juce::Point<int> at;
};
} // namespace

void drawLogo(juce::Graphics& g, juce::Rectangle<float> area, juce::Justification)
{
    if (! logo().isValid() || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    const family::art::DeviceCanvas canvas(g);
    const auto o = canvas.offset();
    // A stamp is copied pixel for pixel at full opacity, so a fractional offset or a translucent
    // canvas has to be drawn directly.
    if (! canvas.isValid() || canvas.opacity() != 255 || o.x != std::round(o.x) || o.y != std::round(o.y))
    {
        paintLogo(g, area);
        return;
    }
    static std::array<LogoStamp, 4> stamps;
    static size_t next = 0;
    const float p = canvas.scale();
    auto* stamp = std::find_if(stamps.begin(), stamps.end(), [&](const LogoStamp& s)
                               { return s.image.isValid() && s.area == area && s.scale == p && s.origin == o; });
    if (stamp == stamps.end())
    {
        // Drawn into an image whose device grid is the context's moved by whole pixels.
        const auto toDevice = juce::AffineTransform::scale(p).translated(o);
        // The margin of two pixels leaves room for resampled edges that spill past the area.
        const auto bounds = area.transformedBy(toDevice).getSmallestIntegerContainer().expanded(2);
        auto image = family::art::softwareImage(juce::Image::ARGB, bounds.getWidth(), bounds.getHeight());
        if (! image.isValid())
        {
            paintLogo(g, area);
            return;
        }
        {
            juce::Graphics into(image);
            into.addTransform(toDevice.translated((float) -bounds.getX(), (float) -bounds.getY()));
            paintLogo(into, area);
        }
        // Slots are refilled in turn, and a hit doesn't move its slot, so a fifth distinct
        // placement replaces the stamp made first.
        stamp = &stamps[next];
        next = (next + 1) % stamps.size();
        *stamp = { area, p, o, image, bounds.getPosition() };
    }
    canvas.blend(stamp->image, stamp->at, 255, stamp->image.getBounds() + stamp->at);
}

} // namespace tamrel
