/*
 * Runs a row or column of keys whose lit state lives in one bit mask, bit i for key i. In the
 * choosing modes a click or arrow key changes the mask, syncKeys copies it to the buttons, and the
 * callbacks run last because they may destroy the bay. The keys take mouse and focus, while the
 * bay paints their faces and then their words. ChoiceBinding ties the mask to a plugin parameter
 * in both directions, and writes it without callbacks so that a parameter change is not sent back.
 */
#include "family/KeyBay.h"

#include "family/art/Store.h"

#include <algorithm>
#include <cmath>

namespace tamrel::family
{

KeyBay::KeyBay(Theme t, const juce::String& setName, const juce::String& regionName, const juce::StringArray& names,
               Mode m)
    : detail::DeckPart(std::move(t), setName, regionName), mode(m)
{
    // The bay itself lets clicks through; its keys still receive them.
    setInterceptsMouseClicks(false, true);

    for (int i = 0; i < names.size(); ++i)
    {
        auto* key = keys.add(new detail::Cap(names[i]));
        // In the other modes a click does not toggle the button by itself; keyClicked sets it from
        // the mask.
        key->setClickingTogglesState(mode == Mode::independent);
        key->setToggleable(true);
        if (mode == Mode::exclusive)
            key->setRadioGroupId(1);
        key->onVisual = [this] { repaint(); };
        key->paintFocus = [this, i](juce::Graphics& g) { paintFocusOf(g, i); };
        key->onClick = [this, i] { keyClicked(i); };
        key->onPopup = [this, key](const juce::MouseEvent& e)
        {
            if (auto popup = onPopupClick)
                popup(*key, e);
        };
        addAndMakeVisible(key);
    }

    if (mode == Mode::exclusive && ! keys.isEmpty())
    {
        // An exclusive bay starts with its first key chosen, and no callback reports it.
        mask = 1;
        syncKeys();
        repaint();
    }
}

KeyBay::~KeyBay() = default;

juce::uint32 KeyBay::limited(juce::uint32 bits, int count) const
{
    // Shifting a 32-bit value by 32 is undefined, so a full mask returns early. Binary 1011 with
    // two keys becomes 0011.
    return count >= 32 ? bits : bits & ((1u << juce::jmax(0, count)) - 1u);
}

KeyWord KeyBay::keyWordOf(int index) const
{
    return index >= 0 && index < (int) keyWords.size() ? keyWords[(size_t) index] : KeyWord {};
}

juce::Colour KeyBay::accentOf(int index) const
{
    if (index >= 0 && index < (int) accents.size() && accents[(size_t) index].has_value())
        return *accents[(size_t) index];
    return theme.accent;
}

void KeyBay::resized()
{
    const auto* r = regionInfo();
    if (r == nullptr)
        return;
    // dx and dy are the deck's origin in bay coordinates. Each button is its face grown by 1.5
    // units per side, so a face 20 units wide gets 23 pixels at scale 1.
    const float dx = (float) (deck.getX() - getX()), dy = (float) (deck.getY() - getY());
    for (int i = 0; i < keys.size() && i < (int) r->keys.size(); ++i)
    {
        const auto& k = r->keys[(size_t) i];
        keys[i]->setBounds(juce::roundToInt(dx + k.getX() * scale - 1.5f * scale),
                           juce::roundToInt(dy + k.getY() * scale - 1.5f * scale),
                           juce::roundToInt(juce::jmax(k.getWidth() * scale + 3.0f * scale, 0.0f)),
                           juce::roundToInt(juce::jmax(k.getHeight() * scale + 3.0f * scale, 0.0f)));
    }
}

void KeyBay::paintFocusOf(juce::Graphics& g, int index)
{
    const auto* r = regionInfo();
    if (r == nullptr || index < 0 || index >= (int) r->keys.size() || index >= keys.size())
        return;
    focusRing(g, getPosition() + keys[index]->getPosition(), r->keys[(size_t) index]);
}

void KeyBay::keyClicked(int index)
{
    auto* key = index < keys.size() ? keys[index] : nullptr;
    if (mode == Mode::independent)
    {
        // JUCE flips the toggle before onClick runs, so the button already holds the new state and
        // the mask copies it.
        const bool on = key != nullptr && key->getClickingTogglesState() ? key->getToggleState()
                                                                          : ((mask >> index) & 1u) != 0;
        mask = on ? (mask | (1u << index)) : (mask & ~(1u << index));
        repaint();
        // A click made by code still updates the mask but is not reported.
        if (key != nullptr && key->userInput > 0)
            if (auto toggled = onToggle)
                toggled(index, on);
        return;
    }

    // A click without user input chooses nothing here; the buttons are put back to what the mask
    // says.
    if (key == nullptr || key->userInput == 0)
    {
        syncKeys();
        return;
    }

    int chosen = index;
    if (((mask >> index) & 1u) != 0)
    {
        // Clicking the lit key keeps it in exclusive mode. Otherwise the choice is cleared and
        // reported as -1.
        if (mode == Mode::exclusive)
            return;
        chosen = -1;
        mask = 0;
    }
    else
        mask = index >= 0 && index < 32 ? (1u << index) : 0u;

    mask = limited(mask, keys.size());
    syncKeys();
    repaint();
    picked(chosen);
}

void KeyBay::picked(int index)
{
    // Callbacks are copied to locals, so one that deletes or rewires the bay does not destroy
    // itself while running. The weak reference stops onChoose when onPicked has deleted the bay.
    juce::WeakReference<KeyBay> alive(this);
    if (auto pick = onPicked)
        pick(index);
    if (alive == nullptr)
        return;
    if (auto choose = onChoose)
        choose(index);
}

bool KeyBay::keyPressed(const juce::KeyPress& press)
{
    if (mode == Mode::independent || keys.isEmpty())
        return false;
    const int code = press.getKeyCode();
    int direction = 0;
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::rightKey)
        direction = 1;
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::leftKey)
        direction = -1;
    else
        return false;
    const auto mods = press.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    int lowest = -1;
    for (int i = 0; i < keys.size() && i < 32; ++i)
        if (((mask >> i) & 1u) != 0)
        {
            lowest = i;
            break;
        }
    // Movement starts from the lit key or, with none lit, from the focused one. With neither,
    // current is -1 and both directions land on key 0.
    int current = lowest;
    if (current < 0)
        for (int i = 0; i < keys.size(); ++i)
            if (keys[i]->hasKeyboardFocus(true))
                current = i;
    // There is no wrapping. With four keys and key 2 lit, right gives 3; another right stays on 3
    // and runs no callback, but still takes the focus and uses up the key press.
    const int target = juce::jlimit(0, keys.size() - 1, current + direction);

    juce::WeakReference<KeyBay> alive(this);
    if (target != lowest)
    {
        mask = limited(target < 32 ? (1u << target) : 0u, keys.size());
        syncKeys();
        repaint();
        picked(target);
    }
    // A callback in picked may have deleted the bay, so this is checked before the keys are
    // touched.
    if (alive != nullptr && target < keys.size())
        keys[target]->grabKeyboardFocus();
    return true;
}

