#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tsn
{

// The 55 host parameters in host order: engine A's 21, engine B's 21, then the 13
// globals. The order is the host's parameter index order: never reorder.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace tsn
