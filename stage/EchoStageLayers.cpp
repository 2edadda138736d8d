// The stage's baked images: the background, the light-tinted atmosphere and the lanes'
// lamp sprites, at the device scale and aligned to the device pixel grid.
#include "stage/EchoStageDisplay.h"

#include "core/Palettes.h"
#include "family/art/Pixels.h"
#include "loomkit/glass/FloatTolerance.h"
#include "loomkit/glass/GlassPainting.h"
#include "stage/LampSprites.h"
#include "stage/StageInk.h"

#include <algorithm>
#include <cmath>

namespace
{

struct LayerMeasures
{
    float w, h, floorY, horizonY;
};

LayerMeasures measuresOf(const EchoStageDisplay& stage)
{
    const float w = static_cast<float>(stage.getWidth());
    const float h = static_cast<float>(stage.getHeight());
    const float floorY = std::max(stage.area.getBottom() + 8.0f, 60.0f);
    return { w, h, floorY, 0.2f * floorY };
}

// The grain is far too faint (0.8 %) for its sampling to show, so it is laid in device
// pixels from a tile scaled once, rather than resampled through the layer's transform,
// which cost most of a 2x bake.
void fillGrain(juce::Image& image, float scale)
{
    static float tileScale = 0.0f;
    static juce::Image tile;
    if (tileScale != scale || !tile.isValid())
    {
        const int edge = std::max(1, static_cast<int>(std::lround(128.0f * scale)));
        tile = loomkit::glass::grainTile().rescaled(edge, edge, juce::Graphics::lowResamplingQuality);
        tileScale = scale;
    }
    // The framework's tiled fill at 0.8 %, blended four pixels at a time.
    if (!tamrel::family::art::blendTiled(image, tile, juce::Colours::black.withAlpha(0.008f).getAlpha()))
    {
        juce::Graphics g(image);
        g.setTiledImageFill(tile, 0, 0, 0.008f);
        g.fillAll();
    }
}

juce::Image layerImage(float w, float h, float scale, float px, float py)
{
    const int iw = std::max(1, static_cast<int>(std::ceil(w * scale + px)));
    const int ih = std::max(1, static_cast<int>(std::ceil(h * scale + py)));
    return juce::Image(juce::Image::ARGB, iw, ih, true, juce::NativeImageType());
}

} // namespace

juce::String EchoStageDisplay::layerKey() const
{
    return juce::String(getWidth()) + "x" + juce::String(getHeight()) + "@" + juce::String(renderScale, 4) + " phase "
         + juce::String(renderPhase[0]) + ", " + juce::String(renderPhase[1]) + " inset " + juce::String(bottomInset)
         + " text " + juce::String(textScale, 4);
}

void EchoStageDisplay::bakeLayers()
{
    layersDirty = false;

    float raw = paintScale;
    if (!(raw > 0.0f))
    {
        raw = juce::Component::getApproximateScaleFactorForComponent(this) * juce::Desktop::getInstance().getGlobalScaleFactor();
        if (auto* peer = getPeer())
            raw *= static_cast<float>(peer->getPlatformScaleFactor());
        else if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            raw *= static_cast<float>(display->scale);
    }
    raw = std::max(raw, 1.0f);
    renderScale = juce::jlimit(1.0f, 2.0f, raw);

    renderPhase = { 0, 0 };
    if (loomkit::glass::nearlyEqual(renderScale, raw))
    {
        const auto E = deviceOrigin(raw);
        const auto phase = [](float v)
        {
            const int p = static_cast<int>(std::lround(256.0f * (v - std::floor(v))));
            return p >= 256 ? 0 : p;
        };
        renderPhase = { phase(E.x), phase(E.y) };
    }

    const int wanted = spriteSizeFor(raw);
    if (wanted != spriteSize)
    {
        spriteSize = wanted;
        for (auto& lane : lanes)
            if (lane.sprites[corePart].isValid() && lane.spriteSize != spriteSize)
                rebuildSprite(lane, lane.spriteCharacter);
    }

    rebuildBackground();
    dropOutgoingAtmosphere();
    atmosphereFade = 1.0f;
    if (getWidth() <= 0 || getHeight() <= 0)
    {
        setAtmosphere({});
        return;
    }
    setAtmosphere(atmosphereFor(light));
}

void EchoStageDisplay::refreshLayersForScale()
{
    rebuildBackground();
    setAtmosphere(atmosphereFor(light));
    if (outgoingAtmosphere.isValid())
        setOutgoingAtmosphere(atmosphereFor(outgoingLight));
}

