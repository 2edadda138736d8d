#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tamrel::family::art
{

// Deck re-baking for a component that paints a deck: while its size keeps changing it draws
// the deck it holds stretched, and asks for the deck of the final size once the size has
// been still for the delay.
class Rebake : public juce::Timer
{
public:
    Rebake(juce::Component& owner, int delayMs);
    ~Rebake() override;

    // Queues the deck for the owner's device scale before it is shown.
    void prepare(const juce::String& set, juce::Rectangle<int> area);
    // Paints the deck over the area.
    void drawDeck(juce::Graphics& g, const juce::String& set, juce::Rectangle<int> area);
    void timerCallback() override;

    juce::Component& owner;
    int delay;
    juce::uint32 lastChange = 0;
    juce::Point<int> baked, pending, requested;
    // The logical size the baked deck was made for.
    juce::Point<int> bakedArea;
    juce::Image image;
    // Draws a baked deck of device pixels at its device scale; null blits it.
    std::function<void(juce::Graphics&, const juce::Image&, float)> drawBaked;
    // The millisecond counter; tests drive their own.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

private:
    void ask(juce::Graphics& g, const juce::String& set, juce::Rectangle<int> area, juce::Point<int> size, float scale);
    void drawHeld(juce::Graphics& g, const juce::String& set, juce::Rectangle<int> area);
};

} // namespace tamrel::family::art
