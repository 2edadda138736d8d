#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace loomkit::ui
{

// What the modifier keys of a press mean for the toolkit's controls. One rule
// for every control, so that a slider, a value box and a knob never disagree.
//
// The reset click is Command-click (Ctrl-click on Linux and Windows, where
// Command is Ctrl), the fine drag is Shift. Pro Tools claims Command for its
// own fine control and Alt-click as its reset, so there the reset is Alt and
// the fine drag Command. A popup press is the framework's: a right-click, and
// on macOS also a Ctrl-click; elsewhere Ctrl is Command, so a Ctrl press is a
// reset and never a menu. Key and wheel steps use Shift for fine everywhere.
class HostModifiers
{
public:
    explicit HostModifiers(bool isProToolsHost) noexcept;

    bool isProTools() const noexcept { return proTools; }
    juce::ModifierKeys::Flags resetModifier() const noexcept { return reset; }
    juce::ModifierKeys::Flags fineDragModifier() const noexcept { return fineDrag; }

    // The keys held (mouse buttons ignored) are exactly the reset modifier.
    bool isResetClick(const juce::ModifierKeys& mods) const noexcept;
    // The fine-drag modifier is held (other keys may be held too).
    bool isFineDrag(const juce::ModifierKeys& mods) const noexcept;

    // A press that opens a control's popup menu.
    static bool isPopupPress(const juce::ModifierKeys& mods) noexcept;
    // A left press that is not a popup press.
    static bool isPlainLeftPress(const juce::ModifierKeys& mods) noexcept;
    // The fine step of keys and the wheel.
    static bool isFineStep(const juce::ModifierKeys& mods) noexcept;
    // No keyboard modifier, or Shift alone: the keys that step a value.
    static bool isStepKeyModifiers(const juce::ModifierKeys& mods) noexcept;

private:
    bool proTools;
    juce::ModifierKeys::Flags reset;
    juce::ModifierKeys::Flags fineDrag;
};

// The rule for this process's host, decided once (the host never changes).
const HostModifiers& hostModifiers();

} // namespace loomkit::ui
