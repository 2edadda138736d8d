/*
 * Builds, lays out, colours and polls the controls of one of two delay engines, whose index picks
 * the "a_" or "b_" parameter prefix. The constructor binds each control to the processor's
 * parameter tree, and a static table supplies ranges of behaviour, reset values and texts for the
 * knobs. After that, setFace passes in the scale and triggers layout, setLight starts a colour
 * change, and repeated calls to update advance the animation and pull published engine values into
 * the controls. Ending an edit can run callbacks that destroy the column, so methods that do so
 * hold a SafePointer and stop once it turns null.
 */
#include "stage/EngineColumn.h"

#include "face/FaceArt.h"
#include "face/FaderCap.h"
#include "loomkit/ui/ParameterBinding.h"

#include <cmath>

namespace
{
// Property name under which a key stores the full ID of the parameter it controls, prefix
// included.
constexpr const char* controllerProperty = "tamrel.controller.parameter";
// Accent given to the keys at construction; it stays until setLight pushes another colour through
// applyLight.
constexpr juce::uint32 startLight = 0xffffa94d;

tamrel::family::Theme themeWith(juce::Colour accent)
{
    tamrel::family::Theme theme;
    theme.accent = accent;
    return theme;
}

// Design units to whole pixels, halves to even.
int px(float v)
{
    return static_cast<int>(std::nearbyint(v));
}

// The literals hold raw UTF-8 bytes such as dashes and signs, so they have to be decoded
// explicitly rather than passed to the plain const char* constructor of juce::String, which
// expects ASCII.
juce::String fromUtf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// Colours the entry and the text editor inside it together, so that the look doesn't change when
// editing opens. Both outline colours are transparent, which leaves the editor without a border of
// its own, focused or not.
void plainEntryColours(loomkit::ui::ParameterValueEntry& entry, juce::Colour fill, juce::Colour text,
                       juce::Colour accent)
{
    entry.backgroundColour = fill;
    entry.textColour = text;
    entry.accentColour = accent;
    auto& editor = entry.getTextEditor();
    editor.setColour(juce::TextEditor::backgroundColourId, fill);
    editor.setColour(juce::TextEditor::textColourId, text);
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    // The cast selects the 0 to 255 overload of withAlpha; a plain int would be ambiguous with the
    // float overload, which takes 0 to 1. Here 0x4c is 76 of 255, about 30 % opacity.
    editor.setColour(juce::TextEditor::highlightColourId, accent.withAlpha(static_cast<juce::uint8>(0x4c)));
    entry.repaint();
}

// The scale of the window the component is shown in, or of the main display.
double platformScaleOf(const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (auto* peer = p->getPeer())
            return peer->getPlatformScaleFactor();
    // Reached while no window holds the component, for example before the editor is opened. With
    // no display either, the scale falls back to 1.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->scale;
    return 1.0;
}

using Spec = EngineColumn::KnobSpec;
using Text = EngineColumn::Text;

// The two numbers after the label are the reset values for engine A and engine B, here 38 and 25.
// A null last field means engine B shows the same tooltip as engine A.
const Spec feedbackRow { "feedback", "Feedback", 38.0, 25.0, false, 5.0, 1.0, 0.0, 0.0, 0.0, Text::percent,
                         "Feedback \xe2\x80\x94 repeat decay; over 100 % the loop self-oscillates (bounded). Wheel over "
                         "a stage lane rides it, double-click resets",
                         nullptr };

// Row order is a contract: smallX is read with the same index, and updateAvailability and setFace
// index the knobs with the Small enumerators. Freq is the only ratio row, so its steps multiply:
// twelve coarse steps double the frequency and ten fine steps make one coarse step. Some tooltips
// are split in the middle, as in "\x93" "200 %", because a hex escape takes in every hex digit
// that follows and would otherwise swallow the number.
const std::array<Spec, EngineColumn::smallCount> smallRows { {
    { "age", "Age", 30.0, 35.0, false, 5.0, 1.0, 0.0, 0.0, 0.0, Text::percent,
      "AGE \xe2\x80\x94 wear: calibrated-new at 0, worn machine at 100; drives wow/flutter, head-gap loss, scrape, "
      "splice. Double-click resets",
      nullptr },
    { "drive", "Drive", 12.0, 8.0, false, 5.0, 1.0, 0.0, 0.0, 0.0, Text::percent,
      "DRIVE \xe2\x80\x94 saturation inside the loop, compounding every repeat; 0 is bit-transparent. Double-click "
      "resets",
      nullptr },
    { "filterFreq", "Freq", 2000.0, 2000.0, true, 1.0594630943592953, 1.0057929410678534, 440.0, 0.0, 0.0,
      Text::frequency,
      "FREQ \xe2\x80\x94 loop filter corner; every recirculation is filtered again, so repeats darken or thin as they "
      "decay. Double-click resets",
      nullptr },
    { "filterRes", "Res", 15.0, 15.0, false, 5.0, 1.0, 0.0, 0.0, 0.0, Text::percent,
      "RES \xe2\x80\x94 loop filter resonance; high settings plus high feedback will sing. Double-click resets",
      nullptr },
    { "diffuse", "Diffuse", 8.0, 0.0, false, 5.0, 1.0, 0.0, 0.0, 0.0, Text::percent,
      "DIFFUSE \xe2\x80\x94 smears each repeat through four allpasses without moving its timing; 0 is bit-exact. "
      "Steps aside when the first echo (TIME, with NUDGE) is under 41 ms, where it cannot fit. Double-click resets",
      nullptr },
    { "pitch", "Pitch", 0.0, 0.0, false, 1.0, 0.1, 0.0, 0.0, 0.0, Text::semitones,
      "PITCH \xe2\x80\x94 shift inside the loop, compounding per repeat into a shimmer ladder; \xc2\xb1"
      "24 st, raises the minimum time to about 72 ms",
      nullptr },
    { "pan", "Pan", 0.0, 0.0, false, 5.0, 1.0, 0.0, 0.0, 0.0, Text::pan,
      "PAN \xe2\x80\x94 where this engine's repeats sit in the image; no effect in MID/SIDE routing. Double-click "
      "resets",
      nullptr },
    { "width", "Width", 100.0, 100.0, false, 5.0, 1.0, 0.0, 0.0, 0.0, Text::percent,
      "WIDTH \xe2\x80\x94 stereo width of this engine's repeats; 0\xe2\x80\x93" "200 %, DEPTH narrows toward the "
      "back. In MID/SIDE, A is the mono center and WIDTH is stored. Double-click resets",
      "WIDTH \xe2\x80\x94 stereo width of this engine's repeats; 0\xe2\x80\x93" "200 %, DEPTH narrows toward the "
      "back. In MID/SIDE it sets how wide B's side echoes are. Double-click resets" },
    { "level", "Level", 0.0, -3.0, false, 1.0, 0.1, 0.0, 1.0, 0.35, Text::decibels,
      "LEVEL \xe2\x80\x94 this engine's level, how A and B balance; \xe2\x88\x92"
      "60 to +6 dB. Double-click resets",
      nullptr },
} };

// Where the nine small knobs sit (design x, on the line y = 758).
constexpr std::array<float, EngineColumn::smallCount> smallX { 58.0f, 132.0f, 262.0f, 336.0f, 466.0f,
                                                               540.0f, 670.0f, 744.0f, 818.0f };
} // namespace

