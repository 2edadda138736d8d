// The lane menu: an engine's switches, resets and the copy to the other engine.
#include "stage/EchoStageDisplay.h"

#include "core/ParameterIds.h"
#include "core/TessaronDelayAudioProcessor.h"

#include <cmath>

namespace
{

// The numbers start at 1 because a popup menu reports 0 when it is dismissed. They also index the
// undo names in applyLaneMenuChoice, whose range check relies on resetTime being the lowest and
// copyEngine the highest.
enum MenuId : int
{
    resetTime = 1,
    resetFeedback = 2,
    resetDepth = 3,
    resetEngine = 4,
    toggleSync = 5,
    toggleReverse = 6,
    toggleOn = 7,
    copyEngine = 8
};

} // namespace

// The ticks show the switches as they are when the menu is built; they do not follow later changes
// while it is open.
juce::PopupMenu EchoStageDisplay::buildLaneMenu(int lane)
{
    // Rounded and clamped to 0 to 3, so that the value can index the character names.
    const int machine = juce::jlimit(0, 3, static_cast<int>(std::lround(rawOf(lane, "character"))));
    const juce::String engine = lane == 0 ? "A" : "B";

    juce::PopupMenu menu;
    menu.addSectionHeader("Engine " + engine + "  " + characterNames()[static_cast<size_t>(machine)]);
    menu.addItem(toggleOn, "Engine on", true, rawOf(lane, "on") > 0.5f);
    menu.addItem(toggleSync, "Sync to host", true, rawOf(lane, "sync") > 0.5f);
    menu.addItem(toggleReverse, "Reverse repeats", true, rawOf(lane, "reverse") > 0.5f);
    menu.addSeparator();
    menu.addItem(resetTime, "Reset time");
    menu.addItem(resetFeedback, "Reset feedback");
    menu.addItem(resetDepth, "Reset depth");
    menu.addItem(resetEngine, "Reset this engine");
    menu.addSeparator();
    menu.addItem(copyEngine, lane == 0 ? "Copy A to B" : "Copy B to A");
    return menu;
}

// Returns before anything is chosen: the choice arrives later through the handler. Open gestures
// are ended first, so that no drag stays open behind the menu.
void EchoStageDisplay::showLaneMenu(int lane)
{
    const juce::Component::SafePointer<EchoStageDisplay> alive(this);
    endInteraction();
    if (alive == nullptr)
        return;
    if (onLaneTouch)
        onLaneTouch(lane);
    if (alive == nullptr)
        return;

    auto menu = buildLaneMenu(lane);
    // Holds a SafePointer instead of this, because the stage may be deleted while the menu is
    // open. A late choice is then dropped.
    auto handler = [alive, lane](int id)
    {
        if (alive != nullptr)
            alive->applyLaneMenuChoice(lane, id);
    };
    // When presentMenu is set it takes over the menu and the handler, and the JUCE popup is not
    // shown.
    if (presentMenu)
    {
        presentMenu(std::move(menu), std::move(handler));
        return;
    }
    menu.showMenuAsync(juce::PopupMenu::Options().withParentComponent(getTopLevelComponent()).withMousePosition(),
                       std::move(handler));
}

// Carries out one choice through complete gestures, each of which may delete the stage.
void EchoStageDisplay::applyLaneMenuChoice(int lane, int id)
{
    // Turns away the 0 of a dismissed menu before a transaction is begun, so closing the menu does
    // not start an undo step.
    if (id < resetTime || id > copyEngine || (lane != 0 && lane != 1))
        return;

    const juce::Component::SafePointer<EchoStageDisplay> alive(this);
    const auto idOf = [lane](const char* suffix) { return tsn::param::engineId(lane, suffix); };

    // Each choice is one undo step of its own rather than joining the edit before it.
    static const char* const names[] { "", "Reset time", "Reset feedback", "Reset depth", "Reset this engine",
                                       "Sync to host", "Reverse repeats", "Engine on", "Copy engine" };
    // The table is indexed by the ID, so its order must follow MenuId. A copy names its direction
    // instead, which leaves the last entry of the table unread.
    if (auto* undo = processor.guardedUndo())
        undo->beginNewTransaction(id == copyEngine ? juce::String(lane == 0 ? "Copy A to B" : "Copy B to A")
                                                   : juce::String(names[id]));

    switch (id)
    {
        case resetTime:
            // Free time and synced division are separate parameters. Both are reset whatever the
            // sync state, so switching sync afterwards does not bring an old time back.
            resetParameter(idOf("time"));
            if (alive != nullptr)
                resetParameter(idOf("division"));
            break;
        case resetFeedback: resetParameter(idOf("feedback")); break;
        case resetDepth: resetParameter(idOf("depth")); break;
        case toggleSync: toggleParameter(idOf("sync")); break;
        case toggleReverse: toggleParameter(idOf("reverse")); break;
        case toggleOn: toggleParameter(idOf("on")); break;
        case resetEngine:
            // Each parameter gets its own gesture, but all of them fall in the one transaction
            // begun above. The list includes on, so a reset can also switch the engine on or off,
            // depending on its default.
            for (const auto* suffix : { "on", "sync", "time", "division", "timeMode", "feedback", "character", "age",
                                        "noise", "filterType", "filterFreq", "filterRes", "drive", "diffuse", "pitch",
                                        "pitchMode", "depth", "pan", "width", "level", "reverse" })
            {
                if (alive == nullptr)
                    return;
                resetParameter(idOf(suffix));
            }
            break;
        case copyEngine:
        {
            // Turns 0 into 1 and 1 into 0; the check at the top has already limited lane to those
            // two.
            const int other = 1 - lane;
            // Copies the shared list of suffixes, not the one written out for the reset. A new
            // engine parameter that should also be reset has to be added above as well.
            for (const auto* suffix : tsn::param::engineSuffixes())
            {
                if (alive == nullptr)
                    return;
                auto* from = processor.parameters.getParameter(tsn::param::engineId(lane, suffix));
                auto* to = processor.parameters.getParameter(tsn::param::engineId(other, suffix));
                // A suffix missing on either side is skipped and the copy goes on.
                if (from == nullptr || to == nullptr)
                    continue;
                // The normalised value is copied, which gives the same setting as long as both
                // engines use the same range for that suffix.
                const float value = from->getValue();
                to->beginChangeGesture();
                to->setValueNotifyingHost(value);
                to->endChangeGesture();
            }
            break;
        }
        default: break;
    }
}
