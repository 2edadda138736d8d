/*
 * Keeps images in a list ordered by use, with a map from key to list node and a running byte sum,
 * which change together. List iterators survive moves and the erasure of other nodes, so the map
 * can store them.
 */
#include "family/art/ImageLru.h"

namespace tamrel::family::art
{

size_t ImageLru::cost(const juce::Image& image) noexcept
{
    if (! image.isValid())
        return 0;
    const auto pixels = (size_t) image.getWidth() * (size_t) image.getHeight();
    return pixels * (image.getFormat() == juce::Image::RGB ? 3u : 4u);
}

juce::Image ImageLru::find(const juce::String& key)
{
    const auto it = index.find(key);
    if (it == index.end())
        return {};
    items.splice(items.begin(), items, it->second);
    return it->second->image;
}

void ImageLru::add(const juce::String& key, const juce::Image& image)
{
    if (index.count(key) != 0)
        return;
    const auto c = cost(image);
    items.push_front({ key, image, c });
    index[key] = items.begin();
    bytes += c;
    // With a budget of 100, adding 60 to a cached 50 makes 110 and drops the 50. The newest item
    // is never dropped.
    while (bytes > budget && items.size() >= 2)
    {
        auto& last = items.back();
        bytes -= last.bytes;
        index.erase(last.key);
        items.pop_back();
    }
}

void ImageLru::remove(const juce::String& key)
{
    const auto it = index.find(key);
    if (it == index.end())
        return;
    // The size is read before the node is erased.
    bytes -= it->second->bytes;
    items.erase(it->second);
    index.erase(it);
}

void ImageLru::clear()
{
    items.clear();
    index.clear();
    bytes = 0;
}

} // namespace tamrel::family::art
