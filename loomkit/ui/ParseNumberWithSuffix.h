#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace loomkit::ui
{

// Reads typed text as one decimal number, optionally followed by `suffix`
// (matched ignoring case, white space allowed before it). The whole text must
// be the number: nothing may follow it, and it must be finite and within the
// float range. The decimal point is always '.', whatever the process locale
// (a host running under a comma-decimal locale still reads "1.5").
std::optional<float> parseNumberWithSuffix(const juce::String& text, const juce::String& suffix);

} // namespace loomkit::ui
