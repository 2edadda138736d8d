// The stage's paint: layers, gutter, depth lines, beat grid, time axis, input meter,
// the lanes (EchoStageLanes.cpp), the freeze badge and the heads-up box.
#include "stage/EchoStageDisplay.h"

#include "family/art/Pixels.h"
#include "loomkit/glass/FloatTolerance.h"
#include "stage/DeviceCanvas.h"
#include "stage/StageInk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using tsn::stage::rgbAt;
using tsn::stage::stageFont;

namespace
{

bool scaleMatches(float a, float b) noexcept
{
    return loomkit::glass::nearlyEqual(a, b);
}

// Lies in 0 to 1 for negative values too: -0.25 gives 0.75.
float fractionOf(float v) noexcept
{
    return v - std::floor(v);
}

// Has to give the same number as the function the bakes use. Otherwise paint would find the phase
// changed right after bakeLayers and renew the layers again.
int phaseOf(float deviceCoordinate) noexcept
{
    const int phase = static_cast<int>(std::lround(fractionOf(deviceCoordinate) * 256.0f));
    return phase >= 256 ? 0 : phase;
}

// A layer baked at the device scale with its phase, to the stage's coordinates.
juce::AffineTransform alignedLayerTransform(float renderScale, std::array<int, 2> phase)
{
    // The inverse of the bake's transform: the phase is taken off first, then the scale.
    return juce::AffineTransform::scale(1.0f / renderScale)
        .translated(-static_cast<float>(phase[0]) / 256.0f / renderScale, -static_cast<float>(phase[1]) / 256.0f / renderScale);
}

// Draws one layer at the context's current opacity. Aligned layers go straight to the device
// pixels where that works and through the renderer otherwise; the rest are stretched to the
// bounds.
void drawLayer(juce::Graphics& g, const juce::Image& image, bool pixelAligned, float renderScale,
               std::array<int, 2> phase, juce::Rectangle<int> bounds)
{
    if (!image.isValid() || g.getClipBounds().isEmpty())
        return;
    if (pixelAligned)
    {
        // On whole device pixels the renderer blits the layer at the context's opacity; the
        // canvas makes the same blends a row at a time.
        const auto transform = alignedLayerTransform(renderScale, phase);
        if (const tsn::stage::DeviceCanvas canvas(g); canvas.isValid() && image.getFormat() == juce::Image::ARGB)
        {
            const float P = canvas.scale();
            // Carries the layer from its own pixels to the device. Only a placement on whole
            // pixels can be copied row by row; a failed placement or draw falls through to the
            // renderer.
            const auto device = transform.followedBy(juce::AffineTransform(P, 0.0f, canvas.offset().x, 0.0f, P, canvas.offset().y));
            if (const auto at = tamrel::family::art::wholePixelPlacement(device); at && canvas.draw(image, *at))
                return;
        }
        const juce::Graphics::ScopedSaveState saved(g);
        // No pixel is resampled at a whole-pixel placement, so the cheapest quality is enough. The
        // saved state keeps this setting from reaching later drawing.
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed(image, transform);
    }
    else
    {
        // Reached when the device scale is outside what the layers are baked at, such as a 2x
        // layer on a 3x device.
        g.drawImageTransformed(image, juce::AffineTransform::scale(
                                          static_cast<float>(bounds.getWidth()) / static_cast<float>(image.getWidth()),
                                          static_cast<float>(bounds.getHeight()) / static_cast<float>(image.getHeight())));
    }
}

// Copies the pixels of `region` from one image into another of its size and format.
void copyRegion(const juce::Image& from, juce::Image& to, const juce::RectangleList<int>& region)
{
    const juce::Image::BitmapData source(from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target(to, juce::Image::BitmapData::readWrite);
    // The rectangles must lie inside both images, since memcpy does not clip;
    // paintFurnitureThrough cuts its patch to the image bounds first.
    for (const auto& r : region)
    {
        const auto bytes = static_cast<size_t>(r.getWidth() * source.pixelStride);
        for (int y = r.getY(); y < r.getBottom(); ++y)
            std::memcpy(target.getPixelPointer(r.getX(), y), source.getPixelPointer(r.getX(), y), bytes);
    }
}

// x of the cubic Bezier easing (0.16, 1), (0.3, 1) solved for its parameter, then eased out.
float crossFadeAmount(float t) noexcept
{
    // Maps the fade's linear progress to the share of the new atmosphere, from 0 at 0 to 1 at 1.
    t = juce::jlimit(0.0f, 1.0f, t);
    float u = t;
    // Four Newton steps from u = t. The slope dx has no real root and stays positive, so the
    // division is sound for the whole range.
    for (int i = 0; i < 4; ++i)
    {
        const float x = 0.58f * u * u * u - 0.06f * u * u + 0.48f * u;
        const float dx = 1.74f * u * u - 0.12f * u + 0.48f;
        u -= (x - t) / dx;
    }
    if (u < 0.0f)
        return 0.0f;
    // Both control points have y = 1, which reduces the curve's y to 1 - (1 - u)^3: u of 0.5 gives
    // 0.875.
    const float rest = 1.0f - std::min(u, 1.0f);
    return 1.0f - rest * rest * rest;
}

} // namespace

juce::String EchoStageDisplay::laneTag(int lane) const
{
    // Clamped because it indexes the four names; the lane number itself must be 0 or 1.
    const int machine = juce::jlimit(0, 3, lanes[static_cast<size_t>(lane)].machine);
    return juce::String(lane == 0 ? "A" : "B") + juce::String::fromUTF8("  \xc2\xb7  ")
         + characterNames()[static_cast<size_t>(machine)];
}

float EchoStageDisplay::tagTop(int lane) const
{
    return tagTopFor(lane, { lanes[0].shownDepth, lanes[1].shownDepth });
}

// Takes the depths as arguments, so addGlideInk can also ask where a tag stood at an earlier
// glide.
float EchoStageDisplay::tagTopFor(int lane, std::array<float, 2> depths) const
{
    const float s = textScale;
    const float yA = laneY(depths[0]);
    const float yB = laneY(depths[1]);
    float f = -16.0f;
    // A tag normally starts 16 above its lane's line. When the lines are less than 26 apart, the
    // deeper lane's tag moves to 2 below its line so the two do not collide; at equal depths that
    // is lane 1.
    if (std::abs(yA - yB) < 26.0f * s)
    {
        const bool aDeeper = depths[0] > depths[1];
        if ((lane == 0 && aDeeper) || (lane == 1 && !aDeeper))
            f = 2.0f;
    }
    return laneY(depths[static_cast<size_t>(lane)]) + f * s;
}

// The values that change while lanes move or fade. They are kept apart from the furniture key so
// that a change in them alone leads to a patch, not a full repaint.
EchoStageDisplay::Glide EchoStageDisplay::glideNow() const noexcept
{
    return { shownSpan, { lanes[0].shownDepth, lanes[1].shownDepth }, { lanes[0].onFade, lanes[1].onFade } };
}

// Collects the rectangles that the marks depending on a glide can touch. Called for the old and
// the new glide, it yields the area to repaint, so an extent that is too small here would leave
// stale pixels behind. The lanes' own ink is added on request; the furniture image does not hold
// it.
void EchoStageDisplay::addGlideInk(const Glide& glide, bool withLanes, FrameInk& into) const
{
    const auto bounds = getLocalBounds();
    // Grown by 2 for antialiased edges, rounded out to whole units and cut to the stage.
    const auto add = [&into, bounds](juce::Rectangle<float> r)
    { into.add(r.expanded(2.0f).getSmallestIntegerContainer().getIntersection(bounds)); };
    const float W = static_cast<float>(getWidth());
    const float s = textScale;

    // The depth lines stay on their rows; their fades and cut-outs follow the lanes.
    const float M = std::max(60.0f, area.getBottom() + 8.0f);
    for (int i = 1; i <= 10; ++i)
    {
        const float f = static_cast<float>(i) / 10.0f;
        // Must stay the same as the row formula in paintFurniture, or the patch would miss the
        // lines.
        const float yi = std::floor(std::pow(f, 1.8f) * (0.97f - 0.2f) * M + 0.2f * M);
        add({ 0.0f, yi - 1.0f, W, 3.0f });
    }

    // The time axis's ticks and labels.
    const float bottom = area.getBottom();
    // Tall enough for the labels, which start 23 * s above the bottom, and for the ticks of 6.
    const float axisTop = bottom - std::max(23.0f * s, 6.0f);
    add({ 0.0f, axisTop, W, bottom - axisTop + 1.0f });

    // The beat grid's lines; many of them are one band.
    const float x0 = timeOrigin(), xr = timeRight();
    // The same conditions as for the grid in paintFurniture; the tempo limit also keeps the
    // division away from zero.
    if ((lanes[0].sync || lanes[1].sync) && bpm > 20.0)
    {
        const float beat = static_cast<float>(60000.0 / bpm);
        const float span = glide.span;
        if (span > beat)
        {
            // Worked out from the glide's own span, since that may be the earlier one and not the
            // span shown now.
            const float k = (xr - x0) / std::max(span, 1.0f);
            const float y1 = area.getY() + 0.14f * area.getHeight();
            const float y4 = area.getBottom() - 2.0f;
            // Beyond 24 beats one rectangle covers the grid, which keeps the number of parts
            // small.
            if (span / beat > 24.0f)
                add({ x0 - 1.0f, y1 - 1.0f, xr - x0 + 2.0f, y4 - y1 + 2.0f });
            else
                for (int n = 1; static_cast<float>(n) * beat < span; ++n)
                    add({ x0 + static_cast<float>(n) * beat * k - 1.0f, y1 - 1.0f, 2.0f, y4 - y1 + 2.0f });
        }
    }

    if (!withLanes)
        return;
    const float xb = bandStart();
    for (int i = 0; i < 2; ++i)
    {
        const auto lane = static_cast<size_t>(i);
        // Matches the limit under which a lane leaves no cut-out in the depth lines.
        if (glide.fade[lane] < 0.01f)
            continue;
        const float yBeam = std::floor(laneY(glide.depth[lane]));
        add({ xb, yBeam, std::max(0.0f, xr - xb), 1.0f });
        const float yt = tagTopFor(i, glide.depth);
        // A fixed width of 160 * s with a margin stands in for the measured text here.
        add(juce::Rectangle<float>(x0 + 22.0f * s, yt, 160.0f * s, 14.0f * s).expanded(6.0f * s));
        add({ x0 + 12.0f * s, yt + 4.5f * s, 5.0f * s, 5.0f * s });
    }
}

// The area of the lane's mark and tag text, from which paintFurniture makes the cut-outs. The
// measured width is kept, since this is asked for while painting.
juce::Rectangle<float> EchoStageDisplay::laneTagInk(int lane) const
{
    const float s = textScale;
    const auto i = static_cast<size_t>(lane);
    // Machine and text scale in one number: machine 2 at scale 1.25 gives 201250. The text is
    // measured again when either changes.
    const int key = lanes[i].machine * 100000 + static_cast<int>(std::lround(s * 1000.0f));
    if (key != tagWidthKeys[i])
    {
        tagWidthKeys[i] = key;
        tagWidths[i] = stageFont(11.0f * s, 0.14f).getStringWidthFloat(laneTag(lane));
    }
    // The extra 10 * s is the distance from the mark at 12 * s to the text at 22 * s.
    return { timeOrigin() + 12.0f * s, tagTop(lane) + 3.0f * s, 10.0f * s + tagWidths[i], 8.0f * s };
}

// The edge of a lamp sprite in device pixels, in steps of 32 and at least 192, so small changes of
// size or scale keep the sprites. At height 560 the need is about 185.9 at 1x, giving 192, and
// about 371.8 at 2x, giving 384.
int EchoStageDisplay::spriteSizeFor(float deviceScale) const noexcept
{
    const float radius = (0.4f * static_cast<float>(getHeight()) / 560.0f + 0.8f) * 40.12f;
    const int size = 32 * static_cast<int>(std::ceil(std::max(deviceScale, 1.0f) * radius * 1.11921f * 3.45f / 32.0f));
    return size <= 192 ? 192 : size;
}

// The stage's top left corner in device pixels, measured within its top-level component. Its
// fraction decides the layers' phase. It is zero when the stage is itself the top level.
juce::Point<float> EchoStageDisplay::deviceOrigin(float scale) const
{
    const auto* top = getTopLevelComponent();
    if (top == nullptr || top == this)
        return {};
    const auto origin = top->getLocalPoint(this, juce::Point<float>());
    // Maps a long vector to measure the scale between the stage and the top level; over 1024 units
    // rounding hardly counts.
    const auto unit = top->getLocalPoint(this, juce::Point<float>(1024.0f, 0.0f)) - origin;
    const float g = unit.getDistanceFromOrigin() / 1024.0f;
    if (!(g > 0.0f))
        return {};
    // The mapped origin already contains the factor g, so it is divided out before the full device
    // scale is applied. With g 1.5 and scale 3, an origin of (30, 20) becomes (60, 40).
    return origin * (scale / g);
}

// Fonts are rebuilt when the text scale changes and a tag when its lane's machine does, so an
// ordinary frame creates neither.
const EchoStageDisplay::FrameTexts& EchoStageDisplay::texts()
{
    auto& t = frameTexts;
    if (t.scale != textScale)
    {
        t.scale = textScale;
        t.tag = stageFont(11.0f * textScale, 0.14f);
        t.selfOscillation = stageFont(11.0f * textScale, 0.2f);
        t.frozen = stageFont(11.0f * textScale, 0.3f);
    }
    for (int i = 0; i < 2; ++i)
    {
        const auto lane = static_cast<size_t>(i);
        if (t.machines[lane] != lanes[lane].machine)
        {
            t.machines[lane] = lanes[lane].machine;
            t.tags[lane] = laneTag(i);
        }
    }
    return t;
}

// Brings layers and sprites in line with the context's scale before drawing anything, then paints
// from back to front: furniture, meter segments, lanes, freeze badge and heads-up box.
void EchoStageDisplay::paint(juce::Graphics& g)
{
    const float P = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Kept for bakeLayers, which has no graphics context to ask.
    paintScale = P;
    pendingWhole = false;
    pendingCount = 0;
    if (layersDirty)
        bakeLayers();

    // Checked apart from bakeLayers, because the scale can change while the layers are not marked
    // dirty.
    const int wantedSprite = spriteSizeFor(P);
    if (wantedSprite != spriteSize)
    {
        spriteSize = wantedSprite;
        for (auto& lane : lanes)
            if (lane.sprites[corePart].isValid() && lane.spriteSize != spriteSize)
                rebuildSprite(lane, lane.spriteCharacter);
    }

    const float S = juce::jlimit(1.0f, 2.0f, P);
    const auto O = deviceOrigin(P);
    // True when the layers are baked at the device's own scale. An infinite scale is compared
    // directly and comes out as not aligned.
    const bool aligned = std::isfinite(P) ? scaleMatches(S, P) : S == P;
    std::array<int, 2> phase { 0, 0 };
    if (aligned)
        phase = { phaseOf(O.x), phaseOf(O.y) };
    // Moving the stage by whole device pixels keeps the phase; a move by part of a pixel changes
    // it and renews the layers.
    if (!scaleMatches(S, renderScale) || phase != renderPhase)
    {
        renderScale = S;
        renderPhase = phase;
        refreshLayersForScale();
    }
    dropAhead(); // what was baked ahead and not taken is for another size, scale or light

    const tsn::stage::DeviceCanvas canvas(g);
    // The cached image is in device pixels, so this way needs an aligned scale and a canvas that
    // reports the same scale as the context. Otherwise the furniture is painted through the
    // renderer each frame.
    const bool direct = reachDevicePixels && aligned && canvas.isValid() && scaleMatches(canvas.scale(), P);
    paintedDirect = direct;
    if (direct)
        paintFurnitureThrough(canvas, P, O);
    else
        paintFurniture(g, P, O, aligned);
    paintMeterSegments(g, P, O);

    const float s = textScale;

    // Lanes: the one further back first.
    const int first = lanes[1].shownDepth > lanes[0].shownDepth ? 1 : 0;
    // At equal depths lane 0 goes first and lane 1 lies over it.
    paintLane(g, first, direct ? &canvas : nullptr);
    paintLane(g, 1 - first, direct ? &canvas : nullptr);

    if (shownFreeze > 0.5f)
    {
        g.setFont(texts().frozen);
        g.setColour(juce::Colour(0xbfe8eef4));
        g.drawText("FROZEN", juce::Rectangle<float>(area.getX(), area.getY(), area.getWidth(), 22.0f * s),
                   juce::Justification::centredTop, true);
    }

    paintHud(g);
    g.setOpacity(1.0f);
}

// Everything under the meter's segments and the lanes changes only with the values listed
// in the key, so it is painted once into a device-resolution image and copied per frame.
void EchoStageDisplay::paintFurnitureThrough(const tsn::stage::DeviceCanvas& canvas, float P, juce::Point<float> O)
{
    const auto offset = canvas.offset();
    // The whole pixels of the offset are left to the final copy and only the fraction is painted
    // into the image, so a move by whole pixels keeps the cache valid.
    const juce::Point<float> base(std::floor(offset.x), std::floor(offset.y));
    const auto fraction = offset - base;
    // The same threshold as in paintFurniture: a reveal too small to show counts as zero and
    // causes no repaint.
    const double revealed = reveal > 0.004f ? reveal : 0.0f;
    // Besides the glide and the layers, these are the values that paintFurniture draws from. A
    // value it newly reads has to be added here or to the glide, or the cached image goes stale.
    // The machines are here because the tag widths shape the cut-outs.
    const std::array<double, FurnitureCache::valueCount> values {
        P, fraction.x, fraction.y, fractionOf(O.x), fractionOf(O.y), static_cast<double>(getWidth()),
        static_cast<double>(getHeight()), renderScale, static_cast<double>(renderPhase[0]),
        static_cast<double>(renderPhase[1]), textScale, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
        revealed, atmosphereFade, bpm, lanes[0].sync ? 1.0 : 0.0, lanes[1].sync ? 1.0 : 0.0,
        static_cast<double>(lanes[0].machine), static_cast<double>(lanes[1].machine), static_cast<double>(canvas.format())
    };
    const auto glide = glideNow();
    // Layers are compared by the identity of their pixel data, which avoids comparing pixels.
    const std::array<const void*, 3> layers { background.getPixelData(), atmosphere.getPixelData(),
                                              outgoingAtmosphere.getPixelData() };
    // Rounded up with the fraction included, so the last part pixel of the stage has a place in
    // the image.
    const int w = static_cast<int>(std::ceil(static_cast<float>(getWidth()) * P + fraction.x));
    const int h = static_cast<int>(std::ceil(static_cast<float>(getHeight()) * P + fraction.y));
    const auto toImage = juce::AffineTransform::scale(P).translated(fraction.x, fraction.y);
    const auto laidAt = background.isValid() ? tamrel::family::art::wholePixelPlacement(
                                                   alignedLayerTransform(renderScale, renderPhase).followedBy(toImage))
                                             : std::nullopt;
    // True when the background reaches every pixel of the image, which makes clearing needless and
    // permits the format without alpha.
    const bool covers = laidAt && (background.getBounds() + *laidAt).contains(juce::Rectangle<int>(w, h));
    // Over the opaque background every pixel stays opaque, so the image holds colour bytes
    // alone (a quarter fewer to read per frame) and is widened into an ARGB window.
    const auto format = covers ? juce::Image::RGB : canvas.format();
    auto& cache = furnitureCache;
    const bool sameImage = cache.image.isValid() && cache.image.getWidth() == w && cache.image.getHeight() == h
                        && cache.image.getFormat() == format;
    const std::array<const void*, 3> held { cache.layers[0].getPixelData(), cache.layers[1].getPixelData(),
                                            cache.layers[2].getPixelData() };
    // The background and atmosphere over the cleared image: the background is the first thing
    // drawn and lands on whole pixels, so it is copied in, and what it covers needs no clearing.
    const auto layLayers = [&](juce::Image& image, bool fresh)
    {
        // A new image is cleared on creation and a reused one by hand, unless the background will
        // overwrite it all.
        if (fresh)
            image = juce::Image(format, w, h, !covers, juce::SoftwareImageType());
        else if (!covers)
            image.clear(image.getBounds());
        const bool laid = laidAt && tamrel::family::art::layOverCleared(background, image, *laidAt);
        // The image was left uncleared in the hope of a copy. If that failed, old or undefined
        // pixels must go before the background is blended on.
        if (covers && !laid)
            image.clear(image.getBounds());
        return laid;
    };
    // The layers under the marks. Over a covering background they go a band of rows at a
    // time, so that the atmosphere blends over rows just laid, still in the cache, rather
    // than over a whole image laid before; rows are painted alike whatever the band.
    const auto paintLayers = [&](juce::Image& image, bool fresh)
    {
        // Bands need a background that covers the image and is ARGB; otherwise the layers go down
        // over the whole image at once.
        if (!covers || background.getFormat() != juce::Image::ARGB)
        {
            const bool laid = layLayers(image, fresh);
            juce::Graphics layered(image);
            layered.addTransform(toImage);
            paintFurniture(layered, P, O, true, laid, FurniturePart::layers);
            return laid;
        }
        // Left uncleared, as the bands of background overwrite it completely.
        if (fresh)
            image = juce::Image(format, w, h, false, juce::SoftwareImageType());
        constexpr int bandRows = 32;
        // A height of 100 gives three bands of 32 rows and one of 4.
        for (int y = 0; y < h; y += bandRows)
        {
            const juce::Rectangle<int> band(0, y, w, std::min(bandRows, h - y));
            tamrel::family::art::layOverCleared(background, image, *laidAt, band);
            juce::Graphics layered(image);
            // Without this clip the atmosphere would be blended over the whole image once per
            // band, building up on rows already done.
            layered.reduceClipRegion(band);
            layered.addTransform(toImage);
            paintFurniture(layered, P, O, true, true, FurniturePart::layers);
        }
        return true;
    };

    // A full repaint: something other than the glide changed, or the image no longer fits in size
    // or format.
    if (!sameImage || values != cache.values || layers != held)
    {
        if (w <= 0 || h <= 0)
            return;
        const bool laid = paintLayers(cache.image, !sameImage);
        {
            juce::Graphics furniture(cache.image);
            furniture.addTransform(toImage);
            paintFurniture(furniture, P, O, true, laid, FurniturePart::marks);
        }
        cache.values = values;
        cache.glide = glide;
        // Holding the images also keeps their pixel data alive, so a new layer cannot turn up at
        // an old address and pass for the one painted.
        cache.layers = { background, atmosphere, outgoingAtmosphere };
        // The base, which holds the layers without marks, is now out of date. It is rebuilt at the
        // first glide change, so a stage at rest does not pay for it.
        cache.baseValid = false;
        ++cache.paints;
    }
    else if (glide != cache.glide)
    {
        // Only what the gliding values move: painted again over the layers where it was and is.
        if (!cache.baseValid)
        {
            // The base must match the image in size and format, since copyRegion copies raw bytes
            // between them.
            const bool fresh = !cache.base.isValid() || cache.base.getBounds() != cache.image.getBounds()
                            || cache.base.getFormat() != cache.image.getFormat();
            paintLayers(cache.base, fresh);
            cache.baseValid = true;
        }
        FrameInk moved;
        // The ink at the old glide is needed to wipe the marks where they were, the ink at the new
        // one to draw them where they are.
        addGlideInk(cache.glide, false, moved);
        addGlideInk(glide, false, moved);
        auto& patch = cache.patch;
        patch.clear();
        for (size_t i = 0; i < moved.partCount; ++i)
            patch.add(moved.parts[i].toFloat().transformedBy(toImage).getSmallestIntegerContainer().getIntersection(
                cache.image.getBounds()));
        // Puts back the bare layers inside the patch, which removes the old marks before the new
        // ones are drawn.
        copyRegion(cache.base, cache.image, patch);
        {
            juce::Graphics furniture(cache.image);
            // Some marks are translucent; outside the patch they would be blended a second time
            // and grow darker or denser.
            furniture.reduceClipRegion(patch);
            furniture.addTransform(toImage);
            paintFurniture(furniture, P, O, true, true, FurniturePart::marks);
        }
        cache.glide = glide;
        ++cache.paints;
        ++cache.patches;
    }
    // Runs on each call that gets this far, including those where the cached image was still good.
    canvas.copy(cache.image, { static_cast<int>(base.x), static_cast<int>(base.y) });
}

// Paints the still parts in two halves: the layers, then the marks over them. The cache asks for
// the halves separately so that it can keep the layers alone as its base. With backgroundLaid set,
// the background is already in the target and is not drawn again.
void EchoStageDisplay::paintFurniture(juce::Graphics& g, float P, juce::Point<float> O, bool aligned, bool backgroundLaid,
                                      FurniturePart parts)
{
    const auto bounds = getLocalBounds();
    const float W = static_cast<float>(getWidth());
    const float H = static_cast<float>(getHeight());
    const float s = textScale;
    // Rounds a stage coordinate to the device pixel grid and back: at P 1.5 and O.x 0, 10.2
    // becomes 15 device pixels and so 10.
    const auto snapX = [P, O](float v) { return (std::round(v * P + O.x) - O.x) / P; };
    const auto snapY = [P, O](float v) { return (std::round(v * P + O.y) - O.y) / P; };

    if (parts != FurniturePart::marks && !backgroundLaid)
    {
        // Until a background has been baked, a plain dark fill stands in for it.
        if (background.isValid())
            drawLayer(g, background, aligned, renderScale, renderPhase, bounds);
        else
            g.fillAll(juce::Colour(0xff0b0d11));
    }

    if (parts != FurniturePart::marks && reveal > 0.004f && atmosphere.isValid())
    {
        float a = reveal;
        if (atmosphereFade < 1.0f && outgoingAtmosphere.isValid())
        {
            // While the light changes, the old atmosphere is drawn at a * (1 - e) and the new one
            // at a * e. At full reveal and e 0.75 that is 0.25 and 0.75.
            const float e = crossFadeAmount(atmosphereFade);
            g.setOpacity(a * (1.0f - e));
            drawLayer(g, outgoingAtmosphere, aligned, renderScale, renderPhase, bounds);
            a *= e;
        }
        g.setOpacity(a);
        drawLayer(g, atmosphere, aligned, renderScale, renderPhase, bounds);
        // The opacity would otherwise carry over into the marks.
        g.setOpacity(1.0f);
    }
    if (parts == FurniturePart::layers)
        return;

    // Gutter and hairline.
    const float xg = snapX(area.getX() + 30.0f * s);
    // A whole number of device pixels, at least one: at P 1.5 it is 2 pixels, or about 1.33 units.
    const float hair = std::max(1.0f, std::round(P)) / P;
    g.setColour(juce::Colour(0xff0a0c0f));
    g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, xg, H));
    g.setColour(juce::Colour(0xf2232a36));
    g.fillRect(juce::Rectangle<float>(xg, 0.0f, hair, H));

    // Cut-outs around the lane tags, so that the depth lines do not run through them.
    std::array<juce::Rectangle<float>, 2> cuts;
    for (int i = 0; i < 2; ++i)
    {
        // A lane faded out leaves its cut-out empty, and the depth lines then run through.
        if (lanes[static_cast<size_t>(i)].onFade < 0.01f)
            continue;
        const auto ink = laneTagInk(i);
        // Leaves 6 * s to the left of the ink, 8 * s to the right and 3 * s above and below.
        cuts[static_cast<size_t>(i)] = { ink.getX() - 6.0f * s, ink.getY() - 3.0f * s,
                                         std::max(0.0f, ink.getWidth() + 14.0f * s),
                                         std::max(0.0f, ink.getHeight() + 6.0f * s) };
    }

    // Depth lines.
    {
        const float xs = xg + hair;
        const float xe = snapX(W - 24.0f * s);
        const float M = std::max(60.0f, area.getBottom() + 8.0f);
        const float onePixel = 1.0f / P;
        for (int i = 1; i <= 10; ++i)
        {
            const float f = static_cast<float>(i) / 10.0f;
            // The exponent crowds the lines towards the horizon. With M 500 the first two fall on
            // rows 106 and 121 and the fifth on 210.
            const float yi = std::floor(std::pow(f, 1.8f) * (0.97f - 0.2f) * M + 0.2f * M);
            // Lines grow stronger towards the front, from 0.405 to 0.9.
            float alpha = 0.35f + 0.55f * f;
            for (const auto& lane : lanes)
            {
                if (lane.onFade < 0.01f)
                    continue;
                // Lines fade out near a lane: gone within 2 * s of it, untouched from 11 * s on
                // and half-way along the ramp at 6.5 * s. The lane's own fade scales the effect.
                const float q = juce::jlimit(0.0f, 1.0f, (std::abs(yi + 0.5f - laneY(lane.shownDepth)) - 2.0f * s) / (9.0f * s));
                alpha *= 1.0f - std::min(lane.onFade, 1.0f) * (1.0f - tsn::stage::smoothstep(q));
            }
            if (alpha < 0.01f)
                continue;
            g.setColour(rgbAt(juce::Colour(0xff232a36), alpha));
            const float y = snapY(yi);
            const auto fill = [&](float from, float to) { g.fillRect(juce::Rectangle<float>(from, y, to - from, onePixel)); };
            const auto crosses = [&](const juce::Rectangle<float>& cut) { return cut.getY() < y + onePixel && cut.getBottom() > y; };
            // The left end of what is still to be drawn. It moves right past each cut-out that
            // crosses this row.
            float c = xs;
            const auto& cutA = cuts[0];
            if (!cutA.isEmpty() && cutA.getRight() > xs && crosses(cutA))
            {
                // A stub shorter than 24 * s before a cut-out is left out.
                if (snapX(cutA.getX()) - c >= 24.0f * s)
                    fill(c, snapX(cutA.getX()));
                c = std::max(snapX(cutA.getRight()), xs);
            }
            // Both tags start at the same x, so when both cross a row this one can only lengthen
            // the gap: the piece between would be negative and is not drawn.
            const auto& cutB = cuts[1];
            if (!cutB.isEmpty() && crosses(cutB) && cutB.getRight() > c)
            {
                if (snapX(cutB.getX()) - c >= 24.0f * s)
                    fill(c, snapX(cutB.getX()));
                c = std::max(snapX(cutB.getRight()), c);
            }
            if (xe > c)
                fill(c, xe);
        }
    }

    const float x0 = timeOrigin();
    const float xr = timeRight();
    const float k = pixelsPerMs();

    // Beat grid, while a lane follows the host tempo.
    if ((lanes[0].sync || lanes[1].sync) && bpm > 20.0)
    {
        // Milliseconds per beat: 120 bpm gives 500, so a span of 2100 gets lines at 500, 1000,
        // 1500 and 2000, the last drawn as a bar.
        const float beat = static_cast<float>(60000.0 / bpm);
        if (shownSpan > beat)
        {
            const float y1 = area.getY() + 0.14f * area.getHeight();
            const float y4 = area.getBottom() - 2.0f;
            // Each line is drawn in three equal parts at 30 %, 65 % and full strength, so that the
            // grid fades towards the top.
            const float y2 = y1 + (y4 - y1) / 3.0f;
            const float y3 = y1 + 2.0f * (y4 - y1) / 3.0f;
            const juce::Colour grid(0xff2c3542);
            for (int n = 1; static_cast<float>(n) * beat < shownSpan; ++n)
            {
                const float x = x0 + static_cast<float>(n) * beat * k;
                const bool bar = n % 4 == 0;
                const float thickness = bar ? 1.2f : 0.8f;
                const float base = bar ? 0.9f : 0.5f;
                tsn::stage::drawNear(g, { x, y1, 0.0f, y4 - y1 }, 2.0f, [&]
                {
                    g.setColour(rgbAt(grid, 0.3f * base));
                    g.drawLine(x, y1, x, y2, thickness);
                    g.setColour(rgbAt(grid, 0.65f * base));
                    g.drawLine(x, y2, x, y3, thickness);
                    g.setColour(rgbAt(grid, base));
                    g.drawLine(x, y3, x, y4, thickness);
                });
            }
        }
    }

    // Time axis.
    {
        const float step = axisStep(shownSpan);
        g.setFont(tamrel::family::art::Store::get().font(11.0f * s, false, 0.0f));
        const float bottom = area.getBottom();
        // Starts at one step, leaving the origin unlabelled, and stops short of the span's end.
        for (float t = step; t < shownSpan; t += step)
        {
            const float x = x0 + t * k;
            // A label this near the right edge would not fit. Later ones lie further right still,
            // so the loop ends.
            if (x > xr - 24.0f * s)
                break;
            const juce::Rectangle<float> label(x - 30.0f * s, bottom - 23.0f * s, 60.0f * s, 14.0f * s);
            // Covers the tick and the label together, whichever reaches higher at a small text
            // scale.
            const auto ink = juce::Rectangle<float>::leftTopRightBottom(label.getX(), std::min(label.getY(), bottom - 6.0f),
                                                                        label.getRight(), std::max(label.getBottom(), bottom));
            tsn::stage::drawNear(g, ink, 6.0f * s, [&]
            {
                g.setColour(juce::Colour(0xff272c35));
                g.drawLine(x, bottom - 6.0f, x, bottom, 1.0f);
                g.setColour(juce::Colour(0xd9b4bbc6));
                g.drawText(axisLabel(t), label, juce::Justification::centred, true);
            });
        }
    }

    paintMeterScale(g, P, O);
}

