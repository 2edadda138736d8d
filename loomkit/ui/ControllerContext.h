#pragma once

#include <juce_core/juce_core.h>

namespace loomkit::ui
{

// Implemented by the window that can start MIDI controller learning. Controls
// find it by searching their parent chain; it is told which parameter to learn.
class ControllerContext
{
public:
    virtual ~ControllerContext() = default;
    virtual void learnController(const juce::String& parameterId) = 0;
};

} // namespace loomkit::ui