//==============================================================================
// The table

const EngineColumn::KnobSpec& EngineColumn::feedbackSpec()
{
    return feedbackRow;
}

const std::array<EngineColumn::KnobSpec, EngineColumn::smallCount>& EngineColumn::smallSpecs()
{
    return smallRows;
}

// Turns a table row into the knob's drag and wheel behaviour. The ratio flag decides whether
// coarse and fine are factors or amounts to add, and origin is handed on with them for the grid.
// Only the Level row has non-zero snap step and detent width; the detent sits at 0, which for
// Level is 0 dB.
loomkit::ui::FeelSpec EngineColumn::feelOf(const KnobSpec& spec)
{
    auto f = EngineControl::gridFeel(spec.ratio ? loomkit::ui::FeelSpec::ratioGrid : loomkit::ui::FeelSpec::linearGrid,
                                     spec.coarse, spec.fine, spec.origin, 0.1);
    f.snapStep = spec.magnetic;
    f.snapTolerance = 0.15;
    f.detentValue = 0.0;
    f.detentWidth = spec.detent;
    f.resetOnDoubleClick = true;
    return f;
}

juce::String EngineColumn::valueText(Text kind, double v)
{
    switch (kind)
    {
        case Text::percent:
            return juce::String(v, 1) + " %";
        case Text::frequency:
            return v >= 1000.0 ? juce::String(v / 1000.0, 4) + " kHz" : juce::String(v, 1) + " Hz";
        case Text::semitones:
            // Values that would round to zero at two decimals read "Off", which also avoids
            // showing a negative zero.
            return std::abs(v) < 0.005 ? juce::String("Off") : juce::String(v, 2) + " st";
        case Text::pan:
        {
            // Rounding comes before the side is chosen, so 0.5 and -0.4 both read "C", while -1.5
            // becomes -2 and reads "L2". The sign is dropped because the letter carries it.
            const auto n = static_cast<juce::int64>(std::nearbyint(v)); // halves to even
            return n == 0 ? juce::String("C") : n < 0 ? "L" + juce::String(-n) : "R" + juce::String(n);
        }
        case Text::decibels:
            return juce::String(v, 1) + " dB";
    }
    return {};
}

