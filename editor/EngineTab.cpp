/*
 * Draws and drives the tab of one engine, with its lamp, letter, machine word and delay time.
 * refresh() turns raw parameter values into cached words and paint() draws those words, so a
 * change of machine or time shows in the text only after a refresh. The attachment keeps the on
 * state current, and the mouse handlers keep two hover flags. A lamp click switches the engine
 * after the editor has ended its open interactions, while a click elsewhere, Space or Return moves
 * the deck's focus to this engine.
 */
#include "editor/TessaronDelayAudioProcessorEditor.h"

#include "core/TessaronDelayAudioProcessor.h"
#include "engine/Divisions.h"
#include "face/FaceArt.h"
#include "family/art/Blit.h"

#include <cmath>

using EngineTab = TessaronDelayAudioProcessorEditor::EngineTab;

namespace
{
// Indexed by the rounded "character" value, so the order must follow that parameter's values 0 to
// 3.
const char* const machineNames[] = { "Studio", "Tape", "Bucket", "Ghost" };
}

EngineTab::EngineTab(TessaronDelayAudioProcessorEditor& owner, int index) : editor(owner), engine(index)
{
    const auto p = prefix();
    // The callback repaints only when the on state really flips, as the attachment may report
    // values that leave it unchanged.
    if (auto* on = editor.delayProcessor.parameters.getParameter(p + "on"))
        onAttachment = std::make_unique<juce::ParameterAttachment>(*on, [this](float value) {
            const bool now = value > 0.5f;
            if (now != engineOn)
            {
                engineOn = now;
                repaint();
            }
        });
    // A starting value that the initial update below corrects through the callback. Without the
    // parameter there is no attachment, and the tab stays lit.
    engineOn = true;

    const juce::String letter = engine == 0 ? "A" : "B";
    setTitle("Engine " + letter);
    setDescription("focus this engine's deck; its lamp turns the engine on or off");
    setWantsKeyboardFocus(true);
    getProperties().set("tamrel.controller.parameter", p + "on");
    setTooltip("Engine " + letter + " \xe2\x80\x94 click to edit " + letter
               + "; its lamp turns it on or off (its repeats fade over about 0.1 s)");
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    presentLearnMenu = [this] { tsn::face::showLearnMenu(*this, {}); };
    if (onAttachment != nullptr)
        onAttachment->sendInitialUpdate();
    refresh();
}

EngineTab::~EngineTab()
{
    // The attachment's callback captures this tab, so it goes before any other member is
    // destroyed.
    onAttachment.reset();
}

float EngineTab::raw(const char* suffix) const
{
    // A parameter that does not exist reads as 0, which refresh() would show as "Studio" and "0
    // ms".
    if (auto* value = editor.delayProcessor.parameters.getRawParameterValue(prefix() + suffix))
        return value->load();
    return 0.0f;
}

float EngineTab::letterX() const noexcept
{
    const auto e = static_cast<size_t>(engine);
    // Measured from the tab's left edge in design units: 30 + 12 - 20 = 22 for the first tab, and
    // 190 + 12 - 180 = 22 for the second.
    return tsn::EditorLayout::lampX[e] + 12.0f - tsn::EditorLayout::tabLeft[e];
}

bool EngineTab::inLamp(juce::Point<float> p) const noexcept
{
    const auto e = static_cast<size_t>(engine);
    // The hit area is the 20 unit lamp with 3 units added on each side. At scale 1 it runs from -3
    // up to but not including 23 across, and from -1 to 25 down.
    const float left = (tsn::EditorLayout::lampX[e] - 10.0f - tsn::EditorLayout::tabLeft[e] - 3.0f) * scale;
    const float top = (2.0f - 3.0f) * scale;
    const float side = std::max(0.0f, 26.0f * scale);
    return p.x >= left && p.x < left + side && p.y >= top && p.y < top + side;
}

