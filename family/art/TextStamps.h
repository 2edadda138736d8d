#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <unordered_map>

namespace tamrel::family::art
{

// Lines of text kept as images of device pixels, so that text which does not change from
// paint to paint is blended, not laid out and filled glyph by glyph again. A stamp is kept
// for everything that decides its pixels: text, font, colour, area, justification and the
// context's scale and device origin. Message thread only.
class TextStamps : public juce::DeletedAtShutdown
{
public:
    ~TextStamps() override;

    static TextStamps& get();

    // The pixels of g.drawText(text, area, justification, false) in the font and colour; drawn
    // directly where the context's pixels cannot be reached (another renderer, a clip that is
    // not whole pixels, a device origin between pixels). Sets the context's font and colour.
    void draw(juce::Graphics& g, const juce::Font& font, juce::Colour colour, const juce::String& text,
              juce::Rectangle<float> area, juce::Justification justification);

    // Stamps kept, and stamps made since the start; for tests.
    size_t size() const noexcept { return stamps.size(); }
    std::uint64_t made() const noexcept { return madeCount; }
    void clear();

    // Stamps past which the least recently used half is dropped.
    static constexpr size_t limit = 768;

private:
    TextStamps() = default;

    struct Key
    {
        juce::String text;
        juce::Font font;
        juce::uint32 colour = 0;
        juce::Rectangle<float> area;
        int justification = 0;
        float scale = 1.0f;
        juce::Point<float> origin;

        bool operator==(const Key& other) const;
    };
    struct KeyHash
    {
        size_t operator()(const Key& key) const noexcept;
    };
    struct Stamp
    {
        juce::Image image; // invalid: the line has no ink
        juce::Point<int> at; // device position of the image's top-left
        std::uint64_t used = 0;
    };

    Stamp make(const Key& key) const;
    void trim();

    std::unordered_map<Key, Stamp, KeyHash> stamps;
    std::uint64_t clock = 0, madeCount = 0;
    static TextStamps* instance;
};

// TextStamps::get().draw(...), for painters.
void drawTextLine(juce::Graphics& g, const juce::Font& font, juce::Colour colour, const juce::String& text,
                  juce::Rectangle<float> area, juce::Justification justification);

} // namespace tamrel::family::art
