#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

// Where a tooltip card goes: beside what it explains, clear of the controls
// around it, inside its area. All coordinates are the card window's parent's.
namespace loomkit::ui::detail
{

// What a card belongs to.
struct CardAnchor
{
    juce::Rectangle<int> bounds;
    bool isControl = false; // a slider, button or combo box
    float valueBand = 0.0f; // height of the bands above and below that stay free
};

// Something a card should not cover; a weight of 1.5 or more is a hard obstacle.
struct Avoid
{
    juce::Rectangle<float> area;
    float weight = 1.0f;
};

constexpr float hardAvoidWeight = 1.5f;

struct CardSize
{
    int width = 0;
    int height = 0;
};

struct Placement
{
    CardSize cardSize;
    juce::Rectangle<float> target;
    juce::Rectangle<int> area;
    bool preferBelow = false;
    std::vector<Avoid> avoid;
    std::optional<juce::Rectangle<float>> container; // a large target the pointer is inside
    float inset = 6.0f;
};

// The facts for a card of the given size at `pointer` in `area`.
Placement makePlacement(CardSize cardSize, juce::Point<int> pointer, juce::Rectangle<int> area, float inset,
                        const std::optional<CardAnchor>& anchor, std::vector<Avoid> avoid);

// Scores the candidate positions and returns the best card bounds.
juce::Rectangle<int> placeCard(const Placement& placement);

} // namespace loomkit::ui::detail
