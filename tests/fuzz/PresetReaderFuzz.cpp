// Feeds arbitrary bytes to the preset reader and checks what must hold for any input:
// no crash, a known result code with its message, nothing handed out on failure, and
// a preset that was read writes back to a file that reads to the same preset.

#include "presets/Checksum.h"
#include "presets/PresetFormat.h"
#include "presets/PresetNames.h"
#include "presets/Utf8.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace tamrel::presets;

namespace
{

// Aborts so that the fuzzer records the input as a crash. Unlike assert, it also works in builds
// that define NDEBUG.
void require(bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf(stderr, "preset fuzz: %s\n", what);
        std::abort();
    }
}

// Compares the values by their bits: a NaN equals itself here, while 0.0 and -0.0 differ. The
// order of the parameters counts too.
bool sameBits(const Preset& a, const Preset& b)
{
    if (a.product != b.product || a.name != b.name || a.extras != b.extras || a.params.size() != b.params.size())
        return false;
    for (std::size_t i = 0; i < a.params.size(); ++i)
        if (a.params[i].first != b.params[i].first
            || std::bit_cast<std::uint32_t>(a.params[i].second) != std::bit_cast<std::uint32_t>(b.params[i].second))
            return false;
    return true;
}

void checkRead(std::string_view bytes)
{
    Preset preset;
    // Gives a failed read something to clear, so the check below catches a reader that leaves the
    // caller's old data in place.
    preset.name = "stale";
    const auto result = detail::parsePreset(bytes, "Zd4k", preset);

    const int code = result.code;
    require(code == 0 || code == 7 || code == 8 || code == 9 || code == 10, "unexpected result code");
    require(result.message.empty() == (code == 0), "message does not match the code");
    if (result.failed())
    {
        require(preset == Preset {}, "a failed read handed out data");
        return;
    }

    std::size_t pos = 0;
    std::string product, name;
    // Only the first 4096 bytes are passed on, so any file that loads must have its product and
    // name within them. Shorter input is passed whole.
    require(detail::parseHeaderLines(bytes.substr(0, 4096), pos, product, name).succeeded(),
            "a readable file did not list");
    require(product == preset.product && name == preset.name, "listing and load disagree");

    std::string text;
    // The written text is compared with a second writing and not with the input, so accepted input
    // need not be in the exact form the writer uses.
    require(serialize(preset, text).succeeded(), "a read preset could not be written");
    Preset again;
    require(detail::parsePreset(text, "Zd4k", again).succeeded(), "a written preset could not be read");
    require(sameBits(preset, again), "write and read changed the preset");
    std::string twice;
    require(serialize(again, twice).succeeded() && twice == text, "writing is not stable");
}

// The checksum stops mutated files long before the end; give them the right one so that
// the success path and the write-back get fuzzed too.
std::optional<std::string> resealed(std::string_view bytes)
{
    // The last line is "end ", 16 hex digits and a newline: 4 + 16 + 1 = 21 bytes. The test also
    // keeps size() - 2 below from wrapping round.
    if (bytes.size() < 21 || bytes.back() != '\n')
        return std::nullopt;
    // Starts before the final newline to find the one that ends the previous line. With none, the
    // last line is also the first and starts at 0.
    const auto lineStart = bytes.rfind('\n', bytes.size() - 2);
    const auto start = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    if (bytes.substr(start, 4) != "end ")
        return std::nullopt;
    char line[32];
    // The checksum covers everything before the last line, and the zero padding keeps it at 16
    // digits whatever its value.
    std::snprintf(line, sizeof line, "end %016llx\n",
                  static_cast<unsigned long long>(detail::checksum(bytes.substr(0, start))));
    return std::string(bytes.substr(0, start)) + line;
}

void checkName(std::string_view firstLine)
{
    const std::string name(firstLine);
    std::string trimmed;
    if (validateName(name, trimmed).succeeded())
    {
        std::string twice;
        require(validateName(trimmed, twice).succeeded() && twice == trimmed, "trimming is not stable");
    }
    else
    {
        require(trimmed.empty(), "a refused name was handed out");
    }

    // A stem must come out for refused names as well, so these checks run for every input.
    const auto stem = fileStemFor(name);
    require(! stem.empty() && stem.size() <= 96, "stem length");
    require(stem.front() != '.' && stem.back() != ' ' && stem.back() != '.', "stem ends");
    // The length is given because the list ends in a zero character, which would otherwise end the
    // string at nine.
    require(stem.find_first_of(std::string_view("/\\:*?\"<>|\0", 10)) == std::string::npos, "stem character");
    require(detail::isValidUtf8(stem), "stem is not valid text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    checkRead(bytes);
    // Both forms are read: the raw bytes mostly exercise refusal, the resealed ones get past the
    // checksum.
    if (const auto sealed = resealed(bytes))
        checkRead(*sealed);

    std::string unescaped;
    if (detail::unescapeText(bytes, unescaped))
    {
        std::string back;
        // Starts from the unescaped text, so the input may spell an escape differently from the
        // way escapeText writes it.
        require(detail::unescapeText(detail::escapeText(unescaped), back) && back == unescaped, "escaping");
    }

    // Without a newline, find gives npos and the whole input is taken as the name.
    checkName(bytes.substr(0, bytes.find('\n')));
    return 0;
}