// Returns, in unscaled design units, where the words beside a heading may start. It measures at
// size 11 with the same font arguments that paint multiplies by the scale, so a change to the
// heading font has to be made in both places or the words will drift from their heading.
float EngineColumn::headingEnd(const juce::String& heading, float x)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(tsn::face::art().font(11.0f, false, 0.1f), heading, 0.0f, 0.0f);
    return x + glyphs.getBoundingBox(0, -1, true).getWidth() - 1.1f + 16.0f;
}

//==============================================================================
// Construction and teardown

EngineColumn::EngineColumn(TessaronDelayAudioProcessor& p, int engineIndex)
    : processor(p),
      engine(engineIndex),
      noiseKey("Noise", themeWith(juce::Colour(startLight)), "beldeck", "noise", true),
      reverseKey("Reverse", themeWith(juce::Colour(startLight)), "beldeck", "rev", true),
      timeBlock(p, engineIndex),
      machineBay(themeWith(juce::Colour(startLight)), "beldeck", "machine",
                 juce::StringArray { "Studio", "Tape", "Bucket", "Ghost" }, tamrel::family::KeyBay::Mode::exclusive)
{
    auto& state = processor.parameters;
    const juce::String prefix = engine == 0 ? "a_" : "b_";

    setLookAndFeel(&look);
    // The column's own empty area lets clicks through to whatever lies behind it, while its
    // children still receive theirs.
    setInterceptsMouseClicks(false, true);

    // These pointers are kept and read again on each availability check. getRawParameterValue
    // returns null for an unknown ID and the reads don't test for it, so both IDs must exist in
    // the tree.
    filterTypeRaw = state.getRawParameterValue(prefix + "filterType");
    routingRaw = state.getRawParameterValue("routing");

    const auto machineId = prefix + "character";
    // keyWords runs parallel to keys, so it must have the same size before the loop indexes it.
    machineBay.keyWords.resize(static_cast<size_t>(machineBay.keys.size()));
    for (int i = 0; i < machineBay.keys.size(); ++i)
    {
        auto* k = machineBay.keys[i];
        k->getProperties().set(controllerProperty, machineId);
        k->setTooltip(fromUtf8("Machine \xe2\x80\x94 the machine inside the feedback loop: Studio clean, Tape saturating, "
                               "Bucket BBD, Ghost lo-fi. Sets the engine's light"));
        auto& word = machineBay.keyWords[static_cast<size_t>(i)];
        word.size = 12.0f;
        word.semibold = false;
        word.accentWhenLit = true;
    }
    machineBay.repaint();
    machineBay.onPopupClick = [](juce::Component& k, const juce::MouseEvent& e) {
        tsn::face::showLearnMenu(k, e.getPosition());
    };
    machineBay.onPicked = [this](int) { touched(); };
    addAndMakeVisible(machineBay);
    machineBinding = std::make_unique<tamrel::family::ChoiceBinding>(state, machineId, machineBay, 0);

    // Shared setup for the two toggle keys: tooltip, parameter attachment, word style and click
    // handling. The attachment goes into the member passed by reference, so it lives as long as
    // the column.
    const auto key = [&](tamrel::family::Key& k, const juce::String& suffix, const char* tip,
                         std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment) {
        k.setTooltip(fromUtf8(tip));
        attachment = loomkit::ui::attach(state, prefix + suffix, k);
        k.getProperties().set(controllerProperty, prefix + suffix);
        k.word.size = 12.0f;
        k.word.semibold = false;
        k.word.accentWhenLit = true;
        k.repaint();
        k.onClick = [this] { endInteraction(); };
        k.onPopupClick = [this](juce::Component& c, const juce::MouseEvent& e) {
            // Ending the open edits may destroy the column, and the keys are its members, so the
            // menu is opened only if the column is still there.
            const SafePointer<EngineColumn> self(this);
            endInteraction();
            if (self != nullptr)
                tsn::face::showLearnMenu(c, e.getPosition());
        };
        addAndMakeVisible(k);
    };
    key(noiseKey, "noise",
        "Noise \xe2\x80\x94 the machine's noise floor: hiss, splice, clock whine; wear behaviors stay when off",
        noiseAttachment);
    key(reverseKey, "reverse",
        "Reverse \xe2\x80\x94 plays this engine's repeats backwards; the loop keeps recirculating forwards",
        reverseAttachment);

    addAndMakeVisible(timeBlock);

    const auto makeKnob = [&](const KnobSpec& spec, tsnui::PrecisionKnob::Layout layout) {
        auto knob = std::make_unique<tsnui::PrecisionKnob>(state, prefix + spec.suffix, spec.label,
                                                           engine == 0 ? spec.resetA : spec.resetB, feelOf(spec),
                                                           layout);
        // Engine B takes its own tooltip only where the row has one, which is the case for Width
        // alone; otherwise both engines share the first text.
        knob->slider.setTooltip(fromUtf8(engine != 0 && spec.tooltipB != nullptr ? spec.tooltipB : spec.tooltipA));
        return knob;
    };
    // Assigning the function does not refresh a slider's existing text, so updateText is called to
    // show the new format at once instead of at the next value change.
    const auto installText = [](tsnui::PrecisionKnob& knob, Text kind) {
        knob.slider.textFromValueFunction = [kind](double v) { return valueText(kind, v); };
        knob.slider.updateText();
    };

    feedbackKnob = makeKnob(feedbackRow, tsnui::PrecisionKnob::Layout::stacked);
    installText(*feedbackKnob, feedbackRow.text);
    addAndMakeVisible(*feedbackKnob);

    depthRail = std::make_unique<DepthRail>(*state.getParameter(prefix + "depth"), "Depth", processor.guardedUndo());
    addAndMakeVisible(*depthRail);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i] = makeKnob(smallRows[i], tsnui::PrecisionKnob::Layout::sideBySide);
        addAndMakeVisible(*knobs[i]);
    }
    for (size_t i = 0; i < knobs.size(); ++i)
        installText(*knobs[i], smallRows[i].text);

    filterTypeChoice = std::make_unique<tsn::face::WordChoice>(*state.getParameter(prefix + "filterType"),
                                                               juce::StringArray { "Off", "LP", "HP", "BP" }, 14.0f,
                                                               juce::StringArray {});
    filterTypeChoice->setTooltip(fromUtf8("Filter \xe2\x80\x94 loop filter type; Off is bit-transparent. It sits inside "
                                          "the feedback path, so its effect compounds"));
    addAndMakeVisible(*filterTypeChoice);

    pitchModeChoice = std::make_unique<tsn::face::WordChoice>(*state.getParameter(prefix + "pitchMode"),
                                                              juce::StringArray { "Quartz", "Slide" }, 14.0f,
                                                              juce::StringArray {});
    pitchModeChoice->setTooltip(
        fromUtf8("Pitch mode \xe2\x80\x94 Quartz randomizes splices, Slide glides the ratio"));
    addAndMakeVisible(*pitchModeChoice);

    // Two kinds of hook are installed. The knobs, rail and time block only report that this engine
    // was touched; the word choices first end every open edit and then return whether the column
    // survived, so that the caller can stop if it did not.
    const auto forward = [this] { touched(); };
    feedbackKnob->beforeInteraction = forward;
    for (auto& k : knobs)
        k->beforeInteraction = forward;
    depthRail->beforeInteraction = forward;
    timeBlock.beforeInteraction = forward;
    const auto guard = [this] {
        const SafePointer<EngineColumn> self(this);
        endInteraction();
        return self != nullptr;
    };
    filterTypeChoice->guard = guard;
    pitchModeChoice->guard = guard;

    // Sets the mix to the current light without pushing it to the controls; that happens in
    // applyLight, on the first setLight.
    lightMix.jumpTo(light);
    updateAvailability();
}

