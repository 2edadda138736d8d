/*
 * Draws a knob from a sprite the store makes and keeps the last one, so that a repaint with
 * nothing changed costs just a blit. A component without a window goes through prepare, which asks
 * for the sprite at an estimated device size. Once painting starts, draw joins everything the
 * sprite depends on into a key and fetches again when that differs from the remembered one. In a
 * window, a sprite that is not ready is queued while the old image stays up. The image is trimmed
 * to its non-zero pixels once, then blitted at whole device pixels.
 */
#include "family/art/KnobSprite.h"

#include "family/art/Blit.h"
#include "family/art/Store.h"

#include <algorithm>
#include <cmath>

namespace tamrel::family::art
{
namespace
{
bool hasWindow(juce::Component& component)
{
    return component.getPeer() != nullptr;
}

Glow plainGlow(const Glow& glow)
{
    // The last two fields are fixed, so glows that differ in nothing else share one key and one
    // sprite.
    return { glow.colour, glow.strength, 0.0f, 1.0f };
}
} // namespace

juce::Rectangle<int> KnobSprite::usedArea(const juce::Image& image)
{
    // The scan below reads whole 32-bit pixels, so any other format counts as used throughout.
    if (! image.isValid() || image.getFormat() != juce::Image::ARGB)
        return image.getBounds();
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    int left = image.getWidth(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto* row = reinterpret_cast<const juce::uint32*>(data.getLinePointer(y));
        int first = 0, last = image.getWidth() - 1;
        while (first <= last && row[first] == 0)
            ++first;
        if (first > last)
            continue;
        // Needs no bound: the pixel at first is non-zero and stops it.
        while (row[last] == 0)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    // Right and bottom are inclusive, hence the + 1: columns 3 to 7 are 5 wide.
    return top < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(left, top, right - left + 1, bottom - top + 1);
}

int KnobSprite::deviceSize(float frame, float scale, float deviceScale) noexcept
{
    // A frame of 40 at scale 1.5 on a device scale of 2 gives 120. Device scales below 1 count as
    // 1.
    const double n = std::nearbyint((double) frame * scale * std::max(deviceScale, 1.0f));
    return std::isfinite(n) ? (int) std::clamp(n, -1.0, 1.0e6) : 0;
}

void KnobSprite::prepare(juce::Component& component, const juce::String& set, int knobSize, int position,
                         const Glow& glow, float scale, bool)
{
    if (hasWindow(component))
        return;
    auto& store = Store::get();
    auto* found = store.setWithKnob(set, knobSize);
    if (found == nullptr)
        return;
    const float frame = found->knobs.at(knobSize).frame;
    const auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    // There is no graphics context to ask yet, so the device scale is estimated. If draw later
    // finds another one, its size and key differ and it fetches again.
    const float device = juce::Component::getApproximateScaleFactorForComponent(&component)
                       * desktop.getGlobalScaleFactor() * (display != nullptr ? (float) display->scale : 1.0f);
    store.prepareKnob(set, knobSize, position, glow, deviceSize(frame, scale, device));
}

void KnobSprite::draw(juce::Graphics& g, juce::Component& component, juce::Rectangle<int> area, const juce::String& set,
                      int knobSize, int position, const Glow& glow, juce::Point<float> centre, float scale, float,
                      bool enabled)
{
    auto& store = Store::get();
    auto* found = store.setWithKnob(set, knobSize);
    if (found == nullptr || ! std::isfinite(scale) || ! std::isfinite(centre.x) || ! std::isfinite(centre.y))
        return;
    const KnobArt& knob = found->knobs.at(knobSize);
    const float d = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int n = deviceSize(knob.frame, scale, d);
    // A knob with no frames is treated as having one, which leaves position 0.
    position = std::clamp(position, 0, std::max(knob.frames, 1) - 1);
    const Glow plain = plainGlow(glow);
    const juce::String wanted = set + "|" + juce::String(knobSize) + "|" + juce::String(n) + "|" + juce::String(position)
                              + Store::glowKey(plain);

    bool deferred = false;
    if (key != wanted || ! image.isValid())
    {
        if (hasWindow(component))
        {
            juce::String missing;
            juce::Image got;
            {
                const Store::Deferring deferring(&missing);
                got = store.knobSprite(set, knobSize, position, plain, n, false);
            }
            if (missing.isNotEmpty())
            {
                // Key and image stay as they are, so the next paint finds the key still different
                // and tries again.
                deferred = true;
                store.await(component, area);
                // The job captures copies, so it does not depend on the caller's string or on this
                // object when it runs.
                const juce::String name = set;
                store.queue(missing,
                            [name, knobSize, position, plain, n](Store& s)
                            { (void) s.knobSprite(name, knobSize, position, plain, n, false); },
                            false);
            }
            else
            {
                image = got;
                key = wanted;
            }
        }
        else
        {
            const Store::Deferring none(nullptr);
            image = store.knobSprite(set, knobSize, position, plain, n, false);
            key = wanted;
        }
    }

    const float o = enabled ? 1.0f : 0.45f;
    const float F = knob.frame * scale;
    // Rounded to whole device pixels: centre 50.5, F 40 and d 1.5 give 45.75, so 46.
    const juce::Point<int> tl { (int) std::lround((centre.x - F / 2.0f) * d), (int) std::lround((centre.y - F / 2.0f) * d) };
    if (! image.isValid())
    {
        // With no older image to show, a disc in the knob's mean colour stands in until the sprite
        // arrives.
        if (deferred && d > 0.0f)
        {
            const float alpha = std::min(255.0f, std::nearbyint((float) knob.mean.getAlpha() * o));
            g.setColour(knob.mean.withAlpha((juce::uint8) alpha));
            const float radius = knob.radius * F;
            g.fillEllipse((float) tl.x / d + knob.centre.x * F - radius, (float) tl.y / d + knob.centre.y * F - radius,
                          2.0f * radius, 2.0f * radius);
        }
        return;
    }
    g.setOpacity(o);
    if (image.getWidth() == n)
    {
        // Blending an all-zero pixel leaves the one under it as it was, at any opacity.
        if (croppedFrom != image.getPixelData())
        {
            const auto used = usedArea(image);
            // Holding a counted reference keeps the old pixel data alive, so a new image cannot
            // turn up at the same address and pass for it.
            croppedFrom = image.getPixelData();
            croppedAt = used.getPosition();
            cropped = used.isEmpty() ? juce::Image() : used == image.getBounds() ? image : image.getClippedImage(used);
        }
        if (cropped.isValid())
            blit(g, cropped, d, { tl.x + croppedAt.x, tl.y + croppedAt.y });
    }
    else if (! g.isClipEmpty() && d > 0.0f)
    {
        // An older sprite of another size is stretched to the wanted one: 80 pixels wide for n 120
        // at d 2 is drawn 60 logical units wide, a factor of 0.75.
        const float side = (float) n / d;
        g.drawImageTransformed(image, juce::AffineTransform::scale(side / (float) image.getWidth(), side / (float) image.getHeight())
                                          .translated((float) tl.x / d, (float) tl.y / d));
    }
    g.setOpacity(1.0f);
}

} // namespace tamrel::family::art
