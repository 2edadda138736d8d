#pragma once

#include "loomkit/ui/SharedSettingsFile.h"

#include <juce_graphics/juce_graphics.h>

namespace loomkit::ui
{

// A handle on the process's one shared settings file. Long-lived users keep
// one as a member; one-off users make one for the call. The file object lives
// while any handle does.
class Settings
{
public:
    Settings() = default;

    // Writes one key; true when the file on disk now holds the value.
    bool setValue(juce::StringRef key, const juce::var& value);

    // Writes "editor.<productKey>.width" and ".height" in one locked save, so a
    // new width never sits beside an old height.
    bool setEditorSize(const juce::String& productKey, juce::Point<int> size);

    // Picks up what other processes wrote (message thread only).
    void refresh();

    // Readers: the settings, or null when there are none (then take the default).
    juce::PropertiesFile* userSettings();

    juce::String getValue(juce::StringRef key, const juce::String& defaultValue = {});
    bool getBoolValue(juce::StringRef key, bool defaultValue);
    int getIntValue(juce::StringRef key, int defaultValue);

    detail::SharedSettingsFile& file() const noexcept { return shared.get(); }

private:
    juce::SharedResourcePointer<detail::SharedSettingsFile> shared;
};

} // namespace loomkit::ui
