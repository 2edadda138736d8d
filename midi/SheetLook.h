#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tamrel::midi
{

// What a text on the controller sheet is; each has its own font.
enum class Role
{
    title = 0,   // the sheet title
    primary = 1, // search field, empty-list text, the selected parameter's name
    field = 2,   // edit fields, the range dash
    word = 3,    // every clickable word
    label = 4,   // section, column and edit labels
    note = 5,    // status line, notes, units, help
};

// The controller sheet's colours and measures; the editor passes its own before opening.
struct SheetTheme
{
    // When set, makes every font of the sheet from the role and the sheet's scale.
    std::function<juce::Font(Role, float)> font;

    juce::Colour scrim { 0xcc000000 };
    juce::Colour panel { 0xff0b0d11 };
    juce::Colour well { 0xff050608 };
    juce::Colour edge { 0xff272c35 };
    juce::Colour rule { 0xff1a1e25 };
    juce::Colour ink { 0xfff2f5f8 };
    juce::Colour text { 0xffc4cad3 };
    juce::Colour muted { 0xff79818c };
    juce::Colour faint { 0xff4e555f };
    juce::Colour heading { 0xffc4cad3 };
    juce::Colour accent { 0xfff2f5f8 };
    juce::Colour signal { 0xff86d4f2 };

    float cornerRadius = 8.0f;
    float stroke = 1.0f;
    bool upperTitle = true;
    bool upperLabels = true;
    float minScale = 0.75f;
    float maxScale = 2.0f;
};

// The sheet's theme at its current scale: fonts by role, text measuring and drawing.
// Flat and text-only: the sheet draws no bitmaps.
class SheetLook
{
public:
    SheetLook() = default;
    explicit SheetLook(SheetTheme themeToUse) : theme(std::move(themeToUse)) {}

    // v at the current scale, rounded to whole pixels with halves to even.
    int r(float v) const noexcept;

    juce::Font font(Role role) const;
    // One line of the text in the role's font (label texts in capitals when the theme says so).
    float width(Role role, const juce::String& text) const;
    // One line in the rectangle, ending in an ellipsis when it does not fit.
    void draw(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, Role role,
              juce::Colour colour, juce::Justification justification) const;
    // The text as drawn in that role: capitals for the title and the labels when the theme says so.
    juce::String shown(Role role, const juce::String& text) const;

    // A process-wide look with the default theme at scale 1, for words without one.
    static const SheetLook& fallback();

    SheetTheme theme;
    float scale = 1.0f; // set by the sheet's layout
};

// The sheet's texts are written as UTF-8 in the source (dashes, en dashes).
inline juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

} // namespace tamrel::midi
