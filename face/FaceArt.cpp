/*
 * Draws a knob's lit ring, places single lines of text, opens a learn menu and holds a typeface,
 * all from one art store and embedded resources. The first call to art() registers the product's
 * images in the shared store, and later calls return that store at once. drawRing() gets a lit
 * patch from it, or from the caller's memo, and shows it through four ring sectors. It first tries
 * blendKeptSectors(), which writes straight to the device image with edge tables kept in the memo.
 * Where that declines, the same sectors are drawn as paths through the graphics context.
 */
#include "face/FaceArt.h"

#include "family/art/Blit.h"
#include "family/art/DeviceCanvas.h"
#include "family/art/TextStamps.h"
#include "loomkit/ui/ParameterBinding.h"

#include "TamrelFamilyArt_beldeck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tsn::face
{
namespace
{
namespace fa = tamrel::family::art;

// Scans the original file names in order and fetches the data under the resource name at the same
// index. With no match the result is null and size is 0, which callers test before using the data.
const char* productFile(const char* name, int& size)
{
    for (int i = 0; i < TamrelFamilyArt_beldeck::namedResourceListSize; ++i)
        if (std::strcmp(TamrelFamilyArt_beldeck::originalFilenames[i], name) == 0)
            return TamrelFamilyArt_beldeck::getNamedResource(TamrelFamilyArt_beldeck::namedResourceList[i], size);
    size = 0;
    return nullptr;
}

float even(float v)
{
    return std::nearbyint(v); // halves to even
}

float lineWidth(const juce::Font& font, const juce::String& text)
{
    return fa::lineWidthOf(font, text);
}
} // namespace

fa::Store& art()
{
    auto& store = fa::Store::get();
    // The table attached at the end marks the set as registered, so the masters are added only on
    // the first pass.
    if (store.hasTable("beldeck"))
        return store;

    for (const char* base : { "fader_cap", "fader_light" })
        for (int tag = 0; tag < (int) fa::masterTag.size(); ++tag)
        {
            const auto file = juce::String(base) + "_" + fa::masterTag[(size_t) tag] + ".png";
            int size = 0;
            // A file absent from the resources is skipped, and the remaining tags are still
            // registered.
            if (const char* data = productFile(file.toRawUTF8(), size); data != nullptr && size > 0)
                store.addMaster("beldeck", base, tag, data, (size_t) size);
        }
    store.attachTable("beldeck", { TamrelFamilyArt_beldeck::namedResourceList, TamrelFamilyArt_beldeck::originalFilenames,
                                   TamrelFamilyArt_beldeck::namedResourceListSize, &TamrelFamilyArt_beldeck::getNamedResource });
    return store;
}

juce::Rectangle<float> leftAtBox(const juce::Font& font, const juce::String& text, float x, float y)
{
    // The spare width is all on the right, as the text is left-justified. With w 40, h 12, x 10
    // and y 30 the box is 10, 18, 64, 24, whose vertical middle is 30.
    const float w = lineWidth(font, text), h = font.getHeight();
    return { even(x), even(y - h), even(w + 2.0f * h), even(2.0f * h) };
}

juce::Rectangle<float> centredBox(const juce::Font& font, const juce::String& text, float x, float y)
{
    // The spare width is split between both sides: with w 40, h 12 and x 100 the box starts at 56
    // and is 88 wide, so its middle stays at 100.
    const float w = lineWidth(font, text), h = font.getHeight();
    return { even(x - (w + 4.0f * h) / 2.0f), even(y - h), even(w + 4.0f * h), even(2.0f * h) };
}

void leftAt(juce::Graphics& g, const juce::Font& font, juce::Colour colour, const juce::String& text, float x, float y)
{
    fa::drawTextLine(g, font, colour, text, leftAtBox(font, text, x, y), juce::Justification::centredLeft);
}

void centred(juce::Graphics& g, const juce::Font& font, juce::Colour colour, const juce::String& text, float x, float y)
{
    fa::drawTextLine(g, font, colour, text, centredBox(font, text, x, y), juce::Justification::centred);
}

void showLearnMenu(juce::Component& component, juce::Point<int>)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&component.getLookAndFeel());
    // Nothing was added, so no empty menu is opened.
    if (! loomkit::ui::addControllerLearnItem(menu, component))
        return;
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&component));
}

fa::Store::Patch ringPatch(fa::Store& store, int ringIndex, juce::Colour light, float alpha, int w, int h)
{
    return store.patch("beldeck", {}, { { "ring_l" + juce::String(ringIndex), { light.getARGB(), alpha, 0.0f, 1.0f } } }, w, h, {});
}

