#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace belvarine::gallery
{

// A component that only runs a painter: how the bare painting primitives are shown.
class PaintedSpecimen : public juce::Component
{
public:
    using Painter = std::function<void(juce::Graphics&, juce::Rectangle<float>)>;

    PaintedSpecimen(int width, int height, Painter painterToUse) : painter(std::move(painterToUse))
    {
        setSize(width, height);
    }

    void paint(juce::Graphics& g) override { painter(g, getLocalBounds().toFloat()); }

private:
    Painter painter;
};

} // namespace belvarine::gallery
