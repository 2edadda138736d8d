/*
 * Ties the saved tooltip preference to one editor's tooltip window, its optional switch button and
 * its menu items. The constructor loads the settings into the window, and syncSwitch copies the
 * window's state to the button after a change. The menu action saves a new choice and then
 * broadcasts it through the shared settings file, which brings each registered host to
 * tooltipsPreferenceChanged. Menu actions can outlive the host, so they hold it weakly through
 * self.
 */
#include "loomkit/ui/TooltipHost.h"

namespace loomkit::ui
{
namespace
{

// These names identify saved values, so renaming one makes existing choices fall back to their
// defaults.
constexpr const char* showTooltipsKey = "showTooltips";
constexpr const char* hintCountKey = "tooltipsOffHintShown";
constexpr const char* checkForUpdatesKey = "checkForUpdates";
constexpr const char* reduceEffectsKey = "reduceVisualEffects";
constexpr int hintsPerUser = 3;

} // namespace

TooltipHost::TooltipHost(juce::Component& ownerToUse, int firstDelayMs)
    : owner(ownerToUse),
      window(std::make_unique<TooltipCardWindow>(&ownerToUse, firstDelayMs)),
      self(std::make_shared<TooltipHost*>(this))
{
    settings.refresh();
    window->setTipsEnabled(settings.getBoolValue(showTooltipsKey, true));

    // A stored count of 1 leaves 2 hints; a count above 3 is clamped to 0 rather than going
    // negative.
    window->hintsLeft = std::max(0, hintsPerUser - settings.getIntValue(hintCountKey, 0));
    // The stored count is read again at each hint, so hints shown by other windows since
    // construction are added to, not overwritten.
    window->onHintShown = [this] { settings.setValue(hintCountKey, settings.getIntValue(hintCountKey, 0) + 1); };
    window->onToggleRequest = [this](bool enabled) {
        window->setTipsEnabled(enabled);
        syncSwitch();
    };

    settings.file().tooltipsListeners().add(this);
}

TooltipHost::~TooltipHost()
{
    // Unregistering comes first so no broadcast reaches a host being torn down. Resetting self
    // then makes later lock() calls in menu actions return null.
    settings.file().tooltipsListeners().remove(this);
    self.reset();
    onSwitchChanged = nullptr;
    switchButton = nullptr;
    window.reset();
}

// Does not save or broadcast, as the sender has done both; doing so here would make hosts call
// each other without end.
void TooltipHost::tooltipsPreferenceChanged(bool showTooltips)
{
    window->setTipsEnabled(showTooltips);
    syncSwitch();
}

void TooltipHost::setSwitchButton(juce::Component* button, std::function<void(bool)> onChanged)
{
    switchButton = button;
    window->setSwitchButton(button);
    onSwitchChanged = std::move(onChanged);
    // Brings the new button up to date at once, so onChanged already runs during this call if the
    // button is a juce::Button. Otherwise syncSwitch returns early and the callback is not called.
    syncSwitch();
}

void TooltipHost::syncSwitch()
{
    auto* button = dynamic_cast<juce::Button*>(switchButton.getComponent());
    if (button == nullptr)
        return;
    const bool on = window->areTipsEnabled();
    // No notification is sent, so copying the state to the button does not look like a user's
    // click.
    button->setToggleState(on, juce::dontSendNotification);
    button->setTooltip(on ? juce::String::fromUTF8("Tooltips on \xe2\x80\x94 click to turn them off")
                          : juce::String::fromUTF8("Tooltips off \xe2\x80\x94 click to turn them on"));
    button->repaint();
    if (onSwitchChanged)
        onSwitchChanged(on);
}

void TooltipHost::addOptionsSection(juce::PopupMenu& menu, bool withUpdateCheck)
{
    const std::weak_ptr<TooltipHost*> host = self;
    const juce::Component::SafePointer<juce::Component> safeOwner(&owner);

    menu.addSectionHeader("OPTIONS");

    juce::PopupMenu::Item tooltips("Show tooltips");
    tooltips.setEnabled(true).setTicked(window->areTipsEnabled()).setAction([host, safeOwner] {
        const auto alive = host.lock();
        if (alive == nullptr || safeOwner == nullptr)
            return;
        auto& h = **alive;
        // The state is read at the click, not when the menu was built, so a change made while the
        // menu was open is toggled correctly.
        const bool enabled = !h.window->areTipsEnabled();
        h.window->setTipsEnabled(enabled);
        h.syncSwitch();
        h.settings.setValue(showTooltipsKey, enabled);
        // Every editor of the process follows, this one included.
        h.settings.file().tooltipsListeners().call(
            [enabled](detail::SharedSettingsFile::TooltipsListener& l) { l.tooltipsPreferenceChanged(enabled); });
    });
    menu.addItem(std::move(tooltips));

    if (withUpdateCheck)
    {
        // Captured for both the tick and the action: an item shown ticked writes false when
        // chosen, even if the setting changed in the meantime.
        const bool checking = settings.getBoolValue(checkForUpdatesKey, true);
        juce::PopupMenu::Item updates("Check for updates");
        updates.setEnabled(true).setTicked(checking).setAction([host, safeOwner, checking] {
            if (const auto alive = host.lock(); alive != nullptr && safeOwner != nullptr)
                (*alive)->settings.setValue(checkForUpdatesKey, !checking);
        });
        menu.addItem(std::move(updates));
    }
}

void TooltipHost::addReduceEffectsOption(juce::PopupMenu& menu, std::function<void(bool)> onChange)
{
    const std::weak_ptr<TooltipHost*> host = self;
    const juce::Component::SafePointer<juce::Component> safeOwner(&owner);
    const bool reduced = settings.getBoolValue(reduceEffectsKey, false);

    juce::PopupMenu::Item item("Reduce visual effects");
    item.setEnabled(true).setTicked(reduced).setAction([host, safeOwner, reduced, onChange] {
        const auto alive = host.lock();
        if (alive == nullptr || safeOwner == nullptr)
            return;
        (*alive)->settings.setValue(reduceEffectsKey, !reduced);
        // Runs after the new value is stored, so a callback that reads the setting sees the same
        // value it is passed.
        if (onChange)
            onChange(!reduced);
    });
    menu.addItem(std::move(item));
}

void TooltipHost::addShortcutsItem(juce::PopupMenu& menu, std::function<void()> onOpen)
{
    // The action uses nothing of the host, so guarding the owner is enough here.
    const juce::Component::SafePointer<juce::Component> safeOwner(&owner);
    juce::PopupMenu::Item item(juce::String::fromUTF8("Keyboard shortcuts\xe2\x80\xa6"));
    item.setEnabled(true).setTicked(false).setAction([safeOwner, onOpen] {
        if (safeOwner != nullptr && onOpen)
            onOpen();
    });
    menu.addItem(std::move(item));
}

} // namespace loomkit::ui