bool RingMemo::Geometry::operator==(const Geometry& o) const noexcept
{
    // The floats are compared exactly, so the slightest move or resize counts as a new geometry
    // and rebuilds the tables.
    return centre == o.centre && origin == o.origin && radius == o.radius && scale == o.scale && start == o.start
        && end == o.end && device == o.device;
}

namespace
{
// The four sectors as the renderer would fill them: their edge tables, made once per geometry
// and blended with the patch as the renderer blends an image fill. Only where every pixel the
// ring can reach lies in one rectangle of the clip, so that no clip cuts or clamps the tables
// and they match the renderer's own; false where the framework has to draw.
template <class Pieces>
bool blendKeptSectors(juce::Graphics& g, RingMemo& memo, const Pieces& pieces,
                      const std::array<float, 4>& opacities, RingMemo::Geometry geometry, const juce::Image& patch,
                      juce::Point<int> patchAt, juce::Rectangle<float> outer)
{
    const fa::DeviceCanvas canvas(g);
    // The tables are in device pixels, so the canvas must have the very scale the caller measured.
    // The caller raises scales below 1 to 1, so a canvas at 0.5 is declined here.
    if (! canvas.isValid() || canvas.scale() != geometry.device || patch.getFormat() != juce::Image::ARGB)
        return false;
    const auto o = canvas.offset();
    // The blend below places the patch by whole pixels only, so a fractional offset is left to the
    // framework.
    if (o.x != std::round(o.x) || o.y != std::round(o.y))
        return false;
    // The caller leaves the origin empty; it must be filled in before the comparison with the
    // memo.
    geometry.origin = o;
    const auto toDevice = juce::AffineTransform(canvas.scale(), 0.0f, o.x, 0.0f, canvas.scale(), o.y);
    const auto reach = outer.transformedBy(toDevice).getSmallestIntegerContainer().expanded(2);
    const auto& clip = canvas.clipRegion();
    // Nothing of the ring is visible, so the paint counts as done and the caller draws nothing.
    if (! clip.intersects(reach))
        return true;
    // Two clip rectangles that cover the reach only between them do not pass.
    if (std::none_of(clip.begin(), clip.end(), [&reach](const juce::Rectangle<int>& r) { return r.contains(reach); }))
        return false;

    // The size test catches a memo that holds no tables yet. The tables must also match the
    // opacities one to one, as both are indexed together below.
    if (! (memo.made == geometry) || memo.sectors.size() != opacities.size())
    {
        memo.sectors.clear();
        for (const auto& piece : pieces())
            memo.sectors.emplace_back(reach, piece, toDevice);
        memo.made = geometry;
        memo.reach = reach;
    }
    // The fill's own placement: the patch's transform followed by the context's, rounded as
    // the renderer rounds a translation.
    const auto t = juce::AffineTransform::scale(1.0f / geometry.device)
                       .translated((float) patchAt.x / geometry.device, (float) patchAt.y / geometry.device)
                       .followedBy(toDevice);
    // Rounds in 1/256 steps: 10.5 becomes 2688, plus 128 is 2816, shifted to 11, while 10.4
    // becomes 2662 and ends at 10.
    const int tx = (((int) (t.getTranslationX() * 256.0f)) + 128) >> 8;
    const int ty = (((int) (t.getTranslationY() * 256.0f)) + 128) >> 8;
    const juce::Image::BitmapData dest(canvas.image(), juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData source(patch, juce::Image::BitmapData::readOnly);
    for (size_t i = 0; i < memo.sectors.size(); ++i)
        if (! memo.sectors[i].isEmpty())
            // Every covered pixel lies within the patch, so it needs no tiling.
            juce::RenderingHelpers::EdgeTableFillers::renderImageUntransformed(
                memo.sectors[i], dest, source, juce::Colours::black.withAlpha(opacities[i]).getAlpha(), tx, ty, false);
    return true;
}
} // namespace

void drawRing(juce::Graphics& g, juce::Component& knob, juce::Component& anchor, int ringIndex, juce::Point<float> c,
              float r, float scale, juce::Colour light, float alpha, float a0, float a, RingMemo* memo)
{
    // Besides an empty arc, this stops NaN and infinity before the conversions to int below, where
    // they would be undefined.
    if (std::abs(a - a0) < 0.0001f || ! std::isfinite(a - a0) || ! std::isfinite(r) || ! std::isfinite(scale))
        return;
    const float d = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = (int) std::nearbyint((float) anchor.getWidth() * d), h = (int) std::nearbyint((float) anchor.getHeight() * d);
    const float half = r + 3.0f * scale;
    // Rounded outwards to whole units in the knob's coordinates, so the area does not lose a
    // partly covered edge.
    const auto area = juce::Rectangle<int>::leftTopRightBottom((int) std::floor(c.x - half), (int) std::floor(c.y - half),
                                                               (int) std::ceil(c.x + half), (int) std::ceil(c.y + half));
    auto& store = art();
    const RingMemo::PatchAsk ask { ringIndex, w, h, store.getTrimCount(), light.getARGB(), alpha };
    fa::Store::Patch patch;
    // An invalid patch is never reused, so a ring whose art was not there asks again at its next
    // paint.
    if (memo != nullptr && memo->asked == ask && memo->patch.image.isValid())
        patch = memo->patch;
    else
    {
        // The request captures its values by copy and so refers to nothing in this call's frame.
        patch = store.ask(knob, area, [=](fa::Store& s) { return ringPatch(s, ringIndex, light, alpha, w, h); }, nullptr);
        if (memo != nullptr)
        {
            memo->asked = ask;
            memo->patch = patch;
        }
    }
    if (! patch.image.isValid())
        return;

    const auto origin = anchor.getLocalPoint(&knob, juce::Point<int>());
    // Moves the patch from the anchor's device pixels to the knob's: a patch at 240 with the knob
    // at 100 and d 2 lands at 40.
    const int x = (int) std::lround((float) patch.rect.getX() - (float) origin.x * d);
    const int y = (int) std::lround((float) patch.rect.getY() - (float) origin.y * d);
    // Half the band's thickness: with r 20 and scale 1 the ring runs from 18.5 to 21.5, and the
    // inner edge is passed to the pie segments as the proportion 18.5 / 21.5.
    const float k = scale + 0.5f;
    const auto outer = juce::Rectangle<float>(c.x - (r + k), c.y - (r + k), 2.0f * (r + k), 2.0f * (r + k));
    // Filling the sectors with the patch is one pass over their pixels; a clip and a blit per
    // sector cost twice that. The fill repeats the patch past its edges, so a ring reaching
    // beyond them is clipped instead.
    const bool within = juce::Rectangle<float>((float) x / d, (float) y / d, (float) patch.image.getWidth() / d,
                                               (float) patch.image.getHeight() / d)
                            .contains(outer);
    // One degree in radians, signed so that the tail runs on past the value in the direction of
    // the arc, whichever side of the start it lies.
    const float t = a >= a0 ? 0.017453292f : -0.017453292f;
    const std::array<float, 4> from { a0, a, a + t, a + 2.0f * t }, to { a, a + t, a + 2.0f * t, a + 3.0f * t };
    const std::array<float, 4> opacities { 1.0f, 0.83f, 0.5f, 0.17f };
    // A kept geometry needs no paths; they are made only for a new one.
    std::array<juce::Path, 4> pieces;
    bool made = false;
    const auto makePieces = [&]() -> const std::array<juce::Path, 4>&
    {
        // Segments are appended to their paths, so the flag keeps a second call from adding them
        // twice. The angles are sorted because an arc may run backwards from its start.
        for (size_t i = 0; i < pieces.size() && ! made; ++i)
            pieces[i].addPieSegment(outer, std::min(from[i], to[i]), std::max(from[i], to[i]), (r - k) / (r + k));
        made = true;
        return pieces;
    };
    if (memo != nullptr && within
        && blendKeptSectors(g, *memo, makePieces, opacities, { c, {}, r, scale, a0, a, d }, patch.image, { x, y }, outer))
        return;
    makePieces();

    const juce::Graphics::ScopedSaveState saved(g);
    // The fill is set once for all sectors; only its opacity changes from one to the next.
    if (within)
        fa::fillFrom(g, patch.image, d, { x, y });
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        if (within)
        {
            g.setOpacity(opacities[i]);
            g.fillPath(pieces[i]);
            continue;
        }
        // Clips accumulate, so each sector needs its own saved state; otherwise the second would
        // be cut down to its overlap with the first.
        const juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(pieces[i]);
        g.setOpacity(opacities[i]);
        fa::blit(g, patch.image, d, { x, y });
    }
}

//==============================================================================
LightType* LightType::instance = nullptr;

LightType::LightType()
{
    int size = 0;
    if (const char* data = productFile("Archivo-300.ttf", size); data != nullptr && size > 0)
        face = juce::Typeface::createSystemTypefaceFor(data, (size_t) size);
}

LightType::~LightType()
{
    // Clearing the pointer lets a later get() make a new holder instead of returning a deleted
    // one.
    if (instance == this)
        instance = nullptr;
    face = nullptr;
}

LightType& LightType::get()
{
    // There is no lock here, so calls must not overlap between threads. The framework deletes the
    // object at shutdown through its base class.
    if (instance == nullptr)
        instance = new LightType();
    return *instance;
}

} // namespace tsn::face
