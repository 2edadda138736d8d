#pragma once

#include "family/art/Glow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tamrel::family::art
{

// A painter's memo of its last knob sprite: the knob keeps showing its last frame while the
// store makes the next one.
class KnobSprite
{
public:
    juce::Image image;
    juce::String key;
    // The part of the image with any non-zero pixel, and where it lies in the image: the
    // empty margin around the knob is not blended.
    juce::Image cropped;
    juce::Point<int> croppedAt;
    juce::ImagePixelData::Ptr croppedFrom;

    // Queues the sprite for a component that is not showing yet, at the device size it will
    // be drawn at. Prepared sprites are undimmed.
    static void prepare(juce::Component& component, const juce::String& set, int knobSize, int position,
                        const Glow& glow, float scale, bool dim);

    // Draws the knob's sprite centred on a logical point and keeps the memo. `unused` is not
    // read. A disabled knob is drawn at 45 % opacity.
    void draw(juce::Graphics& g, juce::Component& component, juce::Rectangle<int> repaintArea, const juce::String& set,
              int knobSize, int position, const Glow& glow, juce::Point<float> centre, float scale, float unused,
              bool enabled);

    // The smallest part of an image holding all of its non-zero pixels (empty when none).
    static juce::Rectangle<int> usedArea(const juce::Image& image);

    // The device size of a knob's sprite at a face scale and device scale.
    static int deviceSize(float frame, float scale, float deviceScale) noexcept;
};

} // namespace tamrel::family::art
