// The global controls beside the engine columns: the routing words and the eight knobs.
#include "editor/TessaronDelayAudioProcessorEditor.h"

#include "core/TessaronDelayAudioProcessor.h"
#include "face/FaceArt.h"
#include "loomkit/ui/ParameterBinding.h"

#include <cmath>

namespace
{

using loomkit::ui::FeelSpec;
using Member = std::unique_ptr<tsnui::PrecisionKnob> TessaronDelayAudioProcessorEditor::*;

// Chosen per knob in the table below and carried into the slider's text function.
enum class Text
{
    percent,
    decibels,
    milliseconds,
    wholeMilliseconds
};

// Writes a value with its unit, to one decimal except for whole milliseconds: 66.67 as a
// percentage gives "66.7 %", and 250.4 as whole milliseconds gives "250 ms".
juce::String textOf(Text kind, double v)
{
    switch (kind)
    {
    case Text::percent:
        return juce::String(v, 1) + " %";
    case Text::decibels:
        return juce::String(v, 1) + " dB";
    case Text::milliseconds:
        return juce::String(v, 1) + " ms";
    case Text::wholeMilliseconds:
        return juce::String(static_cast<int>(std::nearbyint(v))) + " ms";
    }
    // Reached only by a value outside the enum, since every named kind returns above.
    return {};
}

// Steps are amounts in the parameter's own unit, so linear(5, 1) on a percentage means 5 % coarse
// and 1 % fine.
FeelSpec linear(double coarse, double fine)
{
    FeelSpec f;
    f.kind = FeelSpec::linearGrid;
    f.coarse = coarse;
    f.fine = fine;
    return f;
}

// Steps are factors and not amounts. A coarse factor of 1.1 takes 250 ms to 275 ms but 5 ms only
// to 5.5 ms, which keeps a step in proportion at both ends of a long range.
FeelSpec ratio()
{
    FeelSpec f;
    f.kind = FeelSpec::ratioGrid;
    f.coarse = 1.1;
    f.fine = 1.02;
    f.origin = 1.0;
    return f;
}

// Starts from the linear feel and adds a snap step of 1 dB and a detent at 0 dB.
FeelSpec output()
{
    auto f = linear(0.5, 0.1);
    f.snapStep = 1.0;
    f.detentValue = 0.0;
    f.detentWidth = 0.35;
    return f;
}

struct KnobSpec
{
    // Points at the editor's owning pointer for this knob, which lets one loop build all the knobs
    // and another read them back.
    Member member;
    const char* label;
    double reset;
    FeelSpec feel;
    Text text;
    const char* tip;
};

// In layout order, which is also the order they are built in.
const std::array<KnobSpec, 8>& knobSpecs()
{
    using E = TessaronDelayAudioProcessorEditor;
    // Rows pair by index with EditorLayout::knobs(), so both tables must be reordered together.
    // Some tips are split into two literals because a hex escape also swallows any hex digit that
    // follows it: written as one, the digits of "200" would become part of the escape before them.
    static const std::array<KnobSpec, 8> table { {
        { &E::mixKnob, "Mix", 22.0, linear(5, 1), Text::percent,
          "Mix \xe2\x80\x94 dry is preserved to 50 %, wet reaches unity from 50 % (send-friendly). Double-click resets" },
        { &E::widthKnob, "Width", 100.0, linear(5, 1), Text::percent,
          "Width \xe2\x80\x94 stereo width of the whole output, dry and wet; 0\xe2\x80\x93" "200 %. Double-click resets" },
        { &E::outputKnob, "Output", 0.0, output(), Text::decibels,
          "Output \xe2\x80\x94 final trim after the mix; \xc2\xb1" "24 dB. Double-click resets" },
        { &E::swingKnob, "Swing", 50.0, linear(5, 1), Text::percent,
          "Swing \xe2\x80\x94 shuffles synced repeats; 50 % straight, 66.7 % triplet feel. Double-click resets" },
        { &E::nudgeKnob, "Nudge", 0.0, linear(1, 0.1), Text::milliseconds,
          "Nudge \xe2\x80\x94 every repeat ahead of (-) or behind (+) the pocket; \xc2\xb1" "30 ms. Double-click resets" },
        { &E::duckKnob, "Duck", 0.0, linear(5, 1), Text::percent,
          "Duck \xe2\x80\x94 how far repeats dip under the dry signal; 0\xe2\x80\x93" "100 %. Double-click resets" },
        { &E::attackKnob, "Attack", 5.0, ratio(), Text::milliseconds,
          "Duck attack \xe2\x80\x94 how fast the dip clamps on when the dry hits; 0.1\xe2\x80\x93" "100 ms. Double-click resets" },
        { &E::releaseKnob, "Release", 250.0, ratio(), Text::wholeMilliseconds,
          "Duck release \xe2\x80\x94 how fast repeats bloom back after the dry drops; 20\xe2\x80\x93" "2000 ms. Double-click resets" },
    } };
    return table;
}

juce::String utf8(const char* text)
{
    // The tips hold raw UTF-8 bytes for dashes and signs, so they must be decoded as UTF-8 to come
    // out as single characters.
    return juce::String::fromUTF8(text);
}

} // namespace