// The smallest step that divides the span into nine parts or fewer. For 2100 ms, 200 would give
// 10.5 parts, so 500 is chosen; spans above 45000 ms use 10000.
float EchoStageDisplay::axisStep(float spanMs)
{
    for (float candidate : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f })
        if (spanMs / candidate <= 9.0f)
            return candidate;
    return 10000.0f;
}

// Expects milliseconds: 500 gives "500 ms", 2000 gives "2.0 s", 10000 gives "10 s" and 12500 gives
// "12.5 s".
juce::String EchoStageDisplay::axisLabel(float t)
{
    if (t < 1000.0f)
        return juce::String(static_cast<int>(std::lround(t))) + " ms";
    const float seconds = t / 1000.0f;
    if (t < 9500.0f)
        return juce::String(seconds, 1) + " s";
    // The axis adds up its steps in floating point, so nearly whole seconds count as whole.
    if (std::abs(seconds - std::round(seconds)) < 1.0e-4f)
        return juce::String(static_cast<int>(std::lround(seconds))) + " s";
    return juce::String(seconds, 2).trimCharactersAtEnd("0").trimCharactersAtEnd(".") + " s";
}

// The meter in whole device pixels, shared by the scale and the segments so that they line up.
// Working in integers keeps segments and gaps equally large.
EchoStageDisplay::MeterGeometry EchoStageDisplay::meterGeometry(float P, juce::Point<float> O) const
{
    MeterGeometry m;
    const float s = textScale;
    const float yT = depthTop();
    const float yM = area.getBottom() - 33.0f * s;
    // Below this height there is no room for a meter, and both paint methods leave it out.
    m.shown = yM - yT >= 24.0f * s;
    const float xg = area.getX() + 30.0f * s;
    // About 2 units per segment and 1 per gap, with a minimum in pixels: at P 1.5 that is 3 and 2,
    // a pitch of 5.
    m.segment = std::max(2, static_cast<int>(std::lround(2.0f * P)));
    m.gap = std::max(1, static_cast<int>(std::lround(P)));
    const int pitch = m.segment + m.gap;
    m.left = static_cast<int>(std::lround((xg - 13.0f * s) * P + O.x));
    m.right = static_cast<int>(std::lround((xg - 6.0f * s) * P + O.x));
    m.bottom = static_cast<int>(std::lround(yM * P + O.y));
    const int y0 = static_cast<int>(std::lround(yT * P + O.y));
    // The topmost segment needs no gap above it, hence the added gap: 200 pixels at pitch 5 and
    // gap 2 hold 202 / 5 = 40 segments.
    m.count = std::max(8, (m.bottom - y0 + m.gap) / pitch);
    // Measured up from the bottom, so leftover pixels stay above the meter. The minimum of 8
    // segments can push the top above y0 when room is short.
    m.top = m.bottom - (m.count * pitch - m.gap);
    return m;
}

