/*
 * Shares images between holders by counting the leases on each pair of strings. A caller tries
 * acquire() and, on an empty lease, bakes the image and passes it to insert(); both raise the
 * count through leaseOn(), and releasing the last lease erases the entry. One lock guards the map,
 * the counts and the byte total. A lease keeps a plain pointer to its owner, so the owner must
 * outlive it.
 */
#include "face/ProductImages.h"

#include <cstring>

namespace tsn::face
{
namespace
{
size_t costOf(const juce::Image& image)
{
    if (! image.isValid())
        return 0;
    // Widening before the multiplication keeps large images from overflowing int. 100 by 50 costs
    // 15000 bytes as RGB and 20000 otherwise.
    return (size_t) image.getWidth() * (size_t) image.getHeight() * (image.getFormat() == juce::Image::RGB ? 3u : 4u);
}

int compareBytes(const juce::String& a, const juce::String& b)
{
    return std::strcmp(a.toRawUTF8(), b.toRawUTF8());
}
} // namespace

// The second string decides when the first ones are equal. Equal pairs compare false both ways,
// which is how the map recognises a key it already has.
bool ProductImages::ByteOrder::operator()(const std::pair<juce::String, juce::String>& a,
                                          const std::pair<juce::String, juce::String>& b) const
{
    if (const int c = compareBytes(a.first, b.first); c != 0)
        return c < 0;
    return compareBytes(a.second, b.second) < 0;
}

ProductImages::Lease& ProductImages::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other)
    {
        // The old pin must go before the new one overwrites the key, or its count would never
        // drop.
        release();
        take(other);
    }
    return *this;
}

// Expects this lease to hold nothing. Clearing the other's owner makes its destructor do nothing,
// so the count stays unchanged by a move.
void ProductImages::Lease::take(Lease& other) noexcept
{
    owner = std::exchange(other.owner, nullptr);
    first = std::move(other.first);
    second = std::move(other.second);
    picture = std::move(other.picture);
    other.first = {};
    other.second = {};
    other.picture = {};
}

void ProductImages::Lease::release()
{
    if (owner != nullptr)
    {
        const juce::ScopedLock held(owner->lock);
        const auto it = owner->entries.find({ first, second });
        if (it != owner->entries.end())
        {
            if (it->second.count <= 1)
            {
                // The minimum keeps the unsigned total from wrapping below zero.
                owner->bytes -= std::min(owner->bytes, it->second.bytes);
                owner->entries.erase(it);
            }
            else
                --it->second.count;
        }
    }
    // Without an owner, a second release() does nothing.
    owner = nullptr;
    picture = {};
    first = {};
    second = {};
}

// The caller must hold the lock, since the count changes here.
ProductImages::Lease ProductImages::leaseOn(const std::pair<juce::String, juce::String>& key, Entry& entry)
{
    ++entry.count;
    Lease lease;
    lease.owner = this;
    lease.first = key.first;
    lease.second = key.second;
    lease.picture = entry.image;
    return lease;
}

ProductImages::Lease ProductImages::acquire(const juce::String& first, const juce::String& second)
{
    const juce::ScopedLock held(lock);
    const std::pair key { first, second };
    const auto it = entries.find(key);
    if (it == entries.end())
        return {};
    return leaseOn(key, it->second);
}

ProductImages::Lease ProductImages::insert(const juce::String& first, const juce::String& second, const juce::Image& baked)
{
    const juce::ScopedLock held(lock);
    const std::pair key { first, second };
    // An existing entry is left as it is: inserting a 20000 byte image twice under one key leaves
    // the total at 20000 with a count of 2.
    auto [it, added] = entries.try_emplace(key);
    if (added)
    {
        it->second.image = baked;
        it->second.bytes = costOf(baked);
        bytes += it->second.bytes;
    }
    return leaseOn(key, it->second);
}

size_t ProductImages::totalBytes() const
{
    const juce::ScopedLock held(lock);
    return bytes;
}

size_t ProductImages::entryCount() const
{
    const juce::ScopedLock held(lock);
    return entries.size();
}

} // namespace tsn::face
