// The art store's images: the caches, master lookup and decoding, native conversion and fonts.
#include "family/art/Store.h"

#include "family/art/Blit.h"
#include "family/art/ImageDecoder.h"

#include <algorithm>

namespace tamrel::family::art
{

// The first image stored under a key wins. A thread that finishes second gets the earlier image
// back and its own is dropped, so callers end up sharing one. An invalid image is handed back but
// not cached.
juce::Image Store::keep(ImageLru& cache, const juce::String& key, const juce::Image& image)
{
    const juce::ScopedLock held(mutex);
    if (auto kept = cache.find(key); kept.isValid())
        return kept;
    if (image.isValid())
        cache.add(key, image);
    return image;
}

// Answers from the resources alone, without decoding, so deck() can turn a missing size away
// before it starts a flight.
bool Store::hasFile(const Set& set, const juce::String& base, int tag)
{
    if (tag < 0 || tag >= (int) masterTag.size())
        return false;
    const juce::String name = base + "_" + masterTag[(size_t) tag];
    int size = 0;
    return resource(set, name + ".png", size) != nullptr || resource(set, name + ".jpg", size) != nullptr;
}

// Greyscale pictures become ARGB here, so the drawing code need not handle one-channel masters. A
// failed decode passes through as an invalid image.
juce::Image Store::decode(const void* data, size_t size)
{
    auto image = ImageDecoder::decode(data, size);
    return image.getFormat() == juce::Image::SingleChannel ? image.convertedToFormat(juce::Image::ARGB) : image;
}

// Finds the picture for a base name and scale tag, preferring the PNG to the JPEG. Decoding
// happens only on the message thread, or on any thread when there is no message loop; elsewhere
// this serves the cache or hands the job over.
juce::Image Store::master(const Set& set, const juce::String& base, int tag)
{
    if (tag < 0 || tag >= (int) masterTag.size())
        return {};
    const juce::String name = base + "_" + masterTag[(size_t) tag];
    int size = 0;
    const char* data = resource(set, name + ".png", size);
    if (data == nullptr)
        data = resource(set, name + ".jpg", size);
    if (data == nullptr)
        return {};
    const juce::String key = set.name + "|" + name;

    if (loopExists() && ! juce::MessageManager::existsAndIsCurrentThread())
    {
        {
            const juce::ScopedLock held(mutex);
            if (auto hit = masters.find(key); hit.isValid())
                return hit;
            // A known failure ends here; without this test each repaint from a worker would queue
            // the same hopeless decode.
            if (failed.count(key) != 0)
                return {};
        }
        // The empty image returned now means "not yet", not "failed", so callers must not cache
        // anything built from it.
        deferToMain(key, data, size);
        return {};
    }
    return decodeOnce(key, data, size);
}

// Empty data gives an invalid image, which is recorded as a failure like any other. The storing
// step runs under the mutex held by singleFlight.
juce::Image Store::decodeOnce(const juce::String& key, const void* data, int size)
{
    // A master that failed once fails for good: painters get their fallback at once instead
    // of queueing a job that can only fail again.
    return singleFlight(masters, key, true, [data, size] { return size > 0 ? decode(data, (size_t) size) : juce::Image(); },
                        [this, &key](const juce::Image& image)
                        {
                            if (image.isValid())
                            {
                                masters.add(key, image);
                                if (ImageLru::cost(image) >= editorMasterBytes)
                                    editorMasters.insert(key);
                            }
                            else
                                failed.insert(key);
                        });
}

// Returns the cached image for key or has exactly one thread make it while the others wait. make
// runs without the mutex, so it may take long or start a flight for another key; keep runs with it
// held and decides what is stored. Calling it from make with the same key would wait for itself
// for ever.
juce::Image Store::singleFlight(ImageLru& cache, const juce::String& key, bool failOnce,
                                const std::function<juce::Image()>& make, const std::function<void(const juce::Image&)>& keep)
{
    for (;;)
    {
        std::shared_ptr<Flight> flight;
        bool owner = false;
        {
            // The cache lookup and the entry in flights share one lock, so two threads cannot both
            // miss and both become owner.
            const juce::ScopedLock held(mutex);
            if (auto hit = cache.find(key); hit.isValid())
                return hit;
            if (failOnce && failed.count(key) != 0)
                return {};
            // Under Deferring nothing is made or waited for. Only the first missing key is noted,
            // and the caller gets an empty image.
            if (auto* slot = Deferring::current())
            {
                if (slot->isEmpty())
                    *slot = key;
                return {};
            }
            if (const auto it = flights.find(key); it != flights.end())
                flight = it->second;
            else
            {
                flight = std::make_shared<Flight>();
                flights[key] = flight;
                owner = true;
            }
        }

        if (! owner)
        {
            // Waits with the mutex released, because the owner needs it to finish.
            flight->done.wait(-1);
            if (! flight->failed)
                return flight->image;
            // The owner had to defer, so there is no result to share. Going round again finds a
            // cached image, joins a newer flight or becomes the owner.
            continue;
        }

        // The flag is cleared so that its value after make() speaks for this flight alone, then
        // merged back so an outer flight learns of it too. A deck whose master was deferred is
        // thus not taken for a finished one.
        const bool savedWants = wantsMain();
        wantsMain() = false;
        auto image = make();
        const bool deferred = wantsMain();
        wantsMain() = savedWants || deferred;
        {
            const juce::ScopedLock held(mutex);
            if (! deferred)
                keep(image);
            flight->image = deferred ? juce::Image() : image;
            // Here failed means deferred. A picture that could not be decoded still counts as a
            // result, and waiters receive its invalid image.
            flight->failed = deferred;
            // Removed under the same lock that stored the image, so a newcomer finds either the
            // flight or its result and does not start the work again.
            flights.erase(key);
        }
        flight->done.signal();
        return deferred ? juce::Image() : image;
    }
}

// Software renderers draw the image as it is. Others get a version converted to their own type,
// cached by pixel data and type, so that copies of an image sharing the same pixels share one
// conversion.
juce::Image Store::forContext(juce::Graphics& g, const juce::Image& image)
{
    if (! image.isValid())
        return {};
    auto& context = g.getInternalContext();
    if (dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&context) != nullptr)
        return image;
    const auto type = preferredImageType(context);
    if (type == nullptr || dynamic_cast<const juce::SoftwareImageType*>(type.get()) != nullptr)
        return image;

