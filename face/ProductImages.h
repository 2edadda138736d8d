#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <utility>

namespace tsn::face
{

// Baked images shared by every editor of the process, pinned through leases: an entry lives
// exactly as long as a lease holds it, so two open editors bake identical images once.
// Reached through a juce::SharedResourcePointer; message thread.
class ProductImages
{
public:
    struct Entry
    {
        juce::Image image;
        size_t bytes = 0;
        int count = 0;
    };

    // A pin on one entry; it carries its own image reference, so drawing needs no lock.
    class Lease
    {
    public:
        Lease() = default;
        ~Lease() { release(); }
        Lease(Lease&& other) noexcept { take(other); }
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        // Drops the pin; the entry goes with its last lease. An empty lease does nothing.
        void release();

        bool isEmpty() const noexcept { return owner == nullptr; }
        const juce::Image& image() const noexcept { return picture; }

    private:
        friend class ProductImages;
        void take(Lease& other) noexcept;

        ProductImages* owner = nullptr;
        juce::String first, second;
        juce::Image picture;
    };

    ProductImages() = default;
    ~ProductImages() = default;
    ProductImages(const ProductImages&) = delete;
    ProductImages& operator=(const ProductImages&) = delete;

    // A lease on the entry of the key, or an empty lease when there is none.
    Lease acquire(const juce::String& first, const juce::String& second);
    // A lease on the entry of the key, made from the image unless somebody inserted it
    // first: then the lease holds that image and this one is dropped.
    Lease insert(const juce::String& first, const juce::String& second, const juce::Image& baked);

    // The bytes of every entry (width x height x 3 for RGB, x 4 otherwise).
    size_t totalBytes() const;
    size_t entryCount() const;

private:
    struct ByteOrder
    {
        bool operator()(const std::pair<juce::String, juce::String>& a, const std::pair<juce::String, juce::String>& b) const;
    };

    Lease leaseOn(const std::pair<juce::String, juce::String>& key, Entry& entry);

    juce::CriticalSection lock;
    std::map<std::pair<juce::String, juce::String>, Entry, ByteOrder> entries;
    size_t bytes = 0;
};

} // namespace tsn::face
