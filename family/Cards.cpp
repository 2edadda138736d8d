/*
 * Paints the card panel, measures letter heights and turns capitalised shortcut texts into plain
 * words. The text functions build on one table of key names: plainLabel() swaps names found inside
 * a label, while plainKeys() rebuilds a whole key description token by token. Matching is exact
 * and case-sensitive, so text already in mixed case passes through the table unchanged.
 */
#include "family/Cards.h"

#include <array>
#include <utility>

namespace tamrel::family::cards
{

namespace
{

// On Linux the toolkit names the command key CTRL, and the Alt key keeps its own name
// rather than the Mac's "Option".
constexpr std::array<std::pair<const char*, const char*>, 16> keyWords { {
    { "CMD", "Cmd" },
    { "ALT", "Alt" },
    { "CTRL", "Ctrl" },
    { "SHIFT", "Shift" },
    { "ESC", "Esc" },
    { "ENTER", "Enter" },
    { "RETURN", "Return" },
    { "TAB", "Tab" },
    { "SPACE", "Space" },
    { "DELETE", "Delete" },
    { "BACKSPACE", "Backspace" },
    { "ARROWS", "Arrows" },
    { "LEFT", "Left" },
    { "RIGHT", "Right" },
    { "UP", "Up" },
    { "DOWN", "Down" },
} };

bool isModifierName(const juce::String& name)
{
    return name == "CMD" || name == "CTRL" || name == "ALT" || name == "SHIFT";
}

// Digits, spaces and punctuation have no lower-case form, so they do not count as upper case and
// they end a run in plainLabel().
bool isUpper(juce::juce_wchar c)
{
    return c != juce::CharacterFunctions::toLowerCase(c);
}

bool isLetterOrDigit(juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit(c);
}

// Tests plain a to z; a text whose only lower-case letters are accented counts as having none.
bool hasLowerCaseLetter(const juce::String& text)
{
    return text.containsAnyOf("abcdefghijklmnopqrstuvwxyz");
}

// Drops closing commas and semicolons so that "ALT," can match "ALT". A token made of nothing else
// becomes empty.
juce::String withoutTrail(const juce::String& token)
{
    return token.trimCharactersAtEnd(",;");
}

// Accepts F with one or two digits, such as F5 or F12; a lone F is an ordinary letter.
bool isFunctionKey(const juce::String& core)
{
    return (core.length() == 2 || core.length() == 3) && core.startsWithChar('F')
           && core.substring(1).containsOnly("0123456789");
}

float heightOfLetter(const juce::Font& font, const juce::String& letter)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, letter, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath(outline);
    if (outline.isEmpty())
        return 1.0f;
    // The letter is laid out with its baseline at 0 and y grows downwards, so a top at -9.5 means
    // a height of 9.5. A font that gives no outline has already returned 1.
    return std::max(1.0f, -outline.getBounds().getY());
}

} // namespace

float xHeight(const juce::Font& font)
{
    return heightOfLetter(font, "x");
}

float capHeight(const juce::Font& font)
{
    return heightOfLetter(font, "H");
}

void slab(juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setGradientFill(juce::ColourGradient::vertical(slabTop, area.getY(), slabBottom, area.getBottom()));
    g.fillRoundedRectangle(area, 8.0f);
    g.setColour(slabEdge);
    // Half a pixel inwards keeps the whole 1-pixel edge inside the area.
    const auto edge = area.reduced(0.5f);
    g.drawRoundedRectangle(edge.withSize(std::max(0.0f, edge.getWidth()), std::max(0.0f, edge.getHeight())), 8.0f, 1.0f);
}

juce::String keyWord(const juce::String& name)
{
    for (const auto& [key, word] : keyWords)
        if (name == key)
            return word;
    return {};
}

juce::String sentence(const juce::String& text)
{
    if (text.isEmpty() || hasLowerCaseLetter(text))
        return text;
    return text.substring(0, 1).toUpperCase() + text.substring(1).toLowerCase();
}

juce::String plainLabel(const juce::String& text)
{
    juce::String result;
    const int n = text.length();
    for (int i = 0; i < n;)
    {
        const auto c = text[i];
        // Copies anything that cannot start a run, including a capital right after a letter or
        // digit. The "UP" in "xUP" therefore stays as it is.
        if (!isUpper(c) || (i > 0 && isLetterOrDigit(text[i - 1])))
        {
            result += juce::String::charToString(c);
            ++i;
            continue;
        }
        int end = i;
        while (end < n && isUpper(text[end]))
            ++end;
        const auto run = text.substring(i, end);
        // A run that continues into a letter or digit is part of a longer word: the "S" of "Shift"
        // is not looked up, and "TAB2" stays whole.
        const bool wordGoesOn = end < n && isLetterOrDigit(text[end]);
        // What follows a colon and a space is treated as a value, not a key: in "MODE: LEFT" the
        // "LEFT" keeps its capitals.
        const bool afterColon = i >= 2 && text[i - 2] == ':' && text[i - 1] == ' ';
        const auto word = wordGoesOn || afterColon ? juce::String() : keyWord(run);
        result += word.isNotEmpty() ? word : run;
        i = end;
    }
    return result;
}

juce::String plainKeys(const juce::String& text)
{
    const auto tokens = juce::StringArray::fromTokens(text.trim(), " ", {});
    juce::String result;
    // plus remembers a "+" token until the next word; joining says the previous word was a key
    // that the next key may attach to.
    bool plus = false, joining = false;
    for (int t = 0; t < tokens.size(); ++t)
    {
        const auto& token = tokens[t];
        if (token == "+")
        {
            plus = true;
            continue;
        }
        const auto core = withoutTrail(token);
        const auto trail = token.substring(core.length());
        juce::String word;
        bool isKey = false;
        if (core.isEmpty())
        {
            word = core;
        }
        else if (hasLowerCaseLetter(core) || core.endsWithChar(':') || core == "/")
        {
            // Lower-case words stay, and a capitalised label such as "HOLD:" becomes "Hold:". The
            // slash is caught here because next to a modifier it would pass for a one-character
            // key, turning "CMD / CTRL" into "Cmd+/+Ctrl".
            word = core.endsWithChar(':') && !hasLowerCaseLetter(core) ? sentence(core) : core;
        }
        else
        {
            const auto named = keyWord(core);
            // A single character is a key when it stands alone or beside a modifier, so "CMD S"
            // gives "Cmd+S".
            const bool nextToModifier = (t > 0 && isModifierName(withoutTrail(tokens[t - 1])))
                                        || (t + 1 < tokens.size() && isModifierName(withoutTrail(tokens[t + 1])));
            if (named.isNotEmpty())
            {
                word = named;
                isKey = true;
            }
            else if (isFunctionKey(core) || (core.length() == 1 && (tokens.size() == 1 || nextToModifier)))
            {
                word = core;
                isKey = true;
            }
            else
            {
                // Other capitalised words follow sentence case: "CLICK" opens as "Click" but
                // becomes "click" further on.
                word = result.isEmpty() ? sentence(core) : core.toLowerCase();
            }
        }

        juce::String separator;
        if (plus)
            separator = result.isNotEmpty() ? "+" : "";
        else if (result.isEmpty())
            separator = "";
        else
            separator = isKey && joining ? "+" : " ";
        result += separator + word + trail;
        // A trailing comma or semicolon breaks the chain: "SHIFT TAB" gives "Shift+Tab", but "ALT,
        // CTRL" gives "Alt, Ctrl".
        joining = isKey && trail.isEmpty();
        plus = false;
    }
    return result;
}

} // namespace tamrel::family::cards
