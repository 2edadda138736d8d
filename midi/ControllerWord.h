#pragma once

#include "midi/SheetLook.h"

#include <optional>

namespace tamrel::midi
{

// A text-only button: every clickable word of the controller sheet. Lit (ink) while
// hovered, pressed, on or focused; an on or focused word is underlined.
class ControllerWord : public juce::Button
{
public:
    ControllerWord(const juce::String& words, const juce::String& tooltip);

    // The text's width in the word font, rounded up, plus a small margin.
    int idealWidth() const;

    // The text colour the word paints with in this state.
    juce::Colour inkFor(bool highlighted, bool down) const;

    struct Underline
    {
        juce::Rectangle<int> area;
        juce::Colour colour;
    };
    // Where the underline goes now, if anywhere.
    std::optional<Underline> underline() const;

    const SheetLook& lookOrFallback() const noexcept { return look != nullptr ? *look : SheetLook::fallback(); }

    const SheetLook* look = nullptr;
    juce::Justification justification = juce::Justification::centredLeft;
    bool quiet = false;
    juce::String displayText; // drawn instead of the button text when not empty

protected:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    const juce::String& drawnText() const;

    JUCE_DECLARE_NON_COPYABLE(ControllerWord)
};

} // namespace tamrel::midi