EngineColumn::~EngineColumn()
{
    // Every gesture ends while all the controls still exist.
    endInteraction();
    machineBinding.reset(); // detaches from the bay first
    // The look is a member, and JUCE requires that no component still uses a LookAndFeel when it
    // is destroyed.
    setLookAndFeel(nullptr);
}

void EngineColumn::touched()
{
    if (onEngineTouched)
    {
        // Calling through the copy keeps the running callable alive even if it assigns a new
        // function to onEngineTouched.
        auto hook = onEngineTouched; // it may replace or clear itself
        hook();
    }
}

//==============================================================================
// Driving

void EngineColumn::endInteraction()
{
    const SafePointer<EngineColumn> self(this);
    timeBlock.endInteraction();
    if (self == nullptr)
        return;
    depthRail->endInteraction();
    if (self == nullptr)
        return;
    feedbackKnob->endInteraction();
    for (auto& k : knobs)
    {
        // Testing at the top of each pass also covers the feedback knob's call just before the
        // loop.
        if (self == nullptr)
            return;
        k->endInteraction();
    }
}

// A control hidden in mid-drag may not get its mouse-up, so the edit is closed here rather than
// left open; enablementChanged does the same for a disabled column.
void EngineColumn::visibilityChanged()
{
    if (!isVisible())
        endInteraction();
}

