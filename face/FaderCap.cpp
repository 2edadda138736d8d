/*
 * Bakes a fader cap and its glow into one image of the requested device size and keeps the latest
 * result. get() asks the store for two masters, adds the light to a copy of the cap, then
 * resamples it. While either master is pending it returns an empty image, so the caller has to ask
 * again; prepare() requests both masters ahead of time.
 */
#include "face/FaderCap.h"

#include "face/FaceArt.h"
#include "family/art/Blit.h"
#include "family/art/Pixels.h"
#include "family/art/Resample.h"

#include <cmath>

namespace tsn::face
{
namespace
{
namespace art = tamrel::family::art;

// The art function of one fader master at d device pixels per logical pixel.
auto faderMaster(const char* base, double d)
{
    // The lambda holds the bare pointer, so base must outlive the request, as string literals do.
    return [base, d](art::Store& store) -> juce::Image
    {
        const auto* set = store.find("beldeck");
        if (set == nullptr)
            return {};
        // The margin keeps a scale of exactly 2 on tag 0: width 112 gives 2, while 168 gives 3 and
        // takes tag 1 if that file exists.
        const int tag = d > 2.001 && store.hasFile(*set, base, 1) ? 1 : 0;
        return store.master(*set, base, tag);
    };
}
} // namespace

juce::Image FaderCap::get(juce::Component& component, int width, int height, juce::Colour colour, float amount)
{
    if (cached.isValid() && cached.getWidth() == width && cached.getHeight() == height && colour == cachedColour
        && std::abs(amount - cachedAmount) < 0.0001f)
    {
        pending = false;
        return cached;
    }
    if (width < 1 || height < 1 || ! std::isfinite(amount))
        return {};
    const double d = (double) width / logicalWidth;
    auto& store = tsn::face::art();
    bool capPending = false, lightPending = false;
    const auto cap = store.ask(component, {}, faderMaster("fader_cap", d), &capPending);
    const auto light = store.ask(component, {}, faderMaster("fader_light", d), &lightPending);
    pending = capPending || lightPending;
    if (pending || ! cap.isValid())
        return {};

    // The copy keeps the light out of the store's own pixels, where it would add up with each
    // bake.
    auto lit = cap.convertedToFormat(juce::Image::ARGB).createCopy();
    if (light.isValid())
        art::addLight(curve, light, {}, lit, {}, lit.getWidth(), lit.getHeight(), { colour.getARGB(), amount, 0.0f, 1.0f });
    auto baked = art::softwareImage(juce::Image::ARGB, width, height);
    if (! baked.isValid())
        return {};
    art::resample(lit, {}, baked, {}, { 0, 0, width, height }, (double) width / lit.getWidth(),
                  (double) height / lit.getHeight());
    cached = baked;
    cachedColour = colour;
    cachedAmount = amount;
    return cached;
}

void FaderCap::prepare(double deviceScale)
{
    auto& store = tsn::face::art();
    store.prepareMaster("beldeck", "fader_cap", deviceScale);
    store.prepareMaster("beldeck", "fader_light", deviceScale);
}

} // namespace tsn::face
