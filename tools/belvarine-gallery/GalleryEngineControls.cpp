// The engine's time block and depth rail on the product deck, where the column puts them:
// free and synced time, the exact entry open, and the rail at front, neutral and back.
#include "Gallery.h"

#include "core/Palettes.h"
#include "core/TessaronDelayAudioProcessor.h"
#include "face/FaceArt.h"
#include "family/art/Blit.h"
#include "stage/DepthRail.h"
#include "stage/TimeBlock.h"

#include <cmath>

namespace belvarine::gallery
{

namespace
{

// The backdrop for every shot in this file. The controls are added to it as children and only a
// part of it is snapped, so they appear with the real deck around them.
class EngineDeck : public juce::Component
{
public:
    EngineDeck() { setSize(1240, 840); }

    void paint(juce::Graphics& g) override
    {
        const float d = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        // Asks for the deck in device pixels, so a snapshot at scale 2 gets 2480 x 1680 and stays
        // sharp. If no valid image comes back, a plain fill takes its place.
        const auto deck = tsn::face::art().deck("beldeck", juce::roundToInt(getWidth() * d), juce::roundToInt(getHeight() * d));
        if (deck.isValid())
            tamrel::family::art::blit(g, deck, d, { 0, 0 });
        else
            g.fillAll(tsn::theme::glass);
    }
};

// The area is in the component's coordinates. Passing the deck and a slightly larger area than the
// control keeps a rim of deck in the picture.
Shot snapArea(const juce::String& group, const juce::String& state, juce::Component& c, juce::Rectangle<int> area)
{
    return { group, state, c.createComponentSnapshot(area, true, 1.0f), c.createComponentSnapshot(area, true, 2.0f) };
}

} // namespace

void Gallery::engineControls()
{
    TessaronDelayAudioProcessor processor;
    // Same units as the parameter shows, 375 for 375 ms; ids that don't exist are passed over.
    const auto set = [&](const juce::String& id, float value) {
        if (auto* p = processor.parameters.getParameter(id))
            p->setValueNotifyingHost(p->convertTo0to1(value));
    };
    EngineDeck deck;
    // In deck coordinates. The block is placed here and the snapshot takes 8 px more on each side,
    // from (10, 500) and 244 x 150 in size.
    const juce::Rectangle<int> timeBounds(18, 508, 228, 134);

    struct Engine
    {
        int index;
        const char* name;
        juce::Colour light;
    };
    for (const auto& e : { Engine { 0, "engine A Tape light", juce::Colour(0xffffa94d) },
                           Engine { 1, "engine B Ghost light", juce::Colour(0xff86efc1) } })
    {
        const juce::String prefix = e.index == 0 ? "a_" : "b_";
        // Builds a new block for each state, because an open entry would otherwise stay open in
        // the next shot. Parameters must be set before the call, as the block reads the shared
        // processor.
        const auto take = [&](const juce::String& state, const std::function<void(TimeBlock&)>& pose) {
            TimeBlock block(processor, e.index);
            block.accent = e.light;
            block.getTimeModeChoice().light = e.light;
            // The colours the engine column gives the entry.
            auto& entry = block.getExactEntry();
            entry.backgroundColour = juce::Colour(0xff0b0d11);
            entry.textColour = juce::Colour(0xffeef1f5);
            entry.accentColour = e.light;
            auto& editor = entry.getTextEditor();
            editor.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff0b0d11));
            editor.setColour(juce::TextEditor::textColourId, juce::Colour(0xffeef1f5));
            editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
            editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
            // The cast picks the overload that takes 0 to 255, so 0x4c is 76 of 255, about 30
            // percent.
            editor.setColour(juce::TextEditor::highlightColourId, e.light.withAlpha(static_cast<juce::uint8>(0x4c)));
            block.scale = 1.0f;
            block.setBounds(timeBounds);
            // Tells the block where the whole deck lies seen from its own corner: at (-18, -508),
            // 1240 x 840. The block can then match its art to the deck around it.
            block.deckAnchor = { -timeBounds.getX(), -timeBounds.getY(), 1240, 840 };
            deck.addAndMakeVisible(block);
            // Called by hand because setBounds() ran before the anchor was set, and nothing else
            // would lay the block out again.
            block.resized();
            pose(block);
            // After the pose, so the texts match whatever it changed.
            block.refreshTexts();
            shots.push_back(snapArea("time block " + juce::String(e.name), state, deck, timeBounds.expanded(8)));
            block.endInteraction();
            // The block is local to this call, so it leaves the deck before it is destroyed.
            deck.removeChildComponent(&block);
        };
        set(prefix + "sync", 0.0f);
        set(prefix + "time", 375.0f);
        take("free 375 ms", [](auto&) {});
        set(prefix + "time", 1250.0f);
        take("free 1.25 s", [](auto&) {});
        // The time is still 1250 ms from the shot before. The text is put in without a change
        // message, so it is only shown and not entered.
        take("exact entry open", [](auto& b) {
            b.openExact();
            b.getExactEntry().getTextEditor().setText("1250.00 ms", false);
        });
        set(prefix + "sync", 1.0f);
        set(prefix + "division", 14.0f);
        take("synced 1/4D", [](auto&) {});
    }

    // The two ends of the depth range and its middle, all on engine A's parameter.
    for (const auto& [depth, where] : { std::pair { -100.0f, "front -100" }, std::pair { 0.0f, "neutral 0" },
                                        std::pair { 100.0f, "back +100" } })
    {
        set("a_depth", depth);
        // Made after the depth is set, so the rail starts at the value being shown. It holds a
        // reference to the processor's parameter, which outlives it.
        DepthRail rail(*processor.parameters.getParameter("a_depth"), "Depth", processor.guardedUndo());
        const juce::Rectangle<int> bounds(367, 510, 236, 108);
        rail.setBounds(bounds);
        rail.scale = 1.0f;
        rail.hasFace = true;
        rail.light = juce::Colour(0xffffa94d);
        // Uses the light assigned just above, so the order of these two lines matters.
        rail.getReadout().setLook(1.0f, rail.light, 1);
        // scale, hasFace and light were assigned after setBounds() had already laid the rail out,
        // so the layout is run once more.
        rail.resized();
        deck.addAndMakeVisible(rail);
        shots.push_back(snapArea("depth rail", where, deck, bounds.expanded(6)));
        deck.removeChildComponent(&rail);
    }
}

} // namespace belvarine::gallery
