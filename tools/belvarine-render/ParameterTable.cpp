#include "tools/belvarine-render/ParameterTable.h"

#include "engine/Divisions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace tsn::render
{
namespace
{
std::string lower(std::string_view text)
{
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Lower case without the separators people leave out ("pingpong", "midside").
std::string squashed(std::string_view text)
{
    std::string s;
    for (unsigned char c : text)
        if (c != '-' && c != '/' && c != '_' && c != ' ')
            s += static_cast<char>(std::tolower(c));
    return s;
}

std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

bool parseDouble(std::string_view text, double& out)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out, std::chars_format::general);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(out);
}

bool parseIndex(std::string_view text, int& out)
{
    if (text.empty())
        return false;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

ParameterSpec floatParam(std::string id, float min, float max, float defaultValue, std::string unit,
                         float interval = 0.0f)
{
    ParameterSpec p;
    p.id = std::move(id);
    p.kind = ParameterKind::Float;
    p.min = min;
    p.max = max;
    p.interval = interval;
    p.defaultValue = defaultValue;
    p.unit = std::move(unit);
    return p;
}

ParameterSpec boolParam(std::string id, bool defaultOn)
{
    ParameterSpec p;
    p.id = std::move(id);
    p.kind = ParameterKind::Bool;
    p.max = 1.0f;
    p.defaultValue = defaultOn ? 1.0f : 0.0f;
    return p;
}

ParameterSpec choiceParam(std::string id, std::vector<std::string> choices, int defaultIndex)
{
    ParameterSpec p;
    p.id = std::move(id);
    p.kind = ParameterKind::Choice;
    p.max = static_cast<float>(choices.size() - 1);
    p.interval = 1.0f;
    p.defaultValue = static_cast<float>(defaultIndex);
    p.choices = std::move(choices);
    return p;
}

std::vector<ParameterSpec> buildTable()
{
    std::vector<std::string> divisionLabels;
    for (const auto& d : tsn::divisions())
        divisionLabels.push_back(d.label);

    const std::vector<std::string> timeModes { "Repitch", "Fade" };
    const std::vector<std::string> characters { "Studio", "Tape", "Bucket", "Ghost" };
    const std::vector<std::string> filterTypes { "Off", "LP", "HP", "BP" };
    const std::vector<std::string> pitchModes { "Quartz", "Slide" };

    // The two engines share ranges and differ only in some defaults.
    struct EngineDefaults
    {
        const char* prefix;
        float time;
        int division;
        float feedback;
        int character;
        float age, drive, diffuse, depth, level;
    };
    const EngineDefaults engines[] = {
        { "a_", 500.0f, 13, 38.0f, 1, 30.0f, 12.0f, 8.0f, 25.0f, 0.0f },
        { "b_", 375.0f, 11, 25.0f, 2, 35.0f, 8.0f, 0.0f, -15.0f, -3.0f },
    };

    std::vector<ParameterSpec> t;
    t.reserve(ParameterTable::count);
    for (const auto& e : engines)
    {
        const std::string p = e.prefix;
        t.push_back(boolParam(p + "on", true));
        t.push_back(boolParam(p + "sync", true));
        t.push_back(floatParam(p + "time", 1.0f, 4000.0f, e.time, "ms"));
        t.push_back(choiceParam(p + "division", divisionLabels, e.division));
        t.push_back(choiceParam(p + "timeMode", timeModes, 0));
        t.push_back(floatParam(p + "feedback", 0.0f, 120.0f, e.feedback, "%"));
        t.push_back(choiceParam(p + "character", characters, e.character));
        t.push_back(floatParam(p + "age", 0.0f, 100.0f, e.age, "%"));
        t.push_back(boolParam(p + "noise", true));
        t.push_back(choiceParam(p + "filterType", filterTypes, 0));
        t.push_back(floatParam(p + "filterFreq", 20.0f, 20000.0f, 2000.0f, "Hz"));
        t.push_back(floatParam(p + "filterRes", 0.0f, 100.0f, 15.0f, "%"));
        t.push_back(floatParam(p + "drive", 0.0f, 100.0f, e.drive, "%"));
        t.push_back(floatParam(p + "diffuse", 0.0f, 100.0f, e.diffuse, "%"));
        t.push_back(floatParam(p + "pitch", -24.0f, 24.0f, 0.0f, "semitones", 0.01f));
        t.push_back(choiceParam(p + "pitchMode", pitchModes, 0));
        t.push_back(floatParam(p + "depth", -100.0f, 100.0f, e.depth, "%"));
        t.push_back(floatParam(p + "pan", -100.0f, 100.0f, 0.0f, "%"));
        t.push_back(floatParam(p + "width", 0.0f, 200.0f, 100.0f, "%"));
        t.push_back(floatParam(p + "level", -60.0f, 6.0f, e.level, "dB"));
        t.push_back(boolParam(p + "reverse", false));
    }

    t.push_back(choiceParam("routing", { "Dual", "Ping-Pong", "Serial", "Mid/Side" }, 0));
    t.push_back(floatParam("swing", 50.0f, 75.0f, 50.0f, "%"));
    t.push_back(floatParam("nudge", -30.0f, 30.0f, 0.0f, "ms"));
    t.push_back(floatParam("duckAmount", 0.0f, 100.0f, 0.0f, "%"));
    t.push_back(floatParam("duckAttack", 0.1f, 100.0f, 5.0f, "ms"));
    t.push_back(floatParam("duckRelease", 20.0f, 2000.0f, 250.0f, "ms"));
    t.push_back(boolParam("freeze", false));
    t.push_back(floatParam("mix", 0.0f, 100.0f, 22.0f, "%"));
    t.push_back(boolParam("mixLock", false));
    t.push_back(boolParam("killDry", false));
    t.push_back(floatParam("outTrim", -24.0f, 24.0f, 0.0f, "dB"));
    t.push_back(floatParam("globalWidth", 0.0f, 200.0f, 100.0f, "%"));
    t.push_back(boolParam("bypass", false));
    return t;
}

// Edit distance, for "did you mean".
std::size_t distance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
    {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
        {
            const std::size_t above = row[j];
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + cost });
            diagonal = above;
        }
    }
    return row[b.size()];
}
} // namespace