// The well and the scale beside it; the segments are drawn over the well every frame.
void EchoStageDisplay::paintMeterScale(juce::Graphics& g, float P, juce::Point<float> O)
{
    const auto m = meterGeometry(P, O);
    if (!m.shown)
        return;
    const float s = textScale;
    // From device pixels back to stage units, undoing the scale and origin that meterGeometry
    // applied.
    const auto cx = [P, O](int v) { return (static_cast<float>(v) - O.x) / P; };
    const auto cy = [P, O](int v) { return (static_cast<float>(v) - O.y) / P; };
    const auto snapX = [P, O](float v) { return (std::round(v * P + O.x) - O.x) / P; };
    const float onePixel = 1.0f / P;
    const float left = cx(m.left), right = cx(m.right), top = cy(m.top), bottom = cy(m.bottom);

    g.setColour(juce::Colour(0xff050608));
    // One device pixel larger than the segments on each side, which leaves a dark rim.
    g.fillRect(juce::Rectangle<float>::leftTopRightBottom(left - onePixel, top - onePixel, right + onePixel,
                                                          bottom + onePixel));

    const float xm = left;
    const float Ht = static_cast<float>(m.bottom - m.top);
    g.setFont(tamrel::family::art::Store::get().font(11.0f * s, false, 0.0f));
    g.setColour(juce::Colour(0x80b4bbc6));
    g.fillRect(juce::Rectangle<float>::leftTopRightBottom(snapX(xm - 7.0f * s), top - 0.5f * onePixel, snapX(xm - 3.0f * s),
                                                          top + 0.5f * onePixel));
    g.setColour(juce::Colour(0x94b4bbc6));
    g.drawText("0", juce::Rectangle<float>(xm - 35.0f * s, top - 7.0f * s, 26.0f * s, 14.0f * s),
               juce::Justification::centredRight, false);
    for (int k = 1; k <= 8; ++k)
    {
        const bool even = k % 2 == 0;
        // Each step is 6 dB down a 48 dB scale: k = 4 stands at half height for 24 dB below the
        // top, k = 8 at the bottom.
        const float y = cy(static_cast<int>(std::lround(static_cast<float>(m.bottom)
                                                        - juce::jlimit(0.0f, 1.0f, (48.0f - 6.0f * static_cast<float>(k)) / 48.0f) * Ht)));
        g.setColour(juce::Colour(even ? 0x80b4bbc6 : 0x4cb4bbc6));
        // Even steps get a longer, stronger tick and a number; odd ones a short, faint tick.
        g.fillRect(juce::Rectangle<float>::leftTopRightBottom(snapX(xm - 3.0f * s - (even ? 4.0f : 2.0f) * s),
                                                              y - 0.5f * onePixel, snapX(xm - 3.0f * s), y + 0.5f * onePixel));
        if (even)
        {
            g.setColour(juce::Colour(0x94b4bbc6));
            g.drawText(juce::String::fromUTF8("\xe2\x88\x92") + juce::String(6 * k),
                       juce::Rectangle<float>(xm - 35.0f * s, y - 7.0f * s, 26.0f * s, 14.0f * s),
                       juce::Justification::centredRight, false);
        }
    }
    g.setColour(juce::Colour(0x6bb4bbc6));
    g.drawText("dB", juce::Rectangle<float>(xm - 35.0f * s, top - 22.0f * s, 26.0f * s, 14.0f * s),
               juce::Justification::centredRight, false);
    g.setFont(stageFont(11.0f * s, 0.14f));
    g.setColour(juce::Colour(0xd9b4bbc6));
    g.drawText("IN", juce::Rectangle<float>((xm + right) / 2.0f - 20.0f * s, area.getBottom() - 23.0f * s, 40.0f * s, 14.0f * s),
               juce::Justification::centred, false);
}

