// The toolkit's parameter controls in the gallery: the feel slider and the
// exact-value box, each in its states.
#include "Gallery.h"

#include "loomkit/ui/FeelSlider.h"
#include "loomkit/ui/ParameterValueEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace belvarine::gallery
{

namespace
{

// The range and default match makeFeelSlider, so both controls tell the same story: 0 to 120 with
// 45 as the resting value. The text function gives one decimal, so 45 reads "45.0 %".
std::unique_ptr<juce::AudioParameterFloat> makeFeedback()
{
    const auto percent = juce::AudioParameterFloatAttributes().withStringFromValueFunction(
        [](float v, int) { return juce::String(v, 1) + " %"; });
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "a_feedback", 1 }, "Feedback",
                                                       juce::NormalisableRange<float>(0.0f, 120.0f), 45.0f,
                                                       percent);
}

std::unique_ptr<loomkit::ui::FeelSlider> makeFeelSlider(double value)
{
    auto slider = std::make_unique<loomkit::ui::FeelSlider>();
    slider->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 72, 20);
    slider->setRange(0.0, 120.0, 0.1);
    slider->setTextValueSuffix(" %");
    loomkit::ui::FeelSpec feel;
    feel.kind = loomkit::ui::FeelSpec::linearGrid;
    feel.coarse = 5.0;
    feel.fine = 1.0;
    feel.resetValue = 45.0;
    slider->setFeel(feel);
    // Set after the range, which would otherwise clamp it to the slider's default limits, and
    // silently, since nothing needs to hear of it.
    slider->setValue(value, juce::dontSendNotification);
    // The text box takes 20 of the 128 pixels in height, leaving 108 for the knob. Its centre is
    // therefore (52, 54), the mouse position used for the posed shots; change the two together.
    slider->setSize(104, 128);
    return slider;
}

} // namespace

void Gallery::parameterControls()
{
    // Indexed by the numeric value of a Pose, so the order here must follow that enum.
    static const char* const names[] = { "rest", "hover", "pressed", "focused", "disabled" };

    // The bottom of the range, the default and the top.
    for (const double value : { 0.0, 45.0, 120.0 })
    {
        // A new slider for each shot, so no state carries over from the one before.
        auto slider = makeFeelSlider(value);
        shoot("feel slider", "value " + juce::String(value, 0), *slider);
    }
    for (const auto pose : { Pose::hover, Pose::focused, Pose::disabled })
    {
        auto slider = makeFeelSlider(45.0);
        shoot("feel slider", names[static_cast<int>(pose)], *slider, pose, { 52.0f, 54.0f });
    }

    // The boxes are built on a reference to this parameter, so it is declared first and outlives
    // them.
    const auto parameter = makeFeedback();
    const auto makeBox = [&parameter](bool caption, bool boxed)
    {
        auto box = std::make_unique<loomkit::ui::ParameterValueEntry>(*parameter, "Feedback",
                                                                      "Feedback - how much of each repeat returns",
                                                                      nullptr);
        box->labelShown = caption;
        box->boxed = boxed;
        // With a caption the box is 44 high, which makes (60, 22) its centre, the point used for
        // the posed shots below. Without one it is 28 high.
        box->setSize(120, caption ? 44 : 28);
        return box;
    };

    for (const auto pose : { Pose::rest, Pose::hover, Pose::focused, Pose::disabled })
    {
        auto box = makeBox(true, true);
        shoot("value box", names[static_cast<int>(pose)], *box, pose, { 60.0f, 22.0f });
    }
    {
        auto box = makeBox(true, true);
        // Uses the pressed pose but gets its own label, so this picture is not named from the
        // table.
        shoot("value box", "editing", *box, Pose::pressed, { 60.0f, 22.0f });
    }
    for (const bool caption : { true, false })
    {
        auto box = makeBox(caption, true);
        box->beginEdit();
        // The false keeps the text editor from announcing the change; the refusal comes from
        // commitEdit alone.
        box->getTextEditor().setText("loud", false);
        box->commitEdit(); // refused: shows the error look and the "!" mark
        shoot("value box", caption ? "invalid" : "invalid no caption", *box);
    }
    {
        auto box = makeBox(false, true);
        shoot("value box", "no caption", *box);
    }
    {
        auto box = makeBox(false, false);
        shoot("value box", "unboxed focused", *box, Pose::focused);
    }
}

} // namespace belvarine::gallery
