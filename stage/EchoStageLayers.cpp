// The stage's baked images: the background, the light-tinted atmosphere and the lanes'
// lamp sprites, at the device scale and aligned to the device pixel grid.
#include "stage/EchoStageDisplay.h"

#include "core/Palettes.h"
#include "family/art/Pixels.h"
#include "family/art/Store.h"
#include "loomkit/glass/FloatTolerance.h"
#include "loomkit/glass/GlassPainting.h"
#include "stage/LampSprites.h"
#include "stage/StageInk.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace
{

// Sizes in stage units that both bakes share, so the wash, the floor lines and the haze agree on
// where the floor and the horizon lie.
struct LayerMeasures
{
    float w, h, floorY, horizonY;
};

// A template because the spec is a type nested in the display: this free function can read its
// fields without naming it.
template <typename Spec>
LayerMeasures measuresOf(const Spec& spec)
{
    // The floor lies 8 below the area and is held at 60 or more, which keeps the horizon at 12 or
    // more and the spans divided by later above zero. An area ending at 392 gives a floor of 400
    // and a horizon of 80.
    const float floorY = std::max(spec.area.getBottom() + 8.0f, 60.0f);
    return { spec.w, spec.h, floorY, 0.2f * floorY };
}

// The fraction of a device coordinate in steps of 1/256. Through floor, negative values work too:
// 10.25 gives 64 and -0.25 gives 192.
int phaseOf(float v)
{
    const int p = static_cast<int>(std::lround(256.0f * (v - std::floor(v))));
    // A fraction such as 0.999 rounds up to 256, which is a whole pixel and so the same phase as
    // 0.
    return p >= 256 ? 0 : p;
}

// The grain is far too faint (0.8 %) for its sampling to show, so it is laid in device
// pixels from a tile scaled once, rather than resampled through the layer's transform,
// which cost most of a 2x bake.
void fillGrain(juce::Image& image, float scale)
{
    // Layers are baked on the message thread and the art store's workers.
    static std::mutex made;
    // The tile for the scale last asked for; both statics are touched under the lock alone.
    static float tileScale = 0.0f;
    static juce::Image kept;
    juce::Image tile;
    {
        const std::lock_guard<std::mutex> held(made);
        if (tileScale != scale || !kept.isValid())
        {
            // At scale 1.5 the tile is 192 device pixels on a side.
            const int edge = std::max(1, static_cast<int>(std::lround(128.0f * scale)));
            kept = loomkit::glass::grainTile().rescaled(edge, edge, juce::Graphics::lowResamplingQuality);
            tileScale = scale;
        }
        // Copying the image handle shares its pixels, so the blending can run outside the lock
        // even if another thread replaces the kept tile meanwhile.
        tile = kept;
    }
    // The framework's tiled fill at 0.8 %, blended four pixels at a time.
    if (!tamrel::family::art::blendTiled(image, tile, juce::Colours::black.withAlpha(0.008f).getAlpha()))
    {
        // The fallback when blendTiled declines the image. No transform is set, so the tile still
        // lies in device pixels.
        juce::Graphics g(image);
        g.setTiledImageFill(tile, 0, 0, 0.008f);
        g.fillAll();
    }
}

// The content is shifted right and down by the phase, so the size includes it: 100 units at scale
// 2 with px 0.5 need 201 pixels. At least one pixel is kept, so an empty stage still yields a
// valid image.
juce::Image layerImage(float w, float h, float scale, float px, float py)
{
    const int iw = std::max(1, static_cast<int>(std::ceil(w * scale + px)));
    const int ih = std::max(1, static_cast<int>(std::ceil(h * scale + py)));
    // Cleared to transparent, which the atmosphere relies on because it is built from translucent
    // fills.
    return juce::Image(juce::Image::ARGB, iw, ih, true, juce::NativeImageType());
}

} // namespace

juce::String EchoStageDisplay::layerKey() const
{
    return layerKeyFor(renderScale, renderPhase);
}