// Sorts the segments into four lists by colour and fills each list at once. It is painted every
// frame over the cached well, as the level changes too often to be cached.
void EchoStageDisplay::paintMeterSegments(juce::Graphics& g, float P, juce::Point<float> O)
{
    const auto m = meterGeometry(P, O);
    if (!m.shown)
        return;
    const auto cy = [P, O](int v) { return (static_cast<float>(v) - O.y) / P; };
    const float left = (static_cast<float>(m.left) - O.x) / P, right = (static_cast<float>(m.right) - O.x) / P;
    const int pitch = m.segment + m.gap;

    // No segment has index -2, so this value means that no peak is shown.
    int lit = 0, peak = -2;
    if (reveal > 0.004f)
    {
        const float N = static_cast<float>(m.count);
        // Rounds to the nearest segment count, with halves going down: at 40 segments, -24 dB
        // gives ceil(19.5) = 20 lit.
        if (meterDb > -48.0f)
            lit = juce::jlimit(0, m.count, static_cast<int>(std::ceil(N * (meterDb + 48.0f) / 48.0f - 0.5f)));
        const float c = std::ceil(N * (meterHoldDb + 48.0f) / 48.0f - 0.5f);
        // A count of 0 becomes index -1, which again matches no segment.
        if (c >= 0.0f && meterHoldDb > -48.0f)
            peak = std::min(m.count, static_cast<int>(c)) - 1;
    }

    const juce::Colour unlitColour(0xff1a1e25);
    // Lit colours grow out of the unlit one with the reveal, up to 95 % of their full strength.
    const float amount = std::min(reveal, 1.0f) * 0.95f;
    auto& lists = meterLists;
    // The lists are members cleared for each frame, so their storage can be used again.
    for (auto& list : lists)
        list.clear();
    for (int j = 0; j < m.count; ++j)
    {
        // Segments are counted from the bottom up.
        const int rowBottom = m.bottom - j * pitch;
        const juce::Rectangle<float> r(left, cy(rowBottom - m.segment), right - left, static_cast<float>(m.segment) / P);
        size_t which = 0;
        if (j < lit || j == peak)
        {
            // The level at the segment's upper edge. With 48 segments, 0 to 41 take the first lit
            // colour, 42 to 46 the second and 47, which reaches 0 dB, the last.
            const float db = static_cast<float>(j + 1) * 48.0f / static_cast<float>(m.count) - 48.0f;
            which = db > -1.0f ? 3 : db > -6.0f ? 2 : 1;
        }
        // The segments do not overlap, so the cost of merging them is saved.
        lists[which].addWithoutMerging(r);
    }
    g.setColour(unlitColour);
    g.fillRectList(lists[0]);
    g.setColour(unlitColour.interpolatedWith(juce::Colour(0xff7d8693), amount));
    g.fillRectList(lists[1]);
    g.setColour(unlitColour.interpolatedWith(juce::Colour(0xffc9cfd8), amount));
    g.fillRectList(lists[2]);
    g.setColour(unlitColour.interpolatedWith(juce::Colour(0xffff4a2b), amount));
    g.fillRectList(lists[3]);
}

