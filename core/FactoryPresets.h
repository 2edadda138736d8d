#pragma once

#include <utility>
#include <vector>

namespace tsn::presets
{

// One factory preset. It names only the parameters it moves away from their defaults:
// loading it first returns every other parameter to its default.
struct Preset
{
    const char* category;
    const char* name; // unique in the table
    // Parameter id and value in parameter units (ms, %, Hz, semitones, dB; a choice as
    // its index, a switch as 0 or 1), applied in this order.
    std::vector<std::pair<const char*, float>> values;
};

// The 44 factory presets behind host programs 1 to 44 (program p is entry p - 1), in
// contiguous category runs. Built once on first use; never changes.
const std::vector<Preset>& factory();

} // namespace tsn::presets
