/*
 * Draws a single key from its deck region and leaves pressing and toggling to the button base
 * class. The mouse handlers divert popup presses first, so those do not reach the button. A paint
 * asks lookFor for the state, light and lift, then draws the patch, the word and last the focus
 * ring, which therefore lies on top.
 */
#include "family/Key.h"

#include "loomkit/ui/HostModifiers.h"

#include <algorithm>
#include <cmath>

namespace tamrel::family
{

Key::Key(const juce::String& name, Theme t, juce::String s, juce::String r, bool clickingTogglesState)
    : juce::Button(name), DeckPart(std::move(t), std::move(s), std::move(r))
{
    setButtonText(name);
    setTitle(name);
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setClickingTogglesState(clickingTogglesState);
}

Key::~Key() = default;

void Key::mouseDown(const juce::MouseEvent& e)
{
    if (loomkit::ui::HostModifiers::isPopupPress(e.mods))
    {
        if (onPopupClick)
        {
            const auto popup = onPopupClick; // it may destroy the key
            popup(*this, e);
        }
        return;
    }
    juce::Button::mouseDown(e);
}

void Key::mouseDrag(const juce::MouseEvent& e)
{
    // Filtered like mouseDown, so the button does not see a drag for a press it was not given.
    if (!loomkit::ui::HostModifiers::isPopupPress(e.mods))
        juce::Button::mouseDrag(e);
}

void Key::mouseUp(const juce::MouseEvent& e)
{
    if (!loomkit::ui::HostModifiers::isPopupPress(e.mods))
        juce::Button::mouseUp(e);
}

bool Key::hitTest(int x, int y)
{
    const auto* r = regionInfo();
    if (r == nullptr || r->keys.empty())
        return false;
    const auto k = r->keys.front();
    // The deck and the key share the parent's coordinates, so the difference gives the deck's
    // origin inside the key. The face grows by 2 units per side: 20 by 10 at scale 1 accepts 24 by
    // 14, right and bottom edges excluded.
    const float left = (float) (deck.getX() - getX()) + k.getX() * scale - 2.0f * scale;
    const float top = (float) (deck.getY() - getY()) + k.getY() * scale - 2.0f * scale;
    const float width = std::max(0.0f, k.getWidth() * scale + 4.0f * scale);
    const float height = std::max(0.0f, k.getHeight() * scale + 4.0f * scale);
    return left <= (float) x && (float) x < left + width && top <= (float) y && (float) y < top + height;
}

void Key::focusGained(FocusChangeType)
{
    repaint();
}

void Key::focusLost(FocusChangeType)
{
    repaint();
}

bool Key::isLit() const
{
    // An override wins while it is set, even when it holds false.
    return litOverride.has_value() ? *litOverride : getToggleState();
}

Key::Look Key::lookFor(const art::Region& r, bool highlighted, bool down) const
{
    Look look;
    if (r.keys.empty())
        return look;
    const auto k = r.keys.front();
    const bool lit = isLit();
    const bool enabled = isEnabled();

    if (lit && !r.lights.empty())
        look.lits.push_back({ r.lights.front().file, art::Glow { theme.accent.getARGB(), theme.litStrength, 0.0f, 1.0f } });

    // A disabled key gets no lift, though it can still be lit and show the second state.
    if (highlighted && !down && enabled)
        look.lifts.push_back({ reducedFace(reducedFace(k, 1.8f), 2.4f), 0.5f, theme.hoverGain, 0.0f });
    else if (down && enabled)
        look.lifts.push_back({ reducedFace(k, 1.8f), 2.2f, theme.pressGain, 0.0f });

    if ((down || lit) && r.states.size() >= 2)
        look.state = r.states[1];

    look.wordCentre = { k.getX() + k.getWidth() / 2.0f, k.getY() + k.getHeight() / 2.0f - 3.0f };
    return look;
}

void Key::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto* r = regionInfo();
    if (r == nullptr || r->keys.empty())
        return;
    const auto k = r->keys.front();
    const auto look = lookFor(*r, highlighted, down);
    patch(g, *this, look.state, look.lits, look.lifts);

    const bool enabled = isEnabled();
    const auto ink = enabled ? wordInk(isLit(), highlighted, down, word, theme.accent)
                             : disabledInk();
    DeckPart::word(g, *this, getButtonText(), look.wordCentre, ink, down, word);

    if (hasKeyboardFocus(true) || getProperties().contains("lkForceFocus"))
        focusRing(g, getPosition(), k);
}

} // namespace tamrel::family
