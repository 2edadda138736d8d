#include "face/FaceArt.h"

#include "family/art/Blit.h"
#include "family/art/TextStamps.h"
#include "loomkit/ui/ParameterBinding.h"

#include "TamrelFamilyArt_beldeck.h"

#include <cmath>
#include <cstring>

namespace tsn::face
{
namespace
{
namespace fa = tamrel::family::art;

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
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText(font, text, 0.0f, 0.0f, 1.0e10f, true);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}
} // namespace

fa::Store& art()
{
    auto& store = fa::Store::get();
    if (store.hasTable("beldeck"))
        return store;

    for (const char* base : { "fader_cap", "fader_light" })
        for (int tag = 0; tag < (int) fa::masterTag.size(); ++tag)
        {
            const auto file = juce::String(base) + "_" + fa::masterTag[(size_t) tag] + ".png";
            int size = 0;
            if (const char* data = productFile(file.toRawUTF8(), size); data != nullptr && size > 0)
                store.addMaster("beldeck", base, tag, data, (size_t) size);
        }
    store.attachTable("beldeck", { TamrelFamilyArt_beldeck::namedResourceList, TamrelFamilyArt_beldeck::originalFilenames,
                                   TamrelFamilyArt_beldeck::namedResourceListSize, &TamrelFamilyArt_beldeck::getNamedResource });
    return store;
}

juce::Rectangle<float> leftAtBox(const juce::Font& font, const juce::String& text, float x, float y)
{
    const float w = lineWidth(font, text), h = font.getHeight();
    return { even(x), even(y - h), even(w + 2.0f * h), even(2.0f * h) };
}

juce::Rectangle<float> centredBox(const juce::Font& font, const juce::String& text, float x, float y)
{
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
    if (! loomkit::ui::addControllerLearnItem(menu, component))
        return;
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&component));
}

fa::Store::Patch ringPatch(fa::Store& store, int ringIndex, juce::Colour light, float alpha, int w, int h)
{
    return store.patch("beldeck", {}, { { "ring_l" + juce::String(ringIndex), { light.getARGB(), alpha, 0.0f, 1.0f } } }, w, h, {});
}

void drawRing(juce::Graphics& g, juce::Component& knob, juce::Component& anchor, int ringIndex, juce::Point<float> c,
              float r, float scale, juce::Colour light, float alpha, float a0, float a)
{
    if (std::abs(a - a0) < 0.0001f || ! std::isfinite(a - a0) || ! std::isfinite(r) || ! std::isfinite(scale))
        return;
    const float d = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = (int) std::nearbyint((float) anchor.getWidth() * d), h = (int) std::nearbyint((float) anchor.getHeight() * d);
    const float half = r + 3.0f * scale;
    const auto area = juce::Rectangle<int>::leftTopRightBottom((int) std::floor(c.x - half), (int) std::floor(c.y - half),
                                                               (int) std::ceil(c.x + half), (int) std::ceil(c.y + half));
    auto& store = art();
    const auto patch = store.ask(knob, area, [=](fa::Store& s) { return ringPatch(s, ringIndex, light, alpha, w, h); }, nullptr);
    if (! patch.image.isValid())
        return;

    const auto origin = anchor.getLocalPoint(&knob, juce::Point<int>());
    const int x = (int) std::lround((float) patch.rect.getX() - (float) origin.x * d);
    const int y = (int) std::lround((float) patch.rect.getY() - (float) origin.y * d);
    const float k = scale + 0.5f;
    const auto outer = juce::Rectangle<float>(c.x - (r + k), c.y - (r + k), 2.0f * (r + k), 2.0f * (r + k));
    // Filling the sectors with the patch is one pass over their pixels; a clip and a blit per
    // sector cost twice that. The fill repeats the patch past its edges, so a ring reaching
    // beyond them is clipped instead.
    const bool within = juce::Rectangle<float>((float) x / d, (float) y / d, (float) patch.image.getWidth() / d,
                                               (float) patch.image.getHeight() / d)
                            .contains(outer);
    const juce::Graphics::ScopedSaveState saved(g);
    if (within)
        fa::fillFrom(g, patch.image, d, { x, y });
    auto sector = [&](float from, float to, float opacity)
    {
        juce::Path piece;
        piece.addPieSegment(outer, std::min(from, to), std::max(from, to), (r - k) / (r + k));
        if (within)
        {
            g.setOpacity(opacity);
            g.fillPath(piece);
            return;
        }
        const juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(piece);
        g.setOpacity(opacity);
        fa::blit(g, patch.image, d, { x, y });
    };
    sector(a0, a, 1.0f);
    const float t = a >= a0 ? 0.017453292f : -0.017453292f;
    sector(a, a + t, 0.83f);
    sector(a + t, a + 2.0f * t, 0.5f);
    sector(a + 2.0f * t, a + 3.0f * t, 0.17f);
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
    if (instance == this)
        instance = nullptr;
    face = nullptr;
}

LightType& LightType::get()
{
    if (instance == nullptr)
        instance = new LightType();
    return *instance;
}

} // namespace tsn::face
