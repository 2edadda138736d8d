/*
 * Turns a Preset into checksummed text and back. serialize validates as it writes a version line,
 * product, name, counted parameters, counted extras and an end line whose checksum covers all the
 * text before it. parsePreset reads them in the same order, leaving the first three to
 * parseHeaderLines, and one read position is handed from line to line. Both build a local result
 * and hand it over only on success, so a failed call leaves the output empty, not half filled. The
 * two directions share validators and mirror each other's layout, so a change to one needs the
 * other changed too.
 */
#include "presets/PresetFormat.h"

#include "presets/Checksum.h"
#include "presets/PresetNames.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace tamrel::presets
{
namespace
{

constexpr std::string_view magicPrefix = "TAMREL-PRESET ";
constexpr std::string_view notAPreset = "This is not a Tamrel preset.";
constexpr std::string_view damagedFile = "The preset file is damaged.";
constexpr char hexDigits[] = "0123456789abcdef";

// The text so far may not grow past this, so that with its 21-byte end line a written
// file always stays inside what the reader accepts.
constexpr std::size_t maxTextBeforeEnd = 1048544;

Result damaged() { return Result::failure(Result::damaged, damagedFile); }

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isLowerHexDigit(char c) noexcept { return isDigit(c) || (c >= 'a' && c <= 'f'); }

// Expects a character that isLowerHexDigit has accepted; anything else gives a meaningless number.
int lowerHexValue(char c) noexcept { return isDigit(c) ? c - '0' : c - 'a' + 10; }

bool isAsciiAlnum(char c) noexcept
{
    return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// All decimal digits, at most six of them (so the value fits any int).
bool parseDecimal(std::string_view digits, std::uint32_t& value) noexcept
{
    if (digits.empty() || digits.size() > 6)
        return false;
    value = 0;
    for (const char c : digits)
    {
        if (! isDigit(c))
            return false;
        // "42" gives 4, then 4 * 10 + 2 = 42. Leading zeros pass, so "007" is 7.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return true;
}

template <typename Unsigned>
bool parseLowerHex(std::string_view digits, Unsigned& value) noexcept
{
    // Demands the full width: 2 digits for a byte, 8 for a float's bits, 16 for the checksum.
    // appendLowerHex keeps leading zeros to match.
    if (digits.size() != sizeof(Unsigned) * 2)
        return false;
    value = 0;
    for (const char c : digits)
    {
        if (! isLowerHexDigit(c))
            return false;
        value = static_cast<Unsigned>((value << 4) | static_cast<Unsigned>(lowerHexValue(c)));
    }
    return true;
}

template <typename Unsigned>
void appendLowerHex(std::string& text, Unsigned value)
{
    // Starts at the top four bits: for 32 bits shift runs 28, 24 and so on down to 0, and the
    // value 1 comes out as "00000001".
    for (int shift = static_cast<int>(sizeof(Unsigned)) * 8 - 4; shift >= 0; shift -= 4)
        text += hexDigits[(value >> shift) & 0xFu];
}

bool startsWith(std::string_view text, std::string_view prefix) noexcept
{
    return text.substr(0, prefix.size()) == prefix;
}

// "params N" or "extras N": the line is 8 to 13 bytes, so N has 1 to 6 digits.
bool parseCountLine(std::string_view bytes, std::size_t& pos, std::string_view prefix,
                    std::size_t limit, std::size_t& count) noexcept
{
    std::string_view line;
    if (! detail::nextLine(bytes, pos, line) || line.size() < 8 || line.size() > 13 || ! startsWith(line, prefix))
        return false;
    std::uint32_t value = 0;
    // The limit is applied before the count is handed back, so a damaged count cannot make
    // parsePreset reserve a huge amount.
    if (! parseDecimal(line.substr(prefix.size()), value) || value > limit)
        return false;
    count = value;
    return true;
}

// "p ID VALUE" or "x KEY VALUE": splits at the first space after the two-byte prefix.
bool splitKeyedLine(std::string_view line, char tag, std::string_view& key, std::string_view& rest) noexcept
{
    if (line.size() < 2 || line[0] != tag || line[1] != ' ')
        return false;
    const auto body = line.substr(2);
    const auto space = body.find(' ');
    if (space == std::string_view::npos)
        return false;
    key = body.substr(0, space);
    // Only the first space splits, so an extra's value may hold spaces: "x note a b" gives "note"
    // and "a b". An empty value leaves rest empty.
    rest = body.substr(space + 1);
    return true;
}

} // namespace

Result serialize(const Preset& preset, std::string& text)
{
    text.clear();

    if (! detail::isValidProduct(preset.product))
        return Result::failure(Result::damaged, "Bad product code.");

    std::string trimmed;
    if (auto nameResult = validateName(preset.name, trimmed); nameResult.failed())
        return nameResult;
    // parseHeaderLines refuses a name that is not already trimmed, so it is stopped here before it
    // can reach a file.
    if (trimmed != preset.name)
        return Result::failure(Result::badName, "The name must be trimmed before saving.");

    if (preset.params.size() > Preset::maxParams || preset.extras.size() > Preset::maxExtras)
        return Result::failure(Result::tooLarge, "Too many settings to save.");

    std::string out;
    // An estimate: 32 bytes a parameter fits a 20-byte id (2 + 20 + 1 + 8 + 1), and the string
    // grows when more is needed.
    out.reserve(64 + preset.name.size() + preset.params.size() * 32);
    out += magicPrefix;
    out += std::to_string(presetFormatVersion);
    out += "\nproduct ";
    out += preset.product;
    out += "\nname ";
    out += preset.name;
    out += "\nparams ";
    out += std::to_string(preset.params.size());
    out += '\n';

    for (const auto& [id, value] : preset.params)
    {
        if (! detail::isValidParameterId(id) || ! std::isfinite(value))
            return Result::failure(Result::damaged, "A parameter could not be saved: " + id);
        out += "p ";
        out += id;
        out += ' ';
        // The float's exact bits are written, so no rounding or locale comes in: 0.5 is
        // "3f000000".
        appendLowerHex(out, std::bit_cast<std::uint32_t>(value));
        out += '\n';
    }

    out += "extras ";
    out += std::to_string(preset.extras.size());
    out += '\n';

    for (const auto& [key, value] : preset.extras)
    {
        if (! detail::isValidExtraKey(key) || value.size() > Preset::maxExtraBytes)
            return Result::failure(Result::tooLarge, "An extra could not be saved: " + key);
        out += "x ";
        out += key;
        out += ' ';
        out += detail::escapeText(value);
        out += '\n';
    }

    // Measured after escaping, which can turn one byte into four: 524288 control bytes pass the
    // check on the value but take 2097152 bytes here.
    if (out.size() > maxTextBeforeEnd)
        return Result::failure(Result::tooLarge, "The preset is too large to save.");

    // Taken before "end " is added, since parsePreset sums just the bytes in front of the end
    // line.
    const auto sum = detail::checksum(out);
    out += "end ";
    appendLowerHex(out, sum);
    out += '\n';

    text = std::move(out);
    return Result::success();
}

namespace detail
{

bool nextLine(std::string_view bytes, std::size_t& pos, std::string_view& line) noexcept
{
    if (pos >= bytes.size())
        return false;
    const auto feed = bytes.find('\n', pos);
    // The line feed is required, so a last line cut short does not count as a line, and pos then
    // stays put.
    if (feed == std::string_view::npos)
        return false;
    line = bytes.substr(pos, feed - pos);
    pos = feed + 1;
    return true;
}

bool isValidProduct(std::string_view product) noexcept
{
    if (product.empty() || product.size() > 16)
        return false;
    for (const char c : product)
        if (! isAsciiAlnum(c) && c != '_' && c != '-')
            return false;
    return true;
}

bool isValidParameterId(std::string_view id) noexcept
{
    if (id.empty() || id.size() > 128)
        return false;
    // Space is left out because splitKeyedLine ends the id at the first one.
    for (const char c : id)
        if (c < 0x21 || c > 0x7E)
            return false;
    return true;
}

bool isValidExtraKey(std::string_view key) noexcept
{
    if (key.empty() || key.size() > 64)
        return false;
    for (const char c : key)
        if (! isAsciiAlnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

// Keeps a value on one line: a raw newline would end it, and parsePreset refuses raw NUL and
// carriage return. A tab becomes "\x09", while bytes from 0x80 up pass unchanged. Backslashes are
// doubled so that unescapeText can tell them from escapes.
std::string escapeText(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (byte < 0x20 || byte == 0x7F)
        {
            out += "\\x";
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0xFu];
        }
        else
            out += c;
    }
    return out;
}

bool unescapeText(std::string_view escaped, std::string& value)
{
    value.clear();
    for (std::size_t i = 0; i < escaped.size(); ++i)
    {
        // Checked before each addition, so exactly maxExtraBytes is accepted and one byte more
        // fails.
        if (value.size() >= Preset::maxExtraBytes)
            return false;

        const char c = escaped[i];
        if (c != '\\')
        {
            value += c;
            continue;
        }
        if (++i >= escaped.size())
            return false;
        switch (escaped[i])
        {
            case '\\': value += '\\'; break;
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 'x':
            {
                std::uint8_t byte = 0;
                // i stands on the x here: for "\x1b" it is 1, and 4 - 1 - 1 = 2 digits remain.
                // Adding 2 then puts i on the last digit, and the loop steps past it.
                if (escaped.size() - i - 1 < 2 || ! parseLowerHex(escaped.substr(i + 1, 2), byte))
                    return false;
                value += static_cast<char>(byte);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

Result parseHeaderLines(std::string_view bytes, std::size_t& pos, std::string& product, std::string& name)
{
    // Reads with a copy of the position; pos, product and name change only when all three lines
    // are good.
    std::size_t at = pos;
    std::string_view line;

    std::uint32_t version = 0;
    if (! nextLine(bytes, at, line) || line.size() < 15 || line.size() > 20 || ! startsWith(line, magicPrefix)
        || ! parseDecimal(line.substr(magicPrefix.size()), version) || version < 1)
        return Result::failure(Result::damaged, notAPreset);

    // Told apart before the other lines are read, as a later version may lay them out differently.
    if (version > static_cast<std::uint32_t>(presetFormatVersion))
        return Result::failure(Result::newerVersion, "This preset was saved by a newer version of the plugin.");

    constexpr std::string_view productPrefix = "product ";
    if (! nextLine(bytes, at, line) || ! startsWith(line, productPrefix)
        || ! isValidProduct(line.substr(productPrefix.size())))
        return damaged();
    const auto productRead = line.substr(productPrefix.size());

    constexpr std::string_view namePrefix = "name ";
    if (! nextLine(bytes, at, line) || ! startsWith(line, namePrefix))
        return damaged();
    const std::string nameRead(line.substr(namePrefix.size()));
    std::string trimmed;
    if (validateName(nameRead, trimmed).failed() || trimmed != nameRead)
        return damaged();

    product.assign(productRead);
    name = nameRead;
    pos = at;
    return Result::success();
}

Result parsePreset(std::string_view bytes, std::string_view product, Preset& out)
{
    out = Preset {};

    if (bytes.size() > maxPresetFileBytes)
        return Result::failure(Result::tooLarge, "That file is too large to be a preset.");

    // serialize writes neither byte raw, so a file whose line ends were turned into CR LF is
    // refused.
    if (bytes.find('\0') != std::string_view::npos || bytes.find('\r') != std::string_view::npos)
        return damaged();

    Preset parsed;
    std::size_t pos = 0;
    if (auto header = parseHeaderLines(bytes, pos, parsed.product, parsed.name); header.failed())
        return header;

    // Checked before the settings, so another plugin's file gets its own message even when the
    // rest is damaged.
    if (parsed.product != product)
        return Result::failure(Result::otherProduct, "This preset belongs to a different plugin.");

    std::size_t count = 0;
    if (! parseCountLine(bytes, pos, "params ", Preset::maxParams, count))
        return damaged();

    // A hash set keeps the repeat check linear even for 4096 long, similar ids.
    std::unordered_set<std::string_view> seen;
    seen.reserve(count);
    parsed.params.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        std::string_view line, id, digits;
        std::uint32_t bits = 0;
        if (! nextLine(bytes, pos, line) || ! splitKeyedLine(line, 'p', id, digits) || ! isValidParameterId(id)
            || ! parseLowerHex(digits, bits))
            return damaged();
        const auto value = std::bit_cast<float>(bits);
        // Bits such as 7f800000 (infinity) are refused, and insert reports false for an id already
        // seen.
        if (! std::isfinite(value) || ! seen.insert(id).second)
            return damaged();
        parsed.params.emplace_back(std::string(id), value);
    }

    if (! parseCountLine(bytes, pos, "extras ", Preset::maxExtras, count))
        return damaged();

    // Ids and keys are checked apart, so an extra may share a parameter's id.
    seen.clear();
    for (std::size_t i = 0; i < count; ++i)
    {
        std::string_view line, key, escaped;
        std::string value;
        if (! nextLine(bytes, pos, line) || ! splitKeyedLine(line, 'x', key, escaped) || ! isValidExtraKey(key)
            || ! unescapeText(escaped, value) || ! seen.insert(key).second)
            return damaged();
        parsed.extras.emplace_back(std::string(key), std::move(value));
    }

    const auto endStart = pos;
    std::string_view line;
    std::uint64_t sum = 0;
    // "end " and 16 digits make 20 bytes. pos must then equal the size, so nothing may follow the
    // end line, and the sum is taken up to endStart, as serialize did.
    if (! nextLine(bytes, pos, line) || line.size() != 20 || ! startsWith(line, "end ")
        || ! parseLowerHex(line.substr(4), sum) || pos != bytes.size()
        || sum != checksum(bytes.substr(0, endStart)))
        return damaged();

    out = std::move(parsed);
    return Result::success();
}

} // namespace detail
} // namespace tamrel::presets
