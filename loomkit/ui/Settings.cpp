/*
 * Forwards reads and writes to the shared settings object. Writes gather their keys in a
 * NamedValueSet and pass it to update in one call; the getters fetch the properties and fall back
 * to the caller's default when there are none.
 */
#include "loomkit/ui/Settings.h"

namespace loomkit::ui
{

namespace
{

// An empty key is carried as the null identifier: the file ignores it.
juce::Identifier keyFor(juce::StringRef key)
{
    // JUCE asserts when an Identifier is built from an empty string, hence the default constructor
    // for that case.
    return key.isEmpty() ? juce::Identifier() : juce::Identifier(juce::String(key));
}

} // namespace

bool Settings::setValue(juce::StringRef key, const juce::var& value)
{
    juce::NamedValueSet changes;
    changes.set(keyFor(key), value);
    return shared->update(changes);
}

bool Settings::setEditorSize(const juce::String& productKey, juce::Point<int> size)
{
    // Product "abc" at 800 by 600 stores editor.abc.width = 800 and editor.abc.height = 600. The
    // "editor." prefix makes update refuse the call off the message thread.
    const auto prefix = "editor." + productKey + ".";
    juce::NamedValueSet changes;
    changes.set(juce::Identifier(prefix + "width"), size.x);
    changes.set(juce::Identifier(prefix + "height"), size.y);
    return shared->update(changes);
}

void Settings::refresh()
{
    shared->refresh();
}

juce::PropertiesFile* Settings::userSettings()
{
    return shared->userSettings();
}

juce::String Settings::getValue(juce::StringRef key, const juce::String& defaultValue)
{
    auto* settings = userSettings();
    return settings != nullptr ? settings->getValue(key, defaultValue) : defaultValue;
}

bool Settings::getBoolValue(juce::StringRef key, bool defaultValue)
{
    auto* settings = userSettings();
    return settings != nullptr ? settings->getBoolValue(key, defaultValue) : defaultValue;
}

int Settings::getIntValue(juce::StringRef key, int defaultValue)
{
    auto* settings = userSettings();
    return settings != nullptr ? settings->getIntValue(key, defaultValue) : defaultValue;
}

} // namespace loomkit::ui
