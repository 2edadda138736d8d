#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace loomkit::ui
{

// An editor's keyboard shortcuts and mouse gestures, described once: the key
// handler runs the rows' actions and the shortcut sheet lists them.
class ShortcutSet
{
public:
    struct Row
    {
        juce::String keyText;     // e.g. "CTRL SHIFT Z" or a gesture such as "SHIFT + wheel"
        juce::String description;
        juce::String section;
        juce::Array<juce::KeyPress> keys; // empty for a row that only informs
        std::function<void()> action;     // empty for information rows
    };

    // A row for one key press, its key text built from the press.
    void add(const juce::KeyPress& key, const juce::String& description, std::function<void()> action);

    // A row for several presses (or none) under one key text, in the current section.
    void add(const juce::Array<juce::KeyPress>& keys, const juce::String& keyText, const juce::String& description,
             std::function<void()> action);

    // Runs the action of the first row with an action and a key equal to the
    // press; false when no row took it.
    bool perform(const juce::KeyPress& press) const;

    // "CTRL SHIFT Z", "ESC", "[": what the keys column shows for a press.
    static juce::String keyTextFor(const juce::KeyPress& key);

    juce::String section; // given to the rows added from now on
    std::vector<Row> rows;
};

} // namespace loomkit::ui
