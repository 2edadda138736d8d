// Each engine's whole column of controls on the product deck, where the editor puts it: engine A
// in Tape light and engine B in Ghost light, free and synced, the diffuse knob stepped aside for
// a short delay, the filter Off, and the exact time entry open.
#include "DeckBackdrop.h"
#include "Gallery.h"

#include "core/TessaronDelayAudioProcessor.h"
#include "stage/EngineColumn.h"

#include <functional>

namespace belvarine::gallery
{

namespace
{

class ColumnDeck : public juce::Component
{
public:
    ColumnDeck() { setSize(1240, 840); }
    void paint(juce::Graphics& g) override { drawDeck(g, getWidth(), {}); }
};

} // namespace

void Gallery::engineColumn()
{
    TessaronDelayAudioProcessor processor;
    auto& engine = const_cast<tsn::TessaronEngine&>(processor.getEngine());
    using Published = tsn::TessaronEngine::Published;
    const auto set = [&](const juce::String& id, float value) {
        if (auto* p = processor.parameters.getParameter(id))
            p->setValueNotifyingHost(p->convertTo0to1(value));
    };
    engine.setPublished(Published::tempo, 120.0f);
    ColumnDeck deck;
    const juce::Rectangle<int> area(0, 462, 880, 378);

    struct Engine
    {
        int index;
        const char* name;
        int machine;
        juce::Colour light;
    };
    for (const auto& e : { Engine { 0, "engine column A Tape light", 1, juce::Colour(0xffffa94d) },
                           Engine { 1, "engine column B Ghost light", 3, juce::Colour(0xff86efc1) } })
    {
        const juce::String prefix = e.index == 0 ? "a_" : "b_";
        const auto shortSlot = e.index == 0 ? Published::shortModeA : Published::shortModeB;
        const auto delaySlot = e.index == 0 ? Published::delayMsA : Published::delayMsB;
        set(prefix + "character", static_cast<float>(e.machine));
        set("routing", 0.0f);

        const auto take = [&](const juce::String& state, const std::function<void(EngineColumn&)>& pose) {
            EngineColumn column(processor, e.index);
            deck.addAndMakeVisible(column);
            column.setBounds(area);
            column.setFace(1.0f, &deck);
            column.setLight(e.light, false);
            pose(column);
            column.update(12.5f);
            settleArt();
            shots.push_back({ juce::String(e.name), state, deck.createComponentSnapshot(area, true, 1.0f),
                              deck.createComponentSnapshot(area, true, 2.0f) });
            column.endInteraction();
            deck.removeChildComponent(&column);
        };

        // Free, with a delay short enough to push diffusion aside and the filter Off.
        set(prefix + "sync", 0.0f);
        set(prefix + "time", 32.0f);
        set(prefix + "filterType", 0.0f);
        set(prefix + "diffuse", 35.0f);
        set(prefix + "pitch", 0.0f);
        engine.setPublished(delaySlot, 32.0f);
        engine.setPublished(shortSlot, 1.0f);
        take("free 32 ms, diffuse aside, filter Off", [](EngineColumn&) {});

        // Free with the exact entry open over the readout.
        set(prefix + "time", 375.0f);
        engine.setPublished(delaySlot, 375.0f);
        engine.setPublished(shortSlot, 0.0f);
        take("exact entry open", [](EngineColumn& c) {
            c.update(12.5f);
            c.getTimeBlock().openExact();
            c.getTimeBlock().getExactEntry().getTextEditor().setText("375.00 ms", false);
        });

        // Synced, in Mid/Side, a band-pass filter and some pitch.
        set(prefix + "sync", 1.0f);
        set(prefix + "division", 14.0f);
        set(prefix + "filterType", 3.0f);
        set(prefix + "filterFreq", 1250.0f);
        set(prefix + "pitch", -12.0f);
        set(prefix + "reverse", 1.0f);
        set("routing", 3.0f);
        engine.setPublished(delaySlot, 750.0f);
        take("synced 1/4D, Mid/Side, BP, reverse", [](EngineColumn&) {});
        set(prefix + "reverse", 0.0f);
        set("routing", 0.0f);
    }
}

} // namespace belvarine::gallery
