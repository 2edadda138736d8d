#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace uitest
{

// A host's top-level window holding one component at its origin. It follows
// the component's size unless told to keep its own.
class DesktopWindow : public juce::Component
{
public:
    explicit DesktopWindow(juce::Component& c) : content(c)
    {
        setOpaque(true);
        addAndMakeVisible(content);
        setBounds(40, 40, content.getWidth(), content.getHeight());
        addToDesktop(0);
        setVisible(true);
        toFront(true);
    }

    ~DesktopWindow() override
    {
        removeChildComponent(&content);
        removeFromDesktop();
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    void childBoundsChanged(juce::Component* child) override
    {
        if (child == &content && follows)
            setSize(content.getWidth(), content.getHeight());
    }

    bool follows = true;

private:
    juce::Component& content;
};

} // namespace uitest
