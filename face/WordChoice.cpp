/*
 * Runs a row of words that sets a choice parameter, and a button drawn as a single word. Clicks,
 * wheel steps and arrow keys all end in choose(), which asks the optional guard and then writes
 * through the parameter attachment. The attachment's callback just repaints, and paint() reads the
 * index back from the parameter. Word positions are measured once in design units; paint() and
 * nearestWord() must map them to pixels with the same gap and scale, or clicks would land on a
 * different word than the one drawn.
 */
#include "face/WordChoice.h"

#include "core/Palettes.h"
#include "face/FaceArt.h"
#include "family/art/TextStamps.h"

#include "loomkit/ui/HostModifiers.h"
#include "loomkit/ui/ParameterBinding.h"

#include <algorithm>
#include <cmath>

namespace tsn::face
{

namespace
{

constexpr juce::uint32 disabledInk = 0xbd7a828e; // the theme's muted at its disabled alpha
// Same red, green and blue as disabledInk with a higher alpha; both classes draw their focus ring
// in it.
constexpr juce::uint32 focusInk = 0xd97a828e;

int roundEven(double v)
{
    return (int) std::nearbyint(v);
}

juce::Font faceFont(float height)
{
    return art().font(height, false, 0.0f);
}

float wordWidth(const juce::Font& font, const juce::String& text)
{
    return tamrel::family::art::lineWidthOf(font, text);
}

} // namespace

WordChoice::WordChoice(juce::RangedAudioParameter& p, const juce::StringArray& texts, float wordGap,
                       juce::StringArray tooltips)
    : parameter(p),
      count(texts.size()),
      gap(wordGap),
      tips(std::move(tooltips)),
      clock([] { return juce::Time::currentTimeMillis(); })
{
    attachment = std::make_unique<juce::ParameterAttachment>(parameter, [this](float) { repaint(); }, nullptr);

    const auto font = faceFont(13.0f);
    // Lays the words out from 0 with a gap between neighbours. Widths 30 and 40 with a gap of 20
    // give centres 15 and 70. The half gap before the first word is not stored here; it is added
    // wherever a centre becomes a pixel.
    float at = 0.0f;
    for (const auto& text : texts)
    {
        const float width = wordWidth(font, text);
        words.push_back({ text, at + width / 2.0f, width });
        at += width + gap;
    }

    getProperties().set(loomkit::ui::controllerParameterProperty, parameter.getParameterID());
    setTitle(parameter.getName(64));
    setDescription({});
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);

    attachment->sendInitialUpdate();
}

WordChoice::~WordChoice()
{
    // Ends the parameter callbacks before the rest of the control is torn down, since the callback
    // captures this.
    attachment.reset();
}

int WordChoice::currentIndex() const
{
    return (int) std::round(parameter.convertFrom0to1(parameter.getValue()));
}

// Compares x with each centre in pixels. With gap 20, scale 2 and centres 15 and 70, the words sit
// at 50 and 160, so x = 100 picks word 0 and x = 110 picks word 1. A list of fewer than two words
// gives 0, even when it is empty.
int WordChoice::nearestWord(const std::vector<Word>& list, float wordGap, float s, float x)
{
    if (list.size() < 2)
        return 0;
    int best = 0;
    float bestDistance = std::abs((wordGap / 2.0f + list[0].x) * s - x);
    for (size_t i = 1; i < list.size(); ++i)
    {
        const float d = std::abs((wordGap / 2.0f + list[i].x) * s - x);
        if (d < bestDistance)
        {
            best = (int) i;
            bestDistance = d;
        }
    }
    return best;
}

int WordChoice::nearestWord(float x) const
{
    return nearestWord(words, gap, scale, x);
}

