/*
 * Converts a list of mappings to and from its stored tree and holds the field checks both
 * directions rely on. Writing puts down what it is given, while reading accepts only a supported
 * tree and drops entries that fail the checks, so callers get valid fields and one mapping per
 * parameter. Whether a parameter exists in the processor is left to the caller.
 */
#include "midi/Mapping.h"

#include <cmath>
#include <limits>

namespace tamrel::midi
{
namespace
{
// A stored double far outside the float range becomes an infinity (rejected later)
// rather than an undefined narrowing.
float narrow(double value) noexcept
{
    // A stored 1e39 is above this limit and becomes infinity, which isUnitValue then refuses, so
    // the mapping is dropped.
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

bool isUnitValue(float value) noexcept
{
    return std::isfinite(value) && value >= 0.0f && value <= 1.0f;
}
} // namespace

bool isReservedController(std::int32_t cc) noexcept
{
    // Unsigned, so a negative number counts as out of range.
    const auto number = static_cast<std::uint32_t>(cc);
    return number > 119 || number == 6 || number == 38 || (number >= 96 && number <= 101);
}

bool fieldsValid(const Mapping& mapping) noexcept
{
    if (mapping.parameter.isEmpty() || isReservedController(mapping.cc))
        return false;
    // The cast turns a negative channel into a huge number, so one test covers both ends; 0 stays
    // valid and means any channel.
    if (static_cast<std::uint32_t>(mapping.channel) > 16)
        return false;
    if (!isUnitValue(mapping.min) || !isUnitValue(mapping.max))
        return false;
    // The fine half arrives on cc + 32, so 31 is the last coarse number (paired with 63). A toggle
    // needs only a press, so it cannot be combined with two halves.
    if (mapping.highResolution && (mapping.cc > 31 || mapping.toggle))
        return false;
    return true;
}

bool supported(const juce::ValueTree& tree)
{
    // A tree without a version reads as 0 and is therefore unsupported.
    return tree.isValid() && tree.hasType(controller::type)
           && static_cast<int>(tree.getProperty(controller::version, 0)) == 1;
}

juce::String deviceOf(const juce::ValueTree& tree)
{
    return supported(tree) ? tree.getProperty(controller::device, juce::String()).toString() : juce::String();
}

juce::ValueTree serialise(const std::vector<Mapping>& mappings)
{
    juce::ValueTree tree(controller::type);
    tree.setProperty(controller::version, 1, nullptr);
    for (const auto& mapping : mappings)
    {
        juce::ValueTree child(controller::mappingType);
        child.setProperty(controller::parameter, mapping.parameter, nullptr);
        child.setProperty(controller::cc, mapping.cc, nullptr);
        child.setProperty(controller::channel, mapping.channel, nullptr);
        // Widening a float to a double is exact, so the limits read back unchanged.
        child.setProperty(controller::min, static_cast<double>(mapping.min), nullptr);
        child.setProperty(controller::max, static_cast<double>(mapping.max), nullptr);
        child.setProperty(controller::highResolution, mapping.highResolution, nullptr);
        child.setProperty(controller::toggle, mapping.toggle, nullptr);
        tree.appendChild(child, nullptr);
    }
    return tree;
}

std::vector<Mapping> deserialise(const juce::ValueTree& tree)
{
    std::vector<Mapping> result;
    if (!supported(tree))
        return result;

    for (const auto& child : tree)
    {
        if (!child.hasType(controller::mappingType))
            continue;
        // Counts accepted mappings, so invalid and duplicate entries do not use up places.
        if (result.size() >= maxMappings)
            continue; // the rest is never read

        Mapping mapping;
        mapping.parameter = child.getProperty(controller::parameter, juce::String()).toString();
        // A missing controller number becomes -1, which fieldsValid refuses; the other numbers and
        // flags default to usable values.
        mapping.cc = static_cast<int>(child.getProperty(controller::cc, -1));
        mapping.channel = static_cast<int>(child.getProperty(controller::channel, 0));
        mapping.min = narrow(static_cast<double>(child.getProperty(controller::min, 0.0)));
        mapping.max = narrow(static_cast<double>(child.getProperty(controller::max, 1.0)));
        mapping.highResolution = static_cast<bool>(child.getProperty(controller::highResolution, false));
        mapping.toggle = static_cast<bool>(child.getProperty(controller::toggle, false));

        if (!fieldsValid(mapping))
            continue;

        bool taken = false;
        // The first valid entry wins. An invalid one was skipped above, so it does not block a
        // later entry for the same parameter.
        for (const auto& earlier : result)
            taken = taken || earlier.parameter == mapping.parameter;
        if (!taken)
            result.push_back(std::move(mapping));
    }
    return result;
}

} // namespace tamrel::midi
