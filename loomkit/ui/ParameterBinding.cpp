/*
 * Ties buttons and sliders to plug-in parameters and offers controller learning for them. attach()
 * writes the parameter id into the control's properties and addControllerLearnItem() reads it back
 * from there, so the menu code needs no table of controls. The nearest enclosing ControllerContext
 * receives the id when the item is chosen.
 */
#include "loomkit/ui/ParameterBinding.h"

#include "loomkit/ui/ControllerContext.h"

namespace loomkit::ui
{

std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>
attach(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Button& button)
{
    button.getProperties().set(controllerParameterProperty, parameterId);
    return std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(state, parameterId, button);
}

std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
attach(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Slider& slider)
{
    slider.getProperties().set(controllerParameterProperty, parameterId);
    return std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(state, parameterId, slider);
}

bool addControllerLearnItem(juce::PopupMenu& menu, juce::Component& control)
{
    // A control without the property yields a void value, whose text is empty, so it is turned
    // away here too.
    const auto id = control.getProperties()[controllerParameterProperty].toString();
    if (id.isEmpty())
        return false;

    juce::Component* contextComponent = nullptr;
    for (auto* c = control.getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<ControllerContext*>(c) != nullptr)
        {
            contextComponent = c;
            break;
        }
    if (contextComponent == nullptr)
        return false;

    // A menu shown asynchronously may outlive both.
    menu.addItem("Learn controller",
                 [context = juce::Component::SafePointer<juce::Component>(contextComponent),
                  target = juce::Component::SafePointer<juce::Component>(&control), id]
                 {
                     if (context == nullptr || target == nullptr)
                         return;
                     // SafePointer follows components, so the context is held as a plain component
                     // and its ControllerContext side is looked up again here.
                     if (auto* learner = dynamic_cast<ControllerContext*>(context.getComponent()))
                         learner->learnController(id);
                 });
    return true;
}

} // namespace loomkit::ui