void EngineTab::refresh()
{
    const juce::String word = machineNames[juce::jlimit(0, 3, static_cast<int>(std::round(raw("character"))))];
    juce::String text;
    if (raw("sync") > 0.5f)
    {
        // The clamp keeps the index inside the 21 entries that are used from the division table.
        const int division = juce::jlimit(0, 20, static_cast<int>(std::round(raw("division"))));
        text = tsn::divisions()[static_cast<size_t>(division)].label;
    }
    else
    {
        const float t = raw("time");
        // Seconds start at exactly 1000, so 1500 reads "1.50 s", while 999.6 is still below the
        // limit and rounds to "1000 ms".
        text = t >= 1000.0f ? juce::String(t / 1000.0f, 2) + " s"
                            : juce::String(static_cast<int>(std::nearbyint(t))) + " ms";
    }
    // Comparing with the cached words makes repeated calls cheap, since an unchanged tab is not
    // repainted.
    if (word != machineWord || text != timeText)
    {
        machineWord = word;
        timeText = text;
        repaint();
    }
}

void EngineTab::paint(juce::Graphics& g)
{
    const auto e = static_cast<size_t>(engine);
    const auto* machine = editor.machineRaw[e];
    const auto light = TessaronDelayAudioProcessorEditor::lightOf(machine != nullptr ? machine->load() : 0.0f);
    const bool focused = editor.stage.selectedLane == engine;
    const bool forceHover = getProperties().contains("lkForceHover");

    // An engine that is off shows a faint lamp under the pointer and otherwise none at all, in
    // which case the patch is not even requested.
    const float strength = engineOn ? 1.0f : (lampHover || forceHover ? 0.22f : 0.0f);
    if (strength > 0.0f)
    {
        const float s = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        // The patch is asked for at the size of the whole editor in physical pixels, because its
        // rectangle comes back in the deck's coordinates and not in the tab's.
        const int deckWidth = static_cast<int>(std::nearbyint(static_cast<float>(editor.getWidth()) * s));
        const int deckHeight = static_cast<int>(std::nearbyint(static_cast<float>(editor.getHeight()) * s));
        const float lampLeft = (tsn::EditorLayout::lampX[e] - 10.0f - tsn::EditorLayout::tabLeft[e]) * scale;
        const auto lamp = juce::Rectangle<float>(lampLeft, 2.0f * scale, 20.0f * scale, 20.0f * scale)
                              .getSmallestIntegerContainer()
                              .expanded(2);
        using Store = tamrel::family::art::Store;
        const std::vector<Store::Lit> lits { { "tab_l" + juce::String(engine),
                                               { light.getARGB(), strength, 0.0f, 1.0f } } };
        auto patch = tsn::face::art().ask(
            *this, lamp,
            // By value: on screen the request may run later as a background job.
            [lits, deckWidth, deckHeight](Store& store) { return store.patch("beldeck", {}, lits, deckWidth, deckHeight, {}); },
            nullptr);
        // The image may not be ready yet, and then this pass leaves the lamp out and still draws
        // the text.
        if (patch.image.isValid())
        {
            const auto at = getPosition();
            // Moves the patch from deck pixels to tab pixels by taking off the tab's scaled
            // position: a tab at x = 20 with s = 1.5 subtracts 30.
            tamrel::family::art::blit(g, patch.image, s,
                                      { patch.rect.getX() - static_cast<int>(std::round(static_cast<float>(at.x) * s)),
                                        patch.rect.getY() - static_cast<int>(std::round(static_cast<float>(at.y) * s)) });
        }
    }

    auto& store = tsn::face::art();
    const float x1 = letterX() * scale;
    const float y = 12.0f * scale;
    const auto letterFont = store.font(18.0f * scale, true, 0.0f);
    const juce::String letter = engine == 0 ? "A" : "B";
    // An engine that is off keeps its colour at 55 % opacity, so an alpha of 255 becomes 140.
    const auto letterInk = engineOn ? light
                                    : light.withAlpha(static_cast<juce::uint8>(
                                        std::min(255.0f, std::nearbyint(static_cast<float>(light.getAlpha()) * 0.55f))));
    tsn::face::leftAt(g, letterFont, letterInk, letter, x1, y);
    const float letterWidth = letterFont.getStringWidthFloat(letter);

    const auto wordFont = store.font(15.0f * scale, false, 0.0f);
    // Each piece of text starts where the measured width of the one before it ends, plus a gap, so
    // a longer machine word pushes the time to the right.
    const float x2 = x1 + letterWidth + 8.0f * scale;
    tsn::face::leftAt(g, wordFont, focused || bodyHover || forceHover ? tsn::face::textHi : tsn::face::textMid,
                      machineWord, x2, y);

    const auto timeFont = store.font(13.0f * scale, false, 0.0f);
    const float x3 = x2 + wordFont.getStringWidthFloat(machineWord) + 12.0f * scale;
    tsn::face::leftAt(g, timeFont, focused ? light : tsn::face::textDim, timeText, x3, y);

    if (focused)
    {
        g.setColour(light);
        // The bar is 24 units wide and centred on the letter, hence half its width comes off the
        // letter's middle.
        g.fillRect(static_cast<int>(std::nearbyint(x1 + letterWidth / 2.0f - 12.0f * scale)),
                   static_cast<int>(std::nearbyint(23.0f * scale)), static_cast<int>(std::nearbyint(24.0f * scale)),
                   static_cast<int>(std::nearbyint(2.0f * scale)));
    }

    // Keyboard focus is separate from the selected engine, so a tab can have this outline without
    // the bar, or the bar without the outline.
    if (hasKeyboardFocus(false) || getProperties().contains("lkForceFocus"))
    {
        g.setColour(juce::Colour(0xd97a828e));
        g.drawRoundedRectangle(1.0f, 1.0f, std::max(0.0f, static_cast<float>(getWidth()) - 2.0f),
                               std::max(0.0f, static_cast<float>(getHeight()) - 2.0f), 3.0f * scale, 1.0f);
    }
}