// The key under which a bake is looked up. Whatever changes the picture has to show in it, or an
// older image would be taken for the new one. Scales are written with four decimals, so smaller
// differences share a key.
juce::String EchoStageDisplay::layerKeyFor(float scale, std::array<int, 2> phase) const
{
    return juce::String(getWidth()) + "x" + juce::String(getHeight()) + "@" + juce::String(scale, 4) + " phase "
         + juce::String(phase[0]) + ", " + juce::String(phase[1]) + " inset " + juce::String(bottomInset)
         + " text " + juce::String(textScale, 4);
}

// A copy of the values the bakes read, so that a worker can bake without touching the component.
EchoStageDisplay::LayerSpec EchoStageDisplay::layerSpec() const
{
    return { static_cast<float>(getWidth()), static_cast<float>(getHeight()), area, renderScale, textScale, renderPhase };
}

// Shared by the stage and the worker that bakes for it: the worker's reference is weak, so
// a bake the stage no longer wants is never started.
struct EchoStageDisplay::AheadBake
{
    juce::String first, second;
    std::function<juce::Image()> make;
    // Set by whichever side bakes: the worker, or the stage in takeAhead when it gets there first.
    std::atomic<bool> claimed { false };
    // A manual-reset event: it stays signalled, so waiting after the bake has finished returns at
    // once.
    juce::WaitableEvent done { true };
    juce::Image image;

    // True for the first caller alone, so the image is made once.
    bool claim() noexcept { return !claimed.exchange(true); }
    // To be called by the side whose claim succeeded. The image is stored before the signal, which
    // lets the waiting side read it without a lock.
    void bake()
    {
        image = make();
        done.signal();
    }
};

// Queues the background and atmosphere that a paint at device scale P would need. The list of
// bakes has no lock: workers reach a single bake through a weak pointer, not the list.
void EchoStageDisplay::bakeAhead(float P)
{
    if (getWidth() <= 0 || getHeight() <= 0 || !std::isfinite(P))
        return;
    // The scale and phase the paint will bake at (see bakeLayers and paint).
    P = std::max(P, 1.0f);
    // Layers are baked at 2x at most. P of 1.5 gives S of 1.5 and a real phase; P of 3 gives S of
    // 2, which differs from P, so the layer will be stretched and its phase stays 0.
    const float S = juce::jlimit(1.0f, 2.0f, P);
    std::array<int, 2> phase { 0, 0 };
    if (loomkit::glass::nearlyEqual(S, P))
    {
        const auto E = deviceOrigin(P);
        phase = { phaseOf(E.x), phaseOf(E.y) };
    }
    if (!layersDirty && loomkit::glass::nearlyEqual(S, renderScale) && phase == renderPhase)
        return; // the layers are there
    // The new scale and phase go into the copy; the members keep describing the layers now on show
    // until a paint changes them.
    auto spec = layerSpec();
    spec.renderScale = S;
    spec.phase = phase;
    const auto key = layerKeyFor(S, phase);
    // The background does not depend on the light, so the colour is added to the atmosphere's key
    // alone.
    const auto lightKey = key + " light " + juce::String::toHexString(static_cast<int>(light.getARGB()));
    // Bakes for another size, scale or light than these are not wanted any more.
    ahead.erase(std::remove_if(ahead.begin(), ahead.end(), [&](const std::shared_ptr<AheadBake>& b)
                               { return b->second != key && b->second != lightKey; }),
                ahead.end());

    // Does nothing when the same bake is already listed or its image is already held.
    const auto start = [this](const juce::String& first, const juce::String& second, std::function<juce::Image()> make)
    {
        for (const auto& b : ahead)
            if (b->first == first && b->second == second)
                return;
        if (!productImages->acquire(first, second).isEmpty())
            return;
        auto bake = std::make_shared<AheadBake>();
        bake->first = first;
        bake->second = second;
        bake->make = std::move(make);
        ahead.push_back(bake);
        const std::weak_ptr<AheadBake> wanted(bake);
        tamrel::family::art::Store::get().queue("stage layer " + first + " " + second, [wanted](tamrel::family::art::Store&)
        {
            // The lock fails once the stage has dropped the bake, and the claim fails if the stage
            // is already baking it itself.
            if (const auto b = wanted.lock(); b != nullptr && b->claim())
                b->bake();
        }, false);
    };
    start("beldeck/stage", key, [spec] { return bakeBackground(spec); });
    // The light is captured by value, since the member may change before the worker runs.
    if (spec.w > 0.0f && spec.h > 0.0f)
        start("beldeck/light", lightKey, [spec, colour = light] { return bakeAtmosphere(spec, colour); });
}