void KeyBay::syncKeys()
{
    if (! isEnabled()) // this or a parent is disabled: enablementChanged catches up
        return;
    for (int i = 0; i < keys.size(); ++i)
    {
        const bool on = i < 32 && ((mask >> i) & 1u) != 0;
        // Sent without notification, since a notified change would come back as a click.
        if (keys[i]->getToggleState() != on)
            keys[i]->setToggleState(on, juce::dontSendNotification);
    }
}

void KeyBay::enablementChanged()
{
    syncKeys();
    repaint();
}

// Cuts the bay into one strip per key, so that neighbouring patches do not paint over each other.
// Inner edges lie midway between two faces, and the outer ones are the region's own. With fewer
// than two keys the whole region is returned.
juce::Rectangle<int> KeyBay::faceClip(int index, juce::uint32 sunk) const
{
    const auto* r = regionInfo();
    if (r == nullptr)
        return {};
    const float dx = (float) (deck.getX() - getX()), dy = (float) (deck.getY() - getY());
    const auto whole = juce::Rectangle<float>(dx + (float) r->rect.getX() * scale, dy + (float) r->rect.getY() * scale,
                                              (float) r->rect.getWidth() * scale, (float) r->rect.getHeight() * scale)
                           .toNearestInt();
    const int n = juce::jmin((int) r->keys.size(), keys.size());
    if (n < 2 || index < 0 || index >= n)
        return whole;

    const auto& k0 = r->keys[0];
    const auto& k1 = r->keys[1];
    // The axis comes from the first two keys: whichever way their centres lie further apart.
    const bool horizontal = std::abs(k1.getCentreX() - k0.getCentreX()) > std::abs(k1.getCentreY() - k0.getCentreY());
    const auto isSunk = [sunk](int i) { return i < 32 && ((sunk >> i) & 1u) != 0; };

    // The boundary between keys a and a + 1, in bay pixels along the bay's axis.
    const auto boundary = [&](int a)
    {
        const auto& ka = r->keys[(size_t) a];
        const auto& kb = r->keys[(size_t) a + 1];
        const float middle = horizontal ? (ka.getRight() + kb.getX()) / 2.0f : (ka.getBottom() + kb.getY()) / 2.0f;
        const float b = middle * scale + (horizontal ? dx : dy);
        // The roundings differ just at exact halves, where the odd pixel goes to the sunk key: for
        // b = 10.5 the edge is 11 when a is sunk and 10 when a + 1 is. Both neighbours compute the
        // same edge from the same sunk mask, so their strips meet without a gap or overlap.
        if (isSunk(a) && ! isSunk(a + 1))
            return (int) std::floor(b + 0.5f);
        if (isSunk(a + 1) && ! isSunk(a))
            return (int) std::ceil(b - 0.5f);
        return (int) std::lround(b);
    };

    if (horizontal)
    {
        const int from = index > 0 ? boundary(index - 1) : whole.getX();
        const int to = index < n - 1 ? boundary(index) : whole.getRight();
        return { from, whole.getY(), juce::jmax(0, to - from), whole.getHeight() };
    }
    const int from = index > 0 ? boundary(index - 1) : whole.getY();
    const int to = index < n - 1 ? boundary(index) : whole.getBottom();
    return { whole.getX(), from, whole.getWidth(), juce::jmax(0, to - from) };
}

