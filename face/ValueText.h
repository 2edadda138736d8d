#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tsnui
{

// A value text made short: trailing zeros and a dangling point of its leading number go,
// "-0" becomes "0"; the rest of the text stays as it is.
juce::String compactText(const juce::String& text);

// A typed value in the parameter's own unit (ms, Hz, semitones, %, dB; pan -100 ... 100),
// with the units that suit the parameter id; nothing when the text cannot be read. The
// range is the caller's to check. Never depends on the process locale.
std::optional<float> parseValue(const juce::String& parameterId, const juce::String& typed);

} // namespace tsnui

namespace tsn::face
{

// The text with a leading hyphen replaced by the real minus sign (U+2212).
juce::String realMinus(const juce::String& text);

} // namespace tsn::face
