// The art store's decks and patches: the whole deck at a device size, small re-rendered
// regions of it that sit on it without a seam, and the work that prepares both.
#include "family/art/Store.h"

#include "family/art/Blit.h"
#include "family/art/Pixels.h"
#include "family/art/Resample.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tamrel::family::art
{
namespace
{
// Halves go away from zero, so 1501.5 becomes 1502 and -0.5 becomes -1. patch() uses it for the
// pixel size of the picture at a master's scale.
int roundAway(double v) noexcept
{
    return (int) std::round(v);
}

// A float as the framework's text renders it, as the patch keys carry it.
juce::String floatText(float v)
{
    return juce::String(v);
}

// Gain as whole thousandths for the patch key: 1.25 gives "1250", and gains that round to the same
// thousandth share a key. A finite gain can still overflow to infinity in the multiplication, so
// the infinite case matters even though patch() turns non-finite lifts away first. Larger finite
// values are clamped to the same 32-bit limits.
juce::String thousandths(float v)
{
    const float p = v * 1000.0f;
    if (! std::isfinite(p))
        return std::isnan(p) ? "0" : (p > 0 ? "2147483647" : "-2147483648");
    return juce::String((juce::int64) std::clamp(std::nearbyint((double) p), -2147483648.0, 2147483647.0));
}

// patch() tests every lift with this before doing arithmetic, because a NaN or infinity would
// otherwise reach the casts to int that size the region.
bool finite(const Lift& lift) noexcept
{
    return lift.area.isFinite() && std::isfinite(lift.radius) && std::isfinite(lift.gain) && std::isfinite(lift.feather);
}

// A deck or working region this big is refused rather than allocated.
constexpr juce::int64 maxDeckPixels = 8192ll * 8192ll;
} // namespace

// Keeps the latest three distinct deck sizes of a set, oldest first, and drops the evicted image
// from the cache as well. After A, B, C, asking for A again gives B, C, A; a new D then removes B.
// Erasing the key before appending it is what stops a repeated size from using up two places.
void Store::rememberDeck(const juce::String& set, const juce::String& key)
{
    const juce::ScopedLock held(mutex);
    auto& recent = recentDecks[set];
    recent.erase(std::remove(recent.begin(), recent.end(), key), recent.end());
    recent.push_back(key);
    while (recent.size() > 3)
    {
        decks.remove(recent.front());
        recent.erase(recent.begin());
    }
}

// Returns a copy made under the lock, so the caller can walk it while other threads add decks. It
// looks up with find() because indexing the map would create an entry for an unknown set.
std::vector<juce::String> Store::recentDeckKeys(const juce::String& set)
{
    const juce::ScopedLock held(mutex);
    const auto it = recentDecks.find(set);
    return it == recentDecks.end() ? std::vector<juce::String>() : it->second;
}

// Averages every eighth pixel of every eighth row into one opaque colour. An alpha of zero in
// set.mean means it has not been worked out yet, so the scan runs at most until one result is
// stored.
void Store::computeMean(Set& set, const juce::Image& master)
{
    {
        // The lock covers only this test and the final store, not the scan. Two threads may
        // therefore both scan, which costs time but does no harm, as the second test below lets
        // only the first result in.
        const juce::ScopedLock held(mutex);
        if (set.mean.getAlpha() != 0)
            return;
    }
    const juce::Image::BitmapData data(master, juce::Image::BitmapData::readOnly);
    juce::int64 sum[3] = { 0, 0, 0 }, count = 0;
    for (int y = 0; y < data.height; y += 8)
        for (int x = 0; x < data.width; x += 8)
        {
            const auto* p = data.getPixelPointer(x, y);
            int r = 0, g = 0, b = 0;
            if (data.pixelStride == 4)
            {
                // PixelARGB holds premultiplied colour, so it is divided by alpha to get the true
                // colour: a stored red of 64 at alpha 128 counts as 64 * 255 / 128 = 127. Fully
                // transparent pixels count as black and still add to the count.
                const auto* argb = reinterpret_cast<const juce::PixelARGB*>(p);
                const int a = argb->getAlpha();
                r = argb->getRed(), g = argb->getGreen(), b = argb->getBlue();
                if (a == 0)
                    r = g = b = 0;
                else if (a < 255)
                    r = std::min(255, r * 255 / a), g = std::min(255, g * 255 / a), b = std::min(255, b * 255 / a);
            }
            else if (data.pixelStride == 3)
            {
                const auto* rgb = reinterpret_cast<const juce::PixelRGB*>(p);
                r = rgb->getRed(), g = rgb->getGreen(), b = rgb->getBlue();
            }
            else
                r = g = b = p[0];
            sum[0] += r, sum[1] += g, sum[2] += b;
            ++count;
        }
    if (count == 0)
        return;
    auto average = [count](juce::int64 total) { return (juce::uint32) std::nearbyint((double) total / (double) count); };
    // Each average is at most 255, so the shifted sums cannot carry into the neighbouring channel.
    const juce::Colour mean(0xff000000u + (average(sum[0]) << 16) + (average(sum[1]) << 8) + average(sum[2]));
    const juce::ScopedLock held(mutex);
    if (set.mean.getAlpha() == 0)
        set.mean = mean;
}

// Gives the whole deck at exactly width by height, from the cache or by resampling the master that
// suits the width. An empty image means the request was refused, there is no such file, or the
// master is not decoded yet; none of these is cached, so a later call tries again.
juce::Image Store::deck(const juce::String& setName, int width, int height)
{
    auto* set = find(setName);
    // The cast comes before the multiplication so that a huge request is compared as 64 bits and
    // cannot wrap round to a small number. 8192 by 8192 itself is still accepted.
    if (set == nullptr || width <= 1 || height <= 1 || set->deck.isEmpty() || (juce::int64) width * height > maxDeckPixels)
        return {};
    // The frame width is the set's own unit of measure: a frame 1000 wide asked for at 1500 wants
    // a scale of 1.5. The max guards against dividing by a zero frame.
    const int tag = tagFor(*set, set->deck, (double) width / std::max(set->frame.x, 1));
    if (! hasFile(*set, set->deck, tag))
        return {};
    const juce::String key = set->name + "|deck|" + juce::String(width) + "x" + juce::String(height);

    // Single flight: concurrent callers for one deck wait for one computation.
    const auto result = singleFlight(decks, key, false,
                                     [this, set, tag, width, height]
                                     {
                                         juce::Image made;
                                         const auto source = master(*set, set->deck, tag);
                                         if (source.isValid() && source.getWidth() == width && source.getHeight() == height)
                                         {
                                             // At the master's own size the resampling is a copy: the
                                             // deck shares the master's pixels, which nothing draws into.
                                             computeMean(*set, source);
                                             made = source;
                                         }
                                         else if (source.isValid())
                                         {
                                             computeMean(*set, source);
                                             made = softwareImage(source.getFormat(), width, height);
                                             if (made.isValid())
                                                 resample(source, {}, made, {}, { 0, 0, width, height },
                                                          (double) width / source.getWidth(), (double) height / source.getHeight());
                                         }
                                         return made;
                                     },
                                     [this, &key](const juce::Image& made)
                                     {
                                         if (made.isValid())
                                             decks.add(key, made);
                                     });
    // Runs for cache hits too, so a deck in use moves to the back of the recent list and is not
    // the next one evicted.
    if (result.isValid())
        rememberDeck(set->name, key);
    return result;
}

// Decodes the deck's master at once when this thread may do so, then queues the resampling and the
// decoding of the crops. With MastersOnly active it stops after the first step.
void Store::prepareDeck(const juce::String& setName, int width, int height)
{
    if (width < 2 || height < 2)
        return;
    // master() decodes directly only on the message thread or where no message loop exists. Under
    // Deferring a lookup merely notes the missing key, so there is nothing to gain from calling it
    // here.
    if ((! loopExists() || juce::MessageManager::existsAndIsCurrentThread()) && Deferring::current() == nullptr)
        if (auto* set = find(setName); set != nullptr && set->deck.isNotEmpty() && set->frame.x > 0)
            (void) master(*set, set->deck, tagFor(*set, set->deck, (double) width / set->frame.x));
    if (MastersOnly::active())
        return;

    queue("prepare|" + setName + "|" + juce::String(width) + "x" + juce::String(height),
          [setName, width, height](Store& store) { (void) store.deck(setName, width, height); }, false);
    // The key leaves out the height because the master scale for the crops follows from the width
    // alone.
    queue("prepare|" + setName + "|crops|" + juce::String(width),
          [setName, width](Store& store)
          {
              auto* set = store.find(setName);
              if (set == nullptr || set->frame.x < 1)
                  return;
              for (const auto& crop : set->crops) // a std::map: name order
                  (void) store.master(*set, crop.first, store.tagFor(*set, crop.first, (double) width / set->frame.x));
          },
          true);
}

void Store::prepareMaster(const juce::String& setName, const juce::String& base, double scale)
{
    // Captures copies of the names, since the queued job may run after the caller's strings are
    // gone. It looks the set up again through the store it is given.
    auto decodeNow = [setName, base, scale](Store& store)
    {
        if (auto* set = store.find(setName))
            (void) store.master(*set, base, store.tagFor(*set, base, scale));
    };
    if ((! loopExists() || juce::MessageManager::existsAndIsCurrentThread()) && Deferring::current() == nullptr)
    {
        decodeNow(*this);
        return;
    }
    // The scale enters the key with three decimals, so 1.0001 and 1.0004 make the same key.
    queue("prepare|" + setName + "|master|" + base + "|" + juce::String(scale, 3), decodeNow, false);
}

// Renders a small region and returns it with the device rectangle it belongs in. Three spaces are
// in play: frame units, in which lifts are given; master pixels, in which crops, lifts and lights
// are combined; and device pixels of a deck width by height. With a base name the patch starts
// from that crop's own master, otherwise from a cut of the deck. An empty patch means bad input,
// nothing to draw, or masters not ready.
Store::Patch Store::patch(const juce::String& setName, const juce::String& base, const std::vector<Lit>& lits, int width,
                          int height, const std::vector<Lift>& lifts)
{
    auto* set = find(setName);
    if (set == nullptr || set->frame.x < 1 || set->frame.y < 1 || width < 1 || height < 1
        || (juce::int64) width * height > maxDeckPixels)
        return {};
    if (base.isEmpty() && lits.empty() && lifts.empty())
        return {};
    for (const auto& lit : lits)
        if (! lit.glow.isFinite())
            return {};
    for (const auto& lift : lifts)
        if (! finite(lift))
            return {};

    // One name picks the tag, and every master below is fetched with it, so base, lights and crops
    // share one pixel grid.
    const juce::String& picker = base.isNotEmpty() ? base : (! lits.empty() ? lits.front().name : set->deck);
    const int tag = tagFor(*set, picker, (double) width / set->frame.x);
    const double scale = masterScale[(size_t) tag];
    // The scales are taken back from the rounded size so that the frame's far edge lands exactly
    // on a pixel. A frame 1001 wide at 1.5 gives mw = 1502, hence ux = 1502 / 1001 and not 1.5; at
    // a device width of 751, sx is then 0.5.
    const int mw = roundAway(set->frame.x * scale), mh = roundAway(set->frame.y * scale);
    const double ux = (double) mw / set->frame.x, uy = (double) mh / set->frame.y;
    const double sx = (double) width / mw, sy = (double) height / mh;

    auto cropOf = [&](const juce::String& name) -> std::optional<juce::Rectangle<int>>
    {
        const auto it = set->crops.find(name);
        if (it == set->crops.end())
            return std::nullopt;
        return it->second[(size_t) tag];
    };

    juce::Rectangle<int> region;
    if (base.isNotEmpty())
    {
        if (const auto crop = cropOf(base))
            region = *crop;
    }
    else
        for (const auto& lit : lits)
            if (const auto crop = cropOf(lit.name))
                region = region.isEmpty() ? *crop : region.getUnion(*crop);
    // Feather width in master pixels, never under 1, so a lift without feather still gets an edge
    // one pixel wide.
    auto featherOf = [](const Lift& lift, double u) { return lift.feather > 0.0f ? std::max((double) lift.feather * u, 1.0) : 1.0; };
    for (const auto& lift : lifts)
    {
        const double F = featherOf(lift, ux);
        // Half the feather falls outside the area, plus half a pixel. A feather of 4 pads by 2.5
        // and one of 1 pads by 1, so an area starting at 20 with feather 4 begins at floor(17.5) =
        // 17.
        const double p = std::max(F / 2.0 + 0.5, 1.0);
        const double x0 = std::floor(lift.area.getX() * ux - p), y0 = std::floor(lift.area.getY() * uy - p);
        const double w = std::max(lift.area.getWidth() * ux + 2.0 * p, 0.0), h = std::max(lift.area.getHeight() * uy + 2.0 * p, 0.0);
        const double x1 = std::ceil(x0 + w), y1 = std::ceil(y0 + h);
        // Keeps the casts to int, and the differences between the edges, well within range. One
        // lift out of bounds refuses the whole patch.
        if (std::abs(x0) > 1.0e7 || std::abs(y0) > 1.0e7 || std::abs(x1) > 1.0e7 || std::abs(y1) > 1.0e7)
            return {};
        const juce::Rectangle<int> padded((int) x0, (int) y0, (int) (x1 - x0), (int) (y1 - y0));
        // Only an area of negative size gets here with nothing left after padding; it adds nothing
        // to the region.
        if (padded.isEmpty())
            continue;
        region = region.isEmpty() ? padded : region.getUnion(padded);
    }
    if (region.isEmpty())
        return {};

    // Floor and ceil take in every device pixel the region touches: at sx = 0.5, master columns 5
    // to 12 become device columns 2 to 6.
    const int dx0 = (int) std::floor(region.getX() * sx), dx1 = (int) std::ceil(region.getRight() * sx);
    const int dy0 = (int) std::floor(region.getY() * sy), dy1 = (int) std::ceil(region.getBottom() * sy);
    const juce::Rectangle<int> device(dx0, dy0, dx1 - dx0, dy1 - dy0);
    if (device.isEmpty())
        return {};

    // Lights and lifts enter in the order given, so the same ones in another order make a separate
    // entry. A feather of zero or less is left out because all such values render alike. Any new
    // input that changes the pixels must be added here, or a stale patch would be returned.
    juce::String key = set->name + "|patch|" + base + "|" + juce::String(width) + "x" + juce::String(height);
    for (const auto& lit : lits)
        key << "|" << lit.name << glowKey(lit.glow);
    for (const auto& lift : lifts)
    {
        key << "|lift" << lift.area.toString() << ":" << floatText(lift.radius) << ":" << thousandths(lift.gain);
        if (lift.feather > 0.0f)
            key << ":" << floatText(lift.feather);
    }
    {
        const juce::ScopedLock held(mutex);
        if (auto hit = sprites.find(key); hit.isValid())
            return { hit, device };
    }

    // All masters are asked for before any result is tested, so on a worker thread one pass defers
    // every missing one instead of finding them one retry at a time.
    const auto baseMaster = master(*set, base.isNotEmpty() ? base : set->deck, tag);
    std::vector<juce::Image> lights;
    lights.reserve(lits.size());
    for (const auto& lit : lits)
        lights.push_back(master(*set, lit.name, tag));
    // Leaving before anything reaches the sprite cache keeps a half-ready patch from being stored
    // under the finished patch's key.
    if (notReady() || ! baseMaster.isValid())
        return {};

    juce::Image work;
    juce::Point<int> origin;
    if (base.isNotEmpty())
    {
        // The master is shared through the cache, and the lifts and lights below draw into work,
        // so it has to be a copy.
        work = baseMaster.createCopy();
        origin = region.getPosition();
    }
    else
    {
        // The margin gives the resampler real neighbours beyond the region, so the patch's border
        // matches the deck around it. It grows as the picture shrinks: at a scale of 0.5, c is 6
        // and the region grows by 16 on each side; at 1 or more, c is 3 and it grows by 10.
        const int c = (int) std::ceil(3.0 * std::max(1.0 / std::min(sx, sy), 1.0));
        const auto grown = region.expanded(2 * c + 4).getIntersection(baseMaster.getBounds());
        if (grown.isEmpty())
            return {};
        work = copyRect(baseMaster, grown);
        origin = grown.getPosition();
    }
    if (! work.isValid() || work.getFormat() != juce::Image::ARGB)
        return {};

    // Lifts come before lights, so a gain changes the base pixels and not the glow added
    // afterwards. A gain of exactly 1 needs no pixel work, though its area has already counted
    // towards the region.
    for (const auto& lift : lifts)
        if (lift.gain != 1.0f)
        {
            const juce::Rectangle<double> area(lift.area.getX() * ux, lift.area.getY() * uy, lift.area.getWidth() * ux,
                                               lift.area.getHeight() * uy);
            applyLift(curve(), work, origin, area, lift.radius * ux, lift.gain, featherOf(lift, ux));
        }
    // Crops are in master coordinates and work begins at origin: a crop at (120, 40) with origin
    // (100, 30) is added at (20, 10). A light without a crop is skipped, and the index keeps lits
    // and lights paired.
    for (size_t i = 0; i < lits.size(); ++i)
        if (const auto crop = cropOf(lits[i].name))
            addLight(curve(), lights[i], {}, work, crop->getPosition() - origin, crop->getWidth(), crop->getHeight(),
                     lits[i].glow);

    auto image = softwareImage(juce::Image::ARGB, device.getWidth(), device.getHeight());
    if (! image.isValid())
        return {};
    // Both positions are passed along so that sampling is placed relative to the whole picture and
    // not to the patch's own corner. Starting from zero would shift the samples by a fraction of a
    // pixel and show a seam.
    resample(work, origin, image, device.getPosition(), device, sx, sy);
    return { keep(sprites, key, image), device };
}

} // namespace tamrel::family::art