std::array<tsnui::PrecisionKnob*, 8> TessaronDelayAudioProcessorEditor::globalKnobs() const noexcept
{
    std::array<tsnui::PrecisionKnob*, 8> out {};
    // Entries are null until buildGlobalControls() has made the knobs, so callers must be ready
    // for that.
    for (size_t i = 0; i < 8; ++i)
        out[i] = (this->*knobSpecs()[i].member).get();
    return out;
}

float TessaronDelayAudioProcessorEditor::routingNaturalWidth() const
{
    // No routing control or no words gives 0, and the layout then reserves no width for them.
    if (routingWords == nullptr || routingWords->words.empty())
        return 0.0f;
    const auto& first = routingWords->words.front();
    const auto& last = routingWords->words.back();
    // Each x is a word's centre, so half a width is added at the right end and taken off at the
    // left. With a first word at 20 and 40 wide, a last at 300 and 60 wide, and a gap of 10, the
    // result is 330 - 0 + 10 = 340.
    return (last.x + last.width / 2.0f) - (first.x - first.width / 2.0f) + routingWords->gap;
}

void TessaronDelayAudioProcessorEditor::buildGlobalControls()
{
    auto& state = delayProcessor.parameters;
    // The callbacks below hold this pointer instead of a bare one, so a call that comes after the
    // editor is gone does nothing.
    const juce::Component::SafePointer<TessaronDelayAudioProcessorEditor> safe(this);

    if (auto* routing = state.getParameter("routing"))
    {
        routingWords = std::make_unique<tsn::face::WordChoice>(
            *routing, juce::StringArray { "Dual", "Ping-pong", "Serial", "Mid/Side" }, 22.0f,
            juce::StringArray { utf8("Dual \xe2\x80\x94 the engines run in parallel."),
                                utf8("Ping-pong \xe2\x80\x94 the engines alternate left and right."),
                                utf8("Serial \xe2\x80\x94 A feeds B."),
                                utf8("Mid/Side \xe2\x80\x94 A is the centre, B the sides.") });
        routingWords->setTooltip(utf8("Routing \xe2\x80\x94 how the engines connect: Dual parallel, Ping-pong "
                                      "alternating, Serial A into B, Mid/Side centre and sides"));
        // Returns false when the editor is gone or its open interactions could not be ended.
        routingWords->guard = [safe] { return safe != nullptr && safe->endControlInteractions(); };
        addAndMakeVisible(*routingWords);
    }

    for (size_t i = 0; i < 8; ++i)
    {
        const auto& spec = knobSpecs()[i];
        // The label, reset value and feel come from the spec, but the parameter id comes from the
        // layout row with the same index. A mismatch would bind a knob to the wrong parameter.
        const auto& place = tsn::EditorLayout::knobs()[i];
        // A reference to the editor's own pointer, so the assignment below stores the knob there
        // and frees any earlier one.
        auto& knob = this->*spec.member;
        knob = std::make_unique<tsnui::PrecisionKnob>(state, place.parameter, spec.label, spec.reset, spec.feel,
                                                      tsnui::PrecisionKnob::Layout::stackedSmall);
        // Copied out so that the text function owns its value.
        const auto kind = spec.text;
        knob->slider.textFromValueFunction = [kind](double v) { return textOf(kind, v); };
        knob->slider.setTooltip(utf8(spec.tip));
        // The slider wrote its text during construction, before the function above was set, so the
        // text has to be made again.
        knob->slider.updateText();
        // A knob gesture never runs beside a stage gesture.
        knob->beforeInteraction = [safe] {
            if (safe != nullptr)
                safe->stage.endInteraction();
        };
        addAndMakeVisible(*knob);
    }
}