    const juce::ImagePixelData::Ptr source = image.getPixelData();
    const int id = type->getTypeID();
    {
        const juce::ScopedLock held(mutex);
        for (auto it = natives.begin(); it != natives.end(); ++it)
            if (it->source == source && it->type == id)
            {
                // Moves the hit to the front and shifts the ones before it back by one: a hit on C
                // in A, B, C gives C, A, B. The back is therefore the least recently used.
                std::rotate(natives.begin(), it, it + 1);
                return natives.front().converted;
            }
    }
    auto converted = type->convert(image);
    const juce::ScopedLock held(mutex);
    const size_t bytes = (size_t) image.getWidth() * (size_t) image.getHeight() * 4;
    natives.insert(natives.begin(), Native { source, converted, id, bytes });
    nativeBytes += bytes;
    // Evicts from the back until the budget is met, but keeps the newest entry even if it exceeds
    // the budget alone. Sizes are reckoned at four bytes a pixel, so 1000 by 500 counts as
    // 2,000,000.
    while (nativeBytes > nativeBudget && natives.size() > 1)
    {
        nativeBytes -= natives.back().bytes;
        natives.pop_back();
    }
    return converted;
}

// Loads both weights on the first call and falls back to the default font for a weight that did
// not load. The weights load independently, so one can be missing while the other works.
juce::Font Store::font(float height, bool wantSemibold, float tracking)
{
    juce::Typeface::Ptr face;
    {
        const juce::ScopedLock held(mutex);
        if (! fontsLoaded)
        {
            fontsLoaded = true; // set first: a failure is not retried
            if (const auto* family = find("family"))
            {
                int size = 0;
                if (const char* data = resource(*family, "Archivo-400.ttf", size); data != nullptr && size > 0)
                    regular = juce::Typeface::createSystemTypefaceFor(data, (size_t) size);
                if (const char* data = resource(*family, "Archivo-600.ttf", size); data != nullptr && size > 0)
                    semibold = juce::Typeface::createSystemTypefaceFor(data, (size_t) size);
            }
        }
        // The pointer is copied under the lock; the font is then built without holding it.
        face = wantSemibold ? semibold : regular;
    }
    juce::Font f = face != nullptr ? juce::Font(face).withHeight(height)
                                   : juce::Font(height, wantSemibold ? juce::Font::bold : juce::Font::plain);
    if (tracking != 0.0f)
        f.setExtraKerningFactor(tracking);
    return f;
}

} // namespace tamrel::family::art
