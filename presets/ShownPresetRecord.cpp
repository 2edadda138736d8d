/*
 * Keeps the shown program index and user preset name behind a spin lock, and computes a
 * fingerprint of a parameter tree. showProgram and showRestored change the fields inside the lock
 * and raise their counter after leaving it, so a reader that sees a new count and then calls read
 * gets that change or a later one. The fingerprint joins the parameter text, walks it as code
 * points and folds them into a 64-bit hash.
 */
#include "presets/ShownPresetRecord.h"

#include <cstdint>
#include <string_view>

namespace tamrel::presets
{
namespace
{
constexpr char32_t replacement = 0xFFFD;

bool isContinuation(std::string_view text, std::size_t pos) noexcept
{
    return pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0u) == 0x80u;
}

// A lenient UTF-8 step: malformed input becomes U+FFFD and consumes as many bytes as
// were plausibly part of the broken sequence, so every byte string hashes the same way
// on every platform. Surrogates are taken as they are.
char32_t nextCodePoint(std::string_view text, std::size_t& pos) noexcept
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80u)
    {
        ++pos;
        return lead;
    }

    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0u) == 0xC0u)
    {
        length = 2;
        value = lead & 0x1Fu;
        smallest = 0x80;
    }
    else if ((lead & 0xF0u) == 0xE0u)
    {
        length = 3;
        value = lead & 0x0Fu;
        smallest = 0x800;
    }
    else if ((lead & 0xF0u) == 0xF0u)
    {
        // Lead bytes 0xF8 to 0xFF also land here; with three continuation bytes their value
        // exceeds 0x10FFFF, so they end as U+FFFD.
        length = 4;
        value = lead & 0x0Fu;
        smallest = 0x10000;
    }
    else
    {
        ++pos; // a continuation byte in lead position
        return replacement;
    }

    for (std::size_t i = 1; i < length; ++i)
    {
        if (!isContinuation(text, pos + i))
        {
            // The byte that broke the sequence is not consumed, since it may start the next
            // character: E2 82 41 gives U+FFFD, then "A".
            pos += i;
            return replacement;
        }
        value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3Fu);
    }

    pos += length;
    // Overlong forms fail here: C0 80 decodes to 0, below the two-byte minimum of 0x80.
    if (value < smallest || value > 0x10FFFF)
        return replacement;
    return value;
}

juce::String toHex(std::uint64_t value)
{
    if (value == 0)
        return "0";

    // Digits are filled in from the right and the last byte stays the terminator: 0x1f puts 'f' at
    // 15 and '1' at 14, where the string then starts.
    char digits[17] {};
    int start = 16;
    while (value != 0)
    {
        digits[--start] = "0123456789abcdef"[value & 0xFu];
        value >>= 4;
    }
    return juce::String(digits + start);
}
} // namespace

ShownPresetRecord::Shown ShownPresetRecord::read() const
{
    const juce::SpinLock::ScopedLockType held(lock);
    return { programIndex, userName };
}

void ShownPresetRecord::showProgram(int index)
{
    {
        const juce::SpinLock::ScopedLockType held(lock);
        programIndex = index;
        userName = {};
    }
    programCount.fetch_add(1);
}

void ShownPresetRecord::showRestored(int index, const juce::String& name)
{
    {
        const juce::SpinLock::ScopedLockType held(lock);
        programIndex = index;
        userName = name;
    }
    restoreCount.fetch_add(1);
}

void ShownPresetRecord::setUserName(const juce::String& name)
{
    // Neither counter moves, so code that only compares counters does not notice this change.
    const juce::SpinLock::ScopedLockType held(lock);
    userName = name;
}

void ShownPresetRecord::strip(juce::ValueTree& tree)
{
    for (const auto* property : { &programProperty, &userProperty, &checkProperty })
        if (tree.hasProperty(*property))
            tree.removeProperty(*property, nullptr);
}

juce::String ShownPresetRecord::fingerprint(const juce::ValueTree& tree)
{
    static const juce::Identifier paramType { "PARAM" };
    static const juce::Identifier idProperty { "id" };
    static const juce::Identifier valueProperty { "value" };

    juce::String text;
    for (const auto& child : tree)
    {
        if (child.getType() != paramType)
            continue;
        text << child.getProperty(idProperty).toString() << "=" << child.getProperty(valueProperty).toString() << ";";
    }

    const std::string_view bytes { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    std::uint64_t hash = 0;
    // Overflow wraps, keeping the low 64 bits. The text "AB" would give 65 * 101 + 66 = 6631,
    // written as "19e7".
    for (std::size_t pos = 0; pos < bytes.size();)
        hash = hash * 101u + nextCodePoint(bytes, pos);
    return toHex(hash);
}

} // namespace tamrel::presets
