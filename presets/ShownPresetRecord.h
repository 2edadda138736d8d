#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace tamrel::presets
{

// Which preset the user sees as "the preset": a host program or a user preset file.
// Readers that react to changes keep copies of the two counters and compare them; the
// counters are never reset and may wrap.
struct ShownPresetRecord
{
    struct Shown
    {
        int programIndex = -1;
        juce::String userName;
    };

    // Guards programIndex and userName; held only to copy them in or out.
    mutable juce::SpinLock lock;
    int programIndex = -1; // 0 "Default", 1 to 44 factory presets, -1 none
    juce::String userName; // empty when no user preset is shown
    std::atomic<int> restoreCount { 0 }; // raised by every host state restore
    std::atomic<int> programCount { 0 }; // raised by every host program change

    // Properties on the root of a saved parameter state tree.
    static inline const juce::Identifier programProperty { "tmrlShownPreset" };
    static inline const juce::Identifier userProperty { "tmrlShownUserPreset" };
    static inline const juce::Identifier checkProperty { "tmrlShownPresetCheck" };

    Shown read() const;

    // A host program change: the program is shown, any user preset forgotten.
    void showProgram(int index);
    // A host state restore: both fields from the stored properties.
    void showRestored(int index, const juce::String& name);
    // The user preset code changes only the name.
    void setUserName(const juce::String& name);

    // Removes the three properties (only those) from the tree, telling its listeners.
    static void strip(juce::ValueTree& tree);

    // A hash of the tree's direct "PARAM" children ("id=value;" for each, in order), in
    // lower-case hexadecimal; "0" for an invalid tree or one without "PARAM" children.
    // Values are taken as the text the XML form stores, so a live tree and the same
    // tree read back from XML give the same fingerprint.
    static juce::String fingerprint(const juce::ValueTree& tree);
};

} // namespace tamrel::presets
