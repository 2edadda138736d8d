#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace loomkit::ui
{

// The component property in which a control carries the id of the parameter it
// edits. Absent or empty: the control offers no controller learning.
inline constexpr const char* controllerParameterProperty = "tamrel.controller.parameter";

// Marks the button with the parameter id, then binds it to that parameter. The
// caller owns the attachment and destroys it before the button.
std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>
attach(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Button& button);

// The same for a slider.
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
attach(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Slider& slider);

// Appends "Learn controller" to `menu` when `control` carries a parameter id and
// a ControllerContext encloses it (the control itself does not count). The item
// keeps its own weak references, so choosing it after the control or the
// context went does nothing. Returns whether the item was added.
bool addControllerLearnItem(juce::PopupMenu& menu, juce::Component& control);

} // namespace loomkit::ui
