#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "HeadlessPeer.h"

namespace belvarine::gallery
{

// The backdrop a specimen is photographed on: a glass panel on a headless
// peer, with the mouse and keyboard focus driven through the real paths.
class GalleryStage : public juce::Component
{
public:
    static constexpr int margin = 14;

    GalleryStage();
    ~GalleryStage() override;

    // Puts `specimen` (already sized) on the stage, at rest: mouse away, no focus.
    void present(juce::Component& specimen);
    void clear();

    // Mouse actions at positions inside the presented specimen.
    void hover(juce::Point<float> position);
    void press(juce::Point<float> position);
    void release();
    void moveMouseAway();

    void focus(juce::Component& component);

    juce::Image snapshot(float scale);

    void paint(juce::Graphics&) override;
    juce::ComponentPeer* createNewPeer(int styleFlags, void* nativeWindow) override;

private:
    HeadlessPeer& headlessPeer();

    juce::Component* specimen = nullptr;
    juce::Point<float> lastMouse;
};

} // namespace belvarine::gallery