juce::Image EchoStageDisplay::bakeBackground() const
{
    const auto m = measuresOf(*this);
    const float w8 = std::max(m.w, 8.0f), h8 = std::max(m.h, 8.0f);
    const float px = static_cast<float>(renderPhase[0]) / 256.0f, py = static_cast<float>(renderPhase[1]) / 256.0f;
    auto image = layerImage(w8, h8, renderScale, px, py);
    const auto transform = juce::AffineTransform::scale(renderScale).translated(px, py);
    // The glass and the wash are alike across the width.
    tamrel::family::art::paintAlikeColumns(image, [&](juce::Graphics& g)
    {
        g.fillAll(tsn::theme::glass);
        g.addTransform(transform);
        const float washBottom = 0.62f * m.floorY;
        const float p = 0.2f / 0.62f;
        const auto top = tsn::theme::stage::washTop, horizon = tsn::theme::stage::washHorizon, glass = tsn::theme::glass;
        juce::ColourGradient wash(top, 0.0f, 0.0f, glass, 0.0f, washBottom, false);
        wash.addColour(p / 2.0f, top.interpolatedWith(horizon, 0.4f));
        wash.addColour(p, horizon);
        wash.addColour(p + 0.45f * (1.0f - p), horizon.interpolatedWith(glass, 0.55f));
        g.setGradientFill(wash);
        g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, w8, washBottom));
    });
    {
        juce::Graphics g(image);
        g.addTransform(transform);

        {
            const juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(juce::Rectangle<int>::leftTopRightBottom(
                static_cast<int>(std::floor(area.getX() + 30.0f * textScale + 1.0f)), 0,
                static_cast<int>(std::ceil(m.w - 24.0f * textScale)), static_cast<int>(h8)));
            g.setColour(tsn::theme::stage::floorLine.withAlpha(static_cast<juce::uint8>(0x4c)));
            for (int k = -6; k <= 6; ++k)
            {
                const float kk = static_cast<float>(k);
                g.drawLine(w8 / 2.0f + kk * w8 / 9.0f, m.floorY, w8 / 2.0f + kk * w8 / 16.0f, m.horizonY, 1.0f);
            }
        }

        const float size = 11.0f * textScale;
        const auto font = tsn::stage::stageFont(size, 0.18f);
        g.setColour(tsn::theme::textDim);
        for (const auto& [text, start] : { std::pair<const char*, float> { "BACK", 0.36f * m.floorY },
                                           std::pair<const char*, float> { "FRONT", 0.92f * m.floorY } })
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText(font, text, 0.0f, 0.0f);
            juce::Path path;
            glyphs.createPath(path);
            path.applyTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi)
                                    .translated(w8 - 11.0f * textScale, start));
            g.fillPath(path);
        }
    }
    loomkit::glass::paintCornerVignette(image, transform, { 0.0f, 0.0f, w8, h8 }, 0.14f);
    fillGrain(image, renderScale);
    return image;
}

juce::Image EchoStageDisplay::bakeAtmosphere(juce::Colour lightColour) const
{
    const auto m = measuresOf(*this);
    const float px = static_cast<float>(renderPhase[0]) / 256.0f, py = static_cast<float>(renderPhase[1]) / 256.0f;
    auto image = layerImage(m.w, m.h, renderScale, px, py);
    const auto tint = juce::Colour::fromHSV(lightColour.getHue(), 0.38f * lightColour.getSaturation(),
                                            lightColour.getBrightness(), 1.0f);
    const auto at = [tint](int alpha) { return tint.withAlpha(static_cast<juce::uint8>(alpha)); };
    // Every fill of the atmosphere spans the whole width.
    tamrel::family::art::paintAlikeColumns(image, [&](juce::Graphics& g)
    {
        g.addTransform(juce::AffineTransform::scale(renderScale).translated(px, py));
        if (m.w > 0.0f && m.h > 0.0f)
        {
            g.setColour(at(0x04));
            g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, m.w, m.h));
        }

        juce::ColourGradient haze(at(0x0f), m.w / 2.0f, m.floorY, at(0x00), m.w / 2.0f, m.horizonY, false);
        haze.addColour(0.3, at(0x08));
        haze.addColour(0.55, at(0x02));
        haze.addColour(0.78, at(0x01));
        g.setGradientFill(haze);
        g.fillRect(juce::Rectangle<float>(0.0f, m.horizonY, m.w, m.floorY - m.horizonY));

        const float ya = 0.12f * m.floorY, yb = 0.34f * m.floorY;
        const float q = (m.horizonY - ya) / (yb - ya);
        juce::ColourGradient band(at(0x00), m.w / 2.0f, ya, at(0x00), m.w / 2.0f, yb, false);
        band.addColour(q / 2.0f, at(0x04));
        band.addColour(q, at(0x0f));
        band.addColour(q + (1.0f - q) / 2.0f, at(0x04));
        g.setGradientFill(band);
        g.fillRect(juce::Rectangle<float>(0.0f, ya, m.w, yb - ya));
    });

    {
        // Fades the haze up and down from the horizon by whole rows of premultiplied bytes.
        juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
        for (int r = 0; r < data.height; ++r)
        {
            const float y = (static_cast<float>(r) - py) / renderScale;
            float f;
            if (y < m.horizonY)
                f = std::max(0.1f, 1.0f - 0.9f * std::pow((m.horizonY - y) / std::max(m.horizonY, 1.0f), 1.1f));
            else
                f = std::max(0.2f, 1.0f - 0.8f * std::pow(std::min(1.0f, (y - m.horizonY) / std::max(m.floorY - m.horizonY, 1.0f)), 1.2f));
            const auto factor = static_cast<unsigned>(std::lround(256.0f * f));
            tamrel::family::art::scaleBytes(data.getLinePointer(r), data.width * data.pixelStride, factor);
        }
    }

    if (m.w > 0.0f && m.h > 0.0f)
        fillGrain(image, renderScale);
    return image;
}
