#include "family/art/Blit.h"

#include "family/art/DeviceCanvas.h"
#include "family/art/ImageDecoder.h"
#include "family/art/Store.h"

#include <algorithm>
#include <cmath>

namespace tamrel::family::art
{

juce::Image softwareImage(juce::Image::PixelFormat format, int width, int height)
{
    const int w = std::max(width, 1), h = std::max(height, 1);
    if (w > ImageDecoder::maxSide || h > ImageDecoder::maxSide || (juce::int64) w * h > ImageDecoder::maxPixels * 2)
        return {};
    return juce::Image(format, w, h, true, juce::SoftwareImageType());
}

std::unique_ptr<juce::ImageType> preferredImageType(juce::LowLevelGraphicsContext& context)
{
    if (dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&context) != nullptr)
        return std::make_unique<juce::SoftwareImageType>();
    return std::make_unique<juce::NativeImageType>();
}

namespace
{

// True when the image can go to the context pixel for pixel: the software renderer, at a scale
// that is the context's own to within a hundredth of a pixel over the image.
bool drawnAsIs(juce::Graphics& g, const juce::Image& image, float scale)
{
    auto& context = g.getInternalContext();
    const float p = context.getPhysicalPixelScaleFactor();
    const bool software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&context) != nullptr;
    const auto longest = (float) std::max(image.getWidth(), image.getHeight());
    return scale > 0.0f && software && 0.01f * scale > std::abs(p - scale) * longest;
}

} // namespace

void blit(juce::Graphics& g, const juce::Image& image, float scale, DevicePosition topLeft)
{
    const auto [x, y] = topLeft;
    if (! image.isValid() || g.isClipEmpty())
        return;
    if (drawnAsIs(g, image, scale))
    {
        // The renderer would make an edge table of the area and blend pixel by pixel; the
        // canvas makes the same blends on whole rows, at any opacity.
        if (image.getFormat() == juce::Image::ARGB)
            if (const DeviceCanvas canvas(g); canvas.isValid() && canvas.scale() == scale)
                if (const auto o = canvas.offset(); o.x == std::round(o.x) && o.y == std::round(o.y))
                    if (canvas.draw(image, { (int) o.x + x, (int) o.y + y }))
                        return;
        const juce::Graphics::ScopedSaveState saved(g);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.addTransform(juce::AffineTransform::scale(1.0f / scale));
        g.drawImageAt(image, x, y);
        return;
    }
    const auto drawn = Store::get().forContext(g, image);
    g.drawImageTransformed(drawn, juce::AffineTransform::scale(1.0f / scale).translated((float) x / scale, (float) y / scale));
}

void fillFrom(juce::Graphics& g, const juce::Image& image, float scale, DevicePosition topLeft)
{
    const auto [x, y] = topLeft;
    if (! image.isValid() || ! (scale > 0.0f))
        return;
    const bool asIs = drawnAsIs(g, image, scale);
    if (asIs)
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.setFillType(juce::FillType(asIs ? image : Store::get().forContext(g, image),
                                 juce::AffineTransform::scale(1.0f / scale).translated((float) x / scale, (float) y / scale)));
}

} // namespace tamrel::family::art
