// The echo stage in the gallery: both engines' lanes in the states a musician meets,
// a drag with its readout, and the lane menu.
#include "Gallery.h"
#include "MenuRows.h"

#include "core/ParameterIds.h"
#include "core/TessaronDelayAudioProcessor.h"
#include "engine/Divisions.h"
#include "face/FaceLookAndFeel.h"
#include "stage/EchoStageDisplay.h"

#include <memory>

namespace belvarine::gallery
{

namespace
{

using Published = tsn::TessaronEngine::Published;

// One row of the scene table, filled by position, so the order of the fields matters. Times are in
// milliseconds and feedback in percent. Sync exists only for A and reverse only for B; prepare()
// switches them off on the other lane.
struct StageScene
{
    // Names the shot, and a name starting with "drag" also turns on the mouse gesture in
    // echoStage().
    const char* state;
    float timeA, feedbackA, depthA;
    float timeB, feedbackB, depthB;
    int machineA, machineB;
    bool syncA, reverseB, frozen;
};

// Takes the value in the parameter's own units, such as 420 ms, and converts it because the host
// call expects 0 to 1. An id the processor doesn't know is skipped without a word.
void setParameter(TessaronDelayAudioProcessor& p, const juce::String& id, float value)
{
    if (auto* parameter = p.parameters.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Writes a value the engine would publish while running. No audio is processed here, so the
// display would otherwise have nothing current to read; the cast is needed because the processor
// hands out its engine as const.
void publish(TessaronDelayAudioProcessor& p, Published slot, float value)
{
    const_cast<tsn::TessaronEngine&>(p.getEngine()).setPublished(slot, value);
}

// Sets both the parameters and the published values, since the display's picture depends on the
// two agreeing. Everything a scene can vary is written each time, so one processor can serve every
// scene in turn.
void prepare(TessaronDelayAudioProcessor& p, const StageScene& scene)
{
    for (int lane = 0; lane < 2; ++lane)
    {
        const auto id = [lane](const char* suffix) { return tsn::param::engineId(lane, suffix); };
        const bool a = lane == 0;
        setParameter(p, id("sync"), a && scene.syncA ? 1.0f : 0.0f);
        setParameter(p, id("time"), a ? scene.timeA : scene.timeB);
        setParameter(p, id("division"), 13.0f);
        setParameter(p, id("feedback"), a ? scene.feedbackA : scene.feedbackB);
        setParameter(p, id("depth"), a ? scene.depthA : scene.depthB);
        setParameter(p, id("character"), static_cast<float>(a ? scene.machineA : scene.machineB));
        setParameter(p, id("reverse"), !a && scene.reverseB ? 1.0f : 0.0f);
    }
    // Uses the same division index, 13, and the same tempo, 120, as the parameter above and the
    // published tempo below. In the synced scene timeA is 0 and this value is published in its
    // place.
    const float syncedA = static_cast<float>(tsn::divisionSeconds(13, 120.0) * 1000.0);
    publish(p, Published::delayMsA, scene.syncA ? syncedA : scene.timeA);
    publish(p, Published::delayMsB, scene.timeB);
    publish(p, Published::activityA, 0.35f);
    publish(p, Published::activityB, 0.2f);
    publish(p, Published::duckGain, 1.0f);
    publish(p, Published::inputPeak, 0.3f);
    publish(p, Published::freeze, scene.frozen ? 1.0f : 0.0f);
    publish(p, Published::tempo, 120.0f);
}

} // namespace

void Gallery::echoStage()
{
    // Read the first row as A at 420 ms, 35 percent feedback and depth 30, B at 260 ms, 100
    // percent and depth -45, then machines 0 and 1 and the three flags.
    const StageScene scenes[] {
        { "studio and tape 35 and 100 percent", 420, 35, 30, 260, 100, -45, 0, 1, false, false, false },
        { "synced A with beat grid, B reversed", 0, 55, -10, 330, 60, 50, 1, 0, true, true, false },
        { "self-oscillating", 380, 112, 0, 610, 20, 70, 2, 3, false, false, false },
        { "frozen", 500, 70, 20, 300, 45, -30, 1, 2, false, false, true },
        { "drag with readout", 640, 48, 35, 280, 30, -60, 0, 1, false, false, false },
    };

    TessaronDelayAudioProcessor processor;
    for (const auto& scene : scenes)
    {
        prepare(processor, scene);
        // A new display for each scene, so no motion or drag carries over from the scene before.
        EchoStageDisplay display(processor);
        display.setSize(1206, 402);
        // 120 steps of 12.5 make 1500 of display time, run at once so the picture is taken after
        // the lanes have moved to their new state.
        for (int i = 0; i < 120; ++i)
            display.advance(12.5f);

        const bool dragShot = juce::String(scene.state).startsWith("drag");
        if (dragShot)
        {
            // Read after the steps above, so the press lands on the head where it is now drawn.
            const auto head = display.lanes[0].headPos;
            const auto& source = juce::Desktop::getInstance().getMainMouseSource();
            const auto at = [&](juce::Point<float> p, juce::ModifierKeys mods)
            {
                // Hand-made events need no real pointer. The press position stays at the head and
                // both times are fixed at 1000, so the drag is measured from the same start and
                // comes out alike on every run.
                return juce::MouseEvent(source, p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display, &display,
                                        juce::Time(1000), head, juce::Time(1000), 1, false);
            };
            const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
            display.mouseDown(at(head, left));
            // 40 px to the right and 24 px up from the head, with the left button still held.
            display.mouseDrag(at(head + juce::Point<float>(40.0f, -24.0f), left));
            // The drag changes the a_time parameter, but no running engine follows it. The new
            // time is copied to the published delay by hand, and 30 more steps let the lane catch
            // up.
            publish(processor, Published::delayMsA, processor.parameters.getRawParameterValue("a_time")->load());
            for (int i = 0; i < 30; ++i)
                display.advance(12.5f);
        }

        Shot shot { "echo stage", scene.state, {}, {} };
        shot.normal = display.createComponentSnapshot(display.getLocalBounds(), true, 1.0f);
        shot.doubled = display.createComponentSnapshot(display.getLocalBounds(), true, 2.0f);
        shots.push_back(std::move(shot));
        // Ended only after both snapshots, so the readout of the held drag is still in the
        // picture.
        if (dragShot)
            display.endInteraction();
    }

    // The lane menu as the popup draws it (a popup cannot be shown without a display).
    prepare(processor, scenes[0]);
    // Overrides scene 0, which has sync off and machine 0 on A. Both are set before the display
    // builds its menu, so the menu describes a synced lane on machine 1.
    setParameter(processor, "a_sync", 1.0f);
    setParameter(processor, "a_character", 1.0f);
    EchoStageDisplay display(processor);
    const auto menu = display.buildLaneMenu(0);
    // Shared because the painter below keeps its own copy, so the look lives as long as the
    // painter that draws with it.
    auto face = std::make_shared<tsn::face::FaceLookAndFeel>(); // the product look draws the editor's menus
    auto rows = menuRows(*face, menu);
    for (auto& row : rows)
        row.enabled = true, row.submenu = false; // drawn as the popup opens, every row live
    // The extra 8 px are 4 above and 4 below the rows, which is why drawing starts at y = 4.
    shootPainted("echo stage", "lane menu", 220, menuRowsHeight(rows) + 8, [face, rows](juce::Graphics& g, auto area)
    {
        const auto width = static_cast<int>(area.getWidth());
        face->drawPopupMenuBackground(g, width, static_cast<int>(area.getHeight()));
        drawMenuRows(g, *face, rows, 0, 4, width);
    });
}

} // namespace belvarine::gallery
