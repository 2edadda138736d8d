#pragma once

#include "loomkit/ui/PreferencesLock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <pthread.h>

namespace loomkit::ui::detail
{

// The per-user settings file that every instance in every process shares, one
// object per process (reach it through loomkit::ui::Settings). Every write
// re-reads the file under the cross-process lock file, merges the changed keys
// and saves at once, so processes that change different keys never lose each
// other's values.
//
// Lock order: the in-process lock, then the lock file (waited for at most
// 150 ms), then the properties' own lock.
class SharedSettingsFile
{
public:
    // The tooltip hosts of this process follow the "showTooltips" switch.
    class TooltipsListener
    {
    public:
        virtual ~TooltipsListener() = default;
        virtual void tooltipsPreferenceChanged(bool showTooltips) = 0;
    };

    // Public only for juce::SharedResourcePointer; do not construct directly.
    SharedSettingsFile();
    ~SharedSettingsFile();

    // Re-reads the file so that other processes' values become visible.
    // Message thread only; does nothing elsewhere or when the lock stays busy.
    void refresh();

    // Stores the changes; true when the file on disk now holds them. Keys
    // beginning "editor." or "controller." are refused off the message thread.
    bool update(const juce::NamedValueSet& changes);

    // The settings for reading, or null when there are none. Use the typed
    // getters with the key's default.
    juce::PropertiesFile* userSettings();

    juce::ListenerList<TooltipsListener>& tooltipsListeners() noexcept { return tooltipsListenerList; }

    // Where the file lives for the current user; its lock file is this path
    // followed by ".lock".
    const juce::File& settingsFile() const noexcept { return file; }

private:
    juce::PropertiesFile* userSettingsLocked();

    pthread_mutex_t lock;
    juce::PropertiesFile::Options options;
    juce::File file;
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<PreferencesLock> preferencesLock;
    juce::ListenerList<TooltipsListener> tooltipsListenerList;

    JUCE_DECLARE_NON_COPYABLE(SharedSettingsFile)
};

} // namespace loomkit::ui::detail
