#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Parameter ids are the plug-in's vocabulary: host state, A/B slots, presets and MIDI
// mappings all name parameters by them, so they never change.
namespace tsn::param
{

inline constexpr int engineParameterCount = 21;
inline constexpr int globalParameterCount = 13;
inline constexpr int parameterCount = 2 * engineParameterCount + globalParameterCount;

using SuffixList = std::array<const char*, engineParameterCount>;

// The per-engine id suffixes in creation order; "a_" or "b_" goes in front.
inline const SuffixList& engineSuffixes() noexcept
{
    static constexpr SuffixList suffixes { "on",        "sync",       "time",      "division", "timeMode",
                                           "feedback",  "character",  "age",       "noise",    "filterType",
                                           "filterFreq", "filterRes", "drive",     "diffuse",  "pitch",
                                           "pitchMode", "depth",      "pan",       "width",    "level",
                                           "reverse" };
    return suffixes;
}

// "a_" for engine 0 (A), "b_" for engine 1 (B).
inline const char* enginePrefix(int engine) noexcept
{
    return engine == 0 ? "a_" : "b_";
}

inline juce::String engineId(int engine, const char* suffix)
{
    return juce::String(enginePrefix(engine)) + suffix;
}

inline const juce::String routing { "routing" };
inline const juce::String swing { "swing" };
inline const juce::String nudge { "nudge" };
inline const juce::String duckAmount { "duckAmount" };
inline const juce::String duckAttack { "duckAttack" };
inline const juce::String duckRelease { "duckRelease" };
inline const juce::String freeze { "freeze" };
inline const juce::String mix { "mix" };
inline const juce::String mixLock { "mixLock" };
inline const juce::String killDry { "killDry" };
inline const juce::String outTrim { "outTrim" };
inline const juce::String globalWidth { "globalWidth" };
inline const juce::String bypass { "bypass" };

// These belong to the session rather than to a sound: programs and presets leave them be.
inline const std::array<const juce::String*, 3>& sessionIds() noexcept
{
    static const std::array<const juce::String*, 3> ids { &bypass, &mixLock, &killDry };
    return ids;
}

inline bool isSessionParameter(const juce::String& id) noexcept
{
    for (const auto* sessionId : sessionIds())
        if (id == *sessionId)
            return true;
    return false;
}

} // namespace tsn::param
