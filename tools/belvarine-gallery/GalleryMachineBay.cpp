// The machine bay of an engine column on the product deck: each machine lit in its own
// light, a key hovered, pressed and focused, the bay disabled, and the lit states again in
// a window 1000 wide.
#include "DeckBackdrop.h"
#include "Gallery.h"

#include "core/TessaronDelayAudioProcessor.h"
#include "face/FaceArt.h"
#include "family/KeyBay.h"

#include <memory>

namespace belvarine::gallery
{
namespace
{
using tamrel::family::KeyBay;

struct Machine
{
    const char* name;
    juce::Colour light;
};

const Machine machines[] = { { "Studio", juce::Colour(0xff6fd8ff) }, { "Tape", juce::Colour(0xffffa94d) },
                             { "Bucket", juce::Colour(0xffc46bff) }, { "Ghost", juce::Colour(0xff86efc1) } };

// The deck around engine A's machine bay in a window `windowWidth` wide, the bay bound to
// the engine's machine, whose light it takes, as the column sets it up.
class MachineStrip : public juce::Component
{
public:
    MachineStrip(TessaronDelayAudioProcessor& processor, int windowWidth, int machine)
        : window(windowWidth), scale((float) windowWidth / 1240.0f),
          origin(juce::roundToInt(600.0f * scale), juce::roundToInt(545.0f * scale)),
          bay(themeOf(machine), "beldeck", "machine", { "Studio", "Tape", "Bucket", "Ghost" }, KeyBay::Mode::exclusive)
    {
        for (int i = 0; i < 4; ++i)
            bay.keyWords.push_back({ 12.0f, false, true });
        auto* character = processor.parameters.getParameter("a_character");
        character->setValueNotifyingHost(character->convertTo0to1((float) machine));
        binding = std::make_unique<tamrel::family::ChoiceBinding>(processor.parameters, "a_character", bay, 0);
        addAndMakeVisible(bay);
        setSize(juce::roundToInt(280.0f * scale), juce::roundToInt(65.0f * scale));
    }

    void resized() override
    {
        bay.setBounds(bay.placeOn({ -origin.x, -origin.y, window, juce::roundToInt(840.0f * scale) }));
    }
    void paint(juce::Graphics& g) override { drawDeck(g, window, origin); }

    juce::Point<float> centreOf(int key) const
    {
        return getLocalPoint(bay.keys[key], bay.keys[key]->getLocalBounds().getCentre()).toFloat();
    }

    static tamrel::family::Theme themeOf(int lit)
    {
        tamrel::family::Theme theme;
        theme.accent = machines[lit].light;
        return theme;
    }

    int window;
    float scale;
    juce::Point<int> origin;
    KeyBay bay;
    std::unique_ptr<tamrel::family::ChoiceBinding> binding;
};

} // namespace

void Gallery::machineBay()
{
    tsn::face::art(); // the product's art set
    TessaronDelayAudioProcessor processor;

    const auto take = [this](const juce::String& group, const juce::String& state, MachineStrip& strip,
                             const std::function<void()>& pose)
    {
        stage.present(strip);
        if (pose)
            pose();
        for (float scale : { 1.0f, 2.0f })
        {
            (void) stage.snapshot(scale); // asks for the patches
            settleArt();
        }
        shots.push_back({ group, state, stage.snapshot(1.0f), stage.snapshot(2.0f) });
        stage.clear();
    };

    for (int width : { 1240, 1000 })
    {
        const auto group = width == 1240 ? juce::String("machine bay") : juce::String("machine bay at 1000");
        for (int i = 0; i < 4; ++i)
        {
            MachineStrip strip(processor, width, i);
            take(group, juce::String(machines[i].name) + " lit", strip, {});
        }
    }

    {
        MachineStrip strip(processor, 1240, 1);
        take("machine bay", "Tape lit, Bucket hovered", strip, [&] { stage.hover(strip.centreOf(2)); });
    }
    {
        MachineStrip strip(processor, 1240, 0);
        take("machine bay", "Studio lit, Tape hovered", strip, [&] { stage.hover(strip.centreOf(1)); });
    }
    {
        MachineStrip strip(processor, 1240, 1);
        strip.bay.keys[3]->setMouseClickGrabsKeyboardFocus(false); // the press alone
        take("machine bay", "Tape lit, Ghost pressed", strip, [&] { stage.press(strip.centreOf(3)); });
    }
    {
        MachineStrip strip(processor, 1240, 2);
        take("machine bay", "Bucket lit and focused", strip, [&] { stage.focus(*strip.bay.keys[2]); });
    }
    {
        MachineStrip strip(processor, 1240, 3);
        strip.bay.setEnabled(false);
        take("machine bay", "Ghost lit, disabled", strip, {});
    }
}

} // namespace belvarine::gallery