void WordChoice::choose(int index)
{
    if (index == currentIndex())
        return;
    // The current index has already returned above, so the guard is not asked about a pick that
    // changes nothing.
    const SafePointer<WordChoice> self(this);
    if (guard)
    {
        // Calling a copy keeps the running function alive even if the guard member goes away with
        // the control.
        const auto ask = guard; // the guard may destroy this control
        if (!ask())
            return;
    }
    // Checked after the guard, which may have deleted or disabled the control while it ran. The
    // null test has to come first, because isEnabled() reads the object.
    if (self == nullptr || !isEnabled())
        return;
    attachment->setValueAsCompleteGesture((float) index);
}

void WordChoice::mouseMove(const juce::MouseEvent& e)
{
    const int h = nearestWord(e.position.x);
    if (h != hover)
    {
        hover = h;
        repaint();
    }
}

void WordChoice::mouseExit(const juce::MouseEvent&)
{
    // -1 stands for no hovered word; it matches no index in paint().
    if (hover != -1)
    {
        hover = -1;
        repaint();
    }
}

void WordChoice::mouseDown(const juce::MouseEvent& e)
{
    // A popup press opens the learn menu once the guard agrees, and it returns before the code
    // that picks a word.
    if (loomkit::ui::HostModifiers::isPopupPress(e.mods))
    {
        if (!isEnabled())
            return;
        const SafePointer<WordChoice> self(this);
        if (guard)
        {
            const auto ask = guard;
            if (!ask())
                return;
        }
        if (self != nullptr)
            showLearnMenu(*this, e.getPosition());
        return;
    }
    if (!isEnabled() || !e.mods.isLeftButtonDown())
        return;
    const SafePointer<WordChoice> self(this);
    choose(nearestWord(e.position.x));
    // choose() may have run a guard that deleted the control, so self is tested before any member
    // call. A component that is not showing cannot take the keyboard focus.
    if (self != nullptr && isShowing())
        grabKeyboardFocus();
}

void WordChoice::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& w)
{
    if (!isEnabled())
        return;
    // The toolkit's stepper: trackpad travel in 0.06 steps, notches of 0.42, rest dropped
    // after a 500 ms pause or a change of direction.
    const int steps = wheel.step(w, juce::Time(clock ? clock() : juce::Time::currentTimeMillis()));
    if (steps == 0)
        return;
    // Positive steps move towards the first word: index 2 with one step gives 1. At either end the
    // clamp yields the current index, which choose() ignores. The inner max keeps the upper bound
    // from falling below 0 when there are no words, as std::clamp requires.
    choose(std::clamp(currentIndex() - steps, 0, std::max(count - 1, 0)));
}

bool WordChoice::keyPressed(const juce::KeyPress& key)
{
    // Keys with a modifier are left unhandled, so shortcuts built on the arrows can still reach
    // other handlers.
    if (!isEnabled() || key.getModifiers().isAnyModifierKeyDown())
        return false;
    const int code = key.getKeyCode();
    int step = 0;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::leftKey)
        step = -1;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::rightKey)
        step = 1;
    if (step == 0)
        return false;
    choose(std::clamp(currentIndex() + step, 0, std::max(count - 1, 0)));
    // The arrow counts as handled even at the end of the row, where nothing changes.
    return true;
}

void WordChoice::focusGained(FocusChangeType)
{
    repaint();
}

void WordChoice::focusLost(FocusChangeType)
{
    repaint();
}

juce::String WordChoice::getTooltip()
{
    return tooltipAt(getLocalPoint(nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition()));
}

// Falls back to the control's own tooltip outside the bounds, when there are fewer tips than
// words, or when the word's tip is empty.
juce::String WordChoice::tooltipAt(juce::Point<float> at)
{
    const auto own = SettableTooltipClient::getTooltip();
    if (!getLocalBounds().toFloat().contains(at))
        return own;
    const int i = nearestWord(at.x);
    if (juce::isPositiveAndBelow(i, tips.size()) && tips[i].isNotEmpty())
        return tips[i];
    return own;
}