// Hands over the bake for this key and removes it from the list, or returns an invalid image when
// none was listed. It can block while a worker finishes the bake.
juce::Image EchoStageDisplay::takeAhead(const juce::String& first, const juce::String& second)
{
    const auto it = std::find_if(ahead.begin(), ahead.end(), [&](const std::shared_ptr<AheadBake>& b)
                                 { return b->first == first && b->second == second; });
    if (it == ahead.end())
        return {};
    // A copy of the pointer, because erasing the entry would otherwise drop the bake and leave the
    // iterator dangling.
    const auto bake = *it;
    ahead.erase(it);
    if (bake->claim())
        bake->bake(); // no worker got to it yet
    else
        bake->done.wait();
    return bake->image;
}

// Bakes not yet started lapse with their last strong reference; one already running is kept alive
// by its worker's pointer until it ends.
void EchoStageDisplay::dropAhead()
{
    ahead.clear();
}

// Settles scale, phase and sprite size, then renews both layers and ends any cross-fade. Paint
// calls it while the layers are marked dirty.
void EchoStageDisplay::bakeLayers()
{
    layersDirty = false;

    float raw = paintScale;
    // Without a scale from an earlier paint, it is estimated from the component's transform, the
    // desktop scale and the window's or primary display's scale. The negated test also catches
    // NaN.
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
        renderPhase = { phaseOf(E.x), phaseOf(E.y) };
    }

    // Sprites follow the unclamped scale, unlike the layers. Lanes without a core sprite are left
    // alone.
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

// For a changed scale or phase. Unlike bakeLayers it leaves a running cross-fade in place, so the
// outgoing atmosphere is renewed as well.
void EchoStageDisplay::refreshLayersForScale()
{
    rebuildBackground();
    setAtmosphere(atmosphereFor(light));
    if (outgoingAtmosphere.isValid())
        setOutgoingAtmosphere(atmosphereFor(outgoingLight));
}

juce::Image EchoStageDisplay::bakeBackground(const LayerSpec& spec)
{
    const auto m = measuresOf(spec);
    const auto& stageArea = spec.area;
    const float scale = spec.renderScale, letters = spec.textScale;
    // Held at 8 or more, so that a stage without size still gets a small valid background.
    const float w8 = std::max(m.w, 8.0f), h8 = std::max(m.h, 8.0f);
    const float px = static_cast<float>(spec.phase[0]) / 256.0f, py = static_cast<float>(spec.phase[1]) / 256.0f;
    auto image = layerImage(w8, h8, scale, px, py);
    // A stage point x lands at x * scale + px, the same fraction of a pixel it has on the device,
    // so drawing the layer back needs no resampling.
    const auto transform = juce::AffineTransform::scale(scale).translated(px, py);
    // The glass and the wash are alike across the width.
    tamrel::family::art::paintAlikeColumns(image, [&](juce::Graphics& g)
    {
        // Filled before the transform is set, so the part pixels at the right and bottom edges are
        // covered too.
        g.fillAll(tsn::theme::glass);
        g.addTransform(transform);
        const float washBottom = 0.62f * m.floorY;
        // The horizon as a share of the wash, about 0.323; the other stops then fall near 0.161
        // and 0.627.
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
            // The clip holds for the floor lines alone; the words below stand to the right of it.
            const juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(juce::Rectangle<int>::leftTopRightBottom(
                static_cast<int>(std::floor(stageArea.getX() + 30.0f * letters + 1.0f)), 0,
                static_cast<int>(std::ceil(m.w - 24.0f * letters)), static_cast<int>(h8)));
            g.setColour(tsn::theme::stage::floorLine.withAlpha(static_cast<juce::uint8>(0x4c)));
            for (int k = -6; k <= 6; ++k)
            {
                const float kk = static_cast<float>(k);
                // Lines are w/9 apart at the floor and w/16 at the horizon, so they converge. At
                // width 900, k = 1 runs from x 550 to 506.25.
                g.drawLine(w8 / 2.0f + kk * w8 / 9.0f, m.floorY, w8 / 2.0f + kk * w8 / 16.0f, m.horizonY, 1.0f);
            }
        }

        const float size = 11.0f * letters;
        const auto font = tsn::stage::stageFont(size, 0.18f);
        g.setColour(tsn::theme::textDim);
        for (const auto& [text, start] : { std::pair<const char*, float> { "BACK", 0.36f * m.floorY },
                                           std::pair<const char*, float> { "FRONT", 0.92f * m.floorY } })
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText(font, text, 0.0f, 0.0f);
            juce::Path path;
            glyphs.createPath(path);
            // Turned a quarter to read upwards, so start is the lower end of the word.
            path.applyTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi)
                                    .translated(w8 - 11.0f * letters, start));
            g.fillPath(path);
        }
    }
    loomkit::glass::paintCornerVignette(image, transform, { 0.0f, 0.0f, w8, h8 }, 0.14f);
    fillGrain(image, scale);
    return image;
}