void TessaronDelayAudioProcessorEditor::buildKeyBay()
{
    struct KeySpec
    {
        const char* name;
        const char* parameter;
        const char* tip;
    };
    // The order here sets the key names, the tips and the parameter bindings alike, so moving a
    // row moves all three together.
    static const KeySpec specs[] {
        { "Freeze", "freeze",
          "Freeze \xe2\x80\x94 holds the loops forever: input mutes, repeats sustain, click-free in and out" },
        { "Bypass", "bypass", "Bypass \xe2\x80\x94 true bypass with a click-free crossfade; hosts can automate it" },
        { "Kill dry", "killDry", "Kill dry \xe2\x80\x94 mutes the dry path; for send/return use" },
        { "Mix lock", "mixLock", "Mix lock \xe2\x80\x94 keeps Mix where it is when presets or A / B load" },
    };

    juce::StringArray names;
    for (const auto& k : specs)
        names.add(k.name);
    keyBay = std::make_unique<tamrel::family::KeyBay>(productTheme(focusedLight()), "beldeck", "keys", names,
                                                      tamrel::family::KeyBay::Mode::independent);
    auto& bay = *keyBay;
    // Bounded both by the keys that exist and by the four rows of the table, so neither is read
    // past its end.
    for (int i = 0; i < bay.keys.size() && i < 4; ++i)
        bay.keys[i]->setTooltip(utf8(specs[i].tip));
    for (auto* key : bay.keys)
        key->addListener(&keyGuard);
    // One entry per key, sized from the bay itself and not from the table.
    bay.keyWords.assign(static_cast<size_t>(bay.keys.size()), tamrel::family::KeyWord { 12.0f, false, true });
    bay.repaint();
    for (int i = 0; i < bay.keys.size() && i < 4; ++i)
        keyAttachments[(size_t) i] = loomkit::ui::attach(delayProcessor.parameters, specs[i].parameter, *bay.keys[i]);

    // A secondary click never toggles the key: it ends the other gestures and offers learning.
    presentKeyLearnMenu = [](juce::Component& key) { tsn::face::showLearnMenu(key, {}); };
    bay.onPopupClick = [safe = juce::Component::SafePointer<TessaronDelayAudioProcessorEditor>(this)](
                           juce::Component& key, const juce::MouseEvent&) {
        // The clicked key is guarded before the interactions are ended, because that call could
        // remove it. The menu opens only if both the key and the editor are still there.
        juce::Component::SafePointer<juce::Component> clicked(&key);
        if (safe == nullptr || ! safe->endControlInteractions())
            return;
        if (clicked != nullptr && safe->presentKeyLearnMenu)
            safe->presentKeyLearnMenu(*clicked);
    };
    addAndMakeVisible(bay);
}
