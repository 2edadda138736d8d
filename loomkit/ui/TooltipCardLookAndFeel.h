#pragma once

#include "loomkit/ui/TooltipPlacement.h"
#include "loomkit/ui/TooltipStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace loomkit::ui
{

// Sizes, places and paints tooltip cards. The card window installs the hooks
// that tell it what a card belongs to, what to keep clear and the face tint.
class TooltipCardLookAndFeel : public juce::LookAndFeel_V4
{
public:
    using Anchor = detail::CardAnchor;

    TooltipCardLookAndFeel() = default;
    ~TooltipCardLookAndFeel() override;

    juce::Rectangle<int> getTooltipBounds(const juce::String& text, juce::Point<int> pointer,
                                          juce::Rectangle<int> area) override;
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

    TooltipStyle style;
    std::function<std::optional<Anchor>(const juce::String& text, juce::Point<int> pointer)> anchorFor;
    std::function<std::vector<detail::Avoid>(juce::Rectangle<int> anchorBounds)> avoidFor;
    std::function<std::optional<juce::Colour>()> tintFor;

    // The face tint once known (looked up at most once per window).
    const std::optional<juce::Colour>& faceTint() const noexcept { return tint; }

    // The style a card is painted with: `style`, tinted by the face when known.
    TooltipStyle paintedStyle() const;

private:
    float textWidthFor(const juce::String& text);

    juce::String lastText;
    float lastWidth = 0.0f;
    std::optional<juce::Colour> tint;

    JUCE_DECLARE_NON_COPYABLE(TooltipCardLookAndFeel)
};

} // namespace loomkit::ui
