#pragma once

#include "face/FaderCap.h"
#include "face/PrecisionKnob.h"
#include "loomkit/ui/FeelSpec.h"
#include "loomkit/ui/GestureCoalescer.h"
#include "stage/EngineControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tamrel
{
class GuardedUndo;
}

// The front-to-back stage position of one engine: a fader cap on a rail, with its exact value
// box. Drags, wheel and arrow steps, and a double-click to neutral reach the host as gestures.
// Message thread.
class DepthRail : public EngineControl
{
public:
    DepthRail(juce::RangedAudioParameter& parameter, const juce::String& name, tamrel::GuardedUndo* undo);
    ~DepthRail() override;

    void endInteraction() override;
    void endPointerAndWheel() override;
    void applyMouse(const juce::MouseEvent&);

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

    static loomkit::ui::FeelSpec feel();

    // Pixels: the margin each side and the travel between them; the pointer and the cap share both.
    float margin() const noexcept;
    float travel() const noexcept;
    // The cap's left edge in logical pixels for a depth of -1..1.
    float capLeft(float depth) const noexcept;

    bool isDragging() const noexcept { return dragging; }
    tsnui::PrecisionKnob::Readout& getReadout() noexcept { return readout; }

    float scale = 1.0f;
    bool hasFace = false;
    juce::Colour light { 0xffffa94d };
    float targetDepth = 0.0f;
    float shownDepth = 0.0f;

private:
    void closeEntry();
    void endDrag();
    bool prepareStep();
    float designScale() const noexcept { return hasFace ? scale : 1.0f; }

    tsn::face::FaderCap cap;
    juce::RangedAudioParameter* parameter;
    juce::String name;
    tsnui::PrecisionKnob::Readout readout;
    float dragAccum = 0.0f;
    float dragLastX = 0.0f;
    float grabOffset = 0.0f;
    bool dragging = false;
    loomkit::ui::GestureCoalescer coalescer { 400 };
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DepthRail)
};
