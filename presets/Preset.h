#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tamrel::presets
{

// One user preset in memory, in the order its file lists things.
struct Preset
{
    static constexpr std::size_t maxParams = 4096;
    static constexpr std::size_t maxExtras = 16;
    static constexpr std::size_t maxExtraBytes = 524288;

    std::string product;
    std::string name;
    std::vector<std::pair<std::string, float>> params; // normalised values
    std::vector<std::pair<std::string, std::string>> extras;

    bool operator==(const Preset&) const = default;
};

} // namespace tamrel::presets
