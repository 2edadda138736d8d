#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace belvarine::gallery
{

// A window-less peer: lets a component sit "on the desktop" without a display,
// so that the real mouse and focus paths run (hover, press, keyboard focus).
class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer(juce::Component& owner, int windowStyle);

    // One mouse event at `position` (peer coordinates) with the given buttons.
    void mouse(juce::Point<float> position, juce::ModifierKeys buttons);

    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>& newBounds, bool) override;
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal(juce::Point<float> position) override;
    juce::Point<float> globalToLocal(juce::Point<float> position) override;
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    bool contains(juce::Point<int> localPosition, bool) const override;
    juce::ComponentPeer::OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return false; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint(const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

private:
    juce::Rectangle<int> bounds;
    juce::int64 eventTime = 0;
};

} // namespace belvarine::gallery
