#pragma once

#include "loomkit/ui/FeelSpec.h"
#include "loomkit/ui/IdleEnd.h"
#include "loomkit/ui/WheelStepper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

namespace loomkit::ui
{

// The toolkit's parameter slider: a framework slider (bound to its parameter by
// the framework's slider attachment, which turns drag start and end into the
// host gesture) with the feel the product's knobs need:
// - arrow keys and the wheel step on the FeelSpec grid, Shift for fine; a burst
//   of steps is one host gesture that ends once no step came for 400 ms;
// - a drag with the fine-drag modifier moves at the feel's fine-drag factor,
//   and dragged values snap to a grid and a detent;
// - a reset click, a double-click and "Reset to default" set the reset value as
//   one gesture;
// - a popup press offers "Learn controller" when the slider carries a
//   parameter id inside a ControllerContext.
// Message thread only.
class FeelSlider : public juce::Slider
{
public:
    FeelSlider();
    ~FeelSlider() override;

    // Stores the feel and sets the framework's drag and reset options from it.
    // Call after the slider's style and range are set up.
    void setFeel(const FeelSpec& spec);
    const FeelSpec& getFeel() const noexcept { return feel; }

    // Marks the slider with the parameter id and binds it with an attachment the
    // slider owns, so that a gesture still open when the slider goes is ended
    // while the attachment can still tell the host.
    void bind(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);

    // Ends whatever the slider has open: a wheel or key burst, or a drag (as the
    // user left it). An owner with its own attachment calls this before
    // destroying the attachment.
    void endInteraction();

    bool isWheelGestureOpen() const noexcept { return wheelDrag != nullptr; }
    // What ends a wheel or key burst after the idle time (its clock, its checks).
    IdleEnd& idleEnd() noexcept { return burstIdle; }

    // Stops the wheel timer and ends an open wheel or key burst (its host gesture)
    // at once. The slider may be gone when this returns.
    void endWheelGesture();

    // The popup menu a popup press would show, or nothing when the slider
    // offers no controller learning (the press then goes to the framework).
    std::optional<juce::PopupMenu> makePopupMenu();

    // Runs before every gesture the slider starts, and when the framework
    // starts a drag on its own.
    std::function<void()> beforeInteraction;
    // When it returns false, the press, key or wheel step is ignored.
    std::function<bool()> canInteract;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void startedDragging() override;
    double snapValue(double attemptedValue, DragMode dragMode) override;

protected:
    // Shows the popup menu; asynchronous, with the slider as target.
    virtual void showPopupMenu(juce::PopupMenu menu);

private:
    // Restores `ownGesture` on every exit of a handler that sets it, unless the
    // slider was deleted meanwhile.
    class PreparedGestureCall
    {
    public:
        explicit PreparedGestureCall(FeelSlider& s) : slider(&s), previous(s.ownGesture) {}
        ~PreparedGestureCall()
        {
            if (slider != nullptr)
                slider->ownGesture = previous;
        }
        PreparedGestureCall(const PreparedGestureCall&) = delete;
        PreparedGestureCall& operator=(const PreparedGestureCall&) = delete;

    private:
        juce::Component::SafePointer<FeelSlider> slider;
        bool previous;
    };

    bool prepareGesture(bool endWheel);
    void applyGridSteps(int steps, bool fine);
    void resetToDefault();
    bool isAtResetValue() const;
    // Sets the reset value inside one drag notification (one host gesture).
    void setResetValueAsGesture();

    FeelSpec feel;
    bool feelGiven = false;
    WheelStepper wheel;
    juce::Point<float> dragPosition;
    juce::Point<float> lastMousePosition;
    bool fineDrag = false;
    std::unique_ptr<juce::Slider::ScopedDragNotification> wheelDrag;
    std::unique_ptr<juce::Slider::ScopedDragNotification> resetDrag;
    bool startingWheelDrag = false;
    bool preparing = false;
    bool ownGesture = false;
    IdleEnd burstIdle { 400, [this] { endWheelGesture(); } };
    juce::Time lastWheelEventTime;
    std::optional<juce::MouseEvent> framePress; // the press the framework is handling, until its release
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> ownedAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FeelSlider)
};

} // namespace loomkit::ui