KeyBay::Face KeyBay::faceOf(const art::Region& r, int i, juce::uint32 lit, juce::uint32 sunk) const
{
    Face face;
    if (i < 0 || i >= 32 || i >= (int) r.keys.size() || i >= keys.size())
        return face;
    const auto* key = keys[i];
    const auto& k = r.keys[(size_t) i];
    const bool lightOn = ((lit >> i) & 1u) != 0 && i < (int) r.lights.size();
    // The index has just key i's bit set, so key 2 uses states[4], and states[0] stands in when
    // the list is too short. The limit of 30 keeps the shift within int.
    const int stateIndex = 1 << juce::jmin(i, 30);
    face.state = ((sunk >> i) & 1u) != 0 && i < 31 && stateIndex < r.states.size() ? r.states[stateIndex] : r.states[0];

    if (key->isEnabled())
    {
        if (key->isDown())
            face.lifts.push_back({ reducedFace(k, 1.8f), 2.2f, theme.pressGain, 0.0f });
        else if (key->isOver())
            face.lifts.push_back({ reducedFace(reducedFace(k, 1.8f), 2.4f), 0.5f, theme.hoverGain, 0.0f });
    }
    if (lightOn)
        face.lits.push_back({ r.lights[(size_t) i].file,
                              art::Glow { accentOf(i).getARGB(), theme.litStrength, 0.0f, 1.0f } });
    return face;
}