void EngineColumn::enablementChanged()
{
    if (!isEnabled())
        endInteraction();
}

// Prepares knob and fader images ahead of painting. It needs the scales set by layout: until
// resized has run with a real width, the rail has no face and the fader cap is left out.
void EngineColumn::prepareArt()
{
    feedbackKnob->prepareSprite();
    for (auto& k : knobs)
        k->prepareSprite();
    if (!depthRail->hasFace)
        return;
    // Combines component, desktop and platform scale into physical pixels per logical pixel. The
    // result is held to at least 1: a rail scale of 1.25 with a factor of 2 prepares at 2.5, but
    // with a factor of 0.8 it stays at 1.25.
    const double f = static_cast<double>(juce::Component::getApproximateScaleFactorForComponent(depthRail.get()))
                     * static_cast<double>(juce::Desktop::getInstance().getGlobalScaleFactor())
                     * platformScaleOf(*depthRail);
    tsn::face::FaderCap::prepare(static_cast<double>(depthRail->scale) * std::max(1.0, f));
}

void EngineColumn::setFace(float newScale, const juce::Component* anchor)
{
    scale = newScale;
    glassAnchor = anchor;
    // Limited separately from the layout scale: 0.75 becomes 1 and 2 becomes 1.6, while the
    // controls themselves still use the unclamped value.
    look.scale = juce::jlimit(1.0f, 1.6f, newScale);
    // The ring only reads the anchor's size and position.
    auto* ringAnchor = const_cast<juce::Component*>(anchor);
    feedbackKnob->setRing(0, false, ringAnchor);
    feedbackKnob->repaint();
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // Ring number 0 belongs to feedback, so the small knobs are numbered from 1.
        knobs[i]->setRing(static_cast<int>(i) + 1, i == pitch || i == pan, ringAnchor);
        knobs[i]->repaint();
    }
    // Called directly because JUCE runs resized only when the size changes, and a new scale needs
    // a fresh layout even at the same size.
    resized();
}

