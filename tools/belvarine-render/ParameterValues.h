#pragma once

#include "engine/EngineSnapshot.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsn::render
{

// The 55 raw parameter values of one render, starting at the plug-in's defaults,
// and the snapshots the processor would build from them for every block.
class ParameterValues
{
public:
    ParameterValues();

    // "id=value". Returns a message when the id is unknown or the value is refused.
    std::optional<std::string> assign(std::string_view assignment);
    std::optional<std::string> set(std::string_view id, std::string_view text);

    // Raw value in parameter units; an unknown id reads 0.
    float raw(std::string_view id) const;
    bool wasSet(std::string_view id) const;

    // Engine 0 is A, 1 is B.
    EngineSnapshot engineSnapshot(int engine) const;
    // A new instance runs the newest DSP revision.
    GlobalSnapshot globalSnapshot(double bpm, bool monoInput) const;

    // Settings that will have no audible effect, worth a word to the user.
    std::vector<std::string> notes() const;

private:
    std::vector<float> values;
    std::vector<bool> given;
};

} // namespace tsn::render
