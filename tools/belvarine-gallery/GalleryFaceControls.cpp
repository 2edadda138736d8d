// The controls a musician touches most, in the gallery: the precision knob in its sizes and
// states on the product deck, the product's word choices with each word current, the action
// word, and the deck keys.
#include "Gallery.h"

#include "core/Palettes.h"
#include "core/TessaronDelayAudioProcessor.h"
#include "face/FaceArt.h"
#include "face/PrecisionKnob.h"
#include "face/WordChoice.h"
#include "family/Key.h"
#include "family/art/Blit.h"

#include <cmath>
#include <memory>

namespace belvarine::gallery
{

namespace
{

// The product deck at the editor's design size, drawn 1:1 in device pixels.
class DeckView : public juce::Component
{
public:
    DeckView() { setSize(1240, 840); }

    void paint(juce::Graphics& g) override
    {
        // A snapshot at scale 2 makes d 2, so the art is asked for at 2480 by 1680 and drawn sharp
        // instead of stretched. The floor of 1 keeps the request from dropping below 1240 by 840.
        const float d = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        auto& store = tsn::face::art();
        const auto deck = store.deck("beldeck", juce::roundToInt(getWidth() * d), juce::roundToInt(getHeight() * d));
        // Without valid art the deck falls back to a flat fill, so the shots are still taken.
        if (deck.isValid())
            tamrel::family::art::blit(g, deck, d, { 0, 0 });
        else
            g.fillAll(tsn::theme::glass);
    }
};

// A plain dark field behind controls that draw no background of their own.
class Backdrop : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(tsn::theme::glass); }
};

// Renders the component twice over the same area, given in its own coordinates, once at normal and
// once at double pixel density. The area is clipped to the component, so a margin that runs past
// its edge is cut off.
Shot snap(const juce::String& group, const juce::String& state, juce::Component& c, juce::Rectangle<int> area)
{
    return { group, state, c.createComponentSnapshot(area, true, 1.0f), c.createComponentSnapshot(area, true, 2.0f) };
}

juce::String percentText(double v)
{
    return juce::String(v, 1) + " %";
}

juce::String panText(double v)
{
    // Rounding comes before the choice of letter, so a value such as -0.4 reads "C" and not "L0".
    // 40 gives "R40" and -70 gives "L70", the minus sign being replaced by the letter.
    const int n = (int) std::nearbyint(v);
    return n == 0 ? juce::String("C") : n < 0 ? "L" + juce::String(-n) : "R" + juce::String(n);
}

} // namespace