juce::Image EchoStageDisplay::bakeAtmosphere(const LayerSpec& spec, juce::Colour lightColour)
{
    const auto m = measuresOf(spec);
    const float scale = spec.renderScale;
    const float px = static_cast<float>(spec.phase[0]) / 256.0f, py = static_cast<float>(spec.phase[1]) / 256.0f;
    auto image = layerImage(m.w, m.h, scale, px, py);
    // Keeps the light's hue and brightness but 38 % of its saturation.
    const auto tint = juce::Colour::fromHSV(lightColour.getHue(), 0.38f * lightColour.getSaturation(),
                                            lightColour.getBrightness(), 1.0f);
    const auto at = [tint](int alpha) { return tint.withAlpha(static_cast<juce::uint8>(alpha)); };
    // Every fill of the atmosphere spans the whole width.
    tamrel::family::art::paintAlikeColumns(image, [&](juce::Graphics& g)
    {
        g.addTransform(juce::AffineTransform::scale(scale).translated(px, py));
        if (m.w > 0.0f && m.h > 0.0f)
        {
            g.setColour(at(0x04));
            g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, m.w, m.h));
        }

        // The gradient runs from the floor up, so the stop at 0.3 lies 30 % of the way towards the
        // horizon.
        juce::ColourGradient haze(at(0x0f), m.w / 2.0f, m.floorY, at(0x00), m.w / 2.0f, m.horizonY, false);
        haze.addColour(0.3, at(0x08));
        haze.addColour(0.55, at(0x02));
        haze.addColour(0.78, at(0x01));
        g.setGradientFill(haze);
        g.fillRect(juce::Rectangle<float>(0.0f, m.horizonY, m.w, m.floorY - m.horizonY));

        const float ya = 0.12f * m.floorY, yb = 0.34f * m.floorY;
        // Places the band's peak on the horizon: (0.2 - 0.12) / (0.34 - 0.12), about 0.364
        // whatever the floor.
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
            // Undoes the bake's shift and scale: row 100 at scale 2 with py 0.5 is y 49.75.
            const float y = (static_cast<float>(r) - py) / scale;
            float f;
            // The factor is 1 at the horizon, falling to 0.1 at the top edge and to 0.2 at the
            // floor and below.
            if (y < m.horizonY)
                f = std::max(0.1f, 1.0f - 0.9f * std::pow((m.horizonY - y) / std::max(m.horizonY, 1.0f), 1.1f));
            else
                f = std::max(0.2f, 1.0f - 0.8f * std::pow(std::min(1.0f, (y - m.horizonY) / std::max(m.floorY - m.horizonY, 1.0f)), 1.2f));
            const auto factor = static_cast<unsigned>(std::lround(256.0f * f));
            tamrel::family::art::scaleBytes(data.getLinePointer(r), data.width * data.pixelStride, factor);
        }
    }

    // Laid after the fade, so the row factors do not thin the grain.
    if (m.w > 0.0f && m.h > 0.0f)
        fillGrain(image, scale);
    return image;
}
