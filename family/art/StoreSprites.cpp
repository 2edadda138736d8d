// The art store's knob and lamp sprites: composed at master resolution, then scaled to the
// exact device size; keys name everything a sprite depends on.
#include "family/art/Store.h"

#include "family/art/Blit.h"
#include "family/art/Pixels.h"
#include "family/art/Resample.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamrel::family::art
{
namespace
{
// round(v x 1000) of a single-precision product, halves to even, saturated into an int.
juce::String thousandths(float v)
{
    // The clamp runs on the double before the cast, because converting an out-of-range double to
    // an integer is undefined. Infinities saturate the same way, and NaN becomes "0", so any float
    // yields a usable key part.
    const float p = v * 1000.0f;
    if (std::isnan(p))
        return "0";
    const double r = std::nearbyint((double) p);
    return juce::String((juce::int64) std::clamp(r, (double) std::numeric_limits<int>::min(),
                                                  (double) std::numeric_limits<int>::max()));
}

// Larger sprites than this are refused: no knob or lamp is anywhere near it.
constexpr int maxSpriteSide = 4096;
} // namespace

// Both signals are thread-local, so the answer concerns only work on the calling thread. wantsMain
// is raised by deferToMain when a master has to be decoded on the message thread. A true result
// means that an image missing now may exist later, so nothing built from it may be cached.
bool Store::notReady() noexcept
{
    const auto* slot = Deferring::current();
    return (slot != nullptr && slot->isNotEmpty()) || wantsMain();
}

// Tag 1 is picked only when the ratio clearly exceeds 2 and the set has that file. A lamp 64 wide
// drawn at 128 has ratio 2.0 and stays on tag 0; at 129 the ratio is about 2.016 and tag 1 is
// tried.
int Store::tagFor(const Set& set, const juce::String& base, double ratio)
{
    return ratio > 2.001 && hasFile(set, base, 1) ? 1 : 0;
}

// Falls back to "family" both when the named set is unknown and when it lacks this knob size. The
// returned set is therefore certain to contain knobSize, which the callers' knobs.at relies on.
Store::Set* Store::setWithKnob(const juce::String& name, int knobSize)
{
    for (const auto& candidate : { name, juce::String("family") })
        if (auto* set = find(candidate); set != nullptr && set->knobs.count(knobSize) != 0)
            return set;
    return nullptr;
}

Store::Set* Store::setWithLamp(const juce::String& name)
{
    for (const auto& candidate : { name, juce::String("family") })
        if (auto* set = find(candidate); set != nullptr && set->hasLamp)
            return set;
    return nullptr;
}

// Glows that agree to the thousandth share a sprite: strengths 0.5001 and 0.5004 both give 500.
// This bounds how many sprites a moving glow can create.
juce::String Store::glowKey(const Glow& glow)
{
    return "|" + juce::String::toHexString((juce::int64) glow.colour) + ":" + thousandths(glow.strength) + ":"
         + thousandths(glow.white) + ":" + thousandths(glow.keep);
}

// An invalid image means either unusable arguments or masters that are not ready. Neither result
// is cached, so a later call tries again.
juce::Image Store::knobSprite(const juce::String& setName, int knobSize, int position, const Glow& glow, int d, bool dim)
{
    auto* set = setWithKnob(setName, knobSize);
    if (set == nullptr || d < 2 || d > maxSpriteSide || ! glow.isFinite())
        return {};
    const KnobArt& knob = set->knobs.at(knobSize);
    // Dimmed art is used only as a pair, so a dim cap never lands on a normal body or the reverse.
    const bool useDim = dim && knob.bodyDim.isNotEmpty() && knob.capDim.isNotEmpty();
    const juce::String& bodyName = useDim ? knob.bodyDim : knob.body;
    const juce::String& capName = useDim ? knob.capDim : knob.cap;
    position = std::clamp(position, 0, std::max(knob.frames, 1) - 1);

    // Written as a negation so that NaN is refused along with zero and negatives before the
    // division below.
    if (! (knob.frame > 0.0f))
        return {};
    const int tag = (double) d / knob.frame > 2.001 && hasFile(*set, knob.body, 1) ? 1 : 0;
    const auto& m = knob.masters[(size_t) tag];
    const juce::String size(knobSize), device(d);
    // The key takes the name of the set that was found and the clamped position, so fallbacks and
    // out-of-range positions reuse existing sprites.
    const juce::String key = set->name + (useDim ? "|knobdim|" : "|knob|") + size + "|" + device + "|"
                           + juce::String(position) + glowKey(glow);
    {
        const juce::ScopedLock held(mutex);
        if (auto hit = sprites.find(key); hit.isValid())
            return hit;
    }

    // All three masters are requested before readiness is checked, so a single attempt can
    // register every decode it lacks instead of finding them one retry at a time.
    const auto body = master(*set, bodyName, tag);
    const auto cap = master(*set, capName, tag);
    const auto light = master(*set, knob.light, tag);
    if (notReady() || ! body.isValid() || body.getFormat() != juce::Image::ARGB || m.size < 1)
        return {};
    const double s = (double) d / (double) m.size;

    // Position and glow are left out of this key: every position of the knob starts from the same
    // scaled body, and only the area around the cap is resampled.
    const juce::String bodyKey = set->name + (useDim ? "|bodydim|" : "|body|") + size + "|" + device;
    juce::Image scaled;
    {
        const juce::ScopedLock held(mutex);
        scaled = sprites.find(bodyKey);
    }
    if (! scaled.isValid())
    {
        scaled = softwareImage(juce::Image::ARGB, d, d);
        if (! scaled.isValid())
            return {};
        resample(body, {}, scaled, {}, { 0, 0, d, d }, s, s);
        scaled = keep(sprites, bodyKey, scaled);
    }
    // An Image is a shared handle, so drawing the cap without this copy would alter the cached
    // body.
    auto sprite = scaled.createCopy();

    if (cap.isValid() && position < (int) m.at.size())
    {
        const auto at = m.at[(size_t) position];
        const double U = 1.0 / s;
        // V is the filter's reach in master pixels. With s = 0.25, U is 4, V is 12 and W is 28.
        // The region extends W + 3 past the cell so that filter taps for the outermost redrawn
        // pixels still find real body pixels.
        const int V = (int) std::ceil(3.0 * std::max(U, 1.0));
        const int W = (int) std::ceil(U) + 2 * V;
        const auto region = juce::Rectangle<int>(at.x - W - 3, at.y - W - 3, std::max(0, m.cell.x + 2 * W + 6),
                                                 std::max(0, m.cell.y + 2 * W + 6))
                                .getIntersection(body.getBounds());
        if (! region.isEmpty())
        {
            auto work = copyRect(body, region);
            const juce::Point<int> cell { (position % m.cols) * m.cell.x, (position / m.cols) * m.cell.y };
            // Measured from the clipped region, since its corner moves when the cell lies near the
            // body's edge.
            const auto local = at - region.getPosition();
            overCell(cap, cell, work, local, m.cell.x, m.cell.y);
            addLight(curve(), light, cell, work, local, m.cell.x, m.cell.y, glow);
            const int V1 = V + 1;
            // Covers every device pixel the cap can influence, rounded outwards. With s = 0.25, V1
            // = 13, at.x = 100 and a cell 40 wide, columns 21 up to but not including 39 are
            // redrawn.
            const int x0 = (int) std::floor((at.x - V1) * s), y0 = (int) std::floor((at.y - V1) * s);
            const int x1 = (int) std::ceil((at.x + V1 + m.cell.x) * s), y1 = (int) std::ceil((at.y + V1 + m.cell.y) * s);
            resample(work, region.getPosition(), sprite, {}, { x0, y0, x1 - x0, y1 - y0 }, s, s);
        }
    }
    return keep(sprites, key, sprite);
}

juce::Image Store::lampSprite(const juce::String& setName, const Glow& glow, int w)
{
    auto* set = setWithLamp(setName);
    if (set == nullptr || w < 2 || w > maxSpriteSide || ! glow.isFinite())
        return {};
    const double lampW = std::max(set->lampSize.x, 1);
    // Keeps the lamp's proportions: a 40 by 20 lamp at w = 100 gets h = 50. The height is capped
    // before the cast and is at least 1. It follows from the set and w, so the key omits it.
    const int h = std::max(1, (int) std::min(std::nearbyint(set->lampSize.y * (double) w / lampW), (double) maxSpriteSide));
    const juce::String key = set->name + "|lamp|" + juce::String(w) + glowKey(glow);
    {
        const juce::ScopedLock held(mutex);
        if (auto hit = sprites.find(key); hit.isValid())
            return hit;
    }
    const int tag = tagFor(*set, set->lampBody, (double) w / lampW);
    const auto body = master(*set, set->lampBody, tag);
    const auto light = master(*set, set->lampLight, tag);
    if (notReady() || ! body.isValid() || body.getFormat() != juce::Image::ARGB)
        return {};
    // The light goes onto a copy because the master is shared by lamps with other glows.
    auto lit = body.createCopy();
    addLight(curve(), light, {}, lit, {}, lit.getWidth(), lit.getHeight(), glow);
    auto sprite = softwareImage(juce::Image::ARGB, w, h);
    if (! sprite.isValid())
        return {};
    resample(lit, {}, sprite, {}, { 0, 0, w, h }, (double) w / lit.getWidth(), (double) h / lit.getHeight());
    return keep(sprites, key, sprite);
}

// Warms the caches ahead of painting: masters at once where this thread may decode them, then the
// sprite through the queue. The tag rule must match knobSprite's, or the wrong masters would be
// loaded.
void Store::prepareKnob(const juce::String& setName, int knobSize, int position, const Glow& glow, int d)
{
    if (d < 2)
        return;
    auto* set = setWithKnob(setName, knobSize);
    if (set == nullptr)
        return;
    const KnobArt& knob = set->knobs.at(knobSize);
    if ((! loopExists() || juce::MessageManager::existsAndIsCurrentThread()) && Deferring::current() == nullptr
        && knob.frame > 0.0f)
    {
        const int tag = (double) d / knob.frame > 2.001 && hasFile(*set, knob.body, 1) ? 1 : 0;
        for (const auto* base : { &knob.body, &knob.cap, &knob.light })
            (void) master(*set, *base, tag);
    }
    if (MastersOnly::active())
        return;
    Glow plain = glow;
    plain.white = 0.0f;
    plain.keep = 1.0f;
    // The job captures the name and looks the set up again, so it carries no pointer into the set
    // across threads.
    const juce::String name = set->name;
    queue("prepare|" + name + "|knob|" + juce::String(knobSize) + "|" + juce::String(d) + "|" + juce::String(position)
              + glowKey(glow),
          [name, knobSize, position, plain, d](Store& store) { (void) store.knobSprite(name, knobSize, position, plain, d, false); },
          false);
}

} // namespace tamrel::family::art