void Gallery::faceControls()
{
    // One processor serves all the sections below. Its parameters keep their last value, so each
    // section sets what it needs before it builds a control.
    TessaronDelayAudioProcessor processor;
    const auto set = [&](const juce::String& id, float value)
    {
        // Callers pass plain values such as 62 or a choice index, but the host call takes 0 to 1,
        // hence the conversion. An id the processor doesn't know is skipped without a word.
        if (auto* p = processor.parameters.getParameter(id))
            p->setValueNotifyingHost(p->convertTo0to1(value));
    };
    // Shared by the knobs and the deck keys. Each shot puts one control on it, which has to be
    // gone before the next shot.
    DeckView deck;

    // Knobs at the centres of their rings on the deck.
    struct KnobSpec
    {
        const char* id;
        const char* label;
        int size, ring;
        bool bipolar;
        juce::Point<float> centre;
        float value;
        juce::String (*text)(double);
    };
    const KnobSpec knobs[] {
        { "a_feedback", "Feedback", 84, 0, false, { 306.0f, 580.0f }, 62.0f, percentText },
        { "a_age", "Age", 56, 1, false, { 58.0f, 758.0f }, 35.0f, percentText },
        { "mix", "Mix", 40, 13, false, { 924.0f, 758.0f }, 50.0f, percentText },
        { "a_pan", "Pan", 56, 6, true, { 540.0f, 758.0f }, 40.0f, panText },
    };
    for (const auto& k : knobs)
    {
        set(k.id, k.value);
        // Builds a new knob for each shot, so forced states, a disabled knob or an open readout
        // can't leak into the next one. The value survives because it lives in the processor.
        const auto make = [&]
        {
            auto knob = std::make_unique<tsnui::PrecisionKnob>(processor.parameters, k.id, k.label, 0.0,
                                                               loomkit::ui::FeelSpec(),
                                                               tsnui::PrecisionKnob::Layout::stacked);
            knob->slider.textFromValueFunction = k.text;
            deck.addAndMakeVisible(*knob);
            knob->setRing(k.ring, k.bipolar, &deck);
            knob->setLight(juce::Colour(0xffffa94d));
            knob->place(k.centre, k.size, 1.0f, k.size == 84 ? -58.0f : -44.0f, k.size == 84 ? 58.0f : 44.0f, 76.0f);
            return knob;
        };
        // Age and Pan are both size 56; the suffix keeps their shots apart as "precision knob 56"
        // and "precision knob 56 bipolar".
        const auto group = "precision knob " + juce::String(k.size) + (k.bipolar ? " bipolar" : "");
        const auto shootKnob = [&](const juce::String& state, const std::function<void(tsnui::PrecisionKnob&)>& pose)
        {
            auto knob = make();
            pose(*knob);
            shots.push_back(snap(group, state, deck, knob->getBounds().expanded(6)));
            // Comes after the shot, so the picture still shows the pose, such as a readout open
            // for typing. The knob is then destroyed, which also takes it off the deck.
            knob->endInteraction();
        };
        shootKnob("rest", [](auto&) {});
        shootKnob("hovered", [](auto& knob) { knob.getProperties().set("lkForceState", 1); });
        shootKnob("pressed", [](auto& knob) { knob.getProperties().set("lkForceState", 2); });
        // The focus flag goes on the inner slider, unlike the hover and press flags, which go on
        // the knob itself.
        shootKnob("focused", [](auto& knob) { knob.slider.getProperties().set("lkForceFocus", true); });
        shootKnob("disabled", [](auto& knob) { knob.setAvailable(false); });
        shootKnob("editing", [](auto& knob)
        {
            knob.getReadout().beginEdit();
            knob.getReadout().getTextEditor().setText("48", false);
        });
        shootKnob("refusing a typed value", [](auto& knob)
        {
            // Unlike the editing shot, this one commits before the picture is taken. The same 250
            // is typed into each knob, Pan included.
            knob.getReadout().beginEdit();
            knob.getReadout().getTextEditor().setText("250", false);
            knob.getReadout().commitEdit();
        });
        // Pan's earlier shots stand at 40, to the right, so it adds the centre and the left,
        // reading "C" and "L70". The other knobs add only their zero.
        if (k.bipolar)
        {
            set(k.id, 0.0f);
            shootKnob("at the centre", [](auto&) {});
            set(k.id, -70.0f);
            shootKnob("left", [](auto&) {});
        }
        else
        {
            set(k.id, 0.0f);
            shootKnob("at minimum", [](auto&) {});
        }
    }

    // The product's word choices, each word current.
    struct ChoiceSpec
    {
        const char* group;
        const char* id;
        juce::StringArray words;
        float gap;
        juce::StringArray tips;
    };
    // A String rather than a literal, so that + joins the text, and built with fromUTF8 because
    // the bytes aren't ASCII.
    const auto dash = juce::String::fromUTF8(" \xe2\x80\x94 ");
    const ChoiceSpec choices[] {
        { "word choice routing", "routing", { "Dual", "Ping-pong", "Serial", "Mid/Side" }, 22.0f,
          { "Dual" + dash + "the engines run in parallel.", "Ping-pong" + dash + "the engines alternate left and right.",
            "Serial" + dash + "A feeds B.", "Mid/Side" + dash + "A is the centre, B the sides." } },
        { "word choice filter type", "a_filterType", { "Off", "LP", "HP", "BP" }, 14.0f, {} },
        { "word choice pitch mode", "a_pitchMode", { "Quartz", "Slide" }, 14.0f, {} },
        { "word choice time mode", "a_timeMode", { "Repitch", "Fade" }, 14.0f, {} },
    };
    // The word's index is also the value sent to the parameter, so each list must follow the
    // parameter's own order. "HP current", for example, is taken at value 2.
    for (const auto& c : choices)
        for (int i = 0; i < c.words.size(); ++i)
        {
            set(c.id, (float) i);
            Backdrop backdrop;
            tsn::face::WordChoice choice(*processor.parameters.getParameter(c.id), c.words, c.gap, c.tips);
            choice.light = juce::Colour(0xffffa94d);
            // Half the width is added to x to reach the last word's right edge, then one gap of
            // room. With x 200, width 60 and gap 22 the control is 252 wide and the backdrop 268.
            const auto& last = choice.words.back();
            const int width = (int) std::ceil(last.x + last.width / 2.0f + c.gap);
            backdrop.setSize(width + 16, 40);
            choice.setBounds(8, 6, width, 28);
            backdrop.addAndMakeVisible(choice);
            shots.push_back(snap(c.group, c.words[i] + " current", backdrop, backdrop.getLocalBounds()));
            if (i == 0)
            {
                choice.getProperties().set("lkForceHover", 1);
                choice.getProperties().set("lkForceFocus", true);
                shots.push_back(snap(c.group, "hovered and focused", backdrop, backdrop.getLocalBounds()));
                // The same control is used for the disabled shot, so the forced flags must come
                // off first.
                choice.getProperties().remove("lkForceHover");
                choice.getProperties().remove("lkForceFocus");
                choice.setEnabled(false);
                shots.push_back(snap(c.group, "disabled", backdrop, backdrop.getLocalBounds()));
            }
        }

    {
        // The backdrop and word are made anew for each state, so a pose needs no undoing. The word
        // sits 8 in from the sides and 4 from top and bottom.
        const auto take = [this](const juce::String& state, const std::function<void(tsn::face::ActionWord&)>& pose)
        {
            Backdrop backdrop;
            backdrop.setSize(60, 32);
            tsn::face::ActionWord word("Edit");
            word.setBounds(8, 4, 44, 24);
            backdrop.addAndMakeVisible(word);
            pose(word);
            shots.push_back(snap("action word", state, backdrop, backdrop.getLocalBounds()));
        };
        take("rest", [](auto&) {});
        take("hovered", [](auto& w) { w.getProperties().set("lkForceHover", true); });
        take("focused", [](auto& w) { w.getProperties().set("lkForceFocus", true); });
        take("disabled", [](auto& w) { w.setEnabled(false); });
    }

    // The deck keys of the engine column and the time block.
    struct KeySpec
    {
        const char* name;
        const char* region;
        bool toggles;
    };
    for (const auto& k : { KeySpec { "Noise", "noise", true }, KeySpec { "Reverse", "rev", true },
                           KeySpec { "Sync", "sync", true }, KeySpec { "Tap", "tap", false } })
    {
        // The region name both places the key on the deck and names its group, as in "deck key
        // rev". The key's bounds are in deck coordinates, so they serve directly as the area to
        // shoot, with a margin of 4.
        const auto take = [&](const juce::String& state, const std::function<void(tamrel::family::Key&)>& pose)
        {
            tamrel::family::Theme theme;
            theme.accent = juce::Colour(0xffffa94d);
            tamrel::family::Key key(k.name, theme, "beldeck", k.region, k.toggles);
            key.word.size = 12.0f;
            key.word.accentWhenLit = true;
            deck.addAndMakeVisible(key);
            key.setBounds(key.placeOn(deck.getLocalBounds()));
            pose(key);
            shots.push_back(snap("deck key " + juce::String(k.region), state, deck, key.getBounds().expanded(4)));
            // Leaves the deck bare for the next key, which may overlap this one's margin.
            deck.removeChildComponent(&key);
        };
        take("rest", [](auto&) {});
        // Lights the key without telling its listeners, so only its look changes.
        take("lit", [](auto& key) { key.setToggleState(true, juce::dontSendNotification); });
        take("hovered", [](auto& key) { key.setState(juce::Button::buttonOver); });
        take("pressed", [](auto& key) { key.setState(juce::Button::buttonDown); });
        // The deck is never shown in a window, so the key can't take real keyboard focus and a
        // flag stands in for it.
        take("focused", [](auto& key) { key.getProperties().set("lkForceFocus", true); });
        take("disabled", [](auto& key) { key.setEnabled(false); });
    }
}

} // namespace belvarine::gallery
