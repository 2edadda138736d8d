// The controller sheet's window-size words: the sizes the limits allow unchanged and the
// display has room for, the current one lit, and choosing one.
#include "midi/ControllerSheet.h"

#include "loomkit/ui/EditorSize.h"

#include <cmath>

namespace tamrel::midi
{

juce::Point<int> ControllerSheet::sizeOfPercent(juce::Point<int> base, int percent)
{
    // The default rounding mode sends halves to even.
    return { static_cast<int>(std::nearbyint(base.x * static_cast<double>(percent) / 100.0)),
             static_cast<int>(std::nearbyint(base.y * static_cast<double>(percent) / 100.0)) };
}

void ControllerSheet::updateSizeChoices()
{
    const auto space = editorSize.availableSpace();
    std::vector<int> offered;
    for (const int p : candidatePercents)
    {
        const auto size = sizeOfPercent(editorSize.baseSize, p);
        if (editorSize.clamped(size) != size)
            continue;
        if (space && (size.x > space->x || size.y > space->y))
            continue;
        offered.push_back(p);
    }

    bool same = offered.size() == sizeWords.size();
    for (size_t i = 0; same && i < offered.size(); ++i)
        same = sizeWords[i].first == offered[i];
    if (same)
        return;

    const SafePointer<ControllerSheet> self(this);
    int focused = 0;
    for (const auto& [p, word] : sizeWords)
        if (word->hasKeyboardFocus(true))
            focused = p;
    if (focused != 0)
    {
        // Away from the words first, so the focus is not lost with them.
        closeWord.grabKeyboardFocus();
        if (self == nullptr)
            return;
    }

    while (!sizeWords.empty())
        sizeWords.pop_back();

    for (const int p : offered)
    {
        auto word = std::make_unique<ControllerWord>(
            juce::String(p) + "%",
            juce::String::fromUTF8("WINDOW SIZE \xe2\x80\x94 resize the editor; this machine remembers the size"));
        word->onClick = [this, p] { chooseSize(p); };
        word->look = &look;
        word->displayText = juce::String(p); // one "%" is painted beside the row
        body->addAndMakeVisible(*word);
        sizeWords.emplace_back(p, std::move(word));
    }

    relayout();

    if (focused != 0)
    {
        for (const auto& [p, word] : sizeWords)
            if (p == focused)
            {
                word->grabKeyboardFocus();
                return;
            }
        saveDefaultWord.grabKeyboardFocus();
    }
}

void ControllerSheet::updateSizes()
{
    if (editorSize.notice != sizeNote)
    {
        sizeNote = editorSize.notice;
        relayout(); // the note changes the section's height
    }

    const auto base = editorSize.baseSize;
    const double baseWidth = base.x < 2 ? 1.0 : static_cast<double>(base.x);
    const int c = static_cast<int>(std::nearbyint(editor.getWidth() * 100.0 / baseWidth));
    const int current = sizeOfPercent(base, c) == juce::Point<int>(editor.getWidth(), editor.getHeight()) ? c : 0;

    for (const auto& [p, word] : sizeWords)
        word->setToggleState(p == current, juce::dontSendNotification);
}

void ControllerSheet::chooseSize(int percent)
{
    const SafePointer<ControllerSheet> self(this);
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        const auto target = editorSize.clamped(sizeOfPercent(editorSize.baseSize, percent));
        // Fitting leaves its outcome in the model's notice, which the words show.
        const auto fitted = editorSize.fitToSpace(target, editorSize.availableSpace());
        editorSize.requestSize(fitted, true);
    }
    if (self != nullptr)
        updateSizes();
}

} // namespace tamrel::midi
