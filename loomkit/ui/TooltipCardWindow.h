#pragma once

#include "loomkit/ui/TooltipCardLookAndFeel.h"
#include "loomkit/ui/TooltipPolicy.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace loomkit::ui
{

// The framework's tooltip window with cards instead of plain text and a show
// policy instead of its single delay. Lives inside its parent (the editor).
class TooltipCardWindow : public juce::TooltipWindow
{
public:
    enum class Variant
    {
        plain = 0,
        offHint = 1, // the fourth part carries the tooltips-off hint
        repeat = 2   // the detail is dropped: the user has seen this tip before
    };

    // What one poll sees.
    struct Moment
    {
        juce::uint32 now = 0;          // millisecond counter
        juce::Point<float> pointer;    // screen position
        bool pressed = false;          // a mouse button is held
    };

    TooltipCardWindow(juce::Component* parent, int firstDelayMs);
    ~TooltipCardWindow() override;

    void setTipsEnabled(bool enabled);
    bool areTipsEnabled() const noexcept { return tipsEnabled; }

    juce::String getTipFor(juce::Component& component) override;

    // The policy step of getTipFor with its inputs given: `lookedUp` is the
    // tip the framework's lookup found for `component` (used when allowed).
    juce::String tipFor(juce::Component& component, const juce::String& lookedUp, const Moment& moment);

    // A press, drag or wheel movement anywhere in the process.
    void touched(const juce::MouseEvent& event);
    void touched(juce::Component* component, juce::uint32 now);

    juce::String shapedTipFor(juce::Component& component, const juce::String& raw, Variant variant) const;
    std::vector<detail::Avoid> avoidOnFace(juce::Rectangle<int> anchorBounds) const;

    // The three hooks the look calls (installed by the constructor).
    std::optional<TooltipCardLookAndFeel::Anchor> anchorFor(const juce::String& text, juce::Point<int> pointer) const;
    std::optional<juce::Colour> faceTint() const;

    // The optional tooltips switch (a button) whose own tip shows while cards are off.
    void setSwitchButton(juce::Component* button) { switchButton = button; }
    juce::Component* getSwitchButton() const { return switchButton.getComponent(); }

    std::function<void(bool)> onToggleRequest;
    TooltipCardLookAndFeel look;
    TooltipPolicy policy;
    std::function<std::vector<detail::Avoid>()> extraAvoids;
    juce::String offHintText;
    int hintsLeft = 0;
    std::function<void()> onHintShown;

    static juce::String standardOffHint();

private:
    // Hears every press, drag and wheel movement of the process.
    class Watch : public juce::MouseListener
    {
    public:
        explicit Watch(TooltipCardWindow& w) : window(w) {}
        void mouseDown(const juce::MouseEvent& e) override { window.touched(e); }
        void mouseDrag(const juce::MouseEvent& e) override { window.touched(e); }
        void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails&) override { window.touched(e); }

    private:
        TooltipCardWindow& window;
    };

    bool isLiveSwitch(const juce::Component& component) const;
    void visitForAvoids(const juce::Component& component, juce::Rectangle<int> anchorBounds, double faceArea,
                        std::vector<detail::Avoid>& out) const;

    Watch watch { *this };
    juce::Component::SafePointer<juce::Component> shownFor;
    juce::Component::SafePointer<juce::Component> switchButton;
    juce::String shapedText;
    juce::String shapedKey;
    juce::String shapedRaw;
    Variant shapedVariant = Variant::plain;
    bool cardSeenVisible = false;
    bool tipsEnabled = true;

    JUCE_DECLARE_NON_COPYABLE(TooltipCardWindow)
};

} // namespace loomkit::ui
