/*
 * Turns a tip text into a card in two steps: getTooltipBounds measures the text, adds padding and
 * places the card, then drawTooltip lays the same text out again and paints it at the size it is
 * given. Both take the text width from a one-entry cache, so they start from the same figure. The
 * face tint is fetched during placement and mixed into the colours when painting.
 */
#include "loomkit/ui/TooltipCardLookAndFeel.h"

#include "loomkit/ui/TooltipText.h"

#include <cmath>

namespace loomkit::ui
{
namespace
{

constexpr float padX = 11.0f;
constexpr float padY = 8.0f;
constexpr float widthSlack = 2.0f;

juce::Rectangle<float> notBelowZero(float x, float y, float w, float h)
{
    return { x, y, std::max(w, 0.0f), std::max(h, 0.0f) };
}

} // namespace

TooltipCardLookAndFeel::~TooltipCardLookAndFeel() = default;

float TooltipCardLookAndFeel::textWidthFor(const juce::String& text)
{
    // The cache starts as an empty text with width 0, so an empty text returns 0 without being
    // measured.
    if (text != lastText)
    {
        lastWidth = detail::fitTextWidth(text, style);
        lastText = text;
    }
    return lastWidth;
}

juce::Rectangle<int> TooltipCardLookAndFeel::getTooltipBounds(const juce::String& text, juce::Point<int> pointer,
                                                              juce::Rectangle<int> area)
{
    // An empty answer leaves the tint unset, so the next placement asks again; a tint once found
    // is kept.
    if (style.tintFromFace && !tint && tintFor)
        tint = tintFor();

    const auto layout = detail::makeTooltipLayout(text, textWidthFor(text), style);
    // Rounded up so the text keeps its full room: a 100.2 by 30 layout gives 100.2 + 22 + 2 =
    // 124.2, so 125 wide, and 30 + 16 = 46 high.
    const detail::CardSize size { static_cast<int>(std::ceil(layout.getWidth() + 2 * padX + widthSlack)),
                                  static_cast<int>(std::ceil(layout.getHeight() + 2 * padY)) };

    const auto anchor = anchorFor ? anchorFor(text, pointer) : std::nullopt;
    auto avoid = avoidFor ? avoidFor(anchor ? anchor->bounds : juce::Rectangle<int>()) : std::vector<detail::Avoid>();
    return detail::placeCard(detail::makePlacement(size, pointer, area, style.screenInset, anchor, std::move(avoid)));
}

TooltipStyle TooltipCardLookAndFeel::paintedStyle() const
{
    auto painted = style;
    if (style.tintFromFace && tint)
    {
        const auto hue = tint->getHue();
        const auto saturation = std::min(tint->getSaturation(), 0.45f);
        painted.background = juce::Colour::fromHSV(hue, saturation, 0.075f, 1.0f);
        painted.edge = juce::Colour::fromHSV(hue, saturation * 0.6f, 0.25f, 1.0f);
    }
    return painted;
}

void TooltipCardLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto painted = paintedStyle();
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);

    g.setColour(painted.shadow);
    g.fillRoundedRectangle(notBelowZero(0.0f, 0.0f, w, h), painted.cornerRadius + 1.0f);
    g.setColour(painted.background);
    g.fillRoundedRectangle(notBelowZero(1.0f, 1.0f, w - 2, h - 2), painted.cornerRadius);
    g.setColour(painted.edge);
    // A 1 px stroke is centred on its path, so the 1.5 inset puts it on the background's outermost
    // pixel.
    g.drawRoundedRectangle(notBelowZero(1.5f, 1.5f, w - 3, h - 3), painted.cornerRadius, 1.0f);

    const auto layout = detail::makeTooltipLayout(text, textWidthFor(text), painted);
    layout.draw(g, notBelowZero(padX, padY, w - 2 * padX, h - 2 * padY));
}

} // namespace loomkit::ui
