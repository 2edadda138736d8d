/*
 * Draws lines of text by blending kept images of them, and remembers the widths of measured lines.
 * draw builds a key from everything that affects the pixels, looks it up, has make render a stamp
 * on a miss and blends the result at its device position. A use counter orders the stamps by age
 * so that trim can drop the older half. One shared instance holds both maps without any locking,
 * so all calls belong on one thread.
 */
#include "family/art/TextStamps.h"

#include "family/art/DeviceCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tamrel::family::art
{
namespace
{
size_t mix(size_t seed, size_t value) noexcept
{
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Copies the exact bit pattern, so that nearby floats hash differently where a conversion to an
// integer would merge them.
size_t bitsOf(float v) noexcept
{
    std::uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

bool whole(float v) noexcept
{
    return v == std::round(v);
}
} // namespace

TextStamps* TextStamps::instance = nullptr;

// Resetting the pointer keeps get from returning a destroyed object; a later call creates a new
// one.
TextStamps::~TextStamps()
{
    if (instance == this)
        instance = nullptr;
}

TextStamps& TextStamps::get()
{
    if (instance == nullptr)
        instance = new TextStamps();
    return *instance;
}

// The cheap comparisons come first, so most mismatches end before text and font are compared.
bool TextStamps::Key::operator==(const Key& o) const
{
    return colour == o.colour && area == o.area && justification == o.justification && scale == o.scale
        && origin == o.origin && text == o.text && font == o.font;
}

namespace
{
// Covers only some of a font's properties. Fonts that differ elsewhere merely collide, and the
// full comparison in operator== tells them apart.
size_t hashOf(const juce::String& text, const juce::Font& font) noexcept
{
    size_t h = (size_t) text.hashCode64();
    h = mix(h, (size_t) font.getTypefaceName().hashCode64());
    h = mix(h, (size_t) font.getTypefaceStyle().hashCode64());
    h = mix(h, bitsOf(font.getHeight()));
    return mix(h, bitsOf(font.getExtraKerningFactor()));
}
} // namespace

size_t TextStamps::LineHash::operator()(const Line& line) const noexcept
{
    return hashOf(line.text, line.font);
}

size_t TextStamps::KeyHash::operator()(const Key& k) const noexcept
{
    size_t h = hashOf(k.text, k.font);
    h = mix(h, k.colour);
    // Packs two 32-bit patterns into one 64-bit value, x in the lower half and y in the upper.
    h = mix(h, bitsOf(k.area.getX()) ^ (bitsOf(k.area.getY()) << 32));
    h = mix(h, bitsOf(k.area.getWidth()) ^ (bitsOf(k.area.getHeight()) << 32));
    h = mix(h, (size_t) k.justification);
    h = mix(h, bitsOf(k.scale));
    return mix(h, bitsOf(k.origin.x) ^ (bitsOf(k.origin.y) << 32));
}

void TextStamps::draw(juce::Graphics& g, const juce::Font& font, juce::Colour colour, const juce::String& text,
                      juce::Rectangle<float> area, juce::Justification justification)
{
    // Set before any return, so the context ends up with the same font and colour whichever path
    // is taken.
    g.setFont(font);
    g.setColour(colour);
    if (text.isEmpty())
        return;
    const DeviceCanvas canvas(g);
    const auto origin = canvas.offset();
    // A stamp can only be placed on whole pixels. With an origin such as 10.5 the glyph edges
    // would fall differently, so the framework draws the text directly.
    if (! canvas.isValid() || ! whole(origin.x) || ! whole(origin.y) || ! (canvas.scale() > 0.0f))
    {
        g.drawText(text, area, justification, false);
        return;
    }
    // Lines outside the clip neither create a stamp nor count as a use of one.
    if (! g.getInternalContext().clipRegionIntersects(area.getSmallestIntegerContainer()))
        return;

    Key key { text, font, colour.getARGB(), area, justification.getFlags(), canvas.scale(), origin };
    auto found = stamps.find(key);
    if (found == stamps.end())
    {
        // Trimming comes before the insertion: a new stamp still has used = 0 and would be the
        // first to go.
        trim();
        found = stamps.emplace(std::move(key), Stamp {}).first;
        // Reads the key from the map, since the local one has been moved from.
        found->second = make(found->first);
        ++madeCount;
    }
    auto& stamp = found->second;
    stamp.used = ++clock;
    // Lines without ink are kept as invalid images, so they are not laid out again on every paint.
    if (stamp.image.isValid())
        canvas.blend(stamp.image, stamp.at, 255, stamp.image.getBounds() + stamp.at);
}

// The line is filled by the framework into an image whose device grid is the context's moved
// by whole pixels, so every glyph covers the pixels it would have covered there.
TextStamps::Stamp TextStamps::make(const Key& key) const
{
    Stamp stamp;
    juce::GlyphArrangement glyphs;
    // This layout serves only to find where the ink falls; the pixels come from drawText below.
    glyphs.addCurtailedLineOfText(key.font, key.text, 0.0f, 0.0f, key.area.getWidth(), false);
    glyphs.justifyGlyphs(0, glyphs.getNumGlyphs(), key.area.getX(), key.area.getY(), key.area.getWidth(),
                         key.area.getHeight(), key.justification);
    juce::Path outline;
    glyphs.createPath(outline);
    if (outline.isEmpty())
        return stamp;
    const auto toDevice = juce::AffineTransform::scale(key.scale).translated(key.origin);
    // The margin of 2 leaves room for antialiased edges beyond the outline's bounds.
    const auto ink = outline.getBoundsTransformed(toDevice).getSmallestIntegerContainer().expanded(2);
    if (ink.isEmpty() || ink.getWidth() > 8192 || ink.getHeight() > 8192)
        return stamp;
    stamp.at = ink.getPosition();
    stamp.image = juce::Image(juce::Image::ARGB, ink.getWidth(), ink.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g(stamp.image);
    // Shifts the ink's corner to the image's origin. The shift is in whole pixels, so the glyphs
    // keep their position within the pixel grid.
    g.addTransform(toDevice.translated((float) -ink.getX(), (float) -ink.getY()));
    g.setFont(key.font);
    g.setColour(juce::Colour(key.colour));
    g.drawText(key.text, key.area, juce::Justification(key.justification), false);
    return stamp;
}

// Drops the least recently used half once the limit is reached: a paint uses a few hundred
// stamps, so those of the last paints stay.
void TextStamps::trim()
{
    if (stamps.size() < limit)
        return;
    std::vector<std::uint64_t> ages;
    ages.reserve(stamps.size());
    for (const auto& s : stamps)
        ages.push_back(s.second.used);
    // With 768 stamps, middle is index 384. Each use has its own clock value, so exactly 384
    // stamps are older than the cut and are erased. nth_element finds the cut without a full sort.
    auto middle = ages.begin() + (std::ptrdiff_t) (ages.size() / 2);
    std::nth_element(ages.begin(), middle, ages.end());
    const auto cut = *middle;
    for (auto it = stamps.begin(); it != stamps.end();)
        it = it->second.used < cut ? stamps.erase(it) : std::next(it);
}

float TextStamps::width(const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;
    Line line { text, font };
    if (const auto found = widths.find(line); found != widths.end())
        return found->second;
    // Lines seen in a session are a few hundred; a flood of new ones starts the memo afresh.
    if (widths.size() >= limit * 2)
        widths.clear();
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    // The count of -1 takes in all glyphs, and true includes whitespace, so trailing spaces add to
    // the width.
    const float w = glyphs.getBoundingBox(0, -1, true).getWidth();
    widths.emplace(std::move(line), w);
    return w;
}

// The clock and madeCount run on, so made() still counts from the start.
void TextStamps::clear()
{
    stamps.clear();
    widths.clear();
}

void drawTextLine(juce::Graphics& g, const juce::Font& font, juce::Colour colour, const juce::String& text,
                  juce::Rectangle<float> area, juce::Justification justification)
{
    TextStamps::get().draw(g, font, colour, text, area, justification);
}

float lineWidthOf(const juce::Font& font, const juce::String& text)
{
    return TextStamps::get().width(font, text);
}

} // namespace tamrel::family::art
