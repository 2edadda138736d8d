#pragma once

#include "tools/belvarine-render/ParameterTable.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsn::render
{

// The parameter values given on the command line, checked against the processor's
// table and kept in parameter units until they are set on the processor.
class ParameterValues
{
public:
    struct Assignment
    {
        std::string id;
        float value = 0.0f;  // raw, in parameter units
    };

    // "id=value". Returns a message when the id is unknown or the value is refused.
    std::optional<std::string> assign(const ParameterTable& table, std::string_view assignment);
    std::optional<std::string> set(const ParameterTable& table, std::string_view id, std::string_view text);

    // The given value of an id; empty when it was not given.
    std::optional<float> value(std::string_view id) const;
    bool wasSet(std::string_view id) const { return value(id).has_value(); }

    // One entry per id, in the order the ids were first given; a repeated id keeps its last value.
    const std::vector<Assignment>& assignments() const noexcept { return given; }

    // Settings that will have no audible effect, worth a word to the user. `current`
    // reads a parameter's final raw value (after state, program and these values).
    std::vector<std::string> notes(const std::function<float(const std::string& id)>& current) const;

private:
    std::vector<Assignment> given;
};

} // namespace tsn::render