// Enables or disables the knobs whose effect depends on other settings. False means that a step
// failed or the column is gone, so the caller must return without touching members.
bool EngineColumn::updateAvailability()
{
    const SafePointer<EngineColumn> self(this);
    const auto step = [&](Small which, bool available) {
        return knobs[static_cast<size_t>(which)]->setAvailable(available) && self != nullptr;
    };
    const auto shortSlot = engine == 0 ? tsn::TessaronEngine::Published::shortModeA
                                       : tsn::TessaronEngine::Published::shortModeB;
    // The engine publishes this flag as a float, hence the comparison with 0.5. Diffuse is
    // unavailable while it is set.
    if (!step(diffuse, !(processor.getEngine().getPublished(shortSlot) > 0.5f)))
        return false;
    // The raw value is the choice index and "Off" comes first, so 0 disables Freq and Res and 1 to
    // 3 enable them.
    const bool filtered = filterTypeRaw->load() > 0.5f;
    if (!step(filterFreq, filtered) || !step(filterRes, filtered))
        return false;
    const bool midSide = std::round(routingRaw->load()) == 3.0f;
    if (!step(pan, !midSide))
        return false;
    // In Mid/Side engine A is the mono centre; B's width still sets its sides.
    return step(width, !midSide || engine != 0);
}

// One polling step, meant to be called repeatedly. Only the light uses elapsedMs; the rail moves
// by a fixed share per call, so its speed follows the call rate.
void EngineColumn::update(float elapsedMs)
{
    const SafePointer<EngineColumn> self(this);
    auto& rail = *depthRail;
    // Each call closes 30 % of the gap, so a gap of 1 goes to 0.7, then 0.49, and drops under the
    // threshold after 19 calls. The threshold ends the repaints, since the gap itself never quite
    // reaches zero.
    if (std::abs(rail.targetDepth - rail.shownDepth) > 0.0015f)
    {
        rail.shownDepth += 0.3f * (rail.targetDepth - rail.shownDepth);
        rail.repaint();
    }

    // A typed free time left open after switching to sync, or an entry no longer editing.
    auto& entry = timeBlock.getExactEntry();
    if (entry.isVisible() && (!entry.isEditing() || timeBlock.synced()))
    {
        timeBlock.closeExact();
        if (self == nullptr)
            return;
    }

    const auto delaySlot = engine == 0 ? tsn::TessaronEngine::Published::delayMsA
                                       : tsn::TessaronEngine::Published::delayMsB;
    const float d = processor.getEngine().getPublished(delaySlot);
    // The comparison is with the last value shown, not the last one read, so a slow drift still
    // adds up to a repaint once it passes 0.05 ms.
    if (std::abs(d - timeBlock.liveMs) > 0.05f)
    {
        timeBlock.liveMs = d;
        timeBlock.repaint();
    }

    // The flag is cleared before the texts are rebuilt, so a change that arrives during the
    // rebuild sets it again and is picked up on the next call.
    if (timeBlock.textsDirty.exchange(false))
    {
        timeBlock.refreshTexts();
        timeBlock.repaint();
    }

    // Availability is refreshed on each call, animating or not. It also has to come first, because
    // a false result means that isAnimating may no longer be called.
    if (!updateAvailability() || !isAnimating())
        return;
    // Negative elapsed time counts as zero and the sum stops at the duration, so the mix neither
    // runs backwards nor overshoots.
    lightMix.elapsedMs = std::min(lightMix.durationMs, lightMix.elapsedMs + std::max(elapsedMs, 0.0f));
    applyLight(lightMix.current());
}

// Fades only when the column is on screen; otherwise it jumps to the colour. applyLight runs in
// both cases, and for a fade later update calls carry the colour on.
void EngineColumn::setLight(juce::Colour newLight, bool animate)
{
    light = newLight;
    if (animate && isShowing())
        lightMix.setTarget(newLight);
    else
        lightMix.jumpTo(newLight);
    applyLight(lightMix.current());
}