void WordChoice::paint(juce::Graphics& g)
{
    const int c = currentIndex();
    const auto& props = getProperties();
    // The property overrides the real hover index, so a hovered look can be painted without a
    // mouse.
    const int h = props.contains("lkForceHover") ? (int) props["lkForceHover"] : hover;
    const bool enabled = isEnabled();
    const auto font = faceFont(13.0f * scale);
    // The words sit 3 units above the middle, which leaves room below them for the underline.
    const float cy = (float) getHeight() / 2.0f - 3.0f * scale;

    for (int i = 0; i < (int) words.size(); ++i)
    {
        const float cx = (gap / 2.0f + words[(size_t) i].x) * scale;
        // The order decides overlaps: disabled wins over everything, and the current word keeps
        // its light colour while hovered.
        const juce::Colour ink = !enabled ? juce::Colour(disabledInk)
                                 : i == c ? light
                                 : i == h ? juce::Colour(textMid)
                                          : juce::Colour(textDim);
        centred(g, font, ink, words[(size_t) i].text, cx, cy);
    }

    // An index with no matching word gets neither underline nor ring, and must not be used to read
    // the list below.
    if (!juce::isPositiveAndBelow(c, (int) words.size()))
        return;
    const float cx = (gap / 2.0f + words[(size_t) c].x) * scale;
    if (enabled)
    {
        g.setColour(light);
        // The bar is 20 units wide whatever the word's width, and its edges are whole numbers to
        // keep it sharp.
        g.fillRect(juce::Rectangle<int>(roundEven(cx - 10.0f * scale), roundEven(cy + 11.0f * scale),
                                        roundEven(20.0f * scale), roundEven(2.0f * scale)));
    }
    if (hasKeyboardFocus(false) || props.contains("lkForceFocus"))
    {
        const float w = (words[(size_t) c].width + 14.0f) * scale;
        g.setColour(juce::Colour(focusInk));
        // The ring runs from 11 units above the word's centre to 15 below, so it encloses the
        // underline, which ends at 13.
        g.drawRoundedRectangle(cx - w / 2.0f, cy - 11.0f * scale, w, 26.0f * scale, 3.0f * scale, 1.0f);
    }
}

//==============================================================================

ActionWord::ActionWord(const juce::String& word) : juce::Button(word)
{
    setButtonText(word);
    setTitle(word);
    setDescription({});
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

ActionWord::~ActionWord() = default;

// The button never sees a popup press, so it neither goes down nor clicks. The drag and release
// handlers filter the same way and have to stay in step with this one.
void ActionWord::mouseDown(const juce::MouseEvent& e)
{
    if (loomkit::ui::HostModifiers::isPopupPress(e.mods))
    {
        if (onSecondary)
        {
            const auto secondary = onSecondary; // it may destroy the word
            secondary(*this);
        }
        return;
    }
    juce::Button::mouseDown(e);
}

void ActionWord::mouseDrag(const juce::MouseEvent& e)
{
    if (!loomkit::ui::HostModifiers::isPopupPress(e.mods))
        juce::Button::mouseDrag(e);
}

void ActionWord::mouseUp(const juce::MouseEvent& e)
{
    if (!loomkit::ui::HostModifiers::isPopupPress(e.mods))
        juce::Button::mouseUp(e);
}

void ActionWord::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const bool hot = highlighted || down || getProperties().contains("lkForceHover");
    const juce::Colour colour = !isEnabled() ? juce::Colour(disabledInk) : hot ? juce::Colour(textHi) : ink;
    centred(g, faceFont(size * scale), colour, getButtonText(), (float) getWidth() / 2.0f, (float) getHeight() / 2.0f);
    if (hasKeyboardFocus(false) || getProperties().contains("lkForceFocus"))
    {
        g.setColour(juce::Colour(focusInk));
        // The outline is inset by one pixel, and the clamps stop a button under 2 pixels from
        // giving a negative size.
        g.drawRoundedRectangle(1.0f, 1.0f, (float) std::max(getWidth() - 2, 0), (float) std::max(getHeight() - 2, 0),
                               3.0f * scale, 1.0f);
    }
}

} // namespace tsn::face
