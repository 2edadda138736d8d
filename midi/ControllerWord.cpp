/*
 * Paints a clickable word as plain text and measures it with the same font and string. Size, ink
 * and underline are worked out on demand from the button's current state, so nothing is cached
 * that a change of look, text or toggle state could leave stale.
 */
#include "midi/ControllerWord.h"

#include <cmath>

namespace tamrel::midi
{

ControllerWord::ControllerWord(const juce::String& words, const juce::String& tooltip) : juce::Button(words)
{
    setButtonText(words);
    setTitle(words);
    setTooltip(tooltip);
    if (tooltip.isNotEmpty())
        setDescription(tooltip);
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

const juce::String& ControllerWord::drawnText() const
{
    // Affects painting and measuring only; the title set at construction keeps the full words.
    return displayText.isNotEmpty() ? displayText : getButtonText();
}

int ControllerWord::idealWidth() const
{
    const auto& l = lookOrFallback();
    return static_cast<int>(std::ceil(l.width(Role::word, drawnText()))) + l.r(2.0f);
}

juce::Colour ControllerWord::inkFor(bool highlighted, bool down) const
{
    const auto& t = lookOrFallback().theme;
    const bool lit = highlighted || down || getToggleState() || hasKeyboardFocus(false);
    auto colour = lit ? t.ink : (quiet ? t.muted : t.text);
    // A disabled word keeps its colour at 35% opacity: alpha 255 becomes 89.
    if (!isEnabled())
        colour = colour.withAlpha(static_cast<juce::uint8>(
            juce::jmin(255, juce::roundToInt(static_cast<float>(colour.getAlpha()) * 0.35f))));
    return colour;
}

std::optional<ControllerWord::Underline> ControllerWord::underline() const
{
    // isEnabled covers the parents too.
    if (!isEnabled() || !(getToggleState() || hasKeyboardFocus(false)))
        return std::nullopt;

    const auto& l = lookOrFallback();
    // At least one pixel, since a thin stroke can round to 0 at a small scale.
    const int thickness = std::max(1, l.r(l.theme.stroke));
    const int textWidth = static_cast<int>(std::ceil(l.width(Role::word, drawnText())));
    const int w = std::min(textWidth, getWidth());
    int x = 0;
    if (justification.testFlags(juce::Justification::right))
        x = getWidth() - w;
    else if (justification.testFlags(juce::Justification::horizontallyCentred))
        x = getWidth() / 2 - w / 2;
    // Sits below the middle but is held inside the component: with height 20, an offset of 11 and
    // thickness 1, min(21, 19) gives 19.
    const int y = std::min(getHeight() / 2 + l.r(11.0f), getHeight() - thickness);
    return Underline { { x, y, w, thickness }, getToggleState() ? l.theme.accent : l.theme.muted };
}

void ControllerWord::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto& l = lookOrFallback();
    l.draw(g, drawnText(), getLocalBounds(), Role::word, inkFor(highlighted, down), justification);
    if (const auto line = underline())
    {
        g.setColour(line->colour);
        g.fillRect(line->area);
    }
}

} // namespace tamrel::midi
