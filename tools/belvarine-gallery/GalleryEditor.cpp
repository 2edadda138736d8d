// The whole editor window: Studio light with engine A, Tape light with engine B focused,
// at the base size and at the smallest size.
#include "Gallery.h"

#include "core/TessaronDelayAudioProcessor.h"
#include "editor/TessaronDelayAudioProcessorEditor.h"

#include <memory>

namespace belvarine::gallery
{

namespace
{

// The scene values are in real units, such as 1250 ms, while the host call wants 0 to 1. An
// unknown id changes nothing.
void setParameter(TessaronDelayAudioProcessor& p, const juce::String& id, float value)
{
    if (auto* parameter = p.parameters.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

} // namespace

void Gallery::editorWindow()
{
    // Rows are filled by position. keysOn has a default, so the ordinary scenes leave it out and
    // only the last one sets it.
    struct Scene
    {
        const char* state;
        int width, height;
        int machineA, machineB, focus;
        bool keysOn = false; // freeze and mix lock lit, Ping-pong, some global values moved
    };
    const Scene scenes[] {
        { "studio light 1240x840", 1240, 840, 0, 1, 0 },
        { "tape light engine B 1240x840", 1240, 840, 0, 1, 1 },
        { "studio light 1000x680", 1000, 680, 0, 1, 0 },
        { "tape light engine B 1000x680", 1000, 680, 0, 1, 1 },
        { "ghost light engine B freeze and mix lock on 1240x840", 1240, 840, 0, 3, 1, true },
    };

    // One processor serves every scene, while each pass makes and destroys its own editor.
    TessaronDelayAudioProcessor processor;
    using Published = tsn::TessaronEngine::Published;
    // The editor shows values the engine publishes, and no audio runs here to publish them. The
    // cast gives write access to the engine, which the processor returns as const.
    auto& engine = const_cast<tsn::TessaronEngine&>(processor.getEngine());
    for (const auto& scene : scenes)
    {
        // Every value is written in each pass, also those equal in all scenes, so the order of the
        // scenes can change without one colouring the next.
        setParameter(processor, "a_character", static_cast<float>(scene.machineA));
        setParameter(processor, "b_character", static_cast<float>(scene.machineB));
        setParameter(processor, "a_sync", 0.0f);
        setParameter(processor, "a_time", 420.0f);
        setParameter(processor, "b_sync", 0.0f);
        setParameter(processor, "b_time", 1250.0f);
        engine.setPublished(Published::delayMsA, 420.0f);
        engine.setPublished(Published::delayMsB, 1250.0f);
        engine.setPublished(Published::activityA, 0.35f);
        engine.setPublished(Published::activityB, 0.2f);
        engine.setPublished(Published::duckGain, 1.0f);
        engine.setPublished(Published::tempo, 120.0f);
        // The freeze parameter and the published freeze are set together, so the key and whatever
        // follows the engine's state agree.
        setParameter(processor, "freeze", scene.keysOn ? 1.0f : 0.0f);
        engine.setPublished(Published::freeze, scene.keysOn ? 1.0f : 0.0f);
        setParameter(processor, "mixLock", scene.keysOn ? 1.0f : 0.0f);
        setParameter(processor, "routing", scene.keysOn ? 1.0f : 0.0f);
        setParameter(processor, "mix", scene.keysOn ? 46.5f : 22.0f);
        setParameter(processor, "outTrim", scene.keysOn ? -3.5f : 0.0f);
        setParameter(processor, "nudge", scene.keysOn ? 7.2f : 0.0f);
        setParameter(processor, "duckAmount", scene.keysOn ? 60.0f : 0.0f);

        // made owns the editor and destroys it at the end of the pass. The cast pointer below only
        // borrows it, to reach members the base class doesn't have.
        std::unique_ptr<juce::AudioProcessorEditor> made(processor.createEditor());
        auto* editor = dynamic_cast<TessaronDelayAudioProcessorEditor*>(made.get());
        // Ends the whole function and not just this scene; shots already taken are kept.
        if (editor == nullptr)
            return;
        // The editor is never put on a desktop here, so it would not count as showing. The hook
        // answers yes in its place, and has to be set before the frames below are fed in.
        editor->showing = [] { return true; };
        editor->setSize(scene.width, scene.height);
        editor->focusEngine(scene.focus);
        // Past the intro reveal and the light's fade.
        for (int i = 0; i < 80; ++i)
            editor->onVBlank(1.0 + i * 0.0126);

        Shot shot { "editor", scene.state, {}, {} };
        shot.normal = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        shot.doubled = editor->createComponentSnapshot(editor->getLocalBounds(), true, 2.0f);
        shots.push_back(std::move(shot));
        // Has to come before made goes out of scope. Without it, a pass at 1000 x 680 would close
        // at that size.
        editor->setSize(1240, 840); // the size the window-size model stores on closing
    }
}

} // namespace belvarine::gallery
