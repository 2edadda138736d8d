#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace loomkit::ui::detail
{

// Whether any mouse button is held right now. Without a display there is no
// real-time state to ask the window system for; the last known state is all
// there is.
inline bool anyMouseButtonDown()
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
}

} // namespace loomkit::ui::detail