void EngineTab::mouseDown(const juce::MouseEvent& e)
{
    // Ending interactions can run code that deletes this tab. The weak reference is therefore
    // tested after that call and before any member is touched.
    juce::WeakReference<EngineTab> safe(this);
    if (e.mods.isPopupMenu())
    {
        if (editor.endControlInteractions() && safe != nullptr && presentLearnMenu)
            presentLearnMenu();
        return;
    }
    if (! e.mods.isLeftButtonDown())
        return;
    if (inLamp(e.position))
    {
        // The new value is the opposite of the cached on state, sent as one whole gesture. If the
        // interactions cannot be ended, the lamp click does nothing.
        if (editor.endControlInteractions() && safe != nullptr && onAttachment != nullptr)
            onAttachment->setValueAsCompleteGesture(engineOn ? 0.0f : 1.0f);
        return;
    }
    editor.focusEngine(engine);
}

void EngineTab::mouseMove(const juce::MouseEvent& e)
{
    const bool over = inLamp(e.position);
    // The second test catches the pointer's arrival on the body: both flags are still false, so
    // over == bodyHover and the hover is set. Further moves within the same area change nothing
    // and do not repaint.
    if (lampHover != over || bodyHover == over)
    {
        lampHover = over;
        bodyHover = ! over;
        repaint();
    }
}

void EngineTab::mouseExit(const juce::MouseEvent&)
{
    if (lampHover || bodyHover)
    {
        lampHover = bodyHover = false;
        repaint();
    }
}

bool EngineTab::keyPressed(const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    // Only the bare keys count. Everything else returns false, so JUCE can offer it to the parent,
    // where the editor's shortcuts are handled.
    if ((code == juce::KeyPress::spaceKey || code == juce::KeyPress::returnKey) && ! mods.isShiftDown()
        && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isCommandDown())
    {
        editor.focusEngine(engine);
        return true;
    }
    return false;
}

void EngineTab::focusGained(FocusChangeType)
{
    // The focus outline is drawn in paint(), so gaining or losing focus needs a repaint.
    repaint();
}

void EngineTab::focusLost(FocusChangeType)
{
    repaint();
}
