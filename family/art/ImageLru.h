#pragma once

#include <juce_graphics/juce_graphics.h>

#include <list>
#include <map>

namespace tamrel::family::art
{

// A least-recently-used image cache with a byte budget. The first image kept under a key
// wins; a single image larger than the budget is still kept, alone. Not locked: the store
// guards its caches with its own mutex.
class ImageLru
{
public:
    explicit ImageLru(size_t budgetBytes) noexcept : budget(budgetBytes) {}

    struct Item
    {
        juce::String key;
        juce::Image image;
        size_t bytes = 0;
    };

    // The cached image (now the most recently used) or an empty image.
    juce::Image find(const juce::String& key);
    bool contains(const juce::String& key) const { return index.count(key) != 0; }
    void add(const juce::String& key, const juce::Image& image);
    void remove(const juce::String& key);
    void clear();

    size_t total() const noexcept { return bytes; }
    size_t getBudget() const noexcept { return budget; }
    size_t size() const noexcept { return items.size(); }

    // Width x height x 3 for RGB, x 4 for any other format, 0 for an empty image.
    static size_t cost(const juce::Image& image) noexcept;

private:
    std::list<Item> items; // most recently used first
    std::map<juce::String, std::list<Item>::iterator> index;
    size_t bytes = 0;
    size_t budget;
};

} // namespace tamrel::family::art
