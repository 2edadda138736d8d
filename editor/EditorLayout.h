#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tsn
{

// Where every part of the window sits at a window width, from the 1240 by 840 design canvas.
// Pure arithmetic, so the editor's resized() and the tests share it.
struct EditorLayout
{
    static constexpr int designWidth = 1240;
    static constexpr int designHeight = 840;
    static constexpr std::array<float, 2> tabLeft { 20.0f, 180.0f };
    static constexpr std::array<float, 2> tabWidth { 156.0f, 180.0f };
    static constexpr std::array<float, 2> lampX { 30.0f, 190.0f };

    struct Knob
    {
        const char* parameter;
        float x, y, size;
        float readoutTop, readoutBottom, readoutWidth;
        int ring;
        bool bipolar;
    };
    // In the order mix, width, output, swing, nudge, duck, attack, release.
    static const std::array<Knob, 8>& knobs();

    float scale = 1.0f;
    float menuScale = 1.0f;
    juce::Rectangle<int> stage, glassTop, stageInGlass, column, routing, hairline;
    std::array<juce::Rectangle<int>, 2> tabs;
    std::array<juce::Point<float>, 8> knobCentres;
    float cornerRadius = 7.0f;

    // routingWidth: the routing words' natural width in design units (0 when there are none).
    static EditorLayout at(int windowWidth, float routingWidth);

    // A design value at scale b: single-precision product, halves to even.
    static int scaled(float v, float b) noexcept;
    static juce::Rectangle<int> scaled(float x, float y, float w, float h, float b) noexcept;
};

} // namespace tsn
