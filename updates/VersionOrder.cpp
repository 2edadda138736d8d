#include "updates/VersionOrder.h"

#include <string>

namespace tamrel::updates
{

namespace
{

bool isNumber(const std::string& part)
{
    if (part.empty())
        return false;
    for (const char c : part)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int sign(int value) { return (value > 0) - (value < 0); }

// Decimal digit strings by value without converting them, so parts beyond any integer
// type still order correctly: fewer significant digits is smaller, then digit by digit.
int compareNumbers(const std::string& a, const std::string& b)
{
    const auto skipZeros = [](const std::string& s) { return std::min(s.find_first_not_of('0'), s.size()); };
    const auto ia = skipZeros(a), ib = skipZeros(b);
    const auto la = a.size() - ia, lb = b.size() - ib;
    if (la != lb)
        return la < lb ? -1 : 1;
    return sign(a.compare(ia, la, b, ib, lb));
}

std::vector<std::string> partsOf(const juce::String& version)
{
    std::vector<std::string> parts;
    for (const auto& part : juce::StringArray::fromTokens(version.trim(), ".", {}))
        parts.push_back(part.trim().toStdString());
    return parts;
}

} // namespace

int compareVersions(const juce::String& a, const juce::String& b)
{
    auto pa = partsOf(a), pb = partsOf(b);
    const auto n = std::max(pa.size(), pb.size());
    pa.resize(n, "0");
    pb.resize(n, "0");
    for (size_t i = 0; i < n; ++i)
    {
        // std::string compares as unsigned bytes, like memcmp.
        const int order = isNumber(pa[i]) && isNumber(pb[i]) ? compareNumbers(pa[i], pb[i]) : sign(pa[i].compare(pb[i]));
        if (order != 0)
            return order;
    }
    return 0;
}

} // namespace tamrel::updates
