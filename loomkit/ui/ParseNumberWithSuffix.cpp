#include "loomkit/ui/ParseNumberWithSuffix.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace loomkit::ui
{

namespace
{

constexpr double largestFloat = 3.4028234663852886e38;

// The "C" locale, made once: strtod on its own follows the process locale,
// which a host may set to one with a decimal comma.
locale_t numericCLocale()
{
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

std::optional<float> parseNumberWithSuffix(const juce::String& text, const juce::String& suffix)
{
    auto t = text.trim();
    if (suffix.isNotEmpty() && t.endsWithIgnoreCase(suffix))
        t = t.dropLastCharacters(suffix.length()).trimEnd();
    if (t.isEmpty())
        return std::nullopt;

    const std::string s = t.toStdString();
    const char* const begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    const auto c = numericCLocale();
    const double parsed = c != static_cast<locale_t>(nullptr) ? strtod_l(begin, &end, c) : std::strtod(begin, &end);
    if (end == begin || end != begin + s.size() || errno == ERANGE || !std::isfinite(parsed)
        || std::abs(parsed) > largestFloat)
        return std::nullopt;
    return static_cast<float>(parsed);
}

} // namespace loomkit::ui
