#pragma once

#include "loomkit/ui/Settings.h"
#include "loomkit/ui/TooltipCardWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace loomkit::ui
{

// The editor's tooltip cards: owns the card window, follows the shared
// "showTooltips" switch of every editor in the process and puts the toolkit's
// items into the editor's options menu.
class TooltipHost : private detail::SharedSettingsFile::TooltipsListener
{
public:
    TooltipHost(juce::Component& owner, int firstDelayMs);
    ~TooltipHost() override;

    // OPTIONS header, "Show tooltips" and, when `withUpdateCheck`, "Check for updates".
    void addOptionsSection(juce::PopupMenu& menu, bool withUpdateCheck = true);
    void addReduceEffectsOption(juce::PopupMenu& menu, std::function<void(bool)> onChange);
    void addShortcutsItem(juce::PopupMenu& menu, std::function<void()> onOpen);

    // Puts the optional switch (a button) in step with the window's state.
    void syncSwitch();
    void setSwitchButton(juce::Component* button, std::function<void(bool)> onChanged = {});

    TooltipCardWindow& cardWindow() noexcept { return *window; }

private:
    void tooltipsPreferenceChanged(bool showTooltips) override;

    juce::Component& owner;
    Settings settings;
    std::unique_ptr<TooltipCardWindow> window;
    juce::Component::SafePointer<juce::Component> switchButton;
    std::function<void(bool)> onSwitchChanged;
    std::shared_ptr<TooltipHost*> self; // menu actions that outlive the host see it expire

    JUCE_DECLARE_NON_COPYABLE(TooltipHost)
};

} // namespace loomkit::ui