void EchoStageDisplay::paintHud(juce::Graphics& g)
{
    if (hudAlpha < 0.02f || hudRows <= 0)
        return;
    auto& store = tamrel::family::art::Store::get();
    const auto labelFont = store.font(8.5f, false, 0.0f).withExtraKerningFactor(0.18f);
    const auto valueFont = store.font(13.0f, true, 0.0f);

    // The two columns, 12 between them and 11 of padding at each side.
    const float W = hudLabelWidth + 22.0f + 12.0f + hudValueWidth;
    // 17 per row and 8 above and below: three rows make 67.
    const float Hb = static_cast<float>(hudRows) * 17.0f + 16.0f;
    const float ax = hudAnchor.x, ay = hudAnchor.y;
    // The box prefers to stand up and to the right of its anchor. It flips to the left when it
    // would pass the right edge, and below the anchor when it would pass the top.
    float x = ax + 22.0f;
    float y = ay - Hb - 16.0f;
    if (ax + 22.0f + W > area.getRight() - 4.0f)
        x = ax - W - 22.0f;
    if (ay - Hb - 16.0f < area.getY() + 2.0f)
        y = ay + 20.0f;
    // Pulls the box inside the area if the flipped side does not fit either. The inner max keeps
    // the upper limit from falling below the lower one when the box is wider than the area; it
    // then sits at the left.
    x = juce::jlimit(area.getX() + 2.0f, std::max(area.getX() + 2.0f, area.getRight() - W - 2.0f), x);
    y = juce::jlimit(area.getY() + 2.0f, std::max(area.getY() + 2.0f, area.getBottom() - Hb - 2.0f), y);

    // A dragged lane comes before a hovered one; with neither, lane 0 lends its colour.
    const int laneIndex = drag.lane >= 0 ? drag.lane : (hover.lane == 1 ? 1 : 0);
    const bool draggingNow = drag.lane >= 0 && dragging;
    const auto laneLight = lanes[static_cast<size_t>(laneIndex)].spriteLight;
    const juce::Rectangle<float> box(x, y, W, Hb);

    g.setColour(rgbAt(juce::Colour(0xff14161c), 0.94f * hudAlpha));
    g.fillRoundedRectangle(box, 7.0f);
    g.setColour(rgbAt(laneLight, hudAlpha * (draggingNow ? 0.72f : 0.35f)));
    g.drawRoundedRectangle(box, 7.0f, draggingNow ? 1.4f : 1.0f);
    if (draggingNow)
    {
        g.setColour(rgbAt(laneLight, 0.85f * hudAlpha));
        g.fillRoundedRectangle(juce::Rectangle<float>(x + 3.0f, y + 6.0f, 2.5f, Hb - 12.0f), 1.2f);
    }

    juce::Rectangle<float> inner(x + 11.0f, y + 8.0f, std::max(0.0f, W - 22.0f), std::max(0.0f, Hb - 16.0f));
    for (int row = 0; row < hudRows; ++row)
    {
        // Takes its strip off the remaining area, so rows follow one another without an explicit
        // offset and cannot run past the box.
        auto line = inner.removeFromTop(std::min(17.0f, inner.getHeight()));
        const auto labelArea = line.removeFromLeft(std::max(0.0f, hudLabelWidth));
        g.setFont(labelFont);
        g.setColour(rgbAt(juce::Colour(0xff79818c), hudAlpha));
        g.drawText(hudLabels[static_cast<size_t>(row)], labelArea, juce::Justification::centredLeft, true);
        line.removeFromLeft(12.0f);
        g.setFont(valueFont);
        g.setColour(laneLight.withMultipliedAlpha(hudAlpha));
        g.drawText(hudValues[static_cast<size_t>(row)], line, juce::Justification::centredLeft, true);
    }
}