// Pushes one colour into every control that shows the engine's light. During a fade it runs on
// each update, so it only sets colours and scales and requests repaints, without doing any layout.
void EngineColumn::applyLight(juce::Colour colour)
{
    look.accent = colour;
    look.accentLight = colour.brighter(0.35f);
    look.setColour(juce::PopupMenu::highlightedBackgroundColourId, colour.withAlpha(static_cast<juce::uint8>(0xe6)));
    look.setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xff0b0d11));
    look.setColour(juce::TextEditor::highlightColourId, colour.withAlpha(static_cast<juce::uint8>(0x59)));
    look.setColour(juce::CaretComponent::caretColourId, colour);

    machineBay.theme = themeWith(colour);
    machineBay.repaint();

    for (auto* choice : { filterTypeChoice.get(), pitchModeChoice.get() })
    {
        choice->scale = scale;
        choice->light = colour;
        choice->repaint();
    }
    for (auto* k : { &noiseKey, &reverseKey })
    {
        k->theme = themeWith(colour);
        k->repaint();
    }

    auto& rail = *depthRail;
    rail.light = colour;
    // Before the first layout the readout has no face and gets plain colours; afterwards it is
    // styled through setLook with the rail's scale.
    if (rail.hasFace)
        rail.getReadout().setLook(rail.scale, colour, 1);
    else
        plainEntryColours(rail.getReadout(), juce::Colour(0xff171b20), juce::Colour(0xfff2f5f8), colour);
    rail.repaint();

    feedbackKnob->setLight(colour);

    timeBlock.accent = colour;
    plainEntryColours(timeBlock.getExactEntry(), juce::Colour(0xff0b0d11), juce::Colour(0xffeef1f5), colour);
    timeBlock.getSyncKey().theme = themeWith(colour);
    timeBlock.getSyncKey().repaint();
    auto& mode = timeBlock.getTimeModeChoice();
    mode.scale = timeBlock.scale;
    mode.light = colour;
    mode.repaint();
    timeBlock.getTapKey().theme = themeWith(colour);
    timeBlock.getTapKey().repaint();
    timeBlock.repaint();

    for (auto& k : knobs)
        k->setLight(colour);
}

//==============================================================================
// Layout and painting

void EngineColumn::placeWords(tsn::face::WordChoice& choice, const juce::String& heading, float headingX)
{
    const float s = scale;
    const int x0 = getX(), y0 = getY();
    float span = 0.0f;
    if (!choice.words.empty())
    {
        const auto& first = choice.words.front();
        const auto& last = choice.words.back();
        // Each word's x is its centre. With a first word at 10, 12 wide, and a last at 100, 20
        // wide, the span runs from 4 to 110, which is 106. An empty list leaves 0, so the box is
        // only as wide as the gap.
        span = (last.x + last.width * 0.5f) - (first.x - first.width * 0.5f);
    }
    choice.scale = s;
    choice.light = light;
    choice.repaint();
    const float l = headingEnd(heading, headingX);
    choice.setBounds(px((l - 7.0f) * s) - x0, px(668.0f * s) - y0, px((span + choice.gap) * s), px(30.0f * s));
}

