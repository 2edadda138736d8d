#pragma once

#include "loomkit/glass/GlassLookAndFeel.h"

namespace tsn
{

// The product's layer over the glass look: plain labels, slider text boxes lit while pressed,
// and the precision rotary look for sliders that carry the property "belvarinePrecision".
class TessaronLookAndFeel : public loomkit::glass::GlassLookAndFeel
{
public:
    static constexpr const char* precisionProperty = "belvarinePrecision";

    void drawLabel(juce::Graphics&, juce::Label&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                          float endAngle, juce::Slider&) override;

private:
    void drawPrecision(juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                       float endAngle, juce::Slider&);
};

} // namespace tsn
