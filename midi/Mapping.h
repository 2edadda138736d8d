#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <vector>

namespace tamrel::midi
{

// One hardware controller bound to one automatable parameter.
struct Mapping
{
    juce::String parameter;      // parameter id; never empty
    std::int32_t cc = 0;         // 0..119 except 6, 38 and 96..101; 0..31 when highResolution
    std::int32_t channel = 0;    // 0 = any channel, else 1..16
    float min = 0.0f;            // normalised value at the lowest controller value
    float max = 1.0f;            // at the highest; min above max runs the controller backwards
    bool highResolution = false; // 14-bit: cc carries the coarse half, cc + 32 the fine half
    bool toggle = false;         // each press flips the parameter between 0 and 1

    bool operator==(const Mapping&) const = default;
};

// More would make the pump's per-event walk unbounded in practice.
inline constexpr std::size_t maxMappings = 512;

// The "Controller" child of the parameter state, and its "Mapping" children.
namespace controller
{
inline const juce::Identifier type { "Controller" };
inline const juce::Identifier mappingType { "Mapping" };
inline const juce::Identifier version { "version" };
inline const juce::Identifier device { "device" };
inline const juce::Identifier parameter { "parameter" };
inline const juce::Identifier cc { "cc" };
inline const juce::Identifier channel { "channel" };
inline const juce::Identifier min { "min" };
inline const juce::Identifier max { "max" };
inline const juce::Identifier highResolution { "highResolution" };
inline const juce::Identifier toggle { "toggle" };
} // namespace controller

// Data entry, data increment/decrement, the (N)RPN selectors and the channel-mode
// messages: these steer the receiver rather than carry a position.
bool isReservedController(std::int32_t cc) noexcept;

// The rules every reader and writer applies to one mapping on its own.
bool fieldsValid(const Mapping& mapping) noexcept;

// A "Controller" tree of version 1. Every reader treats anything else as empty.
bool supported(const juce::ValueTree& tree);

// The "device" of a supported tree, else empty.
juce::String deviceOf(const juce::ValueTree& tree);

// A new version 1 "Controller" tree with one "Mapping" child per mapping, in order; no device.
juce::ValueTree serialise(const std::vector<Mapping>& mappings);

// The mappings of the tree that pass the field rules, in tree order: at most 512, and
// only the first for each parameter id.
std::vector<Mapping> deserialise(const juce::ValueTree& tree);

} // namespace tamrel::midi
