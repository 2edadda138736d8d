/*
 * Turns the modifier flags of a press or a step into answers: reset, fine drag, popup, plain press
 * or step key. The kind of host picks the reset and fine-drag keys at construction, while the
 * static questions are answered alike for every host. Controls can share the one instance from
 * hostModifiers().
 */
#include "loomkit/ui/HostModifiers.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace loomkit::ui
{

namespace
{

constexpr int keyboardModifiers = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                                  | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;

// Drops the mouse button flags, so that an exact comparison sees the keys alone: a left press with
// Alt compares equal to Alt.
int keysOf(const juce::ModifierKeys& mods) noexcept
{
    return mods.getRawFlags() & keyboardModifiers;
}

} // namespace

HostModifiers::HostModifiers(bool isProToolsHost) noexcept
    : proTools(isProToolsHost),
      reset(isProToolsHost ? juce::ModifierKeys::altModifier : juce::ModifierKeys::commandModifier),
      fineDrag(isProToolsHost ? juce::ModifierKeys::commandModifier : juce::ModifierKeys::shiftModifier)
{
}

// With Command as the reset key, Command and Shift together do not reset.
bool HostModifiers::isResetClick(const juce::ModifierKeys& mods) const noexcept
{
    return keysOf(mods) == reset;
}

bool HostModifiers::isFineDrag(const juce::ModifierKeys& mods) const noexcept
{
    return mods.testFlags(fineDrag);
}

bool HostModifiers::isPopupPress(const juce::ModifierKeys& mods) noexcept
{
    return mods.isPopupMenu();
}

bool HostModifiers::isPlainLeftPress(const juce::ModifierKeys& mods) noexcept
{
    return mods.isLeftButtonDown() && !isPopupPress(mods);
}

bool HostModifiers::isFineStep(const juce::ModifierKeys& mods) noexcept
{
    return mods.isShiftDown();
}

bool HostModifiers::isStepKeyModifiers(const juce::ModifierKeys& mods) noexcept
{
    const int keys = keysOf(mods);
    return keys == 0 || keys == juce::ModifierKeys::shiftModifier;
}

const HostModifiers& hostModifiers()
{
    static const HostModifiers rule(juce::PluginHostType().isProTools());
    return rule;
}

} // namespace loomkit::ui
