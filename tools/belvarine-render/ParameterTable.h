#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

// One host parameter as the processor declares it: raw values in parameter units.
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

// The processor's parameters in host order, read from the processor itself (ids,
// ranges, defaults, choice lists), with the parsing rules of the command line.
class ParameterTable
{
public:
    explicit ParameterTable(const juce::AudioProcessor& processor);

    const std::vector<ParameterSpec>& all() const noexcept { return specs; }
    // Index into all(), or -1 for an unknown id (ids are case-sensitive).
    int indexOf(std::string_view id) const;
    const ParameterSpec* find(std::string_view id) const;

    // Numbers within range (snapped to the interval), switches as 0/1, true/false
    // or on/off, choices by index or by name (case-insensitive).
    static ParsedValue parse(const ParameterSpec& spec, std::string_view text);

    // "1 to 4000 ms", "on/off, true/false or 1/0", "Studio, Tape, Bucket, Ghost (or an index 0 to 3)".
    static std::string describeValues(const ParameterSpec& spec);

    // The known id closest to a mistyped one, or empty when nothing is close.
    std::string suggest(std::string_view unknownId) const;

private:
    std::vector<ParameterSpec> specs;
};

} // namespace tsn::render
