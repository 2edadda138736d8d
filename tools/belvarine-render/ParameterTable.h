#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tsn::render
{

enum class ParameterKind
{
    Float,
    Bool,
    Choice
};

// One host parameter as the plug-in declares it: raw values in parameter units.
struct ParameterSpec
{
    std::string id;
    ParameterKind kind = ParameterKind::Float;
    float min = 0.0f;
    float max = 1.0f;
    float interval = 0.0f;  // 0: continuous
    float defaultValue = 0.0f;
    std::vector<std::string> choices;
    std::string unit;       // shown in messages only
};

// Result of turning a command-line text into a raw parameter value.
struct ParsedValue
{
    bool ok = false;
    float value = 0.0f;
    std::string error;
};

// The plug-in's 55 parameters in creation order (engine A, engine B, globals),
// with the parsing rules of the command line.
class ParameterTable
{
public:
    static constexpr int count = 55;

    static const std::vector<ParameterSpec>& all();
    // Index into all(), or -1 for an unknown id (ids are case-sensitive).
    static int indexOf(std::string_view id);
    static const ParameterSpec* find(std::string_view id);

    // Numbers within range (snapped to the interval), switches as 0/1, true/false
    // or on/off, choices by index or by name (case-insensitive).
    static ParsedValue parse(const ParameterSpec& spec, std::string_view text);

    // "1 to 4000 ms", "on/off", "Studio, Tape, Bucket, Ghost (or 0 to 3)".
    static std::string describeValues(const ParameterSpec& spec);

    // The known id closest to a mistyped one, or empty when nothing is close.
    static std::string suggest(std::string_view unknownId);
};

} // namespace tsn::render