void KeyBay::paint(juce::Graphics& g)
{
    const auto* r = regionInfo();
    if (r == nullptr)
        return;
    const int n = juce::jmin((int) r->keys.size(), keys.size());
    const auto lit = limited(mask, n);
    // A held key counts as sunk at once, but its light waits until the click changes the mask.
    auto sunk = lit;
    for (int i = 0; i < n && i < 32; ++i)
        if (keys[i]->isDown())
            sunk |= 1u << i;

    for (int i = 0; i < n && i < 32; ++i)
    {
        const auto face = faceOf(*r, i, lit, sunk);
        if (! face.drawn())
            continue;
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(faceClip(i, sunk));
        patch(g, *this, face.state, face.lits, face.lifts);
    }

    const bool enabled = isEnabled();
    // Words are drawn in a second pass, outside the strip clips, so a word wider than its strip is
    // not cut and no later face covers it.
    for (int i = 0; i < n; ++i)
    {
        const auto* key = keys[i];
        const auto& k = r->keys[(size_t) i];
        const auto kw = keyWordOf(i);
        const bool down = key->isDown();
        const bool isLitKey = i < 32 && ((lit >> i) & 1u) != 0;
        const auto colour = enabled ? wordInk(isLitKey, key->isOver() || down, down, kw, accentOf(i))
                                    : disabledInk();
        word(g, *this, key->getButtonText(), { k.getCentreX(), k.getCentreY() - 3.0f }, colour, down, kw);
    }
}

ChoiceBinding::ChoiceBinding(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, KeyBay& bay,
                             int offsetIn)
    : offset(offsetIn)
{
    juce::WeakReference<KeyBay> weakBay(&bay);
    apply = [weakBay](int index)
    {
        if (auto* b = weakBay.get())
        {
            const int count = b->keys.size();
            // An index outside the bay lights nothing. The mask is set directly rather than
            // through picked, which would write the value back to the parameter.
            b->mask = index >= 0 && index < count && index < 32 ? (1u << index) : 0u;
            b->syncKeys();
            b->repaint();
        }
    };
    // Must follow the setting of apply, because attach sends the current value through it straight
    // away on the message thread.
    attach(state, parameterId);
    bay.onChoose = [this](int index)
    {
        // The reverse of the subtraction in attach: with offset 1, key 2 stores 3 and comes back
        // as 2, and a cleared choice of -1 stores 0.
        if (attachment != nullptr)
            attachment->setValueAsCompleteGesture((float) (offset + index));
    };
    // The onChoose handler holds this binding, so it has to be removed when the binding goes. The
    // weak reference covers a bay that was destroyed first.
    onDetach = [weakBay]
    {
        if (auto* b = weakBay.get())
            b->onChoose = nullptr;
    };
}

ChoiceBinding::ChoiceBinding(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, int offsetIn,
                             std::function<void(int)> applyIn)
    : offset(offsetIn), apply(std::move(applyIn))
{
    attach(state, parameterId);
}

void ChoiceBinding::attach(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    auto* parameter = state.getParameter(parameterId);
    // An unknown id leaves the binding without an attachment; keys still light when clicked, but
    // nothing is stored.
    if (parameter == nullptr)
        return;
    attachment = std::make_unique<juce::ParameterAttachment>(
        *parameter,
        [this](float value)
        {
            if (apply)
                apply((int) std::nearbyint(value) - offset);
        },
        state.undoManager);
    attachment->sendInitialUpdate();
}

ChoiceBinding::~ChoiceBinding()
{
    // Unhooks the bay before the attachment is destroyed, so no choice can reach it in between.
    if (onDetach)
        onDetach();
    attachment.reset();
}

} // namespace tamrel::family
