/*
 * Turns a window width into the editor's geometry through one factor, the width divided by the
 * design width, applied to constants in design units. The window's height plays no part. at()
 * reads the knob table for the centres and leaves most of the rounding to the two scaled()
 * overloads.
 */
#include "editor/EditorLayout.h"

#include <cmath>

namespace tsn
{

const std::array<EditorLayout::Knob, 8>& EditorLayout::knobs()
{
    static const std::array<Knob, 8> table { {
        { "mix", 934, 580, 56, -58, 58, 70, 10, false },
        { "globalWidth", 1014, 580, 56, -58, 58, 70, 11, false },
        { "outTrim", 1094, 580, 56, -58, 58, 70, 12, true },
        { "swing", 924, 758, 40, -46, 46, 58, 13, false },
        { "nudge", 986, 758, 40, -46, 46, 58, 14, true },
        { "duckAmount", 1048, 758, 40, -46, 46, 58, 15, false },
        { "duckAttack", 1110, 758, 40, -46, 46, 58, 16, false },
        { "duckRelease", 1172, 758, 40, -46, 46, 58, 17, false },
    } };
    return table;
}

int EditorLayout::scaled(float v, float b) noexcept
{
    // At b = 0.5 a value of 17 gives 8.5 and becomes 8, and 57 gives 28.5 and becomes 28.
    const float product = v * b;
    // nearbyint follows the default rounding mode: halves to even.
    return static_cast<int>(std::nearbyint(product));
}

juce::Rectangle<int> EditorLayout::scaled(float x, float y, float w, float h, float b) noexcept
{
    // Position and size round separately, so the right edge can miss the scaled edge: at b = 0.5,
    // x 17 and width 1206 end at 8 + 603 = 611, while 1223 alone scales to 612.
    return { scaled(x, b), scaled(y, b), scaled(w, b), scaled(h, b) };
}

EditorLayout EditorLayout::at(int windowWidth, float routingWidth)
{
    EditorLayout l;
    const float b = static_cast<float>(windowWidth) / static_cast<float>(designWidth);
    l.scale = b;
    // Menus never shrink below full size: a 620 pixel window has b = 0.5 but a menu scale of 1.
    l.menuScale = juce::jlimit(1.0f, 1.6f, b);
    l.stage = scaled(17, 57, 1206, 402, b);
    l.glassTop = scaled(16, 56, 1208, 404, b);
    // Relative to the glass's own top left corner, which is (1, 1) at the design width.
    l.stageInGlass = l.stage - l.glassTop.getPosition();
    l.cornerRadius = 7.0f * b;
    for (size_t i = 0; i < 2; ++i)
        l.tabs[i] = scaled(tabLeft[i], 480, tabWidth[i], 24, b);
    l.column = scaled(0, 462, 880, 378, b);
    l.routing = { scaled(895, b), scaled(480, b), static_cast<int>(std::nearbyint(routingWidth * b)), scaled(30, b) };
    for (size_t i = 0; i < 8; ++i)
        l.knobCentres[i] = { knobs()[i].x * b, knobs()[i].y * b };
    // The hairline rounds halves away from zero and stays one pixel wide.
    l.hairline = { static_cast<int>(std::round(876.0f * b)), static_cast<int>(std::round(478.0f * b)), 1,
                   static_cast<int>(std::round(346.0f * b)) };
    return l;
}

} // namespace tsn
