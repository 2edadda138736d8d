#include "tools/belvarine-render/ParameterValues.h"

#include "tools/belvarine-render/ParameterTable.h"

#include <cmath>

namespace tsn::render
{
namespace
{
bool isOn(float v) { return v > 0.5f; }
int rounded(float v) { return static_cast<int>(std::lround(v)); }  // halves away from zero
} // namespace

ParameterValues::ParameterValues()
{
    for (const auto& p : ParameterTable::all())
        values.push_back(p.defaultValue);
    given.assign(values.size(), false);
}

std::optional<std::string> ParameterValues::assign(std::string_view assignment)
{
    const auto eq = assignment.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return "--set expects id=value (for example a_time=250), got '" + std::string(assignment) + "'";
    return set(assignment.substr(0, eq), assignment.substr(eq + 1));
}

std::optional<std::string> ParameterValues::set(std::string_view id, std::string_view text)
{
    const int index = ParameterTable::indexOf(id);
    if (index < 0)
    {
        std::string message = "unknown parameter '" + std::string(id) + "'";
        const std::string guess = ParameterTable::suggest(id);
        if (!guess.empty())
            message += " (did you mean " + guess + "?)";
        return message + "; --help lists the parameters";
    }

    const auto& spec = ParameterTable::all()[static_cast<std::size_t>(index)];
    const ParsedValue parsed = ParameterTable::parse(spec, text);
    if (!parsed.ok)
        return parsed.error;

    values[static_cast<std::size_t>(index)] = parsed.value;
    given[static_cast<std::size_t>(index)] = true;
    return std::nullopt;
}

float ParameterValues::raw(std::string_view id) const
{
    const int index = ParameterTable::indexOf(id);
    return index < 0 ? 0.0f : values[static_cast<std::size_t>(index)];
}

bool ParameterValues::wasSet(std::string_view id) const
{
    const int index = ParameterTable::indexOf(id);
    return index >= 0 && given[static_cast<std::size_t>(index)];
}

EngineSnapshot ParameterValues::engineSnapshot(int engine) const
{
    const std::string prefix = engine == 0 ? "a_" : "b_";
    const auto read = [&](const char* suffix) { return raw(prefix + suffix); };

    EngineSnapshot s;
    s.on = isOn(read("on"));
    s.sync = isOn(read("sync"));
    s.time = read("time");
    s.division = rounded(read("division"));
    s.timeMode = rounded(read("timeMode"));
    s.feedback = read("feedback") * 0.01f;
    s.character = rounded(read("character"));
    s.age = read("age") * 0.01f;
    s.noise = isOn(read("noise"));
    s.filterType = rounded(read("filterType"));
    s.filterFreq = read("filterFreq");
    s.filterRes = read("filterRes") * 0.01f;
    s.drive = read("drive") * 0.01f;
    s.diffuse = read("diffuse") * 0.01f;
    s.pitch = read("pitch");
    s.pitchMode = rounded(read("pitchMode"));
    s.depth = read("depth") * 0.01f;
    s.pan = read("pan") * 0.01f;
    s.width = read("width") * 0.01f;
    s.level = read("level");
    s.reverse = isOn(read("reverse"));
    return s;
}

GlobalSnapshot ParameterValues::globalSnapshot(double bpm, bool monoInput) const
{
    GlobalSnapshot g;
    g.routing = rounded(raw("routing"));
    g.swing = raw("swing");
    g.nudge = raw("nudge");
    g.duckAmount = raw("duckAmount") * 0.01f;
    g.duckAttack = raw("duckAttack");
    g.duckRelease = raw("duckRelease");
    g.freeze = isOn(raw("freeze"));
    g.mix = raw("mix") * 0.01f;
    g.killDry = isOn(raw("killDry"));
    g.outTrim = raw("outTrim");
    g.globalWidth = raw("globalWidth") * 0.01f;
    g.bypass = isOn(raw("bypass"));
    g.bpm = bpm;
    g.revAtLeast1 = true;
    g.revAtLeast2 = true;
    g.monoInput = monoInput;
    return g;
}

std::vector<std::string> ParameterValues::notes() const
{
    std::vector<std::string> out;
    for (const char* prefix : { "a_", "b_" })
    {
        const std::string p = prefix;
        const bool sync = isOn(raw(p + "sync"));
        if (sync && wasSet(p + "time") && !wasSet(p + "sync"))
            out.push_back(p + "sync is on, so " + p + "time has no effect (add --set " + p + "sync=off)");
        if (!sync && wasSet(p + "division"))
            out.push_back(p + "sync is off, so " + p + "division has no effect");
    }
    return out;
}

} // namespace tsn::render
