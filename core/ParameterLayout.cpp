/*
 * Builds the plug-in's full parameter set from two tables of rows. Each engine row is used twice,
 * for A and for B with its own default, and each global row once, which gives 2 * 21 + 13 = 55
 * parameters. createParameterLayout() walks the tables and makeParameter() turns a row into the
 * JUCE parameter of its kind. Engine ids come from param::engineSuffixes() by position, so that
 * list and the engine table must change together. Rows only point at their choice lists, which
 * live as long as the building function.
 */
#include "core/ParameterLayout.h"

#include "core/ParameterIds.h"
#include "engine/Divisions.h"

#include <memory>

namespace tsn
{
namespace
{
enum class Kind
{
    toggle,
    number,
    choice
};

// One row of the parameter table. For a choice the defaults are indices; for a toggle
// they are 0 or 1.
struct Row
{
    juce::String key; // engine suffix, or global id
    const char* name;
    Kind kind;
    // The range fields from here to skew are read for numbers only; toggles and choices carry
    // fillers to reach the defaults.
    float min = 0.0f;
    float max = 1.0f;
    float interval = 0.0f;
    float skew = 1.0f;
    float defaultA = 0.0f;
    // Read for engine B only, so global rows may leave it out.
    float defaultB = 0.0f;
    // Not owned, and must be set for Kind::choice, where it is dereferenced unchecked.
    const juce::StringArray* choices = nullptr;
};

// Id, name and default are passed beside the row because one engine row yields two parameters that
// differ in just these.
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const Row& row, const juce::String& id,
                                                          const juce::String& name, float defaultValue)
{
    // The 1 is JUCE's version hint, the same for every parameter here.
    const juce::ParameterID parameterId { id, 1 };
    switch (row.kind)
    {
        case Kind::toggle:
            return std::make_unique<juce::AudioParameterBool>(parameterId, name, defaultValue > 0.5f);
        case Kind::choice:
            return std::make_unique<juce::AudioParameterChoice>(parameterId, name, *row.choices,
                                                                static_cast<int>(defaultValue));
        case Kind::number:
            break;
    }
    // A skew below 1 gives the low end more of the travel, one above 1 the high end. Time at half
    // travel is 1 + 3999 * 0.5^(1/0.32), about 459 ms; Level at half travel is about -11.8 dB. An
    // interval of 0 means no stepping.
    return std::make_unique<juce::AudioParameterFloat>(
        parameterId, name, juce::NormalisableRange<float>(row.min, row.max, row.interval, row.skew), defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // The order of the labels is part of the format: presets and the defaults below name a choice
    // by index, so character 1 is Tape and 2 is Bucket. Reordering a list would change what they
    // select.
    const juce::StringArray characters { "Studio", "Tape", "Bucket", "Ghost" };
    const juce::StringArray filterTypes { "Off", "LP", "HP", "BP" };
    const juce::StringArray timeModes { "Repitch", "Fade" };
    const juce::StringArray pitchModes { "Quartz", "Slide" };
    const juce::StringArray routings { "Dual", "Ping-Pong", "Serial", "Mid/Side" };

    // The choice index is the index into the division table.
    juce::StringArray divisionLabels;
    // The division defaults of 13 and 11 are positions in this table, so it needs at least 14
    // entries, and inserting one before them would move both defaults.
    for (const auto& division : divisions())
        divisionLabels.add(juce::String(division.label));

    // In the order of tsn::param::engineSuffixes().
    const Row engineRows[] = {
        { "on", "Engine", Kind::toggle, 0, 1, 0, 1, 1, 1 },
        { "sync", "Sync", Kind::toggle, 0, 1, 0, 1, 1, 1 },
        { "time", "Time", Kind::number, 1, 4000, 0, 0.32f, 500, 375 },
        { "division", "Division", Kind::choice, 0, 0, 0, 1, 13, 11, &divisionLabels },
        { "timeMode", "Time Change", Kind::choice, 0, 0, 0, 1, 0, 0, &timeModes },
        { "feedback", "Feedback", Kind::number, 0, 120, 0, 1, 38, 25 },
        { "character", "Character", Kind::choice, 0, 0, 0, 1, 1, 2, &characters },
        { "age", "Age", Kind::number, 0, 100, 0, 1, 30, 35 },
        { "noise", "Noise", Kind::toggle, 0, 1, 0, 1, 1, 1 },
        { "filterType", "Filter", Kind::choice, 0, 0, 0, 1, 0, 0, &filterTypes },
        { "filterFreq", "Filter Freq", Kind::number, 20, 20000, 0, 0.25f, 2000, 2000 },
        { "filterRes", "Resonance", Kind::number, 0, 100, 0, 1, 15, 15 },
        { "drive", "Drive", Kind::number, 0, 100, 0, 1, 12, 8 },
        { "diffuse", "Diffuse", Kind::number, 0, 100, 0, 1, 8, 0 },
        { "pitch", "Pitch", Kind::number, -24, 24, 0.01f, 1, 0, 0 },
        { "pitchMode", "Pitch Mode", Kind::choice, 0, 0, 0, 1, 0, 0, &pitchModes },
        { "depth", "Depth", Kind::number, -100, 100, 0, 1, 25, -15 },
        { "pan", "Pan", Kind::number, -100, 100, 0, 1, 0, 0 },
        { "width", "Width", Kind::number, 0, 200, 0, 1, 100, 100 },
        { "level", "Level", Kind::number, -60, 6, 0, 2.2f, 0, -3 },
        { "reverse", "Reverse", Kind::toggle, 0, 1, 0, 1, 0, 0 },
    };
    // Checks the number of rows only; their order is checked in the loop below, in debug builds.
    static_assert(std::size(engineRows) == param::engineParameterCount);

    // Keys here are complete ids without a prefix. Most rows stop at defaultA, the only default
    // read for them.
    const Row globalRows[] = {
        { param::routing, "Routing", Kind::choice, 0, 0, 0, 1, 0, 0, &routings },
        { param::swing, "Swing", Kind::number, 50, 75, 0, 1, 50 },
        { param::nudge, "Nudge", Kind::number, -30, 30, 0, 1, 0 },
        { param::duckAmount, "Duck", Kind::number, 0, 100, 0, 1, 0 },
        { param::duckAttack, "Duck Attack", Kind::number, 0.1f, 100, 0, 0.4f, 5 },
        { param::duckRelease, "Duck Release", Kind::number, 20, 2000, 0, 0.4f, 250 },
        { param::freeze, "Freeze", Kind::toggle, 0, 1, 0, 1, 0 },
        { param::mix, "Mix", Kind::number, 0, 100, 0, 1, 22 },
        { param::mixLock, "Mix Lock", Kind::toggle, 0, 1, 0, 1, 0 },
        { param::killDry, "Kill Dry", Kind::toggle, 0, 1, 0, 1, 0 },
        { param::outTrim, "Output", Kind::number, -24, 24, 0, 1, 0 },
        { param::globalWidth, "Stereo Width", Kind::number, 0, 200, 0, 1, 100 },
        { param::bypass, "Bypass", Kind::toggle, 0, 1, 0, 1, 0 },
    };
    static_assert(std::size(globalRows) == param::globalParameterCount);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // All of A comes first, then all of B, then the globals: time is at position 2 for A and 23
    // for B, and routing is at 42.
    for (int engine = 0; engine < 2; ++engine)
    {
        const juce::String namePrefix = engine == 0 ? "A " : "B ";
        for (size_t i = 0; i < std::size(engineRows); ++i)
        {
            const auto& row = engineRows[i];
            const char* suffix = param::engineSuffixes()[i];
            // The id comes from the suffix list and the range from the row, so a swapped pair
            // would give a parameter its neighbour's range.
            jassert(row.key == suffix);
            // Row 2 becomes "a_time", named "A Time", at 500 and then "b_time", named "B Time", at
            // 375.
            layout.add(makeParameter(row, param::engineId(engine, suffix), namePrefix + row.name,
                                     engine == 0 ? row.defaultA : row.defaultB));
        }
    }
    for (const auto& row : globalRows)
        layout.add(makeParameter(row, row.key, row.name, row.defaultA));
    return layout;
}

} // namespace tsn
