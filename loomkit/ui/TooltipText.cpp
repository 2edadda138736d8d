/*
 * Turns tooltip text into title, body, detail and hint, then lays them out as one wrapped text.
 * partsOf reads marked card text directly and sends everything else to splitTip, which guesses the
 * parts from punctuation and line breaks. makeTooltipLayout passes each block through
 * keepTogether, which swaps in non-breaking characters so that wrapping respects units and word
 * pairs. fitTextWidth repeats that layout at different widths to find a narrow one with no extra
 * lines.
 */
#include "loomkit/ui/TooltipText.h"

#include <cmath>
#include <cwctype>
#include <string>

namespace loomkit::ui::detail
{
namespace
{

constexpr char32_t noBreakSpace = 0x00a0;
constexpr char32_t wordJoiner = 0x2060;

const juce::String& emDashSeparator()
{
    static const juce::String separator = juce::String::fromUTF8(" \xe2\x80\x94 ");
    return separator;
}

std::u32string toU32(const juce::String& text)
{
    std::u32string out;
    out.reserve(static_cast<size_t>(text.length()));
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        out.push_back(static_cast<char32_t>(p.getAndAdvance()));
    return out;
}

juce::String fromU32(const std::u32string& text)
{
    juce::String out;
    out.preallocateBytes(text.size() * 3);
    for (const auto c : text)
        out += juce::String::charToString(static_cast<juce::juce_wchar>(c));
    return out;
}

bool isAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

bool isWhite(char32_t c)
{
    return juce::CharacterFunctions::isWhitespace(static_cast<juce::juce_wchar>(c));
}

bool isLetter(char32_t c)
{
    return std::iswalpha(static_cast<wint_t>(c)) != 0;
}

bool isGlueUnit(const std::u32string& word)
{
    const auto text = fromU32(word);
    for (const auto* unit : glueUnits)
        if (text == unit)
            return true;
    return false;
}

// Only the space changes, so indices in s and out stay aligned. In "6 dB, then" the word after the
// digit is "dB,"; stripping the comma leaves a known unit, and the space before it becomes
// non-breaking.
std::u32string glueNumbersToUnits(const std::u32string& s)
{
    auto out = s;
    const auto n = s.size();
    for (size_t i = 1; i < n; ++i)
    {
        if (s[i] != U' ' || !isAsciiDigit(s[i - 1]))
            continue;
        auto end = i + 1;
        while (end < n && !isWhite(s[end]))
            ++end;
        auto word = s.substr(i + 1, end - i - 1);
        while (!word.empty() && std::u32string_view(U".,;:)").find(word.back()) != std::u32string_view::npos)
            word.pop_back();
        if (isGlueUnit(word))
            out[i] = noBreakSpace;
    }
    return out;
}

// The joiner after the hyphen forbids a break there, as in "low-cut". Letters are required on both
// sides, so "20-30" and a minus sign stay as they are.
std::u32string joinHyphenatedWords(const std::u32string& s)
{
    std::u32string out;
    out.reserve(s.size() + 8);
    for (size_t j = 0; j < s.size(); ++j)
    {
        out.push_back(s[j]);
        if (s[j] == U'-' && j >= 1 && j + 1 < s.size() && isLetter(s[j - 1]) && isLetter(s[j + 1]))
            out.push_back(wordJoiner);
    }
    return out;
}

// A line of four words or more keeps its last two together, so a line never
// ends in one lonely word.
std::u32string bindLastWords(const std::u32string& s)
{
    auto out = s;
    size_t lineStart = 0;
    while (lineStart <= out.size())
    {
        auto lineEnd = out.find(U'\n', lineStart);
        if (lineEnd == std::u32string::npos)
            lineEnd = out.size();
        int spaces = 0;
        size_t lastSpace = std::u32string::npos;
        for (auto i = lineStart; i < lineEnd; ++i)
            if (out[i] == U' ')
            {
                ++spaces;
                lastSpace = i;
            }
        // Three plain spaces mean four words. Spaces already made non-breaking do not count, so
        // "Boost by 6 dB" has two left and stays unchanged.
        if (spaces >= 3 && lastSpace - lineStart >= 1)
            out[lastSpace] = noBreakSpace;
        lineStart = lineEnd + 1;
    }
    return out;
}

int lineCount(const juce::String& text, float width, const TooltipStyle& style)
{
    return makeTooltipLayout(text, width, style).getNumLines();
}

} // namespace

TipParts splitTip(const juce::String& raw)
{
    TipParts parts;
    auto t = raw.trim();
    const int nl = t.indexOfChar('\n');

    int d = t.indexOf(emDashSeparator());
    if (d < 0)
    {
        // A hyphen only separates a name written in capitals.
        const int h = t.indexOf(" - ");
        // "LOW CUT - Removes rumble" splits at 7, while "Low cut - Removes rumble" does not. The
        // letter test is needed because a prefix of digits also equals its upper case.
        if (h >= 1)
        {
            const auto prefix = t.substring(0, h);
            if (prefix.isNotEmpty() && prefix == prefix.toUpperCase()
                && prefix.containsAnyOf("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
                d = h;
        }
    }

    // Both separators are three characters long, hence d + 3. One that comes after a line break or
    // beyond position 47 is ignored, and a short first line can still become the title.
    if (d >= 1 && d <= 47 && (nl < 0 || nl > d))
    {
        parts.title = t.substring(0, d).trim();
        t = t.substring(d + 3).trim();
    }
    else if (nl >= 1)
    {
        const auto first = t.substring(0, nl).trim();
        const auto rest = t.substring(nl + 1).trim();
        if (first.length() <= 40 && rest.isNotEmpty())
        {
            parts.title = first;
            t = rest;
        }
    }

    const int lineEnd = t.indexOfChar('\n');
    const auto p = (lineEnd < 0 ? t : t.substring(0, lineEnd)).trim();
    const auto remainder = lineEnd < 0 ? juce::String() : t.substring(lineEnd + 1).trim();

    // "Cuts lows. Use gently." gives the body "Cuts lows." and the detail "Use gently."; g + 1
    // keeps the full stop. Only the first line is split, and later lines are added to the body.
    const int g = p.indexOf(". ");
    if (g >= 1 && p.substring(g + 2).trim().isNotEmpty())
    {
        parts.body = p.substring(0, g + 1);
        parts.detail = p.substring(g + 2).trim();
    }
    else
    {
        parts.body = p;
    }

    if (remainder.isNotEmpty())
        parts.body += "\n" + remainder;

    // Text after a separator often starts in lower case but now opens its own block. Without a
    // title the body keeps the case it came with.
    if (parts.title.isNotEmpty())
        parts.body = capitaliseFirst(parts.body);
    parts.detail = capitaliseFirst(parts.detail);
    return parts;
}

TipParts partsOf(const juce::String& text)
{
    if (text[0] != cardTextStart)
        return splitTip(text);

    TipParts parts;
    juce::String* fields[] = { &parts.title, &parts.body, &parts.detail, &parts.hint };
    const auto rest = text.substring(1);
    if (rest.isEmpty())
        return parts;

    size_t field = 0;
    juce::String piece;
    // The terminating zero stores the last piece and must end the loop before p moves past it.
    // Fields not reached stay empty, and text after a fourth separator is dropped.
    for (auto p = rest.getCharPointer(); field < 4;)
    {
        const auto c = p.getAndAdvance();
        if (c == 0 || c == cardTextSeparator)
        {
            *fields[field++] = piece;
            piece.clear();
            if (c == 0)
                break;
        }
        else
        {
            piece += juce::String::charToString(c);
        }
    }
    return parts;
}

// partsOf restores the same four parts as long as none of them contains the separator character.
// Empty parts keep their separators, so positions do not shift.
juce::String cardTextOf(const TipParts& parts)
{
    const auto separator = juce::String::charToString(cardTextSeparator);
    return juce::String::charToString(cardTextStart) + parts.title + separator + parts.body + separator
           + parts.detail + separator + parts.hint;
}

juce::String capitaliseFirst(const juce::String& text)
{
    if (text.isEmpty())
        return text;
    const auto first = text[0];
    const auto upper = juce::CharacterFunctions::toUpperCase(first);
    if (upper == first)
        return text;
    return juce::String::charToString(upper) + text.substring(1);
}

juce::String keepTogether(const juce::String& text)
{
    // The order matters: bindLastWords counts plain spaces, so it must run after units and equals
    // signs have been glued. Counting earlier would treat "6 dB" as two words.
    auto s = glueNumbersToUnits(toU32(text));
    auto glued = fromU32(s).replace(" = ", juce::String::fromUTF8("\xc2\xa0=\xc2\xa0"));
    s = joinHyphenatedWords(toU32(glued));
    return fromU32(bindLastWords(s));
}

juce::TextLayout makeTooltipLayout(const juce::String& text, float width, const TooltipStyle& style)
{
    const auto parts = partsOf(text);

    juce::AttributedString attributed;
    attributed.setLineSpacing(2.0f);
    attributed.setJustification(juce::Justification::topLeft);
    attributed.setWordWrap(juce::AttributedString::byWord);
    attributed.setReadingDirection(juce::AttributedString::natural);

    bool anyBlock = false;
    const auto appendBlock = [&](const juce::String& block, const juce::Font& font, juce::Colour colour) {
        if (block.isEmpty())
            return;
        // The line break goes before a block rather than after it, so skipped empty blocks leave
        // no blank line and the card has none at its end.
        attributed.append((anyBlock ? "\n" : "") + keepTogether(block), font, colour);
        anyBlock = true;
    };

    if (parts.title.isNotEmpty())
    {
        const auto title = style.uppercaseTitle ? parts.title.toUpperCase() : parts.title;
        appendBlock(title, style.font(style.titleSize, style.boldTitle).withExtraKerningFactor(style.titleKerning),
                    style.titleColour);
    }
    appendBlock(parts.body, style.font(style.bodySize, false), style.bodyColour);
    appendBlock(parts.detail, style.font(style.detailSize, false), style.detailColour);
    appendBlock(parts.hint, style.font(style.detailSize, false), style.detailColour);

    juce::TextLayout layout;
    layout.createLayout(attributed, width);
    return layout;
}

float fitTextWidth(const juce::String& text, const TooltipStyle& style)
{
    const auto reference = makeTooltipLayout(text, referenceCardTextWidth, style);
    const int lines = reference.getNumLines();

    float best = referenceCardTextWidth;
    // Starts just above the widest line measured: 120.3 gives 122. If that still wraps into more
    // lines, the width grows by 2; if nothing below the reference width fits, best keeps the
    // reference width.
    for (auto w = std::ceil(reference.getWidth()) + 1.0f; w < referenceCardTextWidth; w += 2.0f)
    {
        if (lineCount(text, w, style) <= lines)
        {
            best = w;
            break;
        }
    }

    if (lines >= 2)
    {
        // Narrowing evens out the lines of a multi-line text. From 278 the lower bound is 125.1;
        // if that needs more lines, the first midpoint tried is 201. Throughout the search lo is
        // too narrow and best is known to fit, so best is valid whenever the loop stops.
        auto lo = std::max(0.45f * best, 40.0f);
        if (lineCount(text, lo, style) <= lines)
        {
            best = lo;
        }
        else
        {
            for (int round = 0; round < 9 && best - lo > 1.0f; ++round)
            {
                const auto mid = std::floor((best + lo) / 2.0f);
                if (lineCount(text, mid, style) > lines)
                    lo = mid;
                else
                    best = mid;
            }
        }
    }
    return best;
}

} // namespace loomkit::ui::detail
