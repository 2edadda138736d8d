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

    // The width of a text laid out on one unbounded line in a font, its spaces included. Kept:
    // a paint lays out the same few hundred lines again to place them.
    float width(const juce::Font& font, const juce::String& text);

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

    struct Line
    {
        juce::String text;
        juce::Font font;
        bool operator==(const Line& other) const { return text == other.text && font == other.font; }
    };
    struct LineHash
    {
        size_t operator()(const Line& line) const noexcept;
    };

    Stamp make(const Key& key) const;
    void trim();

    std::unordered_map<Key, Stamp, KeyHash> stamps;
    std::unordered_map<Line, float, LineHash> widths;
    std::uint64_t clock = 0, madeCount = 0;
    static TextStamps* instance;
};

// TextStamps::get().draw(...), for painters.
void drawTextLine(juce::Graphics& g, const juce::Font& font, juce::Colour colour, const juce::String& text,
                  juce::Rectangle<float> area, juce::Justification justification);

// TextStamps::get().width(font, text), for painters.
float lineWidthOf(const juce::Font& font, const juce::String& text);

} // namespace tamrel::family::art
