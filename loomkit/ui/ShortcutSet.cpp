/*
 * Turns key presses into display text and dispatches them to stored rows. The single-key add
 * builds its text with keyTextFor and forwards to the general add, which stamps the row with the
 * current section, so section must be set before the rows that belong to it.
 */
#include "loomkit/ui/ShortcutSet.h"

namespace loomkit::ui
{
namespace
{

juce::String keyWord(const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::tabKey)
        return "TAB";
    if (code == juce::KeyPress::returnKey)
        return "ENTER";
    if (code == juce::KeyPress::escapeKey)
        return "ESC";
    if (code == juce::KeyPress::spaceKey)
        return "SPACE";
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
        return "DELETE";
    if (code == juce::KeyPress::upKey)
        return "UP";
    if (code == juce::KeyPress::downKey)
        return "DOWN";
    if (code == juce::KeyPress::leftKey)
        return "LEFT";
    if (code == juce::KeyPress::rightKey)
        return "RIGHT";

    // The typed character wins over the key code, so the text shows what the press produces. The
    // limit of 33 leaves out control characters and the space: a press carrying character 26 with
    // key code 90 falls through to the code and still shows "Z".
    if (const auto c = key.getTextCharacter(); c >= 33)
        return juce::String::charToString(c).toUpperCase();
    if (code >= 33 && code <= 126)
        return juce::String::charToString(static_cast<juce::juce_wchar>(code)).toUpperCase();
    // The modifiers have their own words already.
    return juce::KeyPress(code).getTextDescription().toUpperCase();
}

} // namespace

juce::String ShortcutSet::keyTextFor(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    juce::StringArray words;
    // Where Command is Ctrl (everywhere but macOS) the key is shown once, as CTRL.
    if (mods.isCommandDown() && juce::ModifierKeys::commandModifier != juce::ModifierKeys::ctrlModifier)
        words.add("CMD");
    // The modifiers are added in a fixed order, so equal presses give equal text.
    if (mods.isCtrlDown())
        words.add("CTRL");
    if (mods.isAltDown())
        words.add("ALT");
    if (mods.isShiftDown())
        words.add("SHIFT");
    words.add(keyWord(key));
    return words.joinIntoString(" ");
}

void ShortcutSet::add(const juce::KeyPress& key, const juce::String& description, std::function<void()> action)
{
    add(juce::Array<juce::KeyPress> { key }, keyTextFor(key), description, std::move(action));
}

void ShortcutSet::add(const juce::Array<juce::KeyPress>& keys, const juce::String& keyText,
                      const juce::String& description, std::function<void()> action)
{
    // Rows keep the order they were added in, and perform relies on it when two rows share a key.
    rows.push_back({ keyText, description, section, keys, std::move(action) });
}

bool ShortcutSet::perform(const juce::KeyPress& press) const
{
    for (const auto& row : rows)
        if (row.action && row.keys.contains(press))
        {
            const auto action = row.action; // the action may rebuild the rows
            action();
            // Leaves the loop at once, because an action that rebuilt the rows has invalidated its
            // iterators.
            return true;
        }
    return false;
}

} // namespace loomkit::ui