// Design coordinates are relative to the editor, so each position is scaled and rounded first and
// the column's own origin is subtracted afterwards. That keeps controls on the same editor pixels
// wherever the column sits, but its position must be set before this runs.
void EngineColumn::resized()
{
    if (getWidth() <= 0)
        return;
    const float s = scale;
    const int x0 = getX(), y0 = getY();
    // The whole editor's area in this column's coordinates, used by the keys and the bay to place
    // themselves.
    const juce::Rectangle<int> editorArea(-x0, -y0, px(1240.0f * s), px(840.0f * s));

    timeBlock.setBounds(px(18.0f * s) - x0, px(508.0f * s) - y0, px(228.0f * s), px(134.0f * s));
    timeBlock.scale = s;
    // Shifts the editor area once more, into the time block's coordinates. At scale 1 with the
    // column at (10, 500), the block lands at (8, 8) and the anchor starts at (-18, -508), the
    // block's design position negated.
    timeBlock.deckAnchor = editorArea.translated(-timeBlock.getX(), -timeBlock.getY());
    {
        auto& entry = timeBlock.getExactEntry();
        if (!entry.boxed)
        {
            entry.boxed = true;
            entry.repaint();
        }
        auto& editor = entry.getTextEditor();
        const auto font = tsn::face::art().font(15.0f * timeBlock.scale, true, 0.0f);
        editor.setFont(font);
        editor.setCaretVisible(true);
        // setFont affects only text inserted later, so text already in the editor has to be
        // restyled separately.
        editor.applyFontToAllText(font);
    }
    auto& mode = timeBlock.getTimeModeChoice();
    mode.scale = timeBlock.scale;
    mode.light = timeBlock.accent;
    mode.repaint();
    auto& edit = timeBlock.getEditWord();
    edit.scale = timeBlock.scale;
    edit.ink = juce::Colour(0xff7a828e);
    edit.repaint();
    // Run explicitly after the scale is set: setBounds above calls it only on a size change, and
    // then still with the old scale.
    timeBlock.resized();
    timeBlock.repaint();

    feedbackKnob->place({ 306.0f * s - static_cast<float>(x0), 580.0f * s - static_cast<float>(y0) }, 84, s, -58.0f,
                        58.0f, 76.0f);

    auto& rail = *depthRail;
    rail.setBounds(px(367.0f * s) - x0, px(510.0f * s) - y0, px(236.0f * s), px(108.0f * s));
    rail.scale = s;
    // Set from the first real layout on; it switches prepareArt and applyLight to the branches
    // that use the rail's scale.
    rail.hasFace = true;
    rail.getReadout().setLook(s, rail.light, 1);
    rail.resized();
    rail.repaint();

    reverseKey.setBounds(reverseKey.placeOn(editorArea));
    reverseKey.repaint();
    // False brings the key to the front without taking keyboard focus from an entry that may be
    // open.
    reverseKey.toFront(false);

    machineBay.setBounds(machineBay.placeOn(editorArea));
    machineBay.resized();
    machineBay.repaint();

    noiseKey.setBounds(noiseKey.placeOn(editorArea));
    noiseKey.repaint();
    noiseKey.toFront(false);

    placeWords(*filterTypeChoice, "FILTER", 228.0f);
    placeWords(*pitchModeChoice, "SPACE", 432.0f);

    // The horizontal positions are grouped under the painted headings: the first knob of each
    // group sits 34 units right of its heading, as with 58 after MACHINE at 24 and 262 after
    // FILTER at 228.
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->place({ smallX[i] * s - static_cast<float>(x0), 758.0f * s - static_cast<float>(y0) }, 56, s,
                        -46.0f, 46.0f, 70.0f);
}

void EngineColumn::paint(juce::Graphics& g)
{
    const float s = scale;
    const auto x0 = static_cast<float>(getX()), y0 = static_cast<float>(getY());
    auto& store = tsn::face::art();

    // A faint divider at about 8 % white (0x14 is 20 of 255). Its length scales, but its thickness
    // stays at one logical pixel.
    g.setColour(juce::Colour(0x14ffffff));
    g.fillRect(static_cast<int>(std::round(24.0f * s - x0)), static_cast<int>(std::round(660.0f * s - y0)),
               px(836.0f * s), 1);

    tsn::face::leftAt(g, store.font(13.0f * s, false, 0.0f), juce::Colour(0xffb4bbc6), "Machine", 617.0f * s - x0,
                      522.0f * s - y0);

    const auto headings = store.font(11.0f * s, false, 0.1f);
    const juce::Colour ink(0xff7a828e);
    const float y = 680.0f * s - y0;
    tsn::face::leftAt(g, headings, ink, "MACHINE", 24.0f * s - x0, y);
    tsn::face::leftAt(g, headings, ink, "FILTER", 228.0f * s - x0, y);
    tsn::face::leftAt(g, headings, ink, "SPACE", 432.0f * s - x0, y);
    tsn::face::leftAt(g, headings, ink, "OUT", 636.0f * s - x0, y);
}
