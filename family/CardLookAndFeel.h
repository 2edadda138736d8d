#pragma once

#include "family/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tamrel::family
{

// The look a card installs on its buttons, scroll bars and text fields. A text button's
// "tamrelRole" property picks its style: "lit" (the card's main action, in the update
// ink, with a chevron), "plain" (a quiet secondary action, no chevron) or anything else.
// "lkForceFocus" on a button paints it as focused. It must outlive its components.
class CardLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit CardLookAndFeel(const Theme& theme);
    ~CardLookAndFeel() override;

    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 6; }
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // The ink of a card button's text for its role and state.
    juce::Colour buttonInk(const juce::Button& button, bool highlighted, bool down) const;

    const Theme theme;

private:
    JUCE_DECLARE_NON_COPYABLE(CardLookAndFeel)
};

} // namespace tamrel::family
