#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace loomkit::ui
{

// Settings files in JUCE's PropertiesFile XML layout (<PROPERTIES><VALUE name=".." val=".."/>,
// an XML value as the VALUE's child element), read and written without JUCE's own loader
// and saver: reading goes through the guarded XML reader (the framework's parser hangs on
// some damaged files), writing through the atomic writer that syncs the file and its folder.

// Far beyond any settings file we write (the MIDI defaults are the largest value).
inline constexpr juce::int64 maxSettingsFileBytes = 4 << 20;

// Adds the file's values to the set, as PropertiesFile's loader does: values already in the
// set and not in the file stay. True for a missing file; false, with the set untouched, when
// the file exists but cannot be read as settings. The caller holds the set's lock.
bool loadPropertiesXml(juce::PropertySet& settings, const juce::File& file);

// Writes every value of the set as the whole file; true when the file now holds them. A
// failure leaves the file as it was. The caller holds the set's lock.
bool savePropertiesXml(juce::PropertySet& settings, const juce::File& file);

} // namespace loomkit::ui
