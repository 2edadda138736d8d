#include "stage/PreparedSprites.h"

#include "stage/ResampledDraw.h"

#include <cmath>
#include <limits>

namespace tsn::stage
{

PreparedSprites::PreparedSprites(size_t slotCount) : slots(slotCount) {}

juce::Rectangle<int> PreparedSprites::unlimited() noexcept
{
    constexpr int far = std::numeric_limits<int>::max() / 4;
    return juce::Rectangle<int>::leftTopRightBottom(-far, -far, far, far);
}

void PreparedSprites::clear()
{
    for (auto& slot : slots)
        slot = {};
}

void PreparedSprites::draw(const DeviceCanvas& canvas, size_t index, const juce::Image& sprite,
                           const juce::AffineTransform& transform, float opacity, juce::Rectangle<int> limit)
{
    if (index >= slots.size() || !sprite.isValid() || !canvas.isValid())
        return;
    // The alpha byte the renderer takes from the opacity.
    const int alpha = opacity <= 0.0f ? 0 : opacity >= 1.0f ? 255 : juce::roundToInt(opacity * 255.0f);
    if (alpha == 0)
        return;
    const float P = canvas.scale();
    const auto device = transform.followedBy(juce::AffineTransform(P, 0.0f, canvas.offset().x, 0.0f, P, canvas.offset().y));
    if (device.isSingularity())
        return;
    const auto bounds = sprite.getBounds().toFloat().transformedBy(device);
    const float left = std::floor(bounds.getX()), top = std::floor(bounds.getY());
    const int width = static_cast<int>(std::ceil(bounds.getRight()) - left);
    const int height = static_cast<int>(std::ceil(bounds.getBottom()) - top);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return;
    const auto local = device.translated(-left, -top);
    // A limit inside the sprite is applied while resampling as well, so that every row
    // starts where the renderer's own clipped draw starts it.
    const juce::Point<int> origin(static_cast<int>(left), static_cast<int>(top));
    const auto within = (limit - origin).getIntersection({ width, height });

    auto& slot = slots[index];
    if (slot.source.getPixelData() != sprite.getPixelData() || slot.local != local || slot.image.getWidth() != width
        || slot.image.getHeight() != height || slot.within != within)
    {
        if (slot.image.getWidth() == width && slot.image.getHeight() == height)
            DeviceCanvas::clearRows(slot.image, slot.rows);
        else
            slot.image = juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        drawResampled(slot.image, within, sprite, local);
        slot.source = sprite;
        slot.local = local;
        slot.within = within;
        // A round or streaked sprite leaves much of its box transparent; a frame need not read it.
        DeviceCanvas::visibleRows(slot.image, slot.rows);
        ++prepared;
    }
    canvas.blend(slot.image, origin, alpha, limit, slot.rows.data());
}

} // namespace tsn::stage
