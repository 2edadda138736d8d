#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tamrel::family::detail
{

// An invisible button over art that its owner paints: it draws only its focus ring and
// tells the owner when its look may have changed.
class Cap : public juce::Button
{
public:
    explicit Cap(const juce::String& name);
    ~Cap() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void handleCommandMessage(int commandId) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void buttonStateChanged() override;

    std::function<void()> onVisual;
    std::function<void(juce::Graphics&)> paintFocus;
    std::function<void(const juce::MouseEvent&)> onPopup;
    // How many user inputs are being handled on the cap right now: a click with none is a
    // programmatic one.
    int userInput = 0;

    // True when the cap or a child has keyboard focus, or the cap is told to look focused.
    bool showsFocus() const;

private:
    // Runs the button's own handling as one user input; safe when it deletes the cap.
    template <typename Handling>
    void asUserInput(Handling&& handling);

    JUCE_DECLARE_WEAK_REFERENCEABLE(Cap)
    JUCE_DECLARE_NON_COPYABLE(Cap)
};

// The accessibility of a cap: its role and one press action.
class CapAccessibility : public juce::AccessibilityHandler
{
public:
    CapAccessibility(Cap& cap, juce::AccessibilityRole capRole);

    juce::String getTitle() const override;
    juce::String getHelp() const override;
    juce::AccessibleState getCurrentState() const override;

private:
    Cap& cap;
};

} // namespace tamrel::family::detail