const std::vector<ParameterSpec>& ParameterTable::all()
{
    static const std::vector<ParameterSpec> table = buildTable();
    return table;
}

int ParameterTable::indexOf(std::string_view id)
{
    const auto& t = all();
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i].id == id)
            return static_cast<int>(i);
    return -1;
}

const ParameterSpec* ParameterTable::find(std::string_view id)
{
    const int i = indexOf(id);
    return i < 0 ? nullptr : &all()[static_cast<std::size_t>(i)];
}

ParsedValue ParameterTable::parse(const ParameterSpec& spec, std::string_view rawText)
{
    const std::string_view text = trim(rawText);
    const std::string quoted = std::string(1, '\'').append(rawText).append("'");
    ParsedValue result;

    switch (spec.kind)
    {
        case ParameterKind::Bool:
        {
            const std::string s = lower(text);
            if (s == "1" || s == "true" || s == "on")
                result = { true, 1.0f, {} };
            else if (s == "0" || s == "false" || s == "off")
                result = { true, 0.0f, {} };
            else
                result.error = spec.id + " is a switch: use " + describeValues(spec) + ", got " + quoted;
            return result;
        }

        case ParameterKind::Choice:
        {
            const int n = static_cast<int>(spec.choices.size());
            int index = -1;
            if (parseIndex(text, index))
            {
                if (index >= 0 && index < n)
                    return { true, static_cast<float>(index), {} };
                result.error = spec.id + " index must be between 0 and " + std::to_string(n - 1) + ", got " + quoted;
                return result;
            }
            const std::string wanted = lower(text);
            for (int i = 0; i < n; ++i)
                if (lower(spec.choices[static_cast<std::size_t>(i)]) == wanted)
                    return { true, static_cast<float>(i), {} };
            const std::string loose = squashed(text);
            for (int i = 0; i < n && !loose.empty(); ++i)
                if (squashed(spec.choices[static_cast<std::size_t>(i)]) == loose)
                    return { true, static_cast<float>(i), {} };
            result.error = spec.id + " must be one of " + describeValues(spec) + ", got " + quoted;
            return result;
        }

        case ParameterKind::Float:
        {
            double v = 0.0;
            if (!parseDouble(text, v))
            {
                result.error = spec.id + " takes a number from " + describeValues(spec) + ", got " + quoted;
                return result;
            }
            // Compared as the parameter stores it, so "0.1" meets a minimum of 0.1f.
            const float stored = static_cast<float>(v);
            if (stored < spec.min || stored > spec.max)
            {
                result.error = spec.id + " must be from " + describeValues(spec) + ", got " + quoted;
                return result;
            }
            if (spec.interval > 0.0f)
            {
                // The host parameter holds only values on its grid.
                v = spec.min + spec.interval * std::floor((v - spec.min) / spec.interval + 0.5);
                v = std::clamp(v, static_cast<double>(spec.min), static_cast<double>(spec.max));
            }
            return { true, static_cast<float>(v), {} };
        }
    }
    return result;
}

std::string ParameterTable::describeValues(const ParameterSpec& spec)
{
    switch (spec.kind)
    {
        case ParameterKind::Bool:
            return "on/off, true/false or 1/0";
        case ParameterKind::Choice:
        {
            std::string s;
            for (std::size_t i = 0; i < spec.choices.size(); ++i)
                s += (i > 0 ? ", " : "") + spec.choices[i];
            return s + " (or an index 0 to " + std::to_string(spec.choices.size() - 1) + ")";
        }
        case ParameterKind::Float:
            break;
    }
    std::string s = number(spec.min) + " to " + number(spec.max);
    if (!spec.unit.empty())
        s += " " + spec.unit;
    return s;
}

std::string ParameterTable::suggest(std::string_view unknownId)
{
    const std::string wanted = lower(unknownId);
    std::string best;
    std::size_t bestDistance = 3;  // more than two edits away is a different word
    for (const auto& p : all())
    {
        const std::size_t d = distance(wanted, lower(p.id));
        if (d < bestDistance)
        {
            bestDistance = d;
            best = p.id;
        }
    }
    return best;
}

} // namespace tsn::render
